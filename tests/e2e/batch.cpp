/*
 * Each job gets a forked child, and what the child leaves on disk is turned into a verdict string.
 * runbatch calls start to write the model into a new sandbox and fork, polls the children without
 * blocking, and hands an ended one to finish, which copies the results into the job before it
 * drops the sandbox. The job's pid carries the state between them: above 0 while the child is
 * still to be reaped, -1 before and after. verdict reads the finished job, looking first at how
 * the process ended and then, through parserecord and judge, at the record.
 */
#include "e2e/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

constexpr double kNoBound = 1e50;  // |bound| at or above: no bound (the record writes 1e51)

// Absolute below magnitude 1 and relative above it: 1e-4 for 0.5, but 0.04 for -400.
double tol(double v) { return std::max(1e-4, 1e-4 * std::fabs(v)); }

// A real of the times record; a three-digit exponent comes without its
// letter ("0.100000000000-100").
bool readreal(std::string t, double& v) {
  if (t.find_first_of("eEdD") == std::string::npos) {
    // The search starts at 1 to pass over the number's own sign: "-0.5-100" becomes "-0.5E-100",
    // while "-3.5" has no second sign and stays as it is.
    std::size_t sign = t.find_first_of("+-", 1);
    if (sign != std::string::npos) t.insert(sign, 1, 'E');
  }
  std::replace(t.begin(), t.end(), 'D', 'E');
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  // The whole token must be consumed, so trailing text fails, and so does an empty token.
  return end != t.c_str() && *end == '\0';
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void start(BatchRun& j) {
  j.sb = std::make_unique<Sandbox>();
  j.sb->write(j.file, j.text);
  const std::string dir = j.sb->dir();
  // The child's environment is built before the fork: the child only execs.
  std::vector<std::string> env;
  std::vector<char*> envp;
  if (!j.env.empty()) {
    // The name keeps its '=', so that setting "A=1" drops an inherited "A=" but not "AB=".
    const std::string name = j.env.substr(0, j.env.find('=') + 1);
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind(name, 0) != 0) env.emplace_back(*e);
    env.push_back(j.env);
    // Pointers are taken only once env is complete, because growing the vector could move the
    // strings they point into.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  j.started = now();
  j.pid = fork();
  if (j.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fi = open("/dev/null", O_RDONLY);
    int fo = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (envp.empty())
      execl(TOVAK_BIN, TOVAK_BIN, j.file.c_str(), static_cast<char*>(nullptr));
    else
      execle(TOVAK_BIN, TOVAK_BIN, j.file.c_str(), static_cast<char*>(nullptr), envp.data());
    // Reached only when the exec fails; _exit leaves the parent's buffered output and exit
    // handlers alone, and verdict reports status 127 as a failure.
    _exit(127);
  }
}

void finish(BatchRun& j, int st, bool killed) {
  const std::string dir = j.sb->dir();
  j.killed = killed;
  j.waitstatus = st;
  j.times = readfile(dir + "/tim.lst");
  j.err = readfile(dir + "/stderr.txt");
  std::istringstream err(j.err);
  for (std::string line; std::getline(err, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    j.errline = line;
    break;
  }
  // From here on runbatch skips this job, so its pid is not waited for twice.
  j.pid = -1;
  j.sb.reset();
}

}  // namespace

std::vector<Known> readmanifest(const std::string& path) {
  std::vector<Known> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    std::string name, sense, optimum;
    // Lines with fewer than three columns are skipped and further columns ignored; an optimum that
    // is neither "infeasible" nor a number makes stod throw.
    if (!(cols >> name >> sense >> optimum)) continue;
    Known m{name, sense == "max", std::nullopt};
    if (optimum != "infeasible") m.optimum = std::stod(optimum);
    out.push_back(m);
  }
  return out;
}

// Fields 2 to 15 of the record follow the 10-character problem name.
std::optional<Record> parserecord(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() <= 10) return std::nullopt;
  std::istringstream in(line.substr(10));
  std::vector<std::string> f;
  for (std::string t; in >> t;) f.push_back(t);
  Record r;
  // f[0] is field 2 of the record, so the bounds are fields 6 and 7, and the status and code
  // fields 8 and 9.
  if (f.size() < 14 || !readreal(f[4], r.lower) || !readreal(f[5], r.upper)) return std::nullopt;
  r.status = std::atoi(f[6].c_str());
  r.code = std::atoi(f[7].c_str());
  return r;
}

std::optional<Known> proved(const Known& model, const Record& r) {
  Known k{model.name, model.maximize, std::nullopt};
  switch (r.code) {
    case 1:  // the record holds the optimum as the upper bound, or the lower one of a maximization
      k.optimum = model.maximize ? r.lower : r.upper;
      return k;
    // Neither an optimum nor the unbounded flag is set, which judge takes as infeasible.
    case 2:
      return k;
    case 3:
      k.unbounded = true;
      return k;
    default:
      return std::nullopt;
  }
}

