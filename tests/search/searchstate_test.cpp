// Gap test, fathoming threshold, time text, the iteration log line and the banner.
#include "search/searchstate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"

namespace tov {
namespace {

// Puts the six process-wide objects these tests change back to their defaults. It overwrites
// channels without closing anything, so an open summary file must be closed before the call.
void resetall() {
  opt = OptionBlock();
  runclock = RunClock();
  searchstate = SearchState();
  logdims = LogDims();
  channels = OutputChannels();
  filenames = FileNames();
}

TEST(SearchStateInit, ValuesAtLoad) {
  SearchState s;
  EXPECT_EQ(s.zub, 1e51);
  EXPECT_EQ(s.zlbest, -1e51);
  EXPECT_EQ(s.zubreduce, 1e51);
  EXPECT_EQ(s.alowerbound, -1e51);
  EXPECT_EQ(s.validlb, -1e51);
  EXPECT_EQ(s.validub, 1e51);
  EXPECT_EQ(s.hizub, -1e51);
  EXPECT_EQ(s.nodeopt, -3);
  EXPECT_EQ(s.missboundcount, -1);
  EXPECT_FALSE(s.isunbounded);
  EXPECT_EQ(pdoauto, 0);
  freenodeblocks();  // harmless with no blocks, also twice
  freenodeblocks();
}

TEST(GapClosed, AbsoluteRelativeAndReferenceRules) {
  resetall();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double l, u, r, epsa, epsr, objadd;
    bool want;
  };
  // A row holds l, u, r, epsa, epsr and objadd. In the first, the gap 5e-7 is within epsa = 1e-6;
  // in the fourth, 0.02 exceeds 1e-3 * 9.98 = 0.00998. With objadd = 100 the allowance is 1e-3 *
  // 99.99 = 0.09999, which covers a gap of 0.01; without it, 1e-3 * 0.01 does not. A NaN bound or
  // reference leaves the gap open.
  const Case cases[] = {
      // A solution better than the reference: absolute or relative gap.
      {9.9999995, 10, 1e51, 1e-6, 0, 0, true},
      {9.99, 10, 1e51, 1e-6, 0, 0, false},
      {9.995, 10, 1e51, 1e-6, 1e-3, 0, true},   // 1e-3 * 9.995 >= 0.005
      {9.98, 10, 1e51, 1e-6, 1e-3, 0, false},
      {-0.01, 0, 1e51, 1e-6, 1e-3, 100, true},  // relative on |objadd + L|
      {-0.01, 0, 1e51, 1e-6, 1e-3, 0, false},
      // No better solution than the reference: closed only when U <= L.
      {5, 5, 5, 1, 1, 0, true},
      {4.9, 5, 5, 1, 1, 0, false},
      {4.9, 5, 5.000005, 1, 1, 0, false},  // within contol of U
      {nan, 10, 1e51, 1e-6, 1e-3, 0, false},
      {9.99, 10, nan, 1e-6, 1e-3, 0, false},
  };
  for (const Case& c : cases) {
    // gapclosed takes the objective constant from searchstate, not as an argument, so it must be
    // set before the call.
    searchstate.objadd = c.objadd;
    EXPECT_EQ(gapclosed(c.l, c.u, c.r, c.epsa, c.epsr), c.want)
        << c.l << " " << c.u << " " << c.r << " " << c.epsa << " " << c.epsr << " " << c.objadd;
  }
  resetall();
}

TEST(FathomThreshold, MarginsUnderTheIncumbent) {
  resetall();
  opt.epsa = 1e-6;
  opt.epsr = 1e-4;
  // The relative margin decides here: 100 / 1.0001 is about 99.99, below 100 - 1e-6. For a
  // negative value the divisor is 1 - epsr, so that the threshold still moves down, to about
  // -100.01.
  EXPECT_DOUBLE_EQ(fathomthreshold(100), std::fmin(100 / 1.0001, 100 - 1e-6));
  EXPECT_DOUBLE_EQ(fathomthreshold(-100), std::fmin(-100 / 0.9999, -100 - 1e-6));
  EXPECT_DOUBLE_EQ(fathomthreshold(1e-8), 1e-8 - 1e-6);  // the absolute margin wins
  searchstate.objadd = 50;  // relative margin on the model's own objective
  EXPECT_DOUBLE_EQ(fathomthreshold(-10), std::fmin(40 / 1.0001 - 50, -10 - 1e-6));
  searchstate.objadd = 0;
  // 1 - epsr is now -1, and dividing -3 by it would give 3, above the incumbent, so only the
  // absolute margin is left.
  opt.epsr = 2;  // d kept for d <= 0 when epsr >= 1
  EXPECT_DOUBLE_EQ(fathomthreshold(-3), -3 - 1e-6);
  // With a cutoff at or below the incumbent the threshold is the cutoff itself, with no margin
  // taken off.
  opt.cutoff = 7;
  EXPECT_EQ(fathomthreshold(7), 7.0);
  EXPECT_EQ(fathomthreshold(9), 7.0);
  // epsred = 0 overrides the rest: the result is 1e51 although the cutoff of 7 is still set.
  opt.epsred = 0;
  EXPECT_EQ(fathomthreshold(1), 1e51);
  resetall();
}

// Half a second rounds up, the hours take at least three digits and widen when needed, and a huge
// value such as 1e300 stops at 1000000 hours.
TEST(TimeText, RoundedHoursMinutesSeconds) {
  const struct {
    double s;
    const char* want;
  } cases[] = {{0.4, "000:00:00"},         {0.5, "000:00:01"},        {59, "000:00:59"},
               {3601, "001:00:01"},         {99 * 3600.0, "099:00:00"},
               {99 * 3600.0 + 3599, "099:59:59"}, {999 * 3600.0 + 3599, "999:59:59"},
               {1000 * 3600.0, "1000:00:00"}, {1e300, "1000000:00:00"}};
  for (const auto& c : cases) {
    double s = c.s;
    EXPECT_EQ(timetext(s), c.want) << c.s;
  }
  // The argument is taken by reference: a negative time prints as zero and becomes zero in the
  // caller's variable too.
  double neg = -3;
  EXPECT_EQ(timetext(neg), "000:00:00");
  EXPECT_EQ(neg, 0.0);
}

class LogLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetall();
    // No times records are wanted here, and starting the CPU clock now makes the time field read
    // 000:00:00, as head expects.
    opt.times = 0;
    runclock.cpustart = cpusec();
  }
  void TearDown() override {
    if (channels.sum) std::fclose(channels.sum);
    resetall();
  }
  // Writes one log line with the given bounds and returns the screen text.
  std::string line(double zlbest, double zub, int nodeopt, int flag = -1) {
    testing::internal::CaptureStdout();
    tovwrite(5, 9, zlbest, zub, 1e51, nodeopt, 12, 5, flag);
    return testing::internal::GetCapturedStdout();
  }
  // The text before the bounds is 44 characters long: 1 + 10 + 1 + 6 + 7 + 8 + 9 + 2. An unshifted
  // lower value fills offsets 44 to 57 and, after three blanks, the upper one starts at 61; the
  // substr calls below cut there.
  static std::string head(char marker) {
    return std::string(" ") + "        12" + marker + std::string(6, ' ') + "      5" +
           std::string(8, ' ') + "000:00:00" + "  ";
  }
};

