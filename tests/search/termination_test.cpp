// Termination: message rows, progress test, last log line, final bounds,
// final summary, the results file's message and the consistency stop.
#include "search/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "lpmip/mipsolve.h"
#include "lpmip/tovlp.h"
#include "relax/bilinear/bilstats.h"
#include "relax/bilinear/envsetup.h"
#include "relax/convex/cvxstats.h"
#include "relax/cuts/mipcutstats.h"
#include "relax/multilinear/multstats.h"
#include "search/outputfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

using testout::cols;
using testout::lines;
using testout::quote;
using testout::readfile;
using testout::StdoutCapture;

class Termination : public ::testing::Test {
 protected:
  // Resets options, clock, search state and channels and points the three file names into a new
  // directory. Tests with several cases call it again by hand; since that clears options and
  // channels, opensum and openres must follow it each time.
  void SetUp() override {
    dir_ = testout::maketempdir("tovterm");
    testout::quietoptions();
    runclock = RunClock();
    runclock.cpustart = cpusec();
    searchstate = SearchState();
    logdims = LogDims();
    dims = ProblemDims();
    channels = OutputChannels();
    filenames = FileNames();
    filenames.proname = "termtest";
    filenames.sumname = dir_ + "/sum.lst";
    filenames.resname = dir_ + "/res.lst";
    filenames.timname = dir_ + "/tim.lst";
  }
  void TearDown() override {
    if (channels.sum) std::fclose(channels.sum);
    if (channels.res) std::fclose(channels.res);
    // Tests that run TearDown by hand get a second one from the framework, so the pointers are
    // cleared to keep a closed file from being closed again.
    channels = OutputChannels();
    testout::removetempdir(dir_);
  }
  void opensum() {
    opt.summary = 1;
    channels.sum = std::fopen(filenames.sumname.c_str(), "w");
  }
  void openres() {
    opt.results = 1;
    channels.res = std::fopen(filenames.resname.c_str(), "w");
  }
  std::string sum() {
    // Buffered text must reach the file before it is read. After a full termination the channel is
    // already closed and null, so nothing is left to flush.
    if (channels.sum) std::fflush(channels.sum);
    return readfile(filenames.sumname);
  }
  std::string res() {
    if (channels.res) std::fflush(channels.res);
    return readfile(filenames.resname);
  }

  // tovtermination with the scalars given and empty arrays.
  void terminate(double zlbest, double zub, double zubreduce, int& status, int iteration,
                 int nodeopt, int solutions) {
    // One empty array serves for all the array arguments, because these tests look only at bounds,
    // status and text. status is passed by reference, so the caller sees a corrected value.
    Arr<double> a;
    double zbest = zub;
    int rootinf = 0;
    tovtermination(a, a, a, a, a, a, zlbest, zbest, zub, zubreduce, status, iteration, nodeopt,
                   2, rootinf, a, a, a, 1, solutions, PoolArrays());
  }

  std::string dir_;
};

const std::string kTimePattern = "[0-9]{3}:[0-9]{2}:[0-9]{2}";

// A log line with a time text: the fields around it exactly, the time by pattern.
std::regex logline(const std::string& it, const std::string& open, const std::string& lo,
                   int locol, const std::string& up, int upcol) {
  // The head is padded to 33 characters, and the time adds nine. The tail is laid out as a whole
  // line and cut at offset 42 = 33 + 9, so locol and upcol remain columns of the full line. Both
  // parts are quoted so that the dot and plus in a text such as 0.100000E+52 match literally.
  const std::string head = cols({{1, it}, {19, open}, {34, ""}});
  const std::string tail = cols({{45, ""}, {locol, lo}, {upcol, up}}).substr(42);
  return std::regex(quote(head) + kTimePattern + quote(tail));
}

