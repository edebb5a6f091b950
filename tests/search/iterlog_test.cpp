// Iteration log: the header and the new-solution report.
#include "search/iterlog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "search/outputfixture.h"

namespace tov {
namespace {

using testout::cols;
using testout::lines;
using testout::quote;
using testout::readfile;

// A "*" log line: the fields exactly, the time text (columns 34-42) by pattern.
std::regex starline(const std::string& it, char marker, const std::string& open,
                    const std::string& lo, int locol, const std::string& up, int upcol) {
  // The line is matched in two pieces around the clock time. The empty text at column 34 pads the
  // head through column 33, and the pattern then takes nine characters, three for hours plus two
  // pairs and two colons, which ends at column 42.
  const std::string head = cols({{1, "*"}, {2, it}, {12, std::string(1, marker)}, {19, open},
                                 {34, ""}});
  // The tail is laid out from column 1 so that locol and upcol stay real column numbers, then
  // substr(42) drops the first 42 columns, which the head and the time have already matched.
  const std::string tail = cols({{45, ""}, {locol, lo}, {upcol, up}}).substr(42);
  return std::regex(quote(head) + "[0-9]{3}:[0-9]{2}:[0-9]{2}" + quote(tail));
}

// Splits the first record of the times file at blanks, counting from 0, so f[6] is the seventh
// field. An empty file makes at(0) throw, which fails the test instead of reading past the end.
std::vector<std::string> timesfields(const std::string& path) {
  std::istringstream rec(lines(readfile(path)).at(0));
  std::vector<std::string> f;
  for (std::string w; rec >> w;) f.push_back(w);
  return f;
}

class IterLog : public ::testing::Test {
 protected:
  // Resets the global state the log writers read, because options, clock, search state and
  // channels are shared by the whole process. quietoptions comes before the individual settings so
  // that these have the last word. The clock starts at the present CPU time, which keeps the
  // logged time small enough for the three-digit hour pattern. The times file is given by name
  // only, while the two channels are opened here.
  void SetUp() override {
    dir_ = testout::maketempdir("toviter");
    testout::quietoptions();
    opt.summary = 1;
    opt.results = 1;
    opt.numprint = 2;
    opt.numprintdual = -1;
    runclock = RunClock();
    runclock.cpustart = cpusec();
    searchstate = SearchState();
    dims = ProblemDims();
    dims.norig = 2;
    dims.morig = 1;
    filenames = FileNames();
    filenames.proname = "itertest";
    filenames.timname = dir_ + "/tim.lst";
    sumpath_ = dir_ + "/sum.lst";
    respath_ = dir_ + "/res.lst";
    channels.sum = std::fopen(sumpath_.c_str(), "w");
    channels.res = std::fopen(respath_.c_str(), "w");
    x_.assign(2);
    x_(1) = 1;
    x_(2) = 2;
    marg_.assign(2);
    marg_(1) = 1;
    marg_(2) = 2;
    price_.assign(1);
    price_(1) = 3;
  }
  // Closes the files before their directory is removed, and clears the channels so that no later
  // test writes through a closed pointer. A failed fopen leaves null, hence the checks.
  void TearDown() override {
    if (channels.sum) std::fclose(channels.sum);
    if (channels.res) std::fclose(channels.res);
    channels = OutputChannels();
    testout::removetempdir(dir_);
  }
  // Everything written since the last call.
  std::vector<std::string> newsum() { return fresh(sumpath_, sumseen_); }
  std::vector<std::string> newres() { return fresh(respath_, resseen_); }

  // Makes one report with fixed filler values that the tests look for again: 6 is the open-node
  // column of the "*" line and 9 comes back as f[7] of the times record.
  void bfs(int status, double zlbest, double zub, double value, bool duals = false,
           int blankflag = 1) {
    tovwritebfs(2, status, 6, 9, zlbest, zub, value, x_, marg_, price_, 1, duals, blankflag);
  }

  std::string dir_, sumpath_, respath_;
  Arr<double> x_, marg_, price_;