TEST_F(LogLineTest, ColumnsOfTheLine) {
  // Lower -1.0 and upper 2.5: no shift.
  EXPECT_EQ(line(-1.0, 2.5, 3),
            head(' ') + "  -1.00000    " + "   " + "   2.50000    " + "\n");
  // Lower 0.5 and upper 0.75 each shift one column right.
  searchstate = SearchState();
  EXPECT_EQ(line(0.5, 0.75, 3),
            head(' ') + " " + "  0.500000    " + "  " + " " + "  0.750000    " + "\n");
}

TEST_F(LogLineTest, MarkerFollowsTheFlag) {
  EXPECT_EQ(line(-1, 2, 3, -1).substr(0, 12), "         12 ");
  EXPECT_EQ(line(-1, 2, 3, 1).substr(0, 12), "         12 ");
  EXPECT_EQ(line(-1, 2, 3, 0).substr(0, 12), "         12+");
}

TEST_F(LogLineTest, NoIncumbentShowsInfinity) {
  std::string out = line(-3.0, 1e51, -3);
  EXPECT_EQ(out.substr(44, 14), "  -3.00000    ");
  EXPECT_EQ(out.substr(61, 14), "  0.100000E+52");
  // Writing the line also stores the bound: validlb rises from -1e51 to -3.
  EXPECT_EQ(searchstate.validlb, -3.0);
}

TEST_F(LogLineTest, LowerBoundOnlyGrowsAndObjaddIsAdded) {
  searchstate.validlb = 4.0;
  searchstate.objadd = 10;
  // The stored bound 4 beats the 2 passed in, and objadd is added for printing only: 4 + 10 = 14
  // and 6 + 10 = 16.
  std::string out = line(2.0, 6.0, 1);
  EXPECT_EQ(searchstate.validlb, 4.0);
  EXPECT_EQ(out.substr(44, 14), "   14.0000    ");
  EXPECT_EQ(out.substr(61, 14), "   16.0000    ");
}