std::string judge(const Known& m, const Record& r) {
  double lo = r.lower, up = r.upper;
  // Compare as a minimization: a maximization's bounds swap and change sign.
  if (m.maximize) {
    // Bounds 3 and 5 of a maximization become -5 and -3, so lo is still the relaxation's side and
    // up the side of the best point.
    std::swap(lo, up);
    lo = -lo;
    up = -up;
  }
  // Tested before the missing optimum, since an unbounded model has none either and would pass for
  // infeasible.
  if (m.unbounded) {
    if (r.code == 1) return "wrong: optimum claimed for an unbounded model";
    if (r.code == 2) return "wrong: proved infeasible, known to be unbounded";
    if (std::fabs(lo) < kNoBound) return "wrong: finite bound for an unbounded model";
    return r.code == 3 ? "solved" : "limit";
  }
  if (!m.optimum) {
    if (r.code == 1 || r.code == 3) return "wrong: optimum claimed for an infeasible model";
    return r.code == 2 ? "solved" : "limit";
  }
  const std::string known = num(*m.optimum);
  if (r.code == 2) return "wrong: proved infeasible, known optimum " + known;
  if (r.code == 3) return "wrong: proved unbounded, known optimum " + known;
  const double opt = m.maximize ? -*m.optimum : *m.optimum;
  if (r.code == 1 && std::fabs(up - opt) > tol(opt))
    return "wrong: claimed optimum differs from the known " + known;
  // This and the next test also apply to runs without a proof, so a run stopped at its limit can
  // still be wrong. The wording flips for a maximization because lo is then its negated upper
  // bound.
  if (std::fabs(lo) < kNoBound && lo > opt + tol(opt))
    return std::string("wrong: bound ") + (m.maximize ? "below" : "above") +
           " the known optimum " + known;
  if (std::fabs(up) < kNoBound && up < opt - tol(opt))
    return "wrong: point better than the known optimum " + known;
  return r.code == 1 ? "solved" : "limit";
}

std::string BatchRun::detail() const {
  std::string s = "record: [" + times.substr(0, times.find('\n')) + "]";
  if (!errline.empty()) s += "\n  stderr: " + errline;
  return s;
}

// Jobs before next have been started, and running counts those not yet reaped. The width must be
// at least 1, or nothing starts and the loop never ends.
void runbatch(std::vector<BatchRun>& jobs, std::size_t width, double guardseconds) {
  std::size_t next = 0, running = 0;
  while (next < jobs.size() || running > 0) {
    while (running < width && next < jobs.size()) {
      start(jobs[next++]);
      ++running;
    }
    bool reaped = false;
    for (std::size_t k = 0; k < next; ++k) {
      BatchRun& j = jobs[k];
      if (j.pid <= 0) continue;
      int st = 0;
      bool killed = false;
      pid_t got = waitpid(j.pid, &st, WNOHANG);
      if (got == 0) {
        if (now() - j.started < guardseconds) continue;
        kill(j.pid, SIGKILL);
        // This blocking wait reaps the killed child and fills in its status, so no zombie is left.
        waitpid(j.pid, &st, 0);
        killed = true;
      }
      finish(j, st, killed);
      --running;
      reaped = true;
    }
    // Sleeps only when nothing ended, so a freed slot is refilled at once.
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string verdict(const BatchRun& j, const Known& m) {
  const std::optional<Record> rec = j.record();
  const int st = j.waitstatus;
  // Comes before the signal test, because a run killed by the guard also ends by a signal.
  if (j.killed) return "failed: no end before the guard time";
  if (WIFSIGNALED(st)) return "failed: killed by signal " + std::to_string(WTERMSIG(st));
  if (WEXITSTATUS(st) == 1 && rec && rec->status == 4) return "limit";
  if (WEXITSTATUS(st) != 0) return "failed: exit status " + std::to_string(WEXITSTATUS(st));
  if (!rec) return "failed: no times record";
  return judge(m, *rec);
}

std::string withoptions(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& options) {
  std::string lines;
  for (const auto& [name, value] : options) {
    // The word boundary keeps "rel" from matching inside "cvxrel". The name is used as a regular
    // expression, and matches are removed throughout the text, not just in the OPTIONS section.
    text = std::regex_replace(text, std::regex("\\b" + name + "[ \\t]*:[^;\\n]*;"), "");
    lines += "  " + name + ": " + value + ";\n";
  }
  std::smatch open;
  if (!std::regex_search(text, open, std::regex("OPTIONS\\s*\\{")))
    return "OPTIONS {\n" + lines + "}\n" + text;
  // The insertion point is just past the brace of the first OPTIONS section.
  return text.insert(static_cast<std::size_t>(open.position(0) + open.length(0)), "\n" + lines);
}

}  // namespace e2e