 private:
  // Rereads the whole file and returns the lines after the first seen ones, then moves the mark to
  // the end. It counts whole lines, so text added later to a line already counted would be missed.
  // The min keeps the start iterator in range should the file have become shorter.
  std::vector<std::string> fresh(const std::string& path, std::size_t& seen) {
    std::vector<std::string> l = lines(readfile(path));
    std::vector<std::string> out(l.begin() + static_cast<long>(std::min(seen, l.size())), l.end());
    seen = l.size();
    return out;
  }
  std::size_t sumseen_ = 0, resseen_ = 0;
};

TEST_F(IterLog, HeaderToEachChannel) {
  // The last two arguments switch the output: with both 1 the summary gets the rule and the titles
  // and the results file the rule alone, with both 0 neither gets anything.
  tovwriteheader2(0, 1, 1);
  const std::string rule(75, '=');
  EXPECT_EQ(newsum(), (std::vector<std::string>{
                          rule, cols({{1, "  Iteration"}, {16, "Open nodes"}, {33, "Total time"},
                                      {47, "Lower bound"}, {64, "Upper bound"}})}));
  EXPECT_EQ(newres(), std::vector<std::string>{rule});
  tovwriteheader2(0, 0, 0);
  EXPECT_TRUE(newsum().empty());
  EXPECT_TRUE(newres().empty());
}

// The last reported upper value lives for the whole process, so the reports
// of one run are one test, in the order a run makes them.
TEST_F(IterLog, NewSolutionReportsOfOneRun) {
  // The five trailing blanks belong to the number field. The count of significant digits is fixed,
  // so 51 shows one decimal less than 1.
  const std::string one = " 1.0000000000000000000000     ";
  const std::string two = " 2.0000000000000000000000     ";
  const std::string zero = " 0.0000000000000000000000     ";
  auto entry = [](int i, const std::string& v) {
    return cols({{1, " >>> "}, {12, std::to_string(i)}, {25, v}});
  };
  auto objective = [](const std::string& v) {
    return cols({{1, " >>> Objective value is:"}, {35, v}});
  };
  const std::vector<std::string> solution = {
      " >>> Corresponding solution vector is:",
      " >>> Variable no.              Value",
      entry(1, one),
      entry(2, two),
      ""};
  // The zeros are expected although marg_ and price_ hold 1, 2 and 3: without duals the writer
  // must not print what the arrays contain.
  const std::vector<std::string> noduals = {
      " >>> No dual information is available",
      " >>> Variable no.              Marginal",
      entry(1, zero),
      entry(2, zero),
      " >>> Constraint no.            Price",
      entry(1, zero),
      ""};
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b,
                   const std::vector<std::string>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };

  // The start point: a sentence, the announcement and the blocks; the times
  // record as an intermediate result with the status as the caller codes.
  opt.times = 1;
  // objadd shifts only what is printed: the value 50 appears as 51, while validub below keeps 50.
  searchstate.objadd = 1;
  bfs(-2, -1e51, 50, 50);
  EXPECT_EQ(newsum(), std::vector<std::string>{
                          " Starting solution is feasible with a value of     51.0000000000     "});
  EXPECT_EQ(newres(), concat({" >>> Starting solution is feasible",
                              objective(" 51.000000000000000000000     ")},
                             solution, noduals));
  EXPECT_EQ(searchstate.validub, 50);
  std::vector<std::string> f = timesfields(filenames.timname);
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(f[6], "51.0000000000");
  EXPECT_EQ(f[7], "9");
  EXPECT_EQ(f[10], "-2");
  EXPECT_EQ(f[11], "-2");
  // The times record is checked once, so the remaining reports run without it.
  opt.times = 0;