TEST_F(LogLineTest, MaximizationTurnsTheColumns) {
  opt.maximize = 1;
  // Both values change sign and place: the upper -5 is printed first as 5, the lower -8 second as
  // 8.
  std::string out = line(-8.0, -5.0, 1);
  EXPECT_EQ(out.substr(44, 14), "   5.00000    ");
  EXPECT_EQ(out.substr(61, 14), "   8.00000    ");
}

TEST_F(LogLineTest, IntegralObjectiveRoundsTheLowerBoundUp) {
  searchstate.integralobjective = true;
  EXPECT_EQ(line(3.2, 7.0, 1).substr(44, 14), "   4.00000    ");
  // Never above the upper value.
  searchstate.validlb = -1e51;
  // Rounding 3.2 up gives 4, above the upper value 3.5, so 3.5 is shown. validlb was cleared first
  // because it only grows and would carry over from the line before.
  EXPECT_EQ(line(3.2, 3.5, 1).substr(44, 14), "   3.50000    ");
  searchstate.integralobjective = false;
  searchstate.validlb = -1e51;
  EXPECT_EQ(line(3.2, 3.5, 1).substr(44, 14), "   3.20000    ");
}

TEST_F(LogLineTest, PoolCapsTheUpperColumnWhenSeveralSolutionsAreKept) {
  opt.numsol = 3;
  // hizub replaces the 9 only while numsol is above 1; with numsol = 1 the same hizub is ignored.
  searchstate.hizub = 6.0;
  EXPECT_EQ(line(1.0, 9.0, 1).substr(61, 14), "   6.00000    ");
  opt.numsol = 1;
  EXPECT_EQ(line(1.0, 9.0, 1).substr(61, 14), "   9.00000    ");
}

TEST_F(LogLineTest, SummaryChannelAndTimesRecord) {
  char tmpl[] = "/tmp/tovlogXXXXXX";
  std::string dir = mkdtemp(tmpl);
  filenames.timname = dir + "/tim.lst";
  filenames.proname = "logged";
  logdims.norig = 2;
  logdims.mref = 3;
  logdims.morig = 1;
  opt.times = 1;
  channels.sum = std::tmpfile();
  std::string screen = line(-1.0, 2.5, 3);
  std::fflush(channels.sum);
  std::rewind(channels.sum);
  std::string sum;
  int ch;
  while ((ch = std::fgetc(channels.sum)) != EOF) sum += static_cast<char>(ch);
  EXPECT_EQ(sum, screen);

  std::ifstream in(filenames.timname);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string rec = ss.str();
  EXPECT_EQ(rec.substr(0, 19), "logged     1 2 3 5 ");
  EXPECT_NE(rec.find(" 9 4 -1 12 3 9 "), std::string::npos) << rec;
  EXPECT_NE(rec.find("Intermediate result"), std::string::npos);
  std::remove(filenames.timname.c_str());
  rmdir(dir.c_str());

  // With the screen off only the summary file gets the line.
  opt.times = 0;
  opt.prlevel = 0;
  EXPECT_EQ(line(-1.0, 2.5, 3), "");
}

TEST_F(LogLineTest, IisModeWritesOnlyTheSearchNotice) {
  searchstate.iismode = true;
  searchstate.validlb = -7;
  runclock.printtimer = 1000;
  // In this mode the bounds are not taken over: validlb stays -7 although 1.0 is passed. The print
  // timer is still brought down from 1000 to zero or less.
  EXPECT_EQ(line(1.0, 2.0, 1), " Still searching for an IIS\n");
  EXPECT_EQ(searchstate.validlb, -7.0);
  EXPECT_LE(runclock.printtimer, 0.0);
}

TEST(Banner, LayoutOfTheOpeningBlock) {
  FILE* f = std::tmpfile();
  tovwriteheader1(f);
  std::rewind(f);
  std::vector<std::string> lines;
  std::string cur;
  int ch;
  while ((ch = std::fgetc(f)) != EOF) {
    if (ch == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(ch);
    }
  }
  std::fclose(f);
  EXPECT_EQ(cur, "");  // ends with a full line
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], std::string(75, '='));
  int y, m, d, ma, mi, pa;
  // The version is asked for rather than written out, so a new release does not break the test.
  releaseinfo(y, m, d, ma, mi, pa);
  EXPECT_EQ(lines[1], " TOVAK version " + fmtint(ma) + "." + fmtint(mi) + "." + fmtint(pa) +
                          ". Built: LNX-64");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[11], std::string(75, '='));
  tovwriteheader1(nullptr);  // no channel: nothing
}

}  // namespace
}  // namespace tov
