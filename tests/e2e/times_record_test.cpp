// The times record of runs that rewrite it at every log line: what the file
// holds after a normal end and after an interrupt, and how often the run
// opens its times and results files (every opening of a file that was
// truncated and rewritten costs a wait for the disk on ext4, time that the
// run's CPU clock never shows); a results file that cannot be written.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/batch.h"
#include "e2e/harness.h"
#include "e2e/searchresults.h"
#include "e2e/signalreport.h"

namespace {

// The file as tools read it: its lines without their trailing blanks.
std::vector<std::string> recordlines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    l.erase(l.find_last_not_of(' ') + 1);
    out.push_back(l);
  }
  return out;
}

// Counts the openings of the files of one directory while it is watched.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Closings are watched too: identical events in a row are merged into one.
    if (fd_ >= 0)
      watch_ = inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  // The directory is watched.
  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  // Openings per file name since the last call.
  std::map<std::string, int> take() {
    std::map<std::string, int> n;
    alignas(inotify_event) char buf[65536];
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_OPEN) && e->len > 0) ++n[e->name];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  int fd_;
  int watch_ = -1;
};

const char* const kInter = "         Intermediate result: solution may not be optimal.";

// A knapsack search of several hundred logged iterations (prfreq 1) that
// ends normally: one final record, the times file opened once and the
// results file once by the search and once for the best solution.
TEST(TimesRecord, NormalEndAfterManyLogLines) {
  e2e::Sandbox sb;
  sb.copymodel("det_knapsack.tov");
  OpenCounter opens(sb.dir());
  ASSERT_TRUE(opens.ok());
  const e2e::Run r = sb.run({"det_knapsack.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> n = opens.take();
  const std::vector<std::string> lines = recordlines(r.file("tim.lst"));
  ASSERT_EQ(lines.size(), 1u) << r.file("tim.lst");
  ASSERT_EQ(e2e::words(lines[0]).size(), 15u) << lines[0];
  EXPECT_EQ(e2e::timesstatus(r), 1);
  EXPECT_EQ(e2e::modelstatus(r), 1);  // optimal
  EXPECT_GT(e2e::timesnodes(r), 100);  // iterations, each one logged
  EXPECT_EQ(n["tim.lst"], 1);
  EXPECT_LE(n["res.lst"], 2);
  EXPECT_NE(r.file("res.lst").find("The above solution has an objective value of:"),
            std::string::npos);
}

// The same kind of search interrupted while it logs every iteration: the
// record becomes status 6 with the intermediate line, nothing else.
TEST(TimesRecord, InterruptAfterManyLogLines) {
  e2e::Sandbox sb;
  const std::string model = e2e::readfile(std::string(TOVAK_MODELS) + "/milp_parity.tov");
  sb.write("m.tov", e2e::withoptions(model, {{"maxtime", "60"}, {"prfreq", "1"}}));
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.delay_ms = 1500;
  setup.waitfile = "tim.lst";
  setup.endwithin_ms = 20000;
  OpenCounter opens(sb.dir());
  ASSERT_TRUE(opens.ok());
  const e2e::Run r = sb.run({"m.tov"}, setup);
  // Taken before the checks below read the files.
  std::map<std::string, int> n = opens.take();
  e2e::expectreport(r);
  const std::vector<std::string> lines = recordlines(r.file("tim.lst"));
  ASSERT_EQ(lines.size(), 2u) << r.file("tim.lst");
  ASSERT_EQ(e2e::words(lines[0]).size(), 15u) << lines[0];
  EXPECT_GT(e2e::timesnodes(r), 10);  // it was searching
  EXPECT_EQ(lines[1], kInter);
  // The run's own opening and the interrupt's.
  EXPECT_GE(n["tim.lst"], 1);
  EXPECT_LE(n["tim.lst"], 2);
}

// A results file that cannot be written (a directory, a device with no room)
// ends the run as a times file that cannot be written does: a message
// naming the file, exit status 1, the options file it wrote removed and no
// "optimal" record left behind.
TEST(ResultsFile, UnwritableResultsFileEndsTheRun) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"directory", "Is a directory"},
                        Case{"full device", "No space left on device"}}) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox sb;
    if (std::string(c.name) == "directory")
      ASSERT_EQ(mkdir((sb.dir() + "/res.lst").c_str(), 0755), 0);
    else
      ASSERT_EQ(symlink("/dev/full", (sb.dir() + "/res.lst").c_str()), 0);
    sb.write("m.tov",
             "OPTIONS { epsa: 1e-6; }\nVARIABLES x, y;\nLOWER_BOUNDS { x: 0; y: 0; }\n"
             "UPPER_BOUNDS { x: 3; y: 10; }\nEQUATIONS e1;\ne1: x + y <= 4;\n"
             "OBJ: maximize 3*x + 2*y + 1;\n");
    const e2e::Run r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("TOVAK: cannot write the results file res.lst: ") + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(r.exists("options"));
    EXPECT_NE(e2e::timesstatus(r), 1) << r.file("tim.lst");
  }
}

}  // namespace
