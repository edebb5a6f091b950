// Progress throttle, message lines and the compact number writers.
#include "foundation/progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/timesfile.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// Reads back all that was written to an open stream. The flush and rewind come first, so that
// buffered output is in the file and reading starts at its beginning. The stream is left at its
// end and still belongs to the caller, who closes it.
std::string slurp(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  // An int, because EOF must stay distinct from every byte value; in a char, byte 0xFF could end
  // the loop early.
  int ch;
  while ((ch = std::fgetc(f)) != EOF) s += static_cast<char>(ch);
  return s;
}

// A path that cannot be opened gives an empty string, not an error, so a test that needs the file
// checks its existence first.
std::string slurpfile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(WriteReal, CompactTruncatedDecimals) {
  struct Case {
    double v;
    int d;
    const char* want;
  };
  // Decimals are cut, not rounded, then trailing zeros and a bare point go: 1.005 at two decimals
  // becomes 1.00 and prints as "1 ". A negative value cut to zero keeps its sign. 9999999999 is
  // still written plainly, while 1.5e10 takes the exponent form, whose twelve decimals ignore d.
  const Case cases[] = {
      {12.3456, 2, "12.34 "}, {3.0, 2, "3 "},       {1.005, 2, "1 "},
      {0.07, 2, "0.07 "},     {2.5, 2, "2.5 "},      {-0.001, 2, "-0 "},
      {1.5e10, 2, "0.150000000000E+11 "},            {1.5e10, 0, "0.150000000000E+11 "},
      {-2.5e12, 4, "-.250000000000E+13 "},           {12.3456, 0, "12 "},
      {0.00012345, 4, "0.0001 "}, {0.1, 4, "0.1 "}, {-7.5, 2, "-7.5 "},
      {5e9, 2, "5000000000 "},  // whole part beyond 32 bits
      {0.123456789012, 12, "0.123456789 "},  // at most 10 decimals, trailing zero dropped
      {9999999999.0, 2, "9999999999 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writerealtext(c.v, c.d), c.want) << c.v << " d=" << c.d;
  }
  EXPECT_EQ(writerealtext(std::numeric_limits<double>::quiet_NaN(), 2), "NaN ");

  // Each number brings its own trailing blank, so successive calls need no separator. INT_MIN is
  // included because its magnitude does not fit in an int.
  FILE* f = std::tmpfile();
  writereal(f, 12.3456, 2);
  writeint(f, -45);
  writeint(f, 0);
  writeint(f, INT_MIN);
  EXPECT_EQ(slurp(f), "12.34 -45 0 -2147483648 ");
  std::fclose(f);
}

// The width steps up at powers of ten: 99 needs 2 and 100 needs 3. Zero and negative values all
// give 1, with no room counted for a sign.
TEST(NumberPieces, IntFormatHoursColonsAndZeroClean) {
  const struct {
    int v, w;
  } widths[] = {{INT_MIN, 1}, {-5, 1},      {0, 1},          {9, 1},          {10, 2},
                {99, 2},      {100, 3},     {999999999, 9},  {1000000000, 10}, {INT_MAX, 10}};
  for (const auto& c : widths) EXPECT_EQ(intformat(c.v), c.w) << c.v;

  EXPECT_EQ(hourstext(7), "007");
  EXPECT_EQ(hourstext(42), "042");
  EXPECT_EQ(hourstext(99), "099");
  EXPECT_EQ(hourstext(999), "999");
  EXPECT_EQ(hourstext(1234), "1234");  // long runs keep every digit
  EXPECT_EQ(colontext(0), ":00");
  EXPECT_EQ(colontext(5), ":05");
  EXPECT_EQ(colontext(59), ":59");

  // The cut to zero includes its bound and depends on the second argument: 1e-10 for 1.0, but
  // about 1e-13 for 1e-12, so small values survive when the reference is small too.
  EXPECT_EQ(printzero(1e-10, 1.0), 0.0);
  EXPECT_EQ(printzero(-1e-10, 1.0), 0.0);
  EXPECT_EQ(printzero(1.1e-10, 1.0), 1.1e-10);
  EXPECT_EQ(printzero(1e-13, 1e-12), 0.0);  // 0.1f * 1e-12 is slightly above 1e-13
  EXPECT_EQ(printzero(1.01e-13, 1e-12), 1.01e-13);
  EXPECT_EQ(printzero(-3.0, 1e-6), -3.0);
}

// The code under test works on global blocks, so they are reset both before and after each test to
// keep settings from leaking into the next one. Each test also gets a directory of its own for the
// times file.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tovprogXXXXXX";
    dir_ = mkdtemp(tmpl);
    // Must follow reset(), which would wipe these names again.
    filenames.timname = dir_ + "/tim.lst";
    filenames.proname = "prog";
    opt.times = 0;
    runclock.cpustart = cpusec();
  }
  void TearDown() override {
    // Closes the streams a test opened, so tests must not close them themselves. This has to
    // precede reset(), which overwrites the pointers without closing anything.
    for (FILE* f : {channels.sum, channels.res}) {
      if (f) std::fclose(f);
    }
    reset();
    // rmdir removes only an empty directory, so the file goes first; when a test wrote none, the
    // failed remove is ignored.
    std::remove((dir_ + "/tim.lst").c_str());
    rmdir(dir_.c_str());
  }
  static void reset() {
    opt = OptionBlock();
    runclock = RunClock();
    searchstate = SearchState();
    logdims = LogDims();
    channels = OutputChannels();
    filenames = FileNames();
  }
  bool timesexists() const { return access((dir_ + "/tim.lst").c_str(), F_OK) == 0; }
  std::string dir_;
};