TEST(TerminationMessage, RowsAreFortyEightColumnsAndUnknownStatusesBlank) {
  for (int st = -2; st <= 14; ++st) EXPECT_EQ(terminationmessage(st).size(), 48u) << st;
  EXPECT_EQ(terminationmessage(1), "           *** Normal completion ***            ");
  EXPECT_EQ(terminationmessage(3), " *** Max. allowable ToV iterations reached ***  ");
  EXPECT_EQ(terminationmessage(7), "*** Insufficient memory for data structures *** ");
  EXPECT_EQ(terminationmessage(9), "       *** Search terminated by TOVAK ***       ");
  EXPECT_EQ(terminationmessage(12), "         *** Heuristic termination ***          ");
  for (int st : {0, 11, 13, -1}) EXPECT_EQ(terminationmessage(st), std::string(48, ' '));
}

// The progress test keeps its state for the whole process, so its whole
// life is one test: window length from the first solution, improvement,
// stop, and silence afterwards.
TEST(ProgressTest, WindowImprovementStopAndSilence) {
  opt = OptionBlock();
  // deltaterm = 1 switches the test on. A negative deltat is a factor: -100 asks for a window of
  // 100 times the CPU seconds used when the first solution appears.
  opt.deltaterm = 1;
  opt.deltat = -100;
  opt.deltaa = 1;
  opt.deltar = 0.01;
  runclock = RunClock();
  EXPECT_FALSE(progresstest(-3, 50));  // no solution yet: not even the first call
  // Moving the start back two seconds makes the CPU time used at least 2, so the window becomes
  // 200 or a little more.
  runclock.cpustart = cpusec() - 2;
  EXPECT_FALSE(progresstest(5, 100));  // first solution: window 100 x CPU seconds used
  EXPECT_GE(opt.deltat, 200.0);
  EXPECT_LT(opt.deltat, 1000.0);
  EXPECT_FALSE(progresstest(5, 100));  // the window is still open
  EXPECT_EQ(opt.deltaterm, 1);

  opt.deltat = 0;                      // every later window is already over
  // The drop is measured from the value of the call before: 100 - 98.5, then 98.5 - 97.4, then
  // 97.4 - 97.0. The limit is the smaller of deltaa and deltar times the value, here 0.01 * 98.5 =
  // 0.985.
  EXPECT_FALSE(progresstest(5, 98.5)); // improved by 1.5 > min(1, 0.985)
  EXPECT_FALSE(progresstest(5, 97.4)); // 1.1 > min(1, 0.974)
  EXPECT_TRUE(progresstest(5, 97.0));  // 0.4 <= min(1, 0.97): stop
  EXPECT_EQ(opt.deltaterm, 2);
  EXPECT_FALSE(progresstest(5, 10));   // switched off from now on
}

TEST_F(Termination, RunEndedInPreprocessingWritesTheBoundSentence) {
  struct Case {
    int maximize;
    bool integral;
    double zlbest, zub;
    std::string want;
  };
  // The bounds belong to a minimization, so with maximize = 1 the lower bound 3.5 is reported as
  // an upper bound of -3.5. With an integral objective 7.3 rises to 8 while zub is 9, but is held
  // at 7.5 when zub is 7.5.
  const Case cases[] = {
      {0, false, 3.5, 10, " Lower bound is  3.50000000000     "},
      {1, false, 3.5, 10, " Upper bound is -3.50000000000     "},
      {0, true, 7.3, 9, " Lower bound is  8.00000000000     "},  // integral objective
      {0, true, 7.3, 7.5, " Lower bound is  7.50000000000     "},  // the next integer lies above 7.5
      {0, false, 2e-12, 10, " Lower bound is  0.00000000000     "},  // printed as zero
      {0, false, 1.5e5, 1e9, " Lower bound is  150000.000000     "},
  };
  for (const Case& c : cases) {
    SetUp();
    opensum();
    openres();
    opt.maximize = c.maximize;
    searchstate.integralobjective = c.integral;
    int status = 1;
    // Iteration -1 marks a run that ended before the search. The sentence then takes the place of
    // the log line and goes to both the summary and the results file.
    tovterminationgaps(c.zlbest, c.zub, 1e51, status, -1, -1, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sum(), c.want + "\n") << c.want;
    EXPECT_EQ(res(), c.want + "\n");
    // Neither bound is kept by this step.
    EXPECT_EQ(searchstate.validlb, -1e51);
    EXPECT_EQ(searchstate.validub, 1e51);
    TearDown();
  }
}

