// Diagnostics written for the solver: the missing-bound lines of every kind,
// the expressions behind intermediate variables with their brackets and line
// breaks, the IIS member lines, and the streams they go to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/diagnostics.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

namespace {

using namespace tov;

std::string readfile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    std::size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, k);
    std::fclose(f);
  }
  return out;
}

Arr<int> ints(std::vector<int> v) {
  Arr<int> a(static_cast<int>(std::max<std::size_t>(v.size(), 1)));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}
Arr<double> reals(std::vector<double> v) {
  Arr<double> a(static_cast<int>(std::max<std::size_t>(v.size(), 1)));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// Model variables 1..norig by name, then auxiliaries tov_var1, tov_var2, ...
// and the term arrays and linear rows of the solver core, filled per test.
struct Diag : testing::Test {
  std::string dir;
  int norig = 0;
  Arr<int> codes, logx, logw, powx, poww, monox, monow, bilx, bily, bilw;
  Arr<double> powa, monop;
  int mlog = 0, mpow = 0, mmono = 0, mbil = 0;
  Arr<double> linval, linrhs, linrhs2;
  Arr<int> linstart, lincol;

  void SetUp() override {
    char tmpl[] = "/tmp/tovdiagXXXXXX";
    dir = mkdtemp(tmpl);
    stringdefaults();
    sopt.sumname = dir + "/sum.lst";
    sopt.resname = dir + "/res.lst";
    resetnlpdata();
    resetfrontend();
    logx = logw = powx = poww = monox = monow = bilx = bily = bilw = ints({});
    powa = monop = linval = linrhs = linrhs2 = reals({});
    linstart = ints({1});
    lincol = ints({});
  }
  void TearDown() override {
    closesumfile();
    closeresfile();
    std::remove(sopt.sumname.c_str());
    std::remove(sopt.resname.c_str());
    rmdir(dir.c_str());
  }

  void variables(std::initializer_list<const char*> model, int naux) {
    SegArray* list = nullptr;
    for (const char* n : model) list = declarevar(list, n);
    segfree(list);
    norig = static_cast<int>(model.size());
    for (int k = 1; k <= naux; ++k) addvar(("tov_var" + std::to_string(k)).c_str());
    codes = ints(std::vector<int>(static_cast<std::size_t>(norig + naux), 0));
  }
  int aux(int k) const { return norig + k; }

  // Linear rows given as (column, value) lists with their right-hand sides.
  void rows(const std::vector<std::vector<std::pair<int, double>>>& r, std::vector<double> rhs) {
    std::vector<int> starts{1}, cols;
    std::vector<double> vals;
    for (const auto& row : r) {
      for (auto [c, v] : row) {
        cols.push_back(c);
        vals.push_back(v);
      }
      starts.push_back(static_cast<int>(cols.size()) + 1);
    }
    linstart = ints(starts);
    lincol = ints(cols);
    linval = reals(vals);
    linrhs = reals(rhs);
  }

  void missing(int kind, int v, int t) {
    printmissingbound(kind, v, t, norig, mlog, logx, logw, mpow, powx, poww, powa, mmono, monox,
                      monow, monop, mbil, bilx, bily, bilw);
  }
  void intermediate(int v, int flag) {
    printintermediate(v, norig, codes, mlog, logx, logw, mpow, powx, poww, powa, mmono, monox,
                      monow, monop, mbil, bilx, bily, bilw, linval, linstart, lincol, linrhs,
                      linrhs2, flag);
  }
  // The expression line printed for v on standard output.
  std::string expression(int v) {
    testing::internal::CaptureStdout();
    intermediate(v, 0);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  std::string summary() {
    closesumfile();
    return readfile(sopt.sumname);
  }
};

const std::string Head = " Detail of the intermediate expression:\n ";

TEST_F(Diag, MissingBoundLines) {
  variables({"x", "y", "w"}, 3);
  // log 1: tov_var1 = log(x); log 2: log(tov_var2)
  logx = ints({1, aux(2)});
  // pow 1: 2.5^y; pow 2: 2.5^tov_var1
  powx = ints({2, aux(1)});
  powa = reals({2.5, 2.5});
  // mono 1: x^-2; mono 2: tov_var3^0.5
  monox = ints({1, aux(3)});
  monop = reals({-2, 0.5});
  // bil 1: w = x*y; 2: w = x*aux (so aux = w/x); 3: w = aux*y; 4: aux*aux
  bilx = ints({1, 1, aux(1), aux(1)});
  bily = ints({2, aux(2), 2, aux(2)});
  bilw = ints({3, 3, 3, aux(3)});

  struct Case {
    int kind, v, t;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, " Missing bound for variable x\n"},
      {1, 1, 1, " Missing bound for variable x in relation log(x)\n"},
      {1, aux(2), 2, " Missing bound for intermediate expression tov_var2 in log composition\n"},
      {2, 2, 1, " Missing bound for variable y in relation 2.5^y\n"},
      {2, aux(1), 2, " Missing bound for intermediate expression tov_var1 that appears as an "
                     "exponent of 2.5\n"},
      {3, 1, 1, " Missing bound for variable x in relation x^-2\n"},
      {3, aux(3), 2, " Missing bound for intermediate expression tov_var3 when raised to the "
                     "power of 0.5\n"},
      {4, 1, 1, " Missing bound for variable x in relation x*y\n"},
      {4, aux(2), 2, " Missing bound for intermediate expression tov_var2 in relation w/x\n"},
      {4, aux(1), 3, " Missing bound for intermediate expression tov_var1 in relation w/y\n"},
      {4, aux(1), 4, " Missing bound for intermediate expression tov_var1 in bilinear or "
                     "rational composition\n"},
      {9, 2, 1, " Missing bound for variable y"},
  };
  std::string expected;
  ASSERT_NE(opensumfile(), nullptr);
  for (const Case& c : cases) {
    missing(c.kind, c.v, c.t);
    expected += c.text;
  }
  EXPECT_EQ(summary(), expected);

  // Nothing goes anywhere while the stream is closed; reopening appends.
  testing::internal::CaptureStdout();
  missing(0, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(opensumfile(), nullptr);
  missing(0, 2, 0);
  EXPECT_EQ(summary(), expected + " Missing bound for variable y\n");
}

TEST_F(Diag, SummaryFileThatCannotBeOpened) {
  variables({"x"}, 1);
  sopt.sumname = dir + "/missing/sum.lst";
  EXPECT_EQ(opensumfile(), nullptr);
  codes(aux(1)) = 10 * 1 + 1;
  logx = ints({1});
  testing::internal::CaptureStdout();
  missing(0, 1, 0);
  intermediate(aux(1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Flag 0 writes to the screen whatever the stream.
  EXPECT_EQ(expression(aux(1)), Head + "log(x)\n");
}

// The edge cases of the expression: a log, a linear row with and without a
// constant, a negative exponent, and nothing for a model variable.
TEST_F(Diag, IntermediateExpressions) {
  variables({"x", "y"}, 6);
  logx = ints({1});
  codes(aux(1)) = 11;  // tov_var1 = log(x)
  rows({{{aux(2), 2}, {1, -3}}, {{1, -3}, {aux(3), 2}}}, {4, 0});
  codes(aux(2)) = 10;  // row 1: 2 tov_var2 - 3x = 4
  codes(aux(3)) = 20;  // row 2: -3x + 2 tov_var3 = 0
  monox = ints({1, aux(3)});
  monop = reals({-2, 3});
  codes(aux(4)) = 13;  // tov_var4 = x^-2
  bilx = ints({aux(2), aux(6)});
  bily = ints({2, 2});
  bilw = ints({aux(5), 1});
  codes(aux(5)) = 14;  // tov_var5 = tov_var2 * y
  codes(aux(6)) = 24;  // x = tov_var6 * y, so tov_var6 = x / y

  EXPECT_EQ(expression(aux(1)), Head + "log(x)\n");
  EXPECT_EQ(expression(aux(2)), Head + "2 + 1.5 * x\n");
  EXPECT_EQ(expression(aux(3)), Head + "1.5 * x\n");
  EXPECT_EQ(expression(aux(4)), Head + "x ^ (-2)\n");
  EXPECT_EQ(expression(aux(5)), Head + "(2 + 1.5 * x) * y\n");
  EXPECT_EQ(expression(aux(6)), Head + "x / y\n");
  EXPECT_EQ(expression(1), "");

  ASSERT_NE(opensumfile(), nullptr);
  intermediate(aux(5), 1);
  intermediate(2, 1);
  EXPECT_EQ(summary(), Head + "(2 + 1.5 * x) * y\n");
}

// Nested terms: a log of a sum, a power with a constant base (its bracket
// closed), a mono of an auxiliary, and auxiliaries that cannot be expanded.
TEST_F(Diag, NestedTermsKeepTheirBrackets) {
  variables({"x", "y"}, 6);
  rows({{{aux(1), 1}, {1, -1}, {2, 2}}}, {-3});
  codes(aux(1)) = 10;  // tov_var1 = -3 + x - 2y
  logx = ints({aux(1)});
  codes(aux(2)) = 11;  // tov_var2 = log(tov_var1)
  powx = ints({aux(2)});
  powa = reals({2});
  codes(aux(3)) = 12;  // tov_var3 = 2^tov_var2
  monox = ints({aux(3)});
  monop = reals({0.5});
  codes(aux(4)) = 13;  // tov_var4 = tov_var3^0.5
  bilx = ints({aux(4)});
  bily = ints({aux(5)});
  bilw = ints({aux(6)});
  codes(aux(6)) = 14;  // tov_var6 = tov_var4 * tov_var5, tov_var5 without code

  EXPECT_EQ(expression(aux(2)), Head + "log((-3) + 1 * x + (-2) * y)\n");
  EXPECT_EQ(expression(aux(3)), Head + "(2 ^ log((-3) + 1 * x + (-2) * y))\n");
  EXPECT_EQ(expression(aux(6)),
            Head + "(((2 ^ log((-3) + 1 * x + (-2) * y))) ^ 0.5) * tov_var5\n");
}

// A term that refers back to its own auxiliary prints that auxiliary by
// name instead of expanding for ever.
TEST_F(Diag, SelfReferenceStops) {
  variables({"x"}, 2);
  bilx = ints({aux(1)});
  bily = ints({aux(2)});
  bilw = ints({aux(2)});
  codes(aux(2)) = 14;  // tov_var2 = tov_var1 * tov_var2
  codes(aux(1)) = 14;  // and tov_var1 read back through the same term
  EXPECT_EQ(expression(aux(2)), Head + "(tov_var2 / tov_var2) * tov_var2\n");
}

// Past 80 counted columns the line breaks before the item, with one blank.
TEST_F(Diag, LongExpressionsBreak) {
  const std::string a(30, 'a'), b(30, 'b'), c(30, 'c');
  variables({a.c_str(), b.c_str(), c.c_str()}, 1);
  rows({{{aux(1), 1}, {1, -1}, {2, -1}, {3, -1}}}, {0});
  codes(aux(1)) = 10;
  // Counts: "1" 1, up 2, " * " 5, a 35, up 36, up 37, " + " 40, then b's
  // term to 77 and " + " to 80; the next "1" makes 81 and breaks.
  EXPECT_EQ(expression(aux(1)), Head + "1 * " + a + " + 1 * " + b + " + \n 1 * " + c + "\n");
}

TEST_F(Diag, IisMembers) {
  variables({"x", "y", "z"}, 0);
  addrow("cap");
  addrow("nl");
  NlpData& d = nlpdata();
  d.morig = 2;
  d.rowlist.assign(2);
  d.rowlist(1) = 2;  // the nonlinear row first
  d.rowlist(2) = 1;
  const Arr<int> rowlist = ints({1, 2}), rowsides = ints({2, 0});
  const Arr<int> cols = ints({3, 1}), colsides = ints({1, 7});
  const std::string lines = "  nl   Both\n  cap   Lower\n  z   Upper\n  x   Both\n";

  testing::internal::CaptureStdout();
  printiisbounds(rowlist, rowsides, cols, colsides, 2, 2, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);

  // Without the results stream nothing is written for flag 1.
  testing::internal::CaptureStdout();
  printiisbounds(rowlist, rowsides, cols, colsides, 2, 2, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  {
    FILE* f = std::fopen(sopt.resname.c_str(), "w");
    std::fputs(" IIS contains 2 rows and 2 columns as follows:", f);
    std::fclose(f);
  }
  ASSERT_NE(openresfile(), nullptr);
  printiisbounds(rowlist, rowsides, cols, colsides, 2, 2, 1);
  printiisbounds(rowlist, rowsides, cols, colsides, 0, 1, 1);
  closeresfile();
  EXPECT_EQ(readfile(sopt.resname),
            " IIS contains 2 rows and 2 columns as follows:" + lines + "  z   Upper\n");
}

}  // namespace