TEST_F(ProgressTest, PrintAllTrimsAndReachesEveryActiveChannel) {
  channels.sum = std::tmpfile();
  channels.res = std::tmpfile();
  // A positive value that a restart cannot produce, so a result at or below zero proves the timer
  // was set anew.
  runclock.printtimer = 12345;
  testing::internal::CaptureStdout();
  printall("Problem is infeasible   ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Problem is infeasible\n");
  EXPECT_EQ(slurp(channels.sum), " Problem is infeasible\n");
  EXPECT_EQ(slurp(channels.res), " Problem is infeasible\n");
  EXPECT_LE(runclock.printtimer, 0.0);  // restarted: minus the CPU clock
}

TEST_F(ProgressTest, PrintAllWithEverythingOffStillRestartsTheThrottle) {
  opt.prlevel = 0;
  opt.summary = 0;
  opt.results = 0;
  // Both streams are open, so their empty contents show that the options silenced them, not a
  // missing channel.
  channels.sum = std::tmpfile();
  channels.res = std::tmpfile();
  runclock.printtimer = 12345;
  testing::internal::CaptureStdout();
  printall("quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(slurp(channels.sum), "");
  EXPECT_EQ(slurp(channels.res), "");
  EXPECT_LE(runclock.printtimer, 0.0);
  // The clock has moved on since the restart, hence a tolerance of one second.
  EXPECT_NEAR(runclock.printtimer, -cpusec(), 1.0);
}

TEST_F(ProgressTest, ProgressInitStoresOptionsAndWritesTheBanner) {
  testing::internal::CaptureStdout();
  progressinit(7.5, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt.prtimefreq, 7.5);
  EXPECT_EQ(opt.prlevel, 2);
  // 75 equal signs and the newline make 76 characters.
  EXPECT_EQ(out.substr(0, 76), std::string(75, '=') + "\n");
  EXPECT_NE(out.find("\n TOVAK version 0.1.0. Built: LNX-64\n"), std::string::npos);
  EXPECT_LE(runclock.printtimer, 0.0);

  // Level 0 suppresses the banner but is still stored.
  testing::internal::CaptureStdout();
  progressinit(3.0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.prlevel, 0);
}

TEST_F(ProgressTest, ParseProgressIsThrottled) {
  // Level 0: nothing, throttle untouched.
  opt.prlevel = 0;
  // With interval 0 the throttle holds nothing back, so the silence comes from the level alone.
  opt.prtimefreq = 0;
  runclock.printtimer = 42;
  testing::internal::CaptureStdout();
  parseprogress(12.9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(runclock.printtimer, 42.0);

  // Interval 0: every call reports, whole seconds.
  opt.prlevel = 1;
  runclock.printtimer = cputic(0);
  testing::internal::CaptureStdout();
  parseprogress(12.9);
  parseprogress(130.2);
  // Seconds are truncated: 12.9 is reported as 12, not 13.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Parsing and reformulating has thus far taken 12 secs\n"
            " Parsing and reformulating has thus far taken 130 secs\n");

  // Interval longer than any run: silent, the timer keeps running.
  opt.prtimefreq = 1e9;
  runclock.printtimer = cputic(0);
  testing::internal::CaptureStdout();
  parseprogress(5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_LE(runclock.printtimer, 0.0);
}

TEST_F(ProgressTest, ProgressTickModes) {
  searchstate.iteration = 17;
  searchstate.opennodes = 3;
  searchstate.zlbest = -2.0;
  searchstate.zub = 4.0;
  searchstate.nodeopt = 5;
  opt.prtimefreq = 0;

  // Mode 3 is tested apart below because it prints a message instead of a log line. Modes 0 and 9
  // stand for values without a line of their own.
  const struct {
    int mode;
    const char* marker;  // nullptr: no log line
  } modes[] = {{1, " "}, {2, "+"}, {4, "+"}, {0, nullptr}, {9, nullptr}};
  for (const auto& m : modes) {
    runclock.printtimer = cputic(0);
    testing::internal::CaptureStdout();
    progresstick(m.mode);
    std::string out = testing::internal::GetCapturedStdout();
    if (m.marker) {
      ASSERT_GE(out.size(), 12u) << m.mode;
      // The iteration is right-aligned in 11 columns, nine blanks before 17, and the marker takes
      // column 12.
      EXPECT_EQ(out.substr(0, 12), std::string("         17") + m.marker) << m.mode;
    } else {
      EXPECT_EQ(out, "") << m.mode;
    }
    EXPECT_LE(runclock.printtimer, 0.0);
  }

  testing::internal::CaptureStdout();
  progresstick(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Still searching for an IIS\n");

  // Interval not yet passed: nothing.
  opt.prtimefreq = 1e9;
  runclock.printtimer = cputic(0);
  testing::internal::CaptureStdout();
  for (int mode = 1; mode <= 4; ++mode) progresstick(mode);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ProgressTest, MipCallbackTickLeavesTheTimesRecordAlone) {
  // Interval 0 lets the tick through, so an absent file is due to mode 4 and not to the throttle.
  opt.prtimefreq = 0;
  opt.times = 1;
  testing::internal::CaptureStdout();
  progresstick(4);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(opt.times, 1);
  EXPECT_FALSE(timesexists());

  // The node loop's tick does rewrite it, as intermediate.
  testing::internal::CaptureStdout();
  // Runs second, because the file it creates would spoil the absence check above.
  progresstick(1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(timesexists());
  std::string rec = slurpfile(dir_ + "/tim.lst");
  EXPECT_NE(rec.find("Intermediate result: solution may not be optimal."), std::string::npos);
}

}  // namespace
}  // namespace tov