TEST_F(Termination, LastLogLineLayout) {
  opensum();
  openres();
  // The open-node count in the line comes from searchstate, not from an argument.
  searchstate.opennodes = 3;
  int status = 2;
  tovterminationgaps(0.5, 2, 1e51, status, 5, 4, 1);
  std::vector<std::string> l = lines(sum());
  ASSERT_EQ(l.size(), 1u);
  // The text of 0.5 is shifted one column right, so it starts at 46 instead of 45, while 2 keeps
  // its place at 62.
  std::regex want =
      logline("          5", "      3", "  0.500000    ", 46, "   2.00000    ", 62);
  EXPECT_TRUE(std::regex_match(l[0], want)) << "[" << l[0] << "]";
  EXPECT_EQ(res(), "");  // the log line goes to the screen and the summary only

  // A maximization turns the pair; -1.0 does not shift its column.
  SetUp();
  opensum();
  opt.maximize = 1;
  status = 2;
  tovterminationgaps(1, 3, 1e51, status, 7, 4, 1);
  l = lines(sum());
  ASSERT_EQ(l.size(), 1u);
  // The upper value 3 comes first as -3 and the lower value 1 second as -1. SetUp has cleared the
  // open nodes, hence the 0.
  want = logline("          7", "      0", "  -3.00000    ", 45, "  -1.00000    ", 62);
  EXPECT_TRUE(std::regex_match(l[0], want)) << "[" << l[0] << "]";

  // prfreq 0 writes no line.
  SetUp();
  opensum();
  opt.prfreq = 0;
  tovterminationgaps(1, 3, 1e51, status, 7, 4, 1);
  EXPECT_EQ(sum(), "");
}

TEST_F(Termination, ProvenInfeasibleAndStatusCorrections) {
  opensum();
  openres();
  int status = 1;
  // With no missing bounds, infeasibility may be stated as a fact. The sentence goes to both
  // files, the log line to the summary alone.
  searchstate.missboundcount = 0;
  tovterminationgaps(1e51, 1e51, 1e51, status, 1, -3, 0);
  std::vector<std::string> l = lines(sum());
  ASSERT_EQ(l.size(), 2u);
  std::regex want =
      logline("          1", "      0", "  0.100000E+52", 45, "  0.100000E+52", 62);
  EXPECT_TRUE(std::regex_match(l[0], want)) << "[" << l[0] << "]";
  EXPECT_EQ(l[1], " Problem is infeasible");
  EXPECT_EQ(res(), " Problem is infeasible\n");
  EXPECT_EQ(status, 1);

  // A lower bound above a finite best value: status 5.
  SetUp();
  // A bound of 12 above the best value 10 contradicts normal completion, so status 1 becomes 5.
  searchstate.validlb = 12;
  status = 1;
  tovterminationgaps(12, 10, 9.99, status, 3, 2, 1);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(searchstate.validlb, 12);  // restored

  // ... within the tolerance: no change.
  SetUp();
  // zlbest is still passed as 12, so the unchanged status shows that validlb decides; it lies only
  // 1e-4 above 10.
  searchstate.validlb = 10.0001;
  status = 1;
  tovterminationgaps(12, 10, 9.99, status, 3, 2, 1);
  EXPECT_EQ(status, 1);

  // The LP-layer abort turns any status into 9.
  SetUp();
  opt.maxtime = -9999.5;
  status = 3;
  tovterminationgaps(1, 10, 9.99, status, 3, 2, 1);
  EXPECT_EQ(status, 9);
}

