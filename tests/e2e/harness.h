// Runs the real tovak binary in a fresh temporary directory and collects what it did.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  int status = -1;     // exit status, or 128+signal when killed by a signal
  std::string out;     // standard output
  std::string err;     // standard error
  std::string dir;     // the working directory of the run (kept until the Sandbox dies)
  std::string file(const std::string& name) const;  // contents of a file written there ("" if none)
  bool exists(const std::string& name) const;
};

// How a run is driven: a signal sent `count` times in a row delay_ms after the
// start, or after `waitfile` has appeared in the directory (so the signal
// lands in a known phase of the run however loaded the machine is); standard
// output may be a pipe whose reading end is already closed; `env` adds
// NAME=value entries to the run's environment.
struct RunSetup {
  int sig = 0;
  int count = 1;
  int delay_ms = 0;
  std::string waitfile;
  std::string waittext;  // when given, wait until waitfile holds this text
  bool closedstdout = false;
  // != 0: this signal is blocked and pending when the run starts (it comes
  // as soon as the run unblocks it).
  int pendingsig = 0;
  std::vector<std::string> env;
  // > 0: a run still going this long after the signal was sent is killed
  // (SIGKILL) and its status is -2.
  int endwithin_ms = 0;
};

// A temporary working directory, removed when the object dies.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::string& dir() const { return dir_; }
  // Writes a file into the directory.
  void write(const std::string& name, const std::string& text) const;
  // Copies a fixture from tests/models into the directory under the same name.
  void copymodel(const std::string& name) const;
  // Runs tovak with the given arguments; when sig != 0 the signal is sent
  // delay_ms after the start, or, when waitfile is given, delay_ms after that
  // file has appeared in the directory (so the signal lands in a known phase
  // of the run however loaded the machine is).
  Run run(const std::vector<std::string>& args, int sig = 0, int delay_ms = 0,
          const std::string& waitfile = "") const;
  Run run(const std::vector<std::string>& args, const RunSetup& setup) const;

 private:
  std::string dir_;
};

// Reads a whole file ("" when it cannot be read).
std::string readfile(const std::string& path);

}  // namespace e2e
