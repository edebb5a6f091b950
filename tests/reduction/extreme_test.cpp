/*
 * Checks which original variables xtrmreduce marks as extreme, given the terms and rows that lead
 * to the objective. Each model is written as a small table entry, flattened by load into the
 * global problem arrays, and then judged by the marks and by the returned count. The cases differ
 * in row types, signs and powers, since one unsuitable row or term can leave a whole model
 * unmarked.
 */
#include <utility>
#include <vector>

#include "reducefixture.h"
#include "reduction/rootreduce.h"

namespace tov {
namespace {

using reducetest::ints;
using reducetest::reals;
using Entries = std::vector<std::pair<int, double>>;

// Stands for w = x^p, with x and w as 1-based variable indices.
struct Mono {
  int x;
  double p;
  int w;
};
// Stands for w = x*y; x and y may be the same variable, which makes it a square.
struct Bil {
  int x, y, w;
};
struct Model {
  const char* what;
  int norig, n;
  std::vector<int> intro;  // TermCodes of norig+1..n
  std::vector<std::pair<int, Entries>> rows;  // (row type, entries) before the objective
  Entries objective;
  std::vector<Mono> mono;
  std::vector<Bil> bil;
  int mlog;
  std::vector<int> marked;  // ExtremeVars of 1..norig afterwards
};

class ExtremeValues : public reducetest::ReduceTest {
 protected:
  // Rows are stored back to back with 1-based starts. A row of two entries followed by an
  // objective of four gives the starts 1, 3, 7.
  static void load(const Model& m) {
    ProblemData& pd = probdata();
    dims.norig = m.norig;
    dims.n = m.n;
    dims.mlog = m.mlog;
    dims.mmono = int(m.mono.size());
    dims.mbil = int(m.bil.size());
    dims.mlin = dims.mlinbase = int(m.rows.size()) + 1;
    std::vector<int> codes(m.norig, -1), types, start{1}, col;
    std::vector<double> val;
    codes.insert(codes.end(), m.intro.begin(), m.intro.end());
    auto addrow = [&](const Entries& e) {
      for (const auto& [c, a] : e) {
        col.push_back(c);
        val.push_back(a);
      }
      start.push_back(int(col.size()) + 1);
    };
    for (const auto& [type, e] : m.rows) {
      types.push_back(type);
      addrow(e);
    }
    // The objective is added last and is counted in mlin. Ordinary rows in these models also have
    // type 0, so its position sets it apart here.
    types.push_back(0);
    addrow(m.objective);
    pd.termcodes = ints(codes);
    pd.linrowtype = ints(types);
    pd.ialin = ints(start);
    pd.jalin = ints(col.empty() ? std::vector<int>{0} : col);
    pd.alin = reals(val.empty() ? std::vector<double>{0} : val);
    std::vector<int> mx, mw, bx, by, bw;
    std::vector<double> mp;
    for (const Mono& t : m.mono) {
      mx.push_back(t.x);
      mp.push_back(t.p);
      mw.push_back(t.w);
    }
    for (const Bil& t : m.bil) {
      bx.push_back(t.x);
      by.push_back(t.y);
      bw.push_back(t.w);
    }
    // An empty list becomes a single 0, which the zero count in dims marks as no term.
    auto orzero = [](std::vector<int> v) { return ints(v.empty() ? std::vector<int>{0} : v); };
    pd.monox = orzero(mx);
    pd.monow = orzero(mw);
    pd.monop = reals(mp.empty() ? std::vector<double>{0} : mp);
    pd.bilx = orzero(bx);
    pd.bily = orzero(by);
    pd.bilw = orzero(bw);
    // Cleared for each model, so marks from the previous one cannot satisfy the checks.
    pd.extremevars = ints(std::vector<int>(m.n, 0));
  }
};

TEST_F(ExtremeValues, MarksLinearAndConcaveVariablesOfBoxConstrainedModels) {
  const Entries none;
  // In the third model the objective is x1 + x2*x3 - x4^2 + x5^2. The linear x1, the two factors
  // and the concave x4 are marked, but the convex x5 is not. A variable missing from the objective
  // is marked only in the model without rows: compare x2 in "no rows" with x1 in "does not reach".
  const std::vector<Model> models = {
      {"log term", 1, 2, {11}, {}, {{2, 1}}, {}, {}, 1, {0}},
      {"an ordinary row", 2, 2, {}, {{0, {{1, 1}}}}, {{1, 1}, {2, 1}}, {}, {}, 0, {0, 0}},
      {"squares and a product",
       5, 8, {14, 13, 23},
       {{1, {{1, 1}, {2, 1}}}},
       {{1, 1}, {6, 1}, {7, -1}, {8, 1}},
       {{4, 2, 7}, {5, 2, 8}}, {{2, 3, 6}}, 0, {-1, -1, -1, -1, 0}},
      {"a cube", 1, 2, {13}, {{1, {{1, 1}}}}, {{2, 1}}, {{1, 3, 2}}, {}, 0, {0}},
      {"a variable the objective does not reach",
       3, 4, {13}, {{1, {{1, 1}}}}, {{4, 1}, {3, 1}}, {{2, 2, 4}}, {}, 0, {0, 0, -1}},
      {"no rows: every original variable",
       2, 3, {13}, {}, {{3, -1}}, {{1, 2, 3}}, {}, 0, {-1, -1}},
      {"a factor defined by a linear row",
       2, 4, {0, 14}, {{4, {{3, 1}, {1, -1}}}}, {{4, 1}}, {}, {{1, 3, 4}}, 0, {0, 0}},
      {"x*x with a positive coefficient is a convex square",
       2, 3, {14}, {{1, {{1, 1}}}}, {{3, 1}, {2, 1}}, {}, {{1, 1, 3}}, 0, {0, -1}},
      {"x*x with a negative coefficient is concave",
       2, 3, {14}, {{1, {{1, 1}}}}, {{3, -1}, {2, 1}}, {}, {{1, 1, 3}}, 0, {-1, -1}},
  };
  for (const Model& m : models) {
    load(m);
    int want = 0;
    for (int f : m.marked) want += f != 0;
    // No box is passed, and the return value must equal the number of nonzero marks.
    EXPECT_EQ(xtrmreduce(Arr<double>(), Arr<double>()), want) << m.what;
    for (int i = 1; i <= m.norig; ++i)
      EXPECT_EQ(probdata().extremevars(i), m.marked[std::size_t(i - 1)]) << m.what << " x" << i;
  }
}

}  // namespace
}  // namespace tov
