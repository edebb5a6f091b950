// Runs the real binary on every public benchmark model of the manifest, a few
// at a time, each with a short time limit, and checks every answer against
// the known optimum. A run that only reaches its limit is fine; a wrong
// answer, a crash or a non-zero exit status fails the test.
//
// Every model of the collection is nonlinear, so all of them run; the check is
// "never wrong", not "solved".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/batch.h"

namespace {

using e2e::Known;
using e2e::Record;

constexpr double kMaxTime = 3.0;  // the maxtime option of each run, CPU seconds
// A run still going this long after its start has ignored its limit: killed, failed.
constexpr double kGuardSeconds = 60.0;

TEST(RegressionJudge, FlagsEveryKindOfWrongAnswer) {
  const Known min{"m", false, -17.0}, max{"m", true, 10.0}, inf{"m", false, std::nullopt};
  Known unb{"m", false, std::nullopt};
  unb.unbounded = true;
  const double no = 1e51;
  struct Case {
    const Known* m;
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
      {&unb, {-no, -no, 1, 3}, "solved"},
      {&unb, {-no, 5, 4, 4}, "limit"},
      {&unb, {-3, 5, 4, 4}, "wrong"},                   // a finite bound
      {&unb, {-3, -3, 1, 1}, "wrong"},
      {&unb, {no, no, 1, 2}, "wrong"},
  };
  for (const Case& c : cases) {
    const std::string v = e2e::judge(*c.m, c.r);
    EXPECT_EQ(v.substr(0, v.find(':')), c.want)
        << (c.m->maximize ? "max" : "min") << " lower " << c.r.lower << " upper " << c.r.upper
        << " code " << c.r.code << ": " << v;
  }
  // A three-digit exponent is written without its letter.
  const std::optional<Record> rec = e2e::parserecord(
      "problem    2 6 3 11 -.100000000000E+52 0.100000000000-099 1 1 0 7 1 1 0.02 0.02 \n");
  ASSERT_TRUE(rec.has_value());
  const Record r = *rec;
  EXPECT_EQ(r.lower, -1e51);
  EXPECT_DOUBLE_EQ(r.upper, 1e-100);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(e2e::parserecord("problem    2 6 3 11 -.1E+52").has_value());
}

TEST(Regression, PublicModelsAreNeverWrong) {
  const std::string dir = TOVAK_SHARED_MODELS;
  const std::vector<Known> models = e2e::readmanifest(dir + "/manifest.tsv");
  ASSERT_FALSE(models.empty()) << "no models listed in " << dir << "/manifest.tsv";

  std::vector<e2e::BatchRun> jobs(models.size());
  char maxtime[32];
  std::snprintf(maxtime, sizeof maxtime, "%g", kMaxTime);
  for (std::size_t k = 0; k < models.size(); ++k) {
    jobs[k].file = models[k].name + ".tov";
    jobs[k].text =
        e2e::withoptions(e2e::readfile(dir + "/" + jobs[k].file), {{"maxtime", maxtime}});
  }
  e2e::runbatch(jobs, std::max(2u, std::thread::hardware_concurrency()), kGuardSeconds);

  std::map<std::string, int> count;
  for (std::size_t k = 0; k < models.size(); ++k) {
    const std::string v = e2e::verdict(jobs[k], models[k]);
    const std::string kind = v.substr(0, v.find(':'));
    ++count[kind];
    if (kind == "wrong" || kind == "failed")
      ADD_FAILURE() << models[k].name << ": " << v << "\n  " << jobs[k].detail();
  }
  std::printf("regression: %zu models: %d solved, %d wrong, %d at the limit, %d failed "
              "(maxtime %g s)\n",
              models.size(), count["solved"], count["wrong"], count["limit"], count["failed"],
              kMaxTime);
}

}  // namespace
