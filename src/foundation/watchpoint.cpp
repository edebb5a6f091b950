#include "foundation/watchpoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/options.h"
#include "foundation/problem.h"
#include "reduction/smallbox.h"
#include "search/incumbent.h"
#include "search/searchstate.h"

namespace tov {

namespace {

constexpr int kShown = 20;  // violations printed in full

double slack(double v) { return 1e-6 * std::max(1.0, std::fabs(v)); }

// The first variable whose bounds exclude the point, 0 when none, with the
// tolerance scaled by loose: 1 for "the box holds the point", 10 for "the box
// has lost it". The point satisfies the rows only to the feasibility
// tolerance and the reductions move bounds in steps of 1.5e-5 and more, so a
// box loses the point only beyond 1e-5 absolute or relative; a box holds it
// only within 1e-6, so that a neighbour box that ends just short of the point
// (a branching point next to it) is not taken for one on the point's path.
// A loss in an introduced variable counts only beyond 1e-4: propagation
// through its defining row turns such a move of an original bound into a
// larger offset.
int outside(const Arr<double>& lo, const Arr<double>& up, double loose) {
  const WatchPoint& w = watchpoint;
  const int n = std::min({w.n, lo.ub(), up.ub()});
  for (int i = 1; i <= n; ++i) {
    const double x = w.x(i), t = (i <= w.norig || loose <= 1 ? 1 : 10) * loose * slack(x);
    if (!(lo(i) - t <= x && x <= up(i) + t)) return i;
  }
  return 0;
}

// The incumbent is still worse than the point beyond what fathoming allows:
// removing the point now loses it.
bool incumbentworse() {
  const double thr = fathomthreshold(searchstate.zub);
  return watchpoint.value < thr - slack(watchpoint.value);
}

void report(const char* step, int var, int culprit, const Arr<double>* lo,
            const Arr<double>* up) {
  WatchPoint& w = watchpoint;
  w.violations += 1;
  if (w.violations > kShown) return;
  std::fprintf(stderr, "watch point violation: %s at node %d", step, w.node);
  if (var > 0) std::fprintf(stderr, ", variable %d", var);
  if (culprit > 0 && lo != nullptr && up != nullptr)
    std::fprintf(stderr, ", point x%d = %.10g outside [%.10g, %.10g]", culprit, w.x(culprit),
                 (*lo)(culprit), (*up)(culprit));
  std::fprintf(stderr, ", incumbent %.10g, point value %.10g\n", searchstate.zub, w.value);
}

bool loadpoint(const char* path, int norig, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot read the file";
    return false;
  }
  WatchPoint& w = watchpoint;
  std::string line;
  int k = 0;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    double v = 0;
    if (!(fields >> name >> v)) {
      why = "a line without a name and a value: " + line;
      return false;
    }
    if (++k > norig) break;
    w.x(k) = v;
  }
  if (k != norig) {
    why = std::to_string(k) + " values for " + std::to_string(norig) + " original variables";
    return false;
  }
  return true;
}

}  // namespace

bool watchinside(const Arr<double>& lo, const Arr<double>& up) { return outside(lo, up, 1) == 0; }

bool watchkept(const Arr<double>& lo, const Arr<double>& up) { return outside(lo, up, 10) == 0; }

// A node whose box misses the point by less than 1e-6 but more than this may
// rightly be proved infeasible: on a steep row the point's neighbour box holds
// no feasible point, and counting it as the point's node reports a removal
// that loses nothing.
bool watchnodeinside(const Arr<double>& lo, const Arr<double>& up) {
  return outside(lo, up, 1e-3) == 0;
}

void watchviolation(const char* step, const Arr<double>& lo, const Arr<double>& up, int var) {
  if (!incumbentworse()) return;
  report(step, var, outside(lo, up, 10), &lo, &up);
}

bool watchstart(const Arr<double>& lo, const Arr<double>& up, int n) {
  WatchPoint& w = watchpoint;
  w.active = false;
  w.violations = 0;
  w.node = 0;
  w.nodeheld = false;
  const char* path = std::getenv("TOVAK_WATCHPOINT");
  if (path == nullptr || *path == '\0') return false;
  const int norig = std::min(dims.norig, n);
  w.n = n;
  w.norig = norig;
  w.x.assign(std::max(n, 1), 1, 0.0);
  std::string why;
  if (!loadpoint(path, norig, why)) {
    std::fprintf(stderr, "watch point: cannot use %s: %s\n", path, why.c_str());
    return false;
  }
  const CandidateHooks& h = candidatehooks();
  evalintro(w.x);
  w.value = h.user7(w.x, n, dims.numint);
  int feasible = 0;
  h.user3(lo, up, w.x, n, dims.numint, feasible);
  w.active = true;
  const bool inside = watchinside(lo, up);
  const double v = (w.value + dims.objadd) * (opt.maximize == 1 ? -1 : 1);
  std::fprintf(stderr, "watch point: value %.10g, %s, %s the box\n", v,
               feasible == 1 ? "feasible" : "infeasible", inside ? "inside" : "outside");
  return inside;
}

void watchnodeend(bool alive, const Arr<double>& lo, const Arr<double>& up) {
  WatchPoint& w = watchpoint;
  if (!w.active || !w.nodeheld) return;
  w.nodeheld = false;
  if (!alive) {
    if (incumbentworse()) report("node removed", 0, 0, nullptr, nullptr);
  } else if (!watchkept(lo, up)) {
    watchviolation("node box", lo, up, 0);
  }
}

void watchsplit(bool parent, bool child, int var) {
  if (parent && !child && incumbentworse()) report("branching", var, 0, nullptr, nullptr);
}

void watchfinish() {
  WatchPoint& w = watchpoint;
  if (!w.active) return;
  std::fprintf(stderr, "watch point: %d violations\n", w.violations);
  w.active = false;
}

}  // namespace tov
