// The known optimum of each public benchmark model (bench/models/NAME.opt,
// one "name value" line per original variable) is watched while the real
// binary solves the model for a few seconds: the environment variable
// TOVAK_WATCHPOINT names the point's file, and the solver reports on standard
// error every probing step, reduced-cost record application, marginal range
// reduction, root preprocessing result, node and branching that removes the
// point while the incumbent is still worse than it. No such report may come.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch.h"
#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGuardSeconds = 120.0;  // a run still going then is killed and fails

// One run of the binary with the watch point file set in its environment.
e2e::BatchRun watchrun(const std::string& model, const std::string& text,
                       const std::string& point) {
  e2e::BatchRun r;
  r.file = model;
  r.text = text;
  r.env = "TOVAK_WATCHPOINT=" + point;
  return r;
}

// The lines of standard error that report a violation, and the count the
// run reported at its end (-1 when it reported none).
struct Watched {
  std::vector<std::string> violations;
  int count = -1;
  bool loaded = false, feasible = false, inside = false;
  double value = 0;
};

Watched readwatch(const std::string& err) {
  Watched w;
  static const std::regex start(R"(^watch point: value (\S+), (feasible|infeasible), (inside|outside) the box$)");
  static const std::regex end(R"(^watch point: (\d+) violations$)");
  std::smatch m;
  std::size_t from = 0;
  while (from < err.size()) {
    std::size_t to = err.find('\n', from);
    if (to == std::string::npos) to = err.size();
    const std::string line = err.substr(from, to - from);
    from = to + 1;
    if (line.rfind("watch point violation:", 0) == 0) {
      w.violations.push_back(line);
    } else if (std::regex_match(line, m, start)) {
      w.loaded = true;
      w.value = std::strtod(m[1].str().c_str(), nullptr);
      w.feasible = m[2] == "feasible";
      w.inside = m[3] == "inside";
    } else if (std::regex_match(line, m, end)) {
      w.count = std::atoi(m[1].str().c_str());
    }
  }
  return w;
}

std::string modeltext(const std::string& name, const std::string& options) {
  const std::string text = e2e::readfile(std::string(TOVAK_SHARED_MODELS) + "/" + name + ".tov");
  return "OPTIONS {\n" + options + "}\n" + text;
}

// A point that is not feasible, with a value below the optimum, must be
// reported as removed; a file that does not fit the model is refused.
TEST(WatchPoint, ReportsARemovedPointAndRefusesAFileThatDoesNotFit) {
  e2e::Sandbox files;
  // ex1221 at its optimum but for x2, which breaks x2^1.5 + 1.5 b4 = 3 and
  // lowers the objective to about 5.236 (optimum 7.667).
  files.write("fake.opt",
              "# not a solution\nb3 0\nb4 1\nb5 1\nobjvar 5.2360679775\nx1 1.11803398875\n"
              "x2 0.5\n");
  files.write("short.opt", "b3 0\nb4 1\n");
  const std::string text = modeltext("ex1221", "  maxtime: 20;\n");
  std::vector<e2e::BatchRun> jobs;
  jobs.push_back(watchrun("ex1221.tov", text, files.dir() + "/fake.opt"));
  jobs.push_back(watchrun("ex1221.tov", text, files.dir() + "/short.opt"));
  e2e::runbatch(jobs, 2, kGuardSeconds);

  const Watched fake = readwatch(jobs[0].err);
  EXPECT_TRUE(fake.loaded && !fake.feasible && fake.inside) << jobs[0].err;
  EXPECT_NEAR(fake.value, 5.2360679775, 1e-6);
  EXPECT_FALSE(fake.violations.empty()) << jobs[0].err;
  EXPECT_EQ(fake.count, static_cast<int>(fake.violations.size())) << jobs[0].err;

  const Watched bad = readwatch(jobs[1].err);
  EXPECT_FALSE(bad.loaded);
  EXPECT_EQ(bad.count, -1);
  EXPECT_NE(jobs[1].err.find("watch point: cannot use"), std::string::npos) << jobs[1].err;
  // A refused watch point leaves the solve alone.
  EXPECT_TRUE(WIFEXITED(jobs[1].waitstatus) && WEXITSTATUS(jobs[1].waitstatus) == 0);
}

// Every public model with a stored optimum, with the default options and with
// probing at every node on many variables.
TEST(WatchPoint, KnownOptimaSurviveProbingRecordsAndMarginals) {
  const std::string dir = TOVAK_SHARED_MODELS;
  const std::vector<e2e::Known> models = e2e::readmanifest(dir + "/manifest.tsv");
  const std::vector<std::pair<std::string, std::string>> variants = {
      {"default", "  maxtime: 3;\n"},
      {"probing", "  maxtime: 3;\n  pdo: 10;\n  pxdo: 10;\n  pfreq: 1;\n"},
  };
  std::vector<e2e::BatchRun> jobs;
  std::vector<std::string> labels;
  std::vector<const e2e::Known*> known;
  for (const e2e::Known& m : models) {
    const std::string point = dir + "/" + m.name + ".opt";
    if (!m.optimum || !fs::exists(point)) continue;
    for (const auto& [label, options] : variants) {
      jobs.push_back(watchrun(m.name + ".tov", modeltext(m.name, options), point));
      labels.push_back(m.name + " (" + label + ")");
      known.push_back(&m);
    }
  }
  ASSERT_GE(jobs.size(), 2u) << "no stored optimum (NAME.opt) in " << dir;
  e2e::runbatch(jobs, std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u),
                kGuardSeconds);

  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const e2e::BatchRun& r = jobs[k];
    const std::string& label = labels[k];
    const Watched w = readwatch(r.err);
    const double opt = *known[k]->optimum;
    EXPECT_FALSE(r.killed) << label << ": no end after " << kGuardSeconds << " s";
    EXPECT_TRUE(w.loaded && w.feasible && w.inside) << label << ":\n" << r.err;
    EXPECT_NEAR(w.value, opt, std::max(1e-4, 1e-4 * std::fabs(opt))) << label;
    EXPECT_EQ(w.count, 0) << label << ":\n" << r.err;
    for (const std::string& v : w.violations) ADD_FAILURE() << label << ": " << v;
  }
}

}  // namespace