TEST_F(Termination, FinalSummaryAndResultsMessage) {
  opensum();
  openres();
  opt.times = 1;
  searchstate.objadd = 1;
  searchstate.nodememmax = 4;
  lpstats().lptime = 1.25;
  mipsolvestate.miptime = 0.5;
  // The summary adds these up by group: 2 + 3 make the 5 of the Bilinear row, and one implication
  // cut plus four coefficient reductions make the 5 of the Integrality row.
  bilcutcounts.counts[0] = 2;
  bilcutcounts.counts[5] = 3;
  bilcutcounts.seconds = 0.25;
  ldenvcutcount.cuts = 7;
  multcutcount.cuts = 11;
  cvxcutcount.cuts = 13;
  mipcutcounts.counts[1] = 1;
  numcoefred = 4;
  int status = 1;
  terminate(4.99, 5, 4.9995, status, 17, 3, 1);
  // These counters are process-wide and SetUp does not touch them. They are cleared as soon as the
  // output is written, before a failed assertion can end the test and leave them to later ones.
  bilcutcounts = BilCutCounts();
  ldenvcutcount = LdEnvCutCount();
  multcutcount = MultCutCount();
  cvxcutcount = CvxCutCount();
  mipcutcounts = MipCutCounts();
  numcoefred = 0;

  EXPECT_EQ(status, 1);
  // Termination stores the final bounds with objadd = 1 included: 4.99 + 1 and 5 + 1. The log
  // line, in contrast, leaves validlb without the constant.
  EXPECT_DOUBLE_EQ(searchstate.validlb, 5.99);
  EXPECT_DOUBLE_EQ(searchstate.validub, 6);
  EXPECT_EQ(channels.sum, nullptr);  // closed

  std::vector<std::string> l = lines(readfile(filenames.sumname));
  // The message block and timings take 22 lines and tail another 20. The fixed indices below rely
  // on this, so a line added to the summary shifts those after it.
  ASSERT_EQ(l.size(), 42u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], " Cleaning up");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "              " + terminationmessage(1));
  EXPECT_EQ(l[4], "");
  const char* const timelabels[] = {"LP  subsolver time:", "MIP subsolver time:",
                                    "NLP subsolver time:", "Cutting time:", "All other time:"};
  for (int k = 0; k < 5; ++k) {
    std::regex want(quote(cols({{3, timelabels[k]}, {30, ""}})) + kTimePattern +
                    ",    in seconds: +[0-9]+\\.[0-9]{2}");
    EXPECT_TRUE(std::regex_match(l[5 + k], want)) << "[" << l[5 + k] << "]";
    EXPECT_EQ(l[5 + k].size(), 68u);
  }
  // 1.25 and 0.50 seconds both round to 000:00:01, the half going up, while the second field keeps
  // two decimals.
  EXPECT_EQ(l[5].substr(29), "000:00:01,    in seconds:          1.25");
  EXPECT_EQ(l[6].substr(29), "000:00:01,    in seconds:          0.50");
  EXPECT_EQ(l[10], "");
  EXPECT_TRUE(std::regex_match(l[11], std::regex(cols({{3, "Wall clock time:"}, {30, ""}}) +
                                                 kTimePattern +
                                                 ",    in seconds: +[0-9]+\\.[0-9]{2}")));
  EXPECT_TRUE(std::regex_match(l[12], std::regex(cols({{3, "Total CPU time used:"}, {30, ""}}) +
                                                 kTimePattern +
                                                 ",    in seconds: +[0-9]+\\.[0-9]{2}")));
  const char* const onlabels[] = {"on parsing:", "on preprocessing:", "on navigating:",
                                  "on relaxed:", "on local:",         "on tightening:",
                                  "on marginals:", "on probing:",     "on IIS detection:"};
  for (int k = 0; k < 9; ++k) {
    std::regex want(cols({{8, onlabels[k]}, {30, ""}}) + kTimePattern + ",    in seconds: +[0-9]+\\.[0-9]{2}");
    EXPECT_TRUE(std::regex_match(l[13 + k], want)) << "[" << l[13 + k] << "]";
    EXPECT_EQ(l[13 + k].size(), 68u);
  }
  const std::vector<std::string> tail = {
      "",
      "  Total no. of ToV iterations:      17",
      "  Best solution found at node:       3",
      "  Max. no. of nodes in memory:       4",
      "",
      "  Cut generation statistics (number of cuts / CPU sec)",
      cols({{1, "    Bilinear"}, {38, "5"}, {42, "      0.25"}}),
      cols({{1, "    LD-Envelopes"}, {38, "7"}, {42, "      0.00"}}),
      cols({{1, "    Multilinears"}, {37, "11"}, {42, "      0.00"}}),
      cols({{1, "    Convexity"}, {37, "13"}, {42, "      0.00"}}),
      cols({{1, "    Integrality"}, {38, "5"}, {42, "      0.00"}}),
      // each family apart: one implication cut, four coefficient reductions
      cols({{1, "      clique"}, {38, "0"}}),
      cols({{1, "      implication"}, {38, "1"}}),
      cols({{1, "      cover"}, {38, "0"}}),
      cols({{1, "      GUB cover"}, {38, "0"}}),
      cols({{1, "      MIR"}, {38, "0"}}),
      cols({{1, "      coef. reduc"}, {38, "4"}}),
      "",
      " All done",
      std::string(75, '='),
  };
  for (std::size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(l[22 + k], tail[k]) << k;

  EXPECT_EQ(res(), "\n\n              " + terminationmessage(1) + "\n\n\n");

  std::vector<std::string> t = lines(readfile(filenames.timname));
  ASSERT_EQ(t.size(), 1u);  // a final record: no "Intermediate" line
  // Splitting at blanks makes the field numbers independent of column padding. Fields 5 and 6 are
  // the bounds, again with objadd added.
  std::istringstream rec(t[0]);
  std::vector<std::string> f;
  for (std::string w; rec >> w;) f.push_back(w);
  ASSERT_GE(f.size(), 11u);
  EXPECT_EQ(f[5], "5.99000000000");
  EXPECT_EQ(f[6], "6.00000000000");
  EXPECT_EQ(f[7], "1");   // status
  EXPECT_EQ(f[10], "17");  // iteration
}

