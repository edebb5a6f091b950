// Runs the real binary on many models at once, each in its own directory, and
// judges the times records against what is known of each model: a run that
// only reaches its limit is fine, a wrong answer, a crash, a hang or an
// unexpected exit status is not.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// What is known of a model: its sense and its optimum; without an optimum the
// model is infeasible, or unbounded when that flag is set.
struct Known {
  std::string name;
  bool maximize = false;
  std::optional<double> optimum;
  bool unbounded = false;
};

// The models of a manifest: lines "name sense optimum ..." with sense min or
// max and optimum a number or "infeasible"; '#' starts a comment line.
std::vector<Known> readmanifest(const std::string& path);

// Bounds (as the record writes them), status and model code of a times record.
struct Record {
  double lower = 0, upper = 0;
  int status = 0, code = 0;
};
// The record of the first line of a times file, or none when it cannot be read.
std::optional<Record> parserecord(const std::string& text);

// The answer a run proved (model code 1, 2 or 3), as a known answer against
// which another run of the same model can be judged; none without a proof.
std::optional<Known> proved(const Known& model, const Record& r);

// "solved" (a proof that agrees with the known answer), "limit" (no proof and
// nothing that contradicts the known answer) or "wrong: ..." (a claimed
// optimum, bound or point that the known answer refutes).
std::string judge(const Known& m, const Record& r);

// One run of a batch: the model file written into a fresh directory and run
// there; runbatch fills in how it ended.
struct BatchRun {
  std::string file, text;
  std::string env;           // one NAME=value set in the run's environment ("" none)
  bool killed = false;       // still running after the guard time
  int waitstatus = 0;        // as waitpid reports it
  std::string times;         // the times file
  std::string err;           // standard error
  std::string errline;       // the first line of standard error with text
  std::optional<Record> record() const { return parserecord(times); }
  // The record line and the first line of standard error, for messages.
  std::string detail() const;

  std::unique_ptr<Sandbox> sb;
  int pid = -1;
  double started = 0;
};

// Runs every job, at most width at once; a run still going guardseconds after
// its start is killed.
void runbatch(std::vector<BatchRun>& jobs, std::size_t width, double guardseconds);

// "failed: ..." for a run that was killed by a signal or by the guard, ended
// with an unexpected exit status or left no record; otherwise the verdict of
// judge. A run that reaches its time limit while the model is set up ends
// with exit status 1 and a record of status 4: a limit, not a failure.
std::string verdict(const BatchRun& j, const Known& m);

// The model text with the given options (name, value) set in its OPTIONS
// section, which is added when the text has none; the options' own earlier
// settings in the text are dropped, so these values hold.
std::string withoptions(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace e2e
