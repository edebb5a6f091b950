// Symbol tables: records by name and number, declarations, the discrete-first
// numbering, the auxiliary name space, the identifier tick, the hand-over
// sweeps and the segmented index arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "frontend/hashtab.h"
#include "modelbuilder.h"

namespace tov {
namespace {

using namespace testmodel;

// Each test builds a small model through the helpers and then reads the shared symbol tables and
// the counters in symcount directly. Declaring names creates records. Closing the declarations,
// explicitly or through the first row expression, renumbers the variables, and the hand-over
// sweeps then shrink the row index. That order matters, since indices read before the closing can
// differ from those after it. The segmented array tests need no model, so they do without this
// fixture.
class Symbols : public ::testing::Test {
 protected:
  void SetUp() override { freshmodel(); }
};

// ---------------------------------------------------------------- SegArray

TEST(SegArray, PositionsMapToDoublingSegments) {
  // The argument is an exponent: the first segment holds 2^4 = 16 slots and each further one twice
  // as many. Positions 0-15, 16-47 and 48-111 therefore form segments 1 to 3, and 112 appends fill
  // them exactly.
  SegArray* s = segcreate(4);
  std::vector<int> vals(200);
  for (int i = 0; i < 112; ++i) s = segappend(s, &vals[i]);
  EXPECT_EQ(segcount(s), 112);
  EXPECT_EQ(segsegment(s, 15), 1);
  EXPECT_EQ(segsegment(s, 16), 2);
  EXPECT_EQ(segsegment(s, 47), 2);
  EXPECT_EQ(segsegment(s, 48), 3);
  EXPECT_EQ(segsegment(s, 111), 3);
  for (int i = 0; i < 112; ++i) ASSERT_EQ(*segget(s, i), &vals[i]) << i;
  EXPECT_EQ(segget(s, 112), nullptr);
  EXPECT_EQ(segget(s, -1), nullptr);
  // Slots never move: an address taken early still holds its pointer.
  void** early = segget(s, 3);
  // Position 112 lies past the third segment, so these appends need a fourth one. Growth must add
  // segments, not relocate the old ones.
  for (int i = 112; i < 200; ++i) s = segappend(s, &vals[i]);
  EXPECT_EQ(early, segget(s, 3));
  EXPECT_EQ(*early, &vals[3]);
  segfree(s);
}

// A nonzero result tells segremoveif to clear the slot.
int removeodd(void* p) { return (*static_cast<int*>(p)) % 2; }
// The callback receives just the element, so the visit count lives outside it and must be zeroed
// before a sweep.
int visited;
int countuntilseven(void* p) {
  ++visited;
  return *static_cast<int*>(p) == 7 ? 1 : 0;
}

TEST(SegArray, RemoveCompactAndAppendAgain) {
  SegArray* s = segcreate(2);  // segments of 4, 8, 16
  std::vector<int> vals(40);
  for (int i = 0; i < 20; ++i) {
    vals[i] = i;
    s = segappend(s, &vals[i]);
  }
  visited = 0;
  segforeach(s, countuntilseven);
  EXPECT_EQ(visited, 8);  // stops at the slot holding 7
  segremoveif(s, removeodd);
  EXPECT_EQ(segcount(s), 20);  // cleared slots still count until compacted
  EXPECT_EQ(*segget(s, 1), nullptr);
  segcompact(s);
  ASSERT_EQ(segcount(s), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(*static_cast<int*>(*segget(s, i)), 2 * i);
  // With segments of 4 and 8 slots, the second covers positions 4 to 11, so position 9 falls
  // there.
  EXPECT_EQ(segsegment(s, 9), 2);
  // Appending fills the freed room first, in order.
  for (int i = 20; i < 30; ++i) {
    vals[i] = i;
    s = segappend(s, &vals[i]);
  }
  ASSERT_EQ(segcount(s), 20);
  EXPECT_EQ(*static_cast<int*>(*segget(s, 10)), 20);
  EXPECT_EQ(*static_cast<int*>(*segget(s, 19)), 29);
  segfree(s);
}

// ---------------------------------------------------------------- declarations

TEST_F(Symbols, RepeatedDeclarationKeepsOneRecord) {
  declare({"x", "y"});
  declare({"x"}, markbinary);
  // Marking an already binary variable as integer must neither count it twice in numint nor widen
  // its 0 to 1 bounds.
  declare({"x"}, markinteger);
  EXPECT_EQ(symcount.n, 2);
  EXPECT_EQ(symcount.numint, 1);
  VarRecord* x = findvar("x");
  EXPECT_EQ(x->lower, 0.0);
  EXPECT_EQ(x->upper, 1.0);
  EXPECT_EQ(x->discrete, 1);
  EXPECT_EQ(x->start, NoStart);
  EXPECT_EQ(x->priority, 1.0);
  EXPECT_EQ(findvar("y")->lower, -1e51);
}

TEST_F(Symbols, PositiveKeepsAHigherLowerBound) {
  declare({"a", "b"});
  findvar("a")->lower = 5;
  findvar("b")->lower = -3;
  // The positive mark raises the lower bound to at least zero: 5 stays, -3 becomes 0.
  declare({"a", "b"}, markpositive);
  EXPECT_EQ(findvar("a")->lower, 5.0);
  EXPECT_EQ(findvar("b")->lower, 0.0);
}

TEST_F(Symbols, DiscreteVariablesAreNumberedFirst) {
  declare({"x", "y"});
  declare({"i"}, markinteger);
  declare({"b", "y"}, markbinary);  // y becomes discrete after its declaration
  declare({"z"}, markpositive);
  EXPECT_EQ(findvar("x")->index, 1);  // declaration order until declarations end
  closedeclarations();
  std::vector<std::string> order;
  for (int k = 1; k <= symcount.n; ++k) order.push_back(varbyindex(k)->name);
  // Both groups keep declaration order: y, i, b were declared second to fourth, then come x
  // (first) and z (fifth).
  EXPECT_EQ(order, (std::vector<std::string>{"y", "i", "b", "x", "z"}));
  EXPECT_EQ(symcount.numint, 3);
  for (int k = 1; k <= symcount.n; ++k) {
    EXPECT_EQ(varbyindex(k)->index, k);
    EXPECT_EQ(varbyindex(k)->discrete, k <= symcount.numint ? 1 : 0);
  }
  EXPECT_EQ(findvar("z")->index, 5);
  closedeclarations();  // once only
  EXPECT_EQ(varbyindex(1)->name, "y");
}

TEST_F(Symbols, FirstExpressionActionEndsTheDeclarations) {
  declare({"x"});
  declare({"b"}, markbinary);
  addrow("r");
  // Building this row closes the declarations before indices are stored, so the form refers to x
  // by its new number 2, not its old 1.
  eq("r", V("x") + V("b"), 1);
  EXPECT_EQ(findvar("b")->index, 1);
  EXPECT_EQ(findvar("x")->index, 2);
  EXPECT_EQ(rowform("r"), "1 <= 1 x + 1 b <= 1");
  EXPECT_EQ(findrow("r")->form->var[0], 2);
}

TEST_F(Symbols, AuxiliariesLiveOutsideTheModelNames) {
  declare({"x", "y", "tov_var1"});
  // The product x*y needs an auxiliary, whose generated name equals the declared tov_var1. It is
  // numbered after the three model variables.
  le("r", V("x") * V("y") + V("tov_var1"), 4);
  VarRecord* mine = findvar("tov_var1");
  VarRecord* aux = findauxvar("tov_var1");
  ASSERT_NE(aux, nullptr);
  EXPECT_NE(mine, aux);
  EXPECT_EQ(mine->index, 3);
  EXPECT_EQ(aux->index, 4);
  EXPECT_EQ(symcount.naux, 1);
  EXPECT_EQ(bils(), (std::vector<std::string>{"tov_var1=x*y"}));
  EXPECT_EQ(reformterms().bils->w, 4);
  // The row holds the auxiliary (4) and the model's own variable (3).
  const LinearForm* f = findrow("r")->form;
  ASSERT_EQ(f->entries, 2);
  EXPECT_EQ(f->var[0], 4);
  EXPECT_EQ(f->var[1], 3);
  // A later reference by name still finds the model's variable.
  TermList t = exprvar("tov_var1");
  EXPECT_EQ(t->var, 3);
  EXPECT_EQ(findauxvar("x"), nullptr);
}

TEST_F(Symbols, UndeclaredNamesEndTheRun) {
  declare({"x"});
  lineno = 12;
  // EXPECT_EXIT runs its statement in a child process, so the exit leaves this test and its model
  // intact for the next check.
  EXPECT_EXIT(findvar("nosuch"), ::testing::ExitedWithCode(3),
              "ERROR: Illegal variable in line 12\n.*TOVAK: Syntax error.  Execution will stop ");
  EXPECT_EXIT(getrow("nosuch"), ::testing::ExitedWithCode(3),
              "ERROR: Illegal equation in line 12\n.*TOVAK: Syntax error.  Execution will stop ");
  EXPECT_EXIT(exprvar("nosuch"), ::testing::ExitedWithCode(3), "Illegal variable");
  // Unlike getrow, findrow reports an unknown name with null and lets the run continue.
  EXPECT_EQ(findrow("nosuch"), nullptr);
}

// ---------------------------------------------------------------- identifier tick

TEST_F(Symbols, TimeIsCheckedOnEveryThousandthIdentifier) {
  runctl.cpustart = cpusec() - 100.0;  // 100 CPU seconds already spent
  fopt.maxtime = 1;
  // The marker text in the expected output proves that the first 999 ticks pass and the 1000th
  // stops the run. The ticks happen in the child, so the second check starts from the same count.
  EXPECT_EXIT(
      {
        for (int k = 0; k < 999; ++k) identifiertick();
        std::fputs("999 passed ", stderr);
        identifiertick();
      },
      ::testing::ExitedWithCode(1), "999 passed TOVAK: Time limit exceeded in parsing phase\n");
  // Declarations that create records tick too.
  EXPECT_EXIT(
      {
        for (int k = 0; k < 1000; ++k) declare({("v" + std::to_string(k)).c_str()});
      },
      ::testing::ExitedWithCode(1), "Time limit exceeded in parsing phase");
}

TEST_F(Symbols, NegativeMaxtimeSwitchesTheLimitOff) {
  runctl.cpustart = cpusec() - 100.0;
  fopt.maxtime = -1;
  // Passes five multiples of 1000 with the time long spent; the counter still advances.
  for (int k = 0; k < 5000; ++k) identifiertick();
  EXPECT_EQ(symcount.idcount, 5000);
}

// ---------------------------------------------------------------- hand-over sweeps

TEST_F(Symbols, SweepsDropSplitAndKeepRows) {
  declare({"x", "y"});
  RowRecord* a = addrow("a");
  addrow("undef");
  RowRecord* relax = addrow("relax");
  RowRecord* both = addrow("both");
  RowRecord* last = addrow("last");
  // Types are set by hand here and take effect in splitrowtypes: 1 moves a row to the relaxation
  // table, 3 keeps it and also enters it in the convex table.
  relax->type = 1;
  both->type = 3;
  le("a", V("x") + V("y"), 1);
  le("relax", V("x") - V("y"), 1);
  le("both", V("x") * V("y"), 1);
  le("last", V("x"), 1);
  // The auxiliary made for x*y adds no row.
  EXPECT_EQ(symcount.nrows, 5);

  ::testing::internal::CaptureStderr();
  dropundefinedrows();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: constraint undef not defined, declaration ignored\n");
  EXPECT_EQ(symcount.nrows, 4);
  EXPECT_EQ(findrow("undef"), nullptr);
  // Removal closes the gap: relax was declared third and now sits at position 2.
  EXPECT_EQ(rowbyindex(2), relax);

  splitrowtypes();
  EXPECT_EQ(symcount.nrows, 3);
  EXPECT_EQ(findrow("relax"), nullptr);
  // The last argument is the length of the name.
  EXPECT_EQ(hfind(relaxtable(), "relax", 5), 1);
  EXPECT_EQ(findrow("both"), both);
  EXPECT_EQ(hfind(convextable(), "both", 4), 1);
  EXPECT_EQ(segcount(convexindex()), 1);
  EXPECT_EQ(rowbyindex(1), a);
  EXPECT_EQ(rowbyindex(2), both);
  EXPECT_EQ(rowbyindex(3), last);
  EXPECT_EQ(rowbyindex(4), nullptr);
  // Position and number part here: last is at position 3 but still carries 5, so index cannot be
  // used to look a row up after a sweep.
  EXPECT_EQ(last->index, 5);  // rows keep their declaration numbers

  // State 2 moves a row to the presolved table, while state 1 leaves it in place.
  a->form->pstate = 2;
  last->form->pstate = 1;
  droppresolvedrows();
  EXPECT_EQ(symcount.nrows, 2);
  EXPECT_EQ(findrow("a"), nullptr);
  EXPECT_EQ(hfind(presolvedtable(), "a", 1), 1);
  EXPECT_EQ(rowbyindex(1), both);
  EXPECT_EQ(rowbyindex(2), last);
}

}  // namespace
}  // namespace tov
