// The model grammar run in-process on model texts: operator precedence and
// grouping as seen in the written expression trees, row bounds, declarations,
// bound/priority/start entries and the option list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/exprnode.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

// Declared at global scope, outside the unnamed namespace, so that it names the external parser
// function.
int yyparse();

namespace {

using namespace tov;

// Parses a whole model into a fresh front end; returns yyparse's result.
int parse(const std::string& text) {
  // Options, option list and symbols are globals that outlive a test. All are reset before
  // parsing, otherwise rows or options of an earlier model would show up in the next one.
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  stringdefaults();
  setoptionlist(nullptr);
  resetfrontend();
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // The stream was just written, so it has to be repositioned before reading, and the scanner must
  // start at the first byte.
  std::rewind(f);
  setscannerinput(f);
  int rc = yyparse();
  // Detaches the scanner before the file is closed, so it keeps no pointer to a closed stream.
  setscannerinput(nullptr);
  std::fclose(f);
  return rc;
}

// %g drops trailing zeros, so a folded 8.0 shows as 8. It keeps six significant digits, which
// suits the short constants used here.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The tree fully parenthesized: (a+b), -(a), exp(a).
std::string show(const ExprNode* e) {
  if (e == nullptr) return "<null>";
  // A leaf of kind 1 is a variable, shown by name; any other leaf is shown as its value.
  if (e->arity == 0) return e->kind == 1 ? varbyindex(e->var)->name : number(e->value);
  // A one-operand node keeps its operand in right. The parentheses added here come on top of those
  // of a binary operand, hence -((x^2)).
  if (e->arity == 1) return std::string(e->op) + "(" + show(e->right) + ")";
  return "(" + show(e->left) + e->op + show(e->right) + ")";
}

// A missing row gives a text of its own, distinct from the <null> of a row without a tree.
std::string rowtree(const char* name) {
  RowRecord* r = findrow(name);
  return r ? show(r->expression) : "<no row>";
}

TEST(Grammar, PrecedenceAndGrouping) {
  ASSERT_EQ(parse("VARIABLES x, y, z;\n"
                  "EQUATIONS r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;\n"
                  "r1: 2^x^2 <= 1;\n"
                  "r2: 2*x^2 <= 1;\n"
                  "r3: -x^2 <= 1;\n"
                  "r4: -x*y <= 1;\n"
                  "r5: -x+y <= 1;\n"
                  "r6: x-y-z <= 1;\n"
                  "r7: x/y/z <= 1;\n"
                  "r8: 2-3-x <= 1;\n"
                  "r9: exp(x) + log(2*y) <= 1;\n"
                  "r10: x * -y + z <= 1;\n"
                  "r11: x^2^3 + (x + 1) * +y <= 1;\n"
                  "OBJ: minimize x;\n"),
            0);
  // The power groups to the right, whereas the minus and the quotient in r6 and r7 group to the
  // left.
  EXPECT_EQ(rowtree("r1"), "(2^(x^2))");
  EXPECT_EQ(rowtree("r2"), "(2*(x^2))");
  EXPECT_EQ(rowtree("r3"), "-((x^2))");
  // The leading minus covers the whole product, but in r5 it covers only x and not the sum.
  EXPECT_EQ(rowtree("r4"), "-((x*y))");
  EXPECT_EQ(rowtree("r5"), "(-(x)+y)");
  EXPECT_EQ(rowtree("r6"), "((x-y)-z)");
  EXPECT_EQ(rowtree("r7"), "((x/y)/z)");
  // Constant operands are folded while parsing: 2-3 becomes -1 before x is subtracted.
  EXPECT_EQ(rowtree("r8"), "(-1-x)");
  EXPECT_EQ(rowtree("r9"), "(exp(x)+log((2*y)))");
  EXPECT_EQ(rowtree("r10"), "((x*-(y))+z)");
  // Right grouping brings 2^3 together first, so it folds to 8. The unary plus leaves no node.
  EXPECT_EQ(rowtree("r11"), "((x^8)+((x+1)*y))");
}

TEST(Grammar, RowBounds) {
  ASSERT_EQ(parse("VARIABLES x, y;\nEQUATIONS a, b, c, d;\n"
                  "a: x - y <= 0;\nb: 1 <= x <= 2;\nc: x == 2;\nd: x + y >= -3*2;\n"
                  "OBJ: minimize 3;\n"),
            0);
  // The row must exist, as the pointer is used without a check.
  auto bounds = [](const char* n) {
    RowRecord* r = findrow(n);
    return std::make_pair(r->lower, r->upper);
  };
  // A side the model leaves open is held as -1e51 or 1e51.
  EXPECT_EQ(bounds("a"), std::make_pair(-1e51, 0.0));
  EXPECT_EQ(bounds("b"), std::make_pair(1.0, 2.0));
  EXPECT_EQ(bounds("c"), std::make_pair(2.0, 2.0));
  // The bound may be a constant expression: -3*2 folds to -6.
  EXPECT_EQ(bounds("d"), std::make_pair(-6.0, 1e51));
  EXPECT_EQ(fopt.alg, 100);
}

TEST(Grammar, RowSectionsSetTypeFlags) {
  ASSERT_EQ(parse("VARIABLES x;\nEQUATIONS a, b, c;\nRELAXATION_ONLY_EQUATIONS a, a, b;\n"
                  "CONVEX_EQUATIONS b, d;\nOBJ: minimize x;\n"),
            0);
  // The type is a set of bits, 1 for relaxation only and 2 for convex. Naming a twice leaves it at
  // 1, and b, in both sections, gets 1 + 2 = 3.
  EXPECT_EQ(findrow("a")->type, 1);
  EXPECT_EQ(findrow("b")->type, 3);
  EXPECT_EQ(findrow("c")->type, 0);
  EXPECT_EQ(findrow("d")->type, 2);  // declared by the convex section itself
}

TEST(Grammar, DeclarationsAndEntriesInFileOrder) {
  ASSERT_EQ(parse("VARIABLES x, p;\n"
                  "LOWER_BOUNDS { p: 5; }\n"
                  "BINARY_VARIABLES b, x;\n"
                  "INTEGER_VARIABLES k, b;\n"
                  "POSITIVE_VARIABLES p, q;\n"
                  "UPPER_BOUNDS { b: 3; k: 7; k: 9; }\n"
                  "LOWER_BOUNDS { q: -3; }\n"
                  "BRANCHING_PRIORITIES { k: 2.5; x: -1; }\n"
                  "OBJ: minimize x + p;\n"
                  "STARTING_POINT { x: 1; q: -0.5; x: 0; }\n"),
            0);
  // The five are x, p, b, k and q; naming one again in another section adds no second record.
  EXPECT_EQ(symcount.n, 5);
  EXPECT_EQ(symcount.numint, 3);  // x, b, k each counted once
  VarRecord* x = findvar("x");
  EXPECT_EQ(x->index, 1);
  EXPECT_EQ(x->lower, 0);
  // x was declared as a plain variable, and the later binary section gives it the bounds 0 and 1.
  EXPECT_EQ(x->upper, 1);
  EXPECT_EQ(x->priority, -1);
  // Of the two start entries for x, 1 and then 0, the last one counts, as with the two upper
  // bounds of k.
  EXPECT_EQ(x->start, 0);
  EXPECT_EQ(findvar("p")->lower, 5);   // positive keeps a larger lower bound
  EXPECT_EQ(findvar("b")->upper, 3);   // a later bound entry wins over markbinary
  EXPECT_EQ(findvar("k")->upper, 9);
  EXPECT_EQ(findvar("k")->priority, 2.5);
  EXPECT_EQ(findvar("q")->lower, -3);  // the later entry overwrites markpositive
  EXPECT_EQ(findvar("q")->start, -0.5);
  EXPECT_EQ(findvar("p")->start, NoStart);
}

TEST(Grammar, OptionListAndObjectiveSense) {
  ASSERT_EQ(parse("OPTIONS {\n EpsA: 0.5;\n resname: \"r.txt\";\n prlevel: +0;\n lpsol: -8;\n}\n"
                  "VARIABLES x;\nOBJ: maximize 3*x + 1;\n"),
            0);
  EXPECT_EQ(sopt.resname, "r.txt");
  // The list keeps file order and lower-cases names. The string option resname goes to sopt and
  // has no entry here.
  const OptionRecord* r = optionlist();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "epsa");
  EXPECT_EQ(r->rvalue, 0.5);
  r = r->next;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "prlevel");
  EXPECT_EQ(r->ivalue, 0);
  r = r->next;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "lpsol");
  EXPECT_EQ(r->ivalue, -8);
  r = r->next;
  ASSERT_NE(r, nullptr);
  // The objective sense adds an entry of its own after the written options.
  EXPECT_EQ(r->name, "maximize");
  EXPECT_EQ(r->ivalue, 1);
  EXPECT_EQ(r->next, nullptr);
  EXPECT_EQ(fopt.maximize, 1);
  // Maximizing is turned into minimizing the negated objective, so the minus wraps the whole sum,
  // constant included.
  EXPECT_EQ(show(objectivetree()), "-(((3*x)+1))");
}

TEST(Grammar, ConstantObjective) {
  ASSERT_EQ(parse("VARIABLES x;\nOBJ: minimize 3;\n"), 0);
  // An objective without variables sets alg to 100, as in RowBounds, where the objective is also
  // 3.
  EXPECT_EQ(fopt.alg, 100);
  EXPECT_EQ(show(objectivetree()), "3");
}

TEST(Grammar, ModuleLineAndStartSection) {
  // The start section is also accepted under the heading START POINTS, and a MODULE line may
  // precede the declarations.
  ASSERT_EQ(parse("MODULE: NLP;\nVARIABLES x;\nOBJ: minimize x;\nSTART POINTS { x: 4; }\n"), 0);
  EXPECT_EQ(findvar("x")->start, 4);
}

}  // namespace
