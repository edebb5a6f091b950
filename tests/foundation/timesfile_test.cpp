// The times record, its interrupt rewrite, file names and the objective line.
#include "foundation/timesfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/progress.h"
#include "search/searchstate.h"

namespace tov {
namespace {

// Drives the writers of the times record through process-wide state (opt, runclock, searchstate,
// channels, filenames) and compares the text they leave in a scratch directory. A test sets those
// globals, calls writetimes, writetimesnone, aborttimes or interrupttimes, and reads the file back
// whole, with trailing blanks cut, or split into fields. The writers also keep the run's last
// record in memory for the interrupt, so the order of calls within a test matters, and the fixture
// clears that state before and after each test. The final tests cover the objective line, the file
// names and the release numbers.
const char* const kInter = "         Intermediate result: solution may not be optimal.\n";

// Splits at whitespace, so the blanks that pad a number to its column width vanish and a field can
// be addressed by its index alone.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

class TimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it also puts the file names back to their defaults; done
    // later, it would wipe the names set below.
    reset();
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tovtimesXXXXXX";
    dir_ = mkdtemp(tmpl);
    tim_ = dir_ + "/tim.lst";
    filenames.timname = tim_;
    filenames.proname = "problem";
  }
  void TearDown() override {
    // Streams a test left in the channels are closed before the reset, which overwrites the
    // pointers and would leak them.
    for (FILE* f : {channels.sum, channels.res}) {
      if (f) std::fclose(f);
    }
    reset();
    // rmdir removes only an empty directory, so the files go first. A test that creates a file
    // under another name has to remove it itself.
    for (const char* f : {"/tim.lst", "/res.lst"}) std::remove((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  static void reset() {
    opt = OptionBlock();
    runclock = RunClock();
    searchstate = SearchState();
    channels = OutputChannels();
    filenames = FileNames();
    starttimes(0, "", "");  // no record kept from an earlier test
  }
  // A file that cannot be opened reads as an empty string, so a missing record shows up as a
  // failed comparison in the caller.
  std::string read(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The file as tools read it: trailing blanks carry no meaning in the record.
  std::string record(const std::string& path) const {
    std::istringstream in(read(path));
    std::string out, line;
    while (std::getline(in, line)) {
      // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // whole line is erased.
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
    return out;
  }
  // The stream truncates the old content and is closed on return, so a read that follows sees the
  // full text.
  void write(const std::string& path, const std::string& text) const {
    std::ofstream out(path);
    out << text;
  }
  bool exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }
  // The record's fields 2 to 15 (after the 10-character name and its blank).
  std::vector<std::string> fields() const {
    // Index k of the result is field k + 2 of the record: index 6 is the status in field 8, for
    // example. Only the first line is split, so an intermediate line adds nothing.
    std::string rec = read(tim_);
    return tokens(rec.substr(11, rec.find('\n') - 11));
  }
  std::string dir_, tim_;
};

TEST_F(TimesTest, MaximizedRecordTurnsTheBounds) {
  opt.maximize = 1;
  searchstate.missboundcount = 0;
  filenames.proname = "maxprob";
  runclock.cpuelapsed = 12.5;
  runclock.wallelapsed = 20.25;
  // The first four arguments appear in the record as fourth, second, third, first, so 4 3 2 1 is
  // written as 1 3 2 4. Under maximize the bounds are negated and change places: -5 and -3 come
  // out as 3 and then 5.
  writetimes(4, 3, 2, 1, -5.0, -3.0, 1, 10, 4, 6);
  const std::string want = std::string("maxprob    ") + "1 3 2 4 " + fmtg(3.0, 18, 12) + " " +
                           fmtg(5.0, 18, 12) + " " + "1 1 0 10 4 6 12.5 20.25 \n";
  // The expected text ends in a blank and a newline, but record() has cut the trailing blank; both
  // characters are dropped and the newline is put back.
  EXPECT_EQ(record(tim_), want.substr(0, want.size() - 2) + "\n");
  EXPECT_EQ(fmtg(3.0, 18, 12), " 3.00000000000    ");
}

TEST_F(TimesTest, ModelCodeAndBoundRules) {
  // alower goes into the search state, while lower is the bound expected in the file. A negative
  // nodeopt stands for no feasible point: status 1 then gives code 2 instead of 1, and a stopped
  // run gives 5 instead of 4.
  struct Case {
    const char* what;
    int status, missing;
    double alower;
    int nodeopt;
    double upper;
    bool unbounded;
    int code, field10;
    double lower;
  };
  // With a missing count of 0 the passed bound -7 is written, and with -1 it is -1e51. With a
  // positive count alower is used, capped at the upper value (9 against 2 gives 2), unless status
  // is 1 and the gap is closed: 1.9999995 against 2 counts as finished, with -7 and a count of 0.
  const Case cases[] = {
      {"finished, feasible", 1, 0, -1e51, 5, 2, false, 1, 0, -7},
      {"finished, infeasible", 1, 0, -1e51, -3, 2, false, 2, 0, -7},
      {"finished, unbounded value", 1, 0, -1e51, 5, -1e51, false, 3, 0, -7},
      {"finished, unbounded flag", 1, 0, -1e51, 5, 2, true, 3, 0, -7},
      {"stopped, feasible", 4, 0, -1e51, 5, 2, false, 4, 0, -7},
      {"stopped before counting", 4, -1, -1e51, -3, 2, false, 5, -1, -1e51},
      {"auto bounds, gap open", 1, 2, -8, 5, 2, false, 4, 2, -8},
      {"auto bounds, gap closed", 1, 2, 1.9999995, 5, 2, false, 1, 0, -7},
      {"auto bounds, lower above upper", 4, 2, 9, 5, 2, false, 4, 2, 2},
  };
  for (const Case& c : cases) {
    // A fresh state per case keeps the unbounded flag of one case from changing the code of the
    // next.
    searchstate = SearchState();
    searchstate.missboundcount = c.missing;
    searchstate.alowerbound = c.alower;
    searchstate.isunbounded = c.unbounded;
    writetimes(10, 8, 6, 5, -7.0, c.upper, c.status, 11, c.nodeopt, 3);
    std::vector<std::string> f = fields();
    ASSERT_EQ(f.size(), 14u) << c.what;
    EXPECT_EQ(f[0], "5") << c.what;  // morig
    EXPECT_EQ(f[3], "10") << c.what;  // n
    EXPECT_EQ(std::stod(f[4]), c.lower) << c.what;
    EXPECT_EQ(std::stod(f[5]), c.upper) << c.what;
    EXPECT_EQ(f[6], std::to_string(c.status)) << c.what;
    EXPECT_EQ(f[7], std::to_string(c.code)) << c.what;
    EXPECT_EQ(f[8], std::to_string(c.field10)) << c.what;
    EXPECT_EQ(f[9], "11") << c.what;
    EXPECT_EQ(f[10], std::to_string(c.nodeopt)) << c.what;
  }
}

TEST_F(TimesTest, IntermediateRecordsCarryTheSecondLine) {
  writetimes(1, 1, 1, 1, 0.0, 1.0, 9, 1, 1, 1);
  std::string rec = read(tim_);
  // Guards the subtraction below: with a shorter record the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GT(rec.size(), std::string(kInter).size());
  EXPECT_EQ(rec.substr(rec.size() - std::string(kInter).size()), kInter);
  EXPECT_EQ(std::string(kInter).size(), 9u + 49u + 1u);

  // Rewriting replaces the content; a final record has one line only.
  searchstate.missboundcount = 0;
  writetimes(1, 1, 1, 1, 0.0, 1.0, 1, 1, 1, 1);
  rec = read(tim_);
  EXPECT_EQ(rec.find("Intermediate"), std::string::npos);
  // The first newline being the last character proves that exactly one line is left.
  EXPECT_EQ(rec.find('\n'), rec.size() - 1);
}

TEST_F(TimesTest, RecordStateSearchOverloadReadsTheSearchCodes) {
  searchstate.iteration = 77;
  searchstate.nodeopt = 12;
  searchstate.nodememmax = 9;
  // The short overload takes iteration, nodeopt and nodememmax from the search state; the three
  // distinct values show that none is swapped with another.
  writetimes(1, 1, 1, 1, 0.0, 1.0, 4);
  std::vector<std::string> f = fields();
  ASSERT_EQ(f.size(), 14u);
  EXPECT_EQ(f[9], "77");
  EXPECT_EQ(f[10], "12");
  EXPECT_EQ(f[11], "9");
}

// The name is padded or cut to ten columns and followed by one blank, so the fields behind it
// start at column 11 whatever its length.
TEST_F(TimesTest, ProblemNameIsTenColumns) {
  filenames.proname = "abc";
  writetimesnone(1, 1, 1, 1, 4);
  EXPECT_EQ(read(tim_).substr(0, 11), "abc        ");
  filenames.proname = "twelve_chars";
  writetimesnone(1, 1, 1, 1, 4);
  EXPECT_EQ(read(tim_).substr(0, 11), "twelve_cha ");
}

TEST_F(TimesTest, SyntaxStopRecordOfTheFrontEnd) {
  // A nonzero value beforehand makes the reset to 0 by aborttimes visible at the end of the test.
  searchstate.objadd = 5;
  wallsec();
  double start = cpusec();
  aborttimes(0, start, 2, "abc", tim_);
  std::string rec = read(tim_);
  const std::string prefix =
      "abc        -1 -1 -1 0 -.100000000000E+52 0.100000000000E+52 10 5 -1 -3 -3 0 ";
  // Only the first 13 tokens are compared as text. The last two are the measured times, which
  // differ from run to run and are covered by the token count of 15.
  ASSERT_GE(rec.size(), prefix.size());
  EXPECT_EQ(rec.substr(0, prefix.size()), prefix);
  EXPECT_EQ(rec.find('\n'), rec.size() - 1);  // no intermediate line
  EXPECT_EQ(tokens(rec).size(), 15u);
  EXPECT_EQ(runclock.cpustart, start);
  EXPECT_EQ(runclock.parsetime, runclock.cpuelapsed);
  EXPECT_EQ(searchstate.objadd, 0.0);
  EXPECT_EQ(filenames.proname, "abc");
}

TEST_F(TimesTest, AbortKindsGiveTheirStatus) {
  const struct {
    int kind, status;
    bool intermediate;
  } kinds[] = {{1, 4, false}, {2, 10, false}, {0, 9, true}, {3, 9, true}};
  for (const auto& k : kinds) {
    // Kind 1 gives status 4 and kind 2 gives 10, both final. Kinds 0 and 3 give status 9 and with
    // it the intermediate line.
    aborttimes(7, cpusec(), k.kind, "p", tim_);
    std::vector<std::string> f = fields();
    ASSERT_GE(f.size(), 14u);
    EXPECT_EQ(f[3], "7");
    EXPECT_EQ(f[6], std::to_string(k.status)) << k.kind;
    EXPECT_EQ(read(tim_).find("Intermediate") != std::string::npos, k.intermediate) << k.kind;
  }
}

// The interrupt writes the run's last record with status 6, its own times
// left out, whatever the file holds by then (here another run's record).
TEST_F(TimesTest, InterruptRewritesTheLastRecordWithStatusSix) {
  searchstate.missboundcount = 0;
  runclock.cpuelapsed = 12.5;
  runclock.wallelapsed = 20.25;
  writetimes(4, 3, 2, 1, -5.0, -3.0, 9, 10, 4, 6);
  std::string before = read(tim_);
  // Foreign text in the file shows that the interrupt rebuilds the record from memory: if it
  // edited the file, the name "other" would survive.
  write(tim_, "other      1 2 3 4  1.00000000000      2.00000000000     1 1 0 5 3 2 12.34 7.01 \n");
  runclock.cpuelapsed = 99;  // the interrupt's own time is not recorded
  runclock.wallelapsed = 99;
  interrupttimes();
  std::string after = read(tim_);
  std::string want = before;
  // The blanks around the digits tie the match to the status field, so a 9 inside another number
  // cannot be hit. Replacing three characters by three changes 9 to 6 and leaves the code 4 and
  // the columns alone.
  std::size_t at = want.find(" 9 4 0 10 4 6 ");
  ASSERT_NE(at, std::string::npos) << before;
  want.replace(at, 3, " 6 ");
  EXPECT_EQ(after, want);
}

// SetUp has already put a path into filenames.timname, yet that alone does not make the interrupt
// write; a start or a record of the run has to come first.
TEST_F(TimesTest, InterruptWithoutTimesFileWritesNothing) {
  interrupttimes();
  EXPECT_FALSE(exists(tim_));
}

// Before the run's first record the interrupt writes the no-bounds record of
// the start, under the names of the options read so far, over an earlier
// run's finished record; once the run has a record, renaming changes nothing.
TEST_F(TimesTest, InterruptBeforeTheFirstRecordWritesTheStartRecord) {
  const std::string prefix = " -1 -1 -1 0 -.100000000000E+52 0.100000000000E+52 6 5 -1 -3 -3 0 ";
  const std::string earlier =
      "earlier    1 2 2 2  12.0000000000      12.0000000000     1 1 0 3 2 0 0.02 0.02 \n";
  const std::string other = dir_ + "/other.lst";
  // file is where the record must appear, and name is the problem name already padded to its ten
  // columns.
  struct Case {
    const char* what;
    std::string renameto;  // "" keeps the start's names
    std::string file, name;
  };
  const Case cases[] = {
      {"start names", "", tim_, "problem   "},
      {"renamed by the options", other, other, "renamed   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    searchstate = SearchState();
    write(tim_, earlier);
    // Both files start with the same finished record, so the one that was written and the one left
    // alone can be told apart.
    write(other, earlier);
    wallsec();
    starttimes(cpusec(), "problem", tim_);
    if (!c.renameto.empty()) renametimes(0, "renamed", c.renameto);
    interrupttimes();
    const std::string rec = read(c.file);
    EXPECT_EQ(rec.substr(0, 10 + prefix.size()), c.name + prefix) << rec;
    // The newline in front of the text ties the intermediate line to the start of a line, right
    // after the record.
    EXPECT_NE(rec.find(std::string("\n") + kInter), std::string::npos) << rec;
    EXPECT_EQ(tokens(rec.substr(0, rec.find('\n'))).size(), 15u) << rec;
    // The file the interrupt did not name is left as it was.
    EXPECT_EQ(read(c.file == tim_ ? other : tim_), earlier);
  }
  // A record of the run's own: renaming no longer applies.
  filenames.timname = tim_;
  filenames.proname = "own";
  writetimesnone(1, 1, 1, 1, 9);
  renametimes(0, "renamed", other);
  // The renamed case above has overwritten this file, so the earlier record is put back before
  // checking that it stays untouched.
  write(other, earlier);
  interrupttimes();
  EXPECT_EQ(read(tim_).substr(0, 11), "own        ");
  EXPECT_EQ(read(other), earlier);
  // TearDown does not know this name, and a file left behind would keep rmdir from removing the
  // directory.
  std::remove(other.c_str());
}

// The record is rewritten in place many times with lengths that go up and
// down, final and intermediate in turn: the file always reads as one record
// (and the intermediate line), never with a rest of a longer record.
TEST_F(TimesTest, RewritesOfEveryLengthLeaveOneRecord) {
  write(tim_, std::string(2000, 'x') + "\nold second line\nold third line\n");  // an older, longer file
  struct Write {
    const char* name;
    int status, iteration, nodeopt;
    double lower, upper;
  };
  // Long and short entries alternate, so a rewrite that failed to cut the file would leave the
  // tail of the longer record behind the shorter one.
  const Write writes[] = {
      {"p", 9, 1, -3, -1e51, 1e51},
      {"longproblemname", 9, 2000000000, 2000000000, -1.23456789e-7, 1e300},
      {"p", 1, 3, 2, 2.5, 2.5},
      {"q", 9, 7, 7, -5, 12345.6789},
      {"r", 4, 2147483647, -2147483647, -1e51, -1e-300},
      {"s", 1, 0, 0, 0, 0},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Write& w : writes) {
      filenames.proname = w.name;
      searchstate.missboundcount = 0;
      // The CPU time changes the record's length between rounds too: 0.25, 10000.25, 20000.25.
      // These are exact in binary, so the value read back can be compared for equality.
      runclock.cpuelapsed = 1e4 * round + 0.25;
      runclock.wallelapsed = 3;
      writetimes(123456, 7, 8, 9, w.lower, w.upper, w.status, w.iteration, w.nodeopt, 5);
      std::istringstream in(record(tim_));
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      ASSERT_EQ(lines.size(), w.status == 9 ? 2u : 1u) << read(tim_);
      // Here the name is token 0, so every index is one higher than with fields(): the status is
      // f[7], not f[6].
      std::vector<std::string> f = tokens(lines[0]);
      ASSERT_EQ(f.size(), 15u) << lines[0];
      EXPECT_EQ(f[0], std::string(w.name).substr(0, 10));
      EXPECT_EQ(f[4], "123456");
      EXPECT_EQ(f[7], std::to_string(w.status));
      EXPECT_EQ(f[10], std::to_string(w.iteration));
      EXPECT_EQ(f[11], std::to_string(w.nodeopt));
      EXPECT_EQ(std::stod(f[13]), runclock.cpuelapsed);
      if (w.status == 9) {
        EXPECT_EQ(lines[1] + "\n", kInter);
      }
    }
  }
  // An interrupt after a short record that followed a longer one.
  interrupttimes();
  std::istringstream in(record(tim_));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u) << read(tim_);
  // The last entry of the last round was final with status 1. The interrupt turns the status into
  // 6, keeps code 1 and the times of that record, and adds the intermediate line.
  EXPECT_EQ(lines[0], "s          9 7 8 123456 " + fmtg(0.0, 18, 12) + " " + fmtg(0.0, 18, 12) +
                          " 6 1 0 0 0 5 20000.25 3");
  EXPECT_EQ(lines[1] + "\n", kInter);
}

// Rewriting the record opens the file once for the run: a file truncated,
// written and closed again at every log line makes ext4 wait for the disk on
// every close, time that the CPU clock of the run never shows.
TEST_F(TimesTest, RewritesGoThroughOneOpenFile) {
  // This write opens the file before the watch exists, so the one permitted open is not counted.
  writetimesnone(1, 1, 1, 1, 9);
  // Without the nonblocking flag, the read loop below would hang once the queue is empty instead
  // of getting -1.
  const int in = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(in, 0);
  ASSERT_GE(inotify_add_watch(in, tim_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  for (int k = 0; k < 100; ++k) writetimes(1, 1, 1, 1, -k, 1.0, 9, k, k, 1);
  searchstate.missboundcount = 0;
  writetimes(1, 1, 1, 1, 1.0, 1.0, 1, 100, 100, 1);
  int opens = 0, closes = 0;
  alignas(inotify_event) char buf[8192];
  // The global read is named explicitly because the fixture's own read(path) would hide it.
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->mask & IN_OPEN) ++opens;
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++closes;
      // Events vary in size: a fixed header is followed by len bytes of name, so the step has to
      // include both.
      p += sizeof(inotify_event) + e->len;
    }
  }
  // The watch ends before record() below opens the file for reading.
  close(in);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(tokens(record(tim_)).size(), 15u);
}

TEST_F(TimesTest, UnwritableTimesFileEndsTheRun) {
  filenames.timname = dir_ + "/missing/dir/tim.lst";
  // The exit happens in a child process, so the test run itself goes on. The directory does not
  // exist, and opening a file for writing does not create it.
  EXPECT_EXIT(writetimesnone(1, 1, 1, 1, 9), ::testing::ExitedWithCode(1),
              "TOVAK: cannot write the times file .*missing/dir/tim.lst");
}

TEST_F(TimesTest, ObjectiveValueLineIsAppended) {
  const std::string res = dir_ + "/res.lst";
  write(res, "x\n");
  FILE* f = std::fopen(res.c_str(), "a");
  ASSERT_NE(f, nullptr);
  appendobjvalue(f, 1.5);
  appendobjvalue(f, -2.5);
  std::fclose(f);
  EXPECT_EQ(read(res),
            "x\n"
            "\nThe above solution has an objective value of: 0.15000000000000000000000E+001\n"
            "\nThe above solution has an objective value of: -.25000000000000000000000E+001\n");
}

TEST_F(TimesTest, FileNamesAreCutAndCopied) {
  std::string longname(1500, 'n');
  setfilenames("prob", "opts", "s.lst", longname, std::string("t.lst\0junk", 10));
  // The explicit length 10 keeps the zero byte and "junk" in the argument; the stored name must
  // end at the zero byte.
  EXPECT_EQ(filenames.proname, "prob");
  EXPECT_EQ(filenames.optname, "opts");
  EXPECT_EQ(filenames.sumname, "s.lst");
  EXPECT_EQ(filenames.resname, std::string(1000, 'n'));
  EXPECT_EQ(filenames.timname, "t.lst");

  std::string buf = "XXXXXXXX";
  EXPECT_EQ(cstrcopy("abc", 10, buf), 3);
  EXPECT_EQ(buf.substr(0, 3), "abc");
  EXPECT_EQ(cstrcopy("abcdef", 4, buf), 4);
  EXPECT_EQ(buf.substr(0, 4), "abcd");
  EXPECT_EQ(cstrcopy("abc", 0, buf), 0);
  EXPECT_EQ(cstrcopy("abc", -3, buf), 0);
  // Limits of 0 and below copy nothing, so the buffer still holds "abcd" from the call with limit
  // 4.
  EXPECT_EQ(buf.substr(0, 4), "abcd");
}

TEST(ReleaseInfo, IsAPlausibleRelease) {
  int y, m, d, ma, mi, pa;
  releaseinfo(y, m, d, ma, mi, pa);
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(m >= 1 && m <= 12);
  EXPECT_TRUE(d >= 1 && d <= 31);
  EXPECT_GE(ma, 0);
  EXPECT_GE(mi, 0);
  EXPECT_GE(pa, 0);
}

}  // namespace
}  // namespace tov