TEST_F(Termination, NoCleaningUpAfterATimeLimitAndNoFilesWhenOff) {
  StdoutCapture cap(dir_ + "/out");
  // No summary file is open here, so the text is read from the screen, which needs prlevel above 0
  // and a captured standard output.
  opt.prlevel = 1;
  int status = 4;
  terminate(1, 5, 4.9995, status, 2, 1, 1);
  std::string out = cap.finish();
  std::vector<std::string> l = lines(out);
  ASSERT_GE(l.size(), 3u);
  // After status 4 the message follows the first blank line at once; on normal completion a
  // Cleaning up line and another blank come before it.
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "              " + terminationmessage(4));
  EXPECT_EQ(out.find("Cleaning up"), std::string::npos);
  EXPECT_EQ(l.back(), std::string(75, '='));
  EXPECT_FALSE(std::ifstream(filenames.timname).good());
  EXPECT_FALSE(std::ifstream(filenames.sumname).good());
}

TEST_F(Termination, InfeasibleAndMissingBoundReports) {
  struct Case {
    int maximize, missing;
    double alower;
    std::vector<std::string> want;  // the lines after the message block
    const char* lower;              // times record bounds
    const char* upper;
  };
  const std::string warn = cols({{10, "*** User did not provide appropriate variable bounds ***"}});
  // The missing count and the preprocessing bound choose the text. With none missing,
  // infeasibility is stated outright. With 2 missing, only the failure to find a solution is, and
  // the warning comes with alower = 1e51 but not with -5; in that last case the times record also
  // shows -5 as the lower bound instead of 1e51.
  const Case cases[] = {
      {0, 0, -1e51, {cols({{24, "*** Problem is infeasible ***"}}), ""},
       "0.100000000000E+52", "0.100000000000E+52"},
      {1, 0, -1e51, {cols({{24, "*** Problem is infeasible ***"}}), ""},
       "-.100000000000E+52", "-.100000000000E+52"},
      {0, 2, 1e51,
       {cols({{20, "*** No feasible solution was found ***"}}), "", warn,
        cols({{14, "*** Infeasibility is therefore not guaranteed ***"}}), ""},
       "0.100000000000E+52", "0.100000000000E+52"},
      {0, 2, -5,  // the preprocessing bound does not close the gap: no warning
       {cols({{20, "*** No feasible solution was found ***"}}), ""},
       "-5.00000000000", "0.100000000000E+52"},
  };
  for (const Case& c : cases) {
    SetUp();
    opensum();
    opt.times = 1;
    opt.maximize = c.maximize;
    searchstate.missboundcount = c.missing;
    searchstate.alowerbound = c.alower;
    int status = 1;
    terminate(1e51, 1e51, 1e51, status, 1, -3, 0);
    std::vector<std::string> l = lines(readfile(filenames.sumname));
    // Five lines come before the reports: blank, Cleaning up, blank, message, blank. The time
    // table must start right after the expected reports, which rules out an extra warning.
    ASSERT_GE(l.size(), 5 + c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(l[5 + k], c.want[k]) << k;
    EXPECT_EQ(l[5 + c.want.size()].rfind("  LP  subsolver time:", 0), 0u);
    std::istringstream rec(lines(readfile(filenames.timname))[0]);
    std::vector<std::string> f;
    for (std::string w; rec >> w;) f.push_back(w);
    ASSERT_GE(f.size(), 7u);
    EXPECT_EQ(f[5], c.lower) << c.maximize << " " << c.missing;
    EXPECT_EQ(f[6], c.upper);
    TearDown();
  }
}

TEST_F(Termination, GlobalityWarningWithASolution) {
  opensum();
  searchstate.missboundcount = 1;
  // The preprocessing bound equals the best value 5 and so closes the gap by itself. As one
  // variable bound is missing, the warning appears, and it speaks of globality because a solution
  // exists.
  searchstate.alowerbound = 5;
  int status = 1;
  terminate(4, 5, 4.9995, status, 3, 2, 1);
  std::vector<std::string> l = lines(readfile(filenames.sumname));
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[5], cols({{10, "*** User did not provide appropriate variable bounds ***"}}));
  EXPECT_EQ(l[6], cols({{16, "*** Globality is therefore not guaranteed *** "}}));
  EXPECT_EQ(l[7], "");
}

TEST_F(Termination, LowerBoundAboveTheBestValueIsReportedAsSensitive) {
  openres();
  searchstate.validlb = 12;
  int status = 1;
  terminate(12, 10, 9.99, status, 3, 2, 1);
  // The status turns from 1 to 5 before the message is written, so the results file carries the
  // row for 5.
  EXPECT_EQ(status, 5);
  EXPECT_EQ(res(), "\n\n              " + terminationmessage(5) + "\n\n\n");
  // Without a finite best value the bound is clipped to it instead.
  SetUp();
  // 2e51 lies beyond the 1e51 that stands for no solution. It is cut to 1e51 and status 2 is kept,
  // since no best value contradicts the bound.
  searchstate.validlb = 2e51;
  status = 2;
  terminate(2e51, 1e51, 1e51, status, 3, -3, 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(searchstate.validlb, 1e51);
}

}  // namespace
}  // namespace tov
