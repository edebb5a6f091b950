// Evaluation benchmark: parses a model, runs the hand-over's compile and
// preparation pipeline, and measures how many value-and-gradient evaluations
// of the objective and of every nonlinear row run per second at random points
// of the variable box. Prints one line.
//
// Usage: evalbench [model.tov [seconds]]
// The default model is the largest of the public benchmark models (bench/models).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frontend/evalservice.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

int yyparse();

namespace {

using namespace tov;
using Clock = std::chrono::steady_clock;

const char* const kDefaultModel = TOVAK_SOURCE_DIR "/bench/models/ex7_3_6.tov";

// A finite interval inside the variable's bounds to draw points from: missing
// bounds are replaced by a window of width 20 next to the other bound (or
// around 0).
void box(const VarRecord* v, double& lo, double& up) {
  const bool haslo = v->lower > -1e20, hasup = v->upper < 1e20;
  lo = haslo ? v->lower : (hasup ? v->upper - 20.0 : -10.0);
  up = hasup ? v->upper : lo + 20.0;
  if (up < lo) up = lo;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : kDefaultModel;
  const double seconds = argc > 2 ? std::max(0.01, std::atof(argv[2])) : 1.0;

  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    std::fprintf(stderr, "evalbench: cannot open %s\n", path.c_str());
    return 1;
  }
  // No banner, no progress lines and no times records from the parse.
  fopt.prlevel = 0;
  fopt.times = 0;
  stringdefaults();
  createsymboltables();
  setscannerinput(f);
  const int parsed = yyparse();
  setscannerinput(nullptr);
  std::fclose(f);
  if (parsed != 0 || fopt.alg != 100) {
    std::fprintf(stderr, "evalbench: %s does not parse into a model with an objective\n",
                 path.c_str());
    return 1;
  }

  // The hand-over's steps up to the prepared programs.
  closedeclarations();
  dropundefinedrows();
  splitrowtypes();
  if (nlpsetup() != 0) {
    std::fprintf(stderr, "evalbench: the matrix set-up failed\n");
    return 1;
  }
  const NlpData& d = nlpdata();
  const int norig = d.norig;

  // Random points in the box, in the NLP order of the variables.
  constexpr int kPoints = 64;
  std::mt19937_64 rng(1456789);
  std::vector<std::vector<double>> points(kPoints, std::vector<double>(std::max(norig, 1)));
  for (int j = 1; j <= norig; ++j) {
    double lo, up;
    box(varbyindex(d.VarOrder(j)), lo, up);
    std::uniform_real_distribution<double> u(lo, up);
    for (auto& x : points) x[static_cast<std::size_t>(j - 1)] = u(rng);
  }

  int longest = std::max(d.nnobj, 1);
  const SparseMatrix* s = d.StackedJacobian;
  for (int r = 1; r <= d.nncon; ++r)
    longest = std::max(longest, s->ptr[0][static_cast<std::size_t>(r)] -
                                    s->ptr[0][static_cast<std::size_t>(r - 1)]);
  std::vector<double> g(static_cast<std::size_t>(longest));

  // One round: the objective and every nonlinear row at one point.
  double sink = 0;
  auto round = [&](const double* x) {
    int mode = 1, aux = 0;
    double v = 0;
    objeval(mode, aux, x, v, g.data(), norig, 0.0);
    sink += v + g[0];
    for (int r = 1; r <= d.nncon; ++r) {
      mode = 1;
      rowgradeval(mode, x, v, g.data(), r);
      sink += v + g[0];
    }
  };

  for (const auto& x : points) round(x.data());  // warm-up
  long long rounds = 0;
  const Clock::time_point begin = Clock::now();
  double elapsed = 0;
  do {
    for (const auto& x : points) round(x.data());
    rounds += kPoints;
    elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  } while (elapsed < seconds);

  const long long evaluations = rounds * (1 + d.nncon);
  std::printf("evalbench %s: %d variables, objective + %d nonlinear rows, %.0f value+gradient "
              "evaluations/s (%lld in %.2f s; checksum %.6g)\n",
              path.substr(path.find_last_of('/') + 1).c_str(), norig, d.nncon,
              static_cast<double>(evaluations) / elapsed, evaluations, elapsed, sink);
  return 0;
}