  // A better solution at a node: the "*" line.
  bfs(4, 30, 40, 40);
  std::vector<std::string> s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("         4", ' ', "      6", "   31.0000    ", 45,
                                              "   41.0000    ", 62)))
      << "[" << s[0] << "]";
  EXPECT_EQ(newres(), concat({"", " >>> Better Solution Found at Iteration 4",
                              objective(" 41.000000000000000000000     ")},
                             solution, noduals));
  EXPECT_EQ(searchstate.validlb, 30);
  EXPECT_EQ(searchstate.validub, 40);

  // Better by at most 1e-5: no "*" line, but the results file has its block.
  bfs(5, 30, 39.999995, 39.999995);
  EXPECT_TRUE(newsum().empty());
  std::vector<std::string> r = newres();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[1], " >>> Better Solution Found at Iteration 5");
  EXPECT_EQ(r.size(), 3 + solution.size() + noduals.size());

  // Preprocessing: the sentence only when it improves; the announcement always.
  bfs(-1, 30, 38, 38);
  EXPECT_EQ(newsum(), std::vector<std::string>{
                          " Preprocessing found feasible solution with value  39.0000000000     "});
  EXPECT_EQ(newres().at(0), " >>> Preprocessing found feasible solution");
  // 38.5 is worse than the 38 just reported, so the summary stays silent.
  bfs(-1, 30, 38.5, 38.5);
  EXPECT_TRUE(newsum().empty());
  r = newres();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0], " >>> Preprocessing found feasible solution");
  EXPECT_EQ(r[1], objective(" 39.500000000000000000000     "));

  // A maximization turns the pair and the value, the duals change sign, and a
  // blank marker flag of 0 gives "+".
  searchstate = SearchState();
  searchstate.objadd = 1;
  opt.maximize = 1;
  opt.numprintdual = 1;
  // With objadd 1 the pair 20, 30 becomes -21, -31 and changes places: the printed lower bound -31
  // comes from the upper bound 30.
  bfs(7, 20, 30, 30, true, 0);
  s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("         7", '+', "      6", "  -31.0000    ", 45,
                                              "  -21.0000    ", 62)))
      << "[" << s[0] << "]";
  r = newres();
  // Three lines of announcement, five of solution and seven of duals, so the dual block starts at
  // r[8], with the marginals at r[10] and r[11] and the price at r[13].
  ASSERT_EQ(r.size(), 3 + solution.size() + 7u);
  EXPECT_EQ(r[2], objective("-31.000000000000000000000     "));
  EXPECT_EQ(r[8], " >>> Corresponding dual solution vector is:");
  EXPECT_EQ(r[10], entry(1, "-1.0000000000000000000000     "));
  EXPECT_EQ(r[11], entry(2, "-2.0000000000000000000000     "));
  EXPECT_EQ(r[13], entry(1, "-3.0000000000000000000000     "));
  opt.maximize = 0;
  opt.numprintdual = -1;

  // With a pool the solution's value takes the upper column.
  searchstate = SearchState();
  searchstate.objadd = 1;
  opt.numsol = 2;
  // The bound 25 and the value 20 differ on purpose: the upper column must show 20 + 1 = 21, not
  // 26.
  bfs(8, 10, 25, 20);
  s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("         8", ' ', "      6", "   11.0000    ", 45,
                                              "   21.0000    ", 62)))
      << "[" << s[0] << "]";
  // Discards this report, so that the next newres call starts after it.
  newres();
  opt.numsol = 1;

  // An integral objective rounds both bounds inwards and stores them.
  searchstate = SearchState();
  searchstate.objadd = 1;
  searchstate.integralobjective = true;
  // 3.2 goes up to 4 and 12.6 down to 12. They are stored without objadd and printed with it, as 5
  // and 13.
  bfs(9, 3.2, 12.6, 12.6);
  EXPECT_EQ(searchstate.validlb, 4);
  EXPECT_EQ(searchstate.validub, 12);
  s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("         9", ' ', "      6", "   5.00000    ", 45,
                                              "   13.0000    ", 62)))
      << "[" << s[0] << "]";
  newres();

  // In IIS mode only the bounds move.
  searchstate = SearchState();
  searchstate.iismode = true;
  // The value 2 must not count as reported either, or the 8 of the next report would be no
  // improvement and its "*" line would be missing.
  bfs(10, 1, 2, 2);
  EXPECT_EQ(searchstate.validlb, 1);
  EXPECT_EQ(searchstate.validub, 2);
  EXPECT_TRUE(newsum().empty());
  EXPECT_TRUE(newres().empty());

  // A bound below 1 in magnitude moves one column right; a tiny one prints 0.
  searchstate = SearchState();
  // The fresh search state has no objadd of 1 any more, so -0.5 and 8 are printed unshifted.
  bfs(11, -0.5, 8, 8);
  s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("        11", ' ', "      6", " -0.500000    ", 46,
                                              "   8.00000    ", 62)))
      << "[" << s[0] << "]";
  newres();
  searchstate = SearchState();
  bfs(12, 1e-12, 7, 7);
  s = newsum();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::regex_match(s[0], starline("        12", ' ', "      6", "   0.00000    ", 46,
                                              "   7.00000    ", 62)))
      << "[" << s[0] << "]";
}

}  // namespace
}  // namespace tov
