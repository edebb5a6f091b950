// Runs the real binary on every public benchmark model of the manifest, a few
// at a time, each with a short time limit, and checks every answer against
// the known optimum. A run that only reaches its limit is fine; a wrong
// answer, a crash or a non-zero exit status fails the test.
//
// Every model of the collection is nonlinear, so all of them run; the check is
// "never wrong", not "solved".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

constexpr double kMaxTime = 3.0;  // the maxtime option of each run, CPU seconds
// A run still going this long after its start has ignored its limit: killed, failed.
constexpr double kGuardSeconds = 60.0;
constexpr double kNoBound = 1e50;  // |bound| at or above: no bound (the record writes 1e51)

struct Model {
  std::string name;
  bool maximize = false;
  std::optional<double> optimum;  // none: the model is infeasible
};

struct Record {
  double lower = 0, upper = 0;
  int status = 0, code = 0;
};

double tol(double v) { return std::max(1e-4, 1e-4 * std::fabs(v)); }

std::vector<Model> readmanifest(const std::string& path) {
  std::vector<Model> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    std::string name, sense, optimum;
    if (!(cols >> name >> sense >> optimum)) continue;
    Model m{name, sense == "max", std::nullopt};
    if (optimum != "infeasible") m.optimum = std::stod(optimum);
    out.push_back(m);
  }
  return out;
}

