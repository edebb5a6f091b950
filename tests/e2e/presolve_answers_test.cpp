// Presolve on and off (presolvedo 0, 1 and 2) through the real binary: every
// run must agree with what is known of its model, and runs of one model must
// not contradict each other: where one proves its answer, the others either
// prove the same or hold bounds that admit it. The models are the mixed-integer
// linear ones of tests/models and the public benchmark models that are mostly
// linear with integer variables, each run with a short time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch.h"

namespace {

using e2e::Known;

constexpr const char* kMaxTime = "2";  // CPU seconds per run
constexpr double kGuardSeconds = 60.0;
const int kPresolve[] = {0, 1, 2};

struct Model {
  std::string dir, name;
  Known known;
  bool mustsolve = false;  // small enough to be proved within the limit by every run
};

Known optimum(const std::string& name, bool maximize, double value) {
  return Known{name, maximize, value};
}

std::vector<Model> models() {
  const std::string own = TOVAK_MODELS, pub = TOVAK_SHARED_MODELS;
  Known unbounded{"milp_unbounded", false, std::nullopt};
  unbounded.unbounded = true;
  std::vector<Model> out = {
      {own, "milp_presolve", optimum("milp_presolve", false, -2.0), true},
      {own, "milp_knapsack", optimum("milp_knapsack", true, 15.0), true},
      {own, "milp_fixedcharge", optimum("milp_fixedcharge", false, 22.5), true},
      {own, "milp_assignment", optimum("milp_assignment", false, 5.0), true},
      {own, "milp_bigint", optimum("milp_bigint", false, -5e9), true},
      {own, "milp_unbounded", unbounded, true},
      {own, "milp_parity", Known{"milp_parity", false, std::nullopt}, false},
  };
  // Public models with integer variables and only a few nonlinear terms.
  const std::vector<std::string> mostlylinear = {"ex1221",   "ex1225", "gbd",    "st_e13",
                                                 "st_e27",   "synthes1", "gkocis", "syn05m",
                                                 "st_miqp2", "alan"};
  const std::vector<Known> manifest = e2e::readmanifest(pub + "/manifest.tsv");
  for (const std::string& name : mostlylinear) {
    auto k = std::find_if(manifest.begin(), manifest.end(),
                          [&](const Known& m) { return m.name == name; });
    if (k != manifest.end()) out.push_back({pub, name, *k, false});
  }
  return out;
}

TEST(PresolveAnswers, SameAnswersWithAndWithoutPresolve) {
  const std::vector<Model> ms = models();
  ASSERT_EQ(ms.size(), 17u) << "a public model is missing from " << TOVAK_SHARED_MODELS;
  constexpr std::size_t kRuns = std::size(kPresolve);

  std::vector<e2e::BatchRun> jobs(ms.size() * kRuns);
  for (std::size_t m = 0; m < ms.size(); ++m) {
    const std::string text = e2e::readfile(ms[m].dir + "/" + ms[m].name + ".tov");
    ASSERT_FALSE(text.empty()) << ms[m].name;
    for (std::size_t p = 0; p < kRuns; ++p) {
      e2e::BatchRun& j = jobs[m * kRuns + p];
      j.file = ms[m].name + ".tov";
      j.text = e2e::withoptions(
          text, {{"maxtime", kMaxTime}, {"presolvedo", std::to_string(kPresolve[p])}});
    }
  }
  e2e::runbatch(jobs, std::max(2u, std::thread::hardware_concurrency()), kGuardSeconds);

  int solved = 0;
  for (std::size_t m = 0; m < ms.size(); ++m) {
    const Model& model = ms[m];
    for (std::size_t p = 0; p < kRuns; ++p) {
      const e2e::BatchRun& j = jobs[m * kRuns + p];
      const std::string what = model.name + " presolvedo " + std::to_string(kPresolve[p]);
      const std::string v = e2e::verdict(j, model.known);
      const std::string kind = v.substr(0, v.find(':'));
      EXPECT_TRUE(kind == "solved" || kind == "limit") << what << ": " << v << "\n  " << j.detail();
      solved += kind == "solved";
      if (model.mustsolve) {
        EXPECT_EQ(kind, "solved") << what << "\n  " << j.detail();
      }
      // The answer this run proved, against every other run of the model.
      const std::optional<e2e::Record> rec = j.record();
      const std::optional<Known> answer = rec ? e2e::proved(model.known, *rec) : std::nullopt;
      if (!answer) continue;
      for (std::size_t q = 0; q < kRuns; ++q) {
        const std::optional<e2e::Record> other = jobs[m * kRuns + q].record();
        if (q == p || !other) continue;
        const std::string w = e2e::judge(*answer, *other);
        EXPECT_EQ(w.rfind("wrong", 0), std::string::npos)
            << model.name << ": presolvedo " << kPresolve[q] << " against what presolvedo "
            << kPresolve[p] << " proved: " << w << "\n  " << jobs[m * kRuns + q].detail()
            << "\n  " << j.detail();
      }
    }
  }
  std::printf("presolve: %zu runs, %d proved, the others at their limit (maxtime %s s)\n",
              jobs.size(), solved, kMaxTime);
}

// The options a batch run sets replace the model's own settings of them.
TEST(PresolveAnswers, BatchOptionsReplaceTheModelsOwn) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"VARIABLES x;\n", "OPTIONS {\n  maxtime: 3;\n}\nVARIABLES x;\n"},
      {"OPTIONS {\n  lpsol: 8;\n  maxtime: 20;\n}\nVARIABLES x;\n",
       "OPTIONS {\n  maxtime: 3;\n\n  lpsol: 8;\n  \n}\nVARIABLES x;\n"},
      {"OPTIONS{maxtime:20;}\n", "OPTIONS{\n  maxtime: 3;\n}\n"},
      // A mention in a comment without its semicolon stays on its line.
      {"// maxtime: none\nVARIABLES x;\n",
       "OPTIONS {\n  maxtime: 3;\n}\n// maxtime: none\nVARIABLES x;\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(e2e::withoptions(c.text, {{"maxtime", "3"}}), c.want) << c.text;
}

}  // namespace