// A real of the times record; a three-digit exponent comes without its
// letter ("0.100000000000-100").
bool readreal(std::string t, double& v) {
  if (t.find_first_of("eEdD") == std::string::npos) {
    std::size_t sign = t.find_first_of("+-", 1);
    if (sign != std::string::npos) t.insert(sign, 1, 'E');
  }
  std::replace(t.begin(), t.end(), 'D', 'E');
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

// Fields 2 to 15 of the record follow the 10-character problem name.
std::optional<Record> parserecord(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() <= 10) return std::nullopt;
  std::istringstream in(line.substr(10));
  std::vector<std::string> f;
  for (std::string t; in >> t;) f.push_back(t);
  Record r;
  if (f.size() < 14 || !readreal(f[4], r.lower) || !readreal(f[5], r.upper)) return std::nullopt;
  r.status = std::atoi(f[6].c_str());
  r.code = std::atoi(f[7].c_str());
  return r;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// "solved", "limit" or "wrong: ..." for a run that ended normally.
std::string judge(const Model& m, const Record& r) {
  double lo = r.lower, up = r.upper;
  if (!m.optimum) {
    if (r.code == 1 || r.code == 3) return "wrong: optimum claimed for an infeasible model";
    return r.code == 2 ? "solved" : "limit";
  }
  const std::string known = num(*m.optimum);
  if (r.code == 2) return "wrong: proved infeasible, known optimum " + known;
  if (r.code == 3) return "wrong: proved unbounded, known optimum " + known;
  // Compare as a minimization: a maximization's bounds swap and change sign.
  double opt = *m.optimum;
  if (m.maximize) {
    std::swap(lo, up);
    lo = -lo;
    up = -up;
    opt = -opt;
  }
  if (r.code == 1 && std::fabs(up - opt) > tol(opt))
    return "wrong: claimed optimum differs from the known " + known;
  if (std::fabs(lo) < kNoBound && lo > opt + tol(opt))
    return std::string("wrong: bound ") + (m.maximize ? "below" : "above") +
           " the known optimum " + known;
  if (std::fabs(up) < kNoBound && up < opt - tol(opt))
    return "wrong: point better than the known optimum " + known;
  return r.code == 1 ? "solved" : "limit";
}

// One run of the binary in its own directory.
struct Job {
  const Model* model = nullptr;
  std::unique_ptr<e2e::Sandbox> sb;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point start;
  std::string verdict;
  std::string detail;  // the record line and the last line of standard error
};

void startjob(Job& j, const std::string& modeldir) {
  j.sb = std::make_unique<e2e::Sandbox>();
  const std::string file = j.model->name + ".tov";
  j.sb->write(file, "OPTIONS {\n  maxtime: " + num(kMaxTime) + ";\n}\n" +
                        e2e::readfile(modeldir + "/" + file));
  const std::string dir = j.sb->dir();
  j.start = std::chrono::steady_clock::now();
  j.pid = fork();
  if (j.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fi = open("/dev/null", O_RDONLY);
    int fo = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    execl(TOVAK_BIN, TOVAK_BIN, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

void finishjob(Job& j, int st, bool killed) {
  const std::string dir = j.sb->dir();
  const std::string tim = e2e::readfile(dir + "/tim.lst");
  j.detail = "record: [" + tim.substr(0, tim.find('\n')) + "]";
  // The first line of standard error with text names the cause of a crash.
  std::istringstream err(e2e::readfile(dir + "/stderr.txt"));
  for (std::string line; std::getline(err, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    j.detail += "\n  stderr: " + line;
    break;
  }
  const std::optional<Record> rec = parserecord(tim);
  if (killed) {
    j.verdict = "failed: no end after " + num(kGuardSeconds) + " s";
  } else if (WIFSIGNALED(st)) {
    j.verdict = "failed: killed by signal " + std::to_string(WTERMSIG(st));
  } else if (WEXITSTATUS(st) == 1 && rec && rec->status == 4) {
    // The time limit reached while the model is set up ends the run with exit
    // status 1 and a record of status 4: a limit, not a failure.
    j.verdict = "limit";
  } else if (WEXITSTATUS(st) != 0) {
    j.verdict = "failed: exit status " + std::to_string(WEXITSTATUS(st));
  } else if (!rec) {
    j.verdict = "failed: no times record";
  } else {
    j.verdict = judge(*j.model, *rec);
  }
  j.pid = -1;
  j.sb.reset();
}

// Runs every model, at most `width` at once, and fills in the verdicts.
void runall(std::vector<Job>& jobs, const std::string& modeldir, std::size_t width) {
  std::size_t next = 0, running = 0;
  while (next < jobs.size() || running > 0) {
    while (running < width && next < jobs.size()) {
      startjob(jobs[next++], modeldir);
      ++running;
    }
    bool reaped = false;
    for (std::size_t k = 0; k < next; ++k) {
      Job& j = jobs[k];
      if (j.pid <= 0) continue;
      int st = 0;
      bool killed = false;
      pid_t got = waitpid(j.pid, &st, WNOHANG);
      if (got == 0) {
        const double age =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - j.start).count();
        if (age < kGuardSeconds) continue;
        kill(j.pid, SIGKILL);
        waitpid(j.pid, &st, 0);
        killed = true;
      }
      finishjob(j, st, killed);
      --running;
      reaped = true;
    }
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(RegressionJudge, FlagsEveryKindOfWrongAnswer) {
  const Model min{"m", false, -17.0}, max{"m", true, 10.0}, inf{"m", false, std::nullopt};
  const double no = 1e51;
  struct Case {
    const Model* m;
    Record r;
    std::string want;  // the verdict up to its first ':'
  } cases[] = {
      {&min, {-17.00001, -16.9999, 1, 1}, "solved"},    // within the tolerance
      {&min, {-17.5, -17.5, 1, 1}, "wrong"},            // claimed optimum differs
      {&min, {-no, no, 9, 5}, "limit"},
      {&min, {-16.9, -10, 4, 4}, "wrong"},              // lower bound above the optimum
      {&min, {-no, -17.1, 4, 4}, "wrong"},              // point better than the optimum
      {&min, {no, no, 1, 2}, "wrong"},                  // proved infeasible
      {&min, {-no, -no, 1, 3}, "wrong"},                // proved unbounded
      {&max, {9.0, 10.0, 1, 1}, "wrong"},               // claimed 9 (max: the lower bound)
      {&max, {10.0, 10.0005, 1, 1}, "solved"},
      {&max, {5, 9.9, 4, 4}, "wrong"},                  // upper bound below the optimum
      {&max, {10.1, no, 4, 4}, "wrong"},                // point better than the optimum
      {&max, {8, no, 4, 4}, "limit"},
      {&inf, {no, no, 1, 2}, "solved"},
      {&inf, {3, 3, 1, 1}, "wrong"},
      {&inf, {-no, no, 4, 5}, "limit"},
  };
  for (const Case& c : cases) {
    const std::string v = judge(*c.m, c.r);
    EXPECT_EQ(v.substr(0, v.find(':')), c.want)
        << (c.m->maximize ? "max" : "min") << " lower " << c.r.lower << " upper " << c.r.upper
        << " code " << c.r.code << ": " << v;
  }
  // A three-digit exponent is written without its letter.
  const std::optional<Record> rec = parserecord(
      "problem    2 6 3 11 -.100000000000E+52 0.100000000000-099 1 1 0 7 1 1 0.02 0.02 \n");
  ASSERT_TRUE(rec.has_value());
  const Record r = *rec;
  EXPECT_EQ(r.lower, -1e51);
  EXPECT_DOUBLE_EQ(r.upper, 1e-100);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(parserecord("problem    2 6 3 11 -.1E+52").has_value());
}

TEST(Regression, PublicModelsAreNeverWrong) {
  const std::string dir = TOVAK_SHARED_MODELS;
  const std::vector<Model> models = readmanifest(dir + "/manifest.tsv");
  ASSERT_FALSE(models.empty()) << "no models listed in " << dir << "/manifest.tsv";

  std::vector<Job> jobs(models.size());
  for (std::size_t k = 0; k < models.size(); ++k) jobs[k].model = &models[k];
  runall(jobs, dir, std::max(2u, std::thread::hardware_concurrency()));

  std::map<std::string, int> count;
  for (const Job& j : jobs) {
    const std::string kind = j.verdict.substr(0, j.verdict.find(':'));
    ++count[kind];
    if (kind == "wrong" || kind == "failed")
      ADD_FAILURE() << j.model->name << ": " << j.verdict << "\n  " << j.detail;
  }
  std::printf("regression: %zu models: %d solved, %d wrong, %d at the limit, %d failed "
              "(maxtime %g s)\n",
              models.size(), count["solved"], count["wrong"], count["limit"], count["failed"],
              kMaxTime);
}

}  // namespace
