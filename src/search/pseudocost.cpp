// Pseudo-costs learned by strong branching on the relaxation LP.
#include "search/pseudocost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// The strong-branching allowance: this many iterations plus this share of
// the relaxation LP iterations of the search.
constexpr double kStrongBranchFloor = 50000;
constexpr double kStrongBranchShare = 1.0;

PseudoCostState S;

// Allocates and initialises the state for numint discrete and n variables;
// false (everything released again) when an array cannot be had.
bool allocstate(int numint, int n) {
  bool ok = ensurereal(S.pcostup, numint) == 0 && ensurereal(S.pcostdown, numint) == 0 &&
            ensureint(S.pcostupcount, numint) == 0 && ensureint(S.pcostdowncount, numint) == 0 &&
            ensurereal(S.frac, numint) == 0 && ensureint(S.candidates, numint) == 0 &&
            ensurereal(S.priority, numint) == 0 && ensurereal(S.zdown, numint) == 0 &&
            ensurereal(S.zup, numint) == 0 && ensurereal(S.lpx, n) == 0;
  if (!ok) {
    pcostfree();
    return false;
  }
  S.pcostup.fill(1.0);
  S.pcostdown.fill(1.0);
  S.pcostupcount.fill(0);
  S.pcostdowncount.fill(0);
  S.frac.fill(0.0);
  S.pcostuptotal = S.pcostdowntotal = 0;
  S.pcostupsum = S.pcostdownsum = 0;
  S.pcostinit = true;
  return true;
}

// The number of discrete variables the state covers.
int covered() { return std::min(dims.numint, S.pcostup.extent()); }

// frac(i) at the point x within [lower, upper]: 0 at a bound (within 1e-6),
// for variables that may not be branched on, and within 1e-6 of an integer,
// where floortol and ceiltol agree and the rounding distances they measure
// vanish.
void fractionalities(const Arr<double>& x, const Arr<double>& lower, const Arr<double>& upper) {
  const Arr<int>& branchit = probdata().branchit;
  const int numint = covered();
  for (int i = 1; i <= numint; ++i) {
    S.frac(i) = fractol(x(i));
    const bool mayBranch = i <= branchit.ub() && (branchit(i) & 1);
    if (std::min(upper(i) - x(i), x(i) - lower(i)) <= 1e-6 || !mayBranch) S.frac(i) = 0;
    if (floortol(x(i)) == ceiltol(x(i))) S.frac(i) = 0;
  }
}

// Unobserved variables take the mean of the recorded pseudo-costs of their
// direction, once there is one.
void fillmissing() {
  const int numint = covered();
  for (int i = 1; i <= numint; ++i) {
    if (S.pcostdowntotal > 0 && S.pcostdowncount(i) == 0)
      S.pcostdown(i) = S.pcostdownsum / S.pcostdowntotal;
    if (S.pcostuptotal > 0 && S.pcostupcount(i) == 0)
      S.pcostup(i) = S.pcostupsum / S.pcostuptotal;
  }
}

// One observation of a gain per unit of rounding.
void observe(double& pcost, int& count, int& total, double& sum, double gain) {
  const int c = count;
  pcost = (c * pcost + std::fabs(gain)) / (c + 1);
  count = c + 1;
  total += 1;
  sum += pcost;
}

// What a strong-branching value tells about its branch. The LP layer gives
// 1e75 for a branch proven infeasible or cut off by the dual objective
// limit, and NaN when the solve failed; a finite value of an optimal or
// iteration-limited solve bounds the branch from below.
enum class BranchResult { kBound, kCutOff, kUnknown };

BranchResult branchresult(double zbranch, double zcut) {
  if (std::isnan(zbranch)) return BranchResult::kUnknown;
  return zbranch > zcut ? BranchResult::kCutOff : BranchResult::kBound;
}

// A side of a strong branch that its hot-started value cut off.
struct BranchCut {
  int var;
  bool upside;  // the side x >= ceil(value); otherwise x <= floor(value)
  double value;
};

// A hot-started solve may call a branch infeasible that is not (its status
// comes unchecked from the library), so each cut side is solved again as an
// ordinary checked LP over the node's box with the branch bound, and the
// bound moves only when that solve proves the side infeasible or its
// certified bound above zcut. The row prices and the dual state of the
// node's LP, which the caller still uses, are kept. Returns the number of
// bounds moved.
int applyconfirmedcuts(const std::vector<BranchCut>& cuts, Arr<double>& lower, Arr<double>& upper,
                       double zcut) {
  if (cuts.empty()) return 0;
  const int n = dims.n;
  const ProblemData& pd = probdata();
  RelaxLpModule& R = relaxlp();
  const bool dualsvalid = searchstate.dualsvalid;
  const int m = std::min(R.lprows, R.rowdual.ub());
  std::vector<double> rowdual(std::max(m, 0));
  for (int i = 1; i <= m; ++i) rowdual[i - 1] = R.rowdual(i);
  // Every side is confirmed over the node's box as it came: a side cut
  // first must not empty the box the other side is solved over.
  std::vector<double> lo0(n), up0(n);
  for (int i = 1; i <= n; ++i) {
    lo0[i - 1] = lower(i);
    up0[i - 1] = upper(i);
  }
  Arr<double> lo(n), up(n), x(n), rc(n);
  int nfix = 0;
  for (const BranchCut& cut : cuts) {
    for (int i = 1; i <= n; ++i) {
      lo(i) = lo0[i - 1];
      up(i) = up0[i - 1];
      x(i) = S.lpx(i);
    }
    const double bound = cut.upside ? ceiltol(cut.value) : floortol(cut.value);
    int status = kLpFailed;
    double obj = opt.infinity, dualobj = -opt.infinity;
    tovlp(status, n, pd.objcoef, lo, up, x, rc, obj, dualobj, cut.upside ? 1 : -1, cut.var,
          bound, pd.objcoef, zcut);
    const bool proven = status == kLpInfeasible || (status == kLpOptimal && dualobj > zcut);
    if (!proven) continue;
    if (cut.upside) {
      upper(cut.var) = std::min(upper(cut.var), floortol(cut.value));
    } else {
      lower(cut.var) = std::max(lower(cut.var), ceiltol(cut.value));
    }
    ++nfix;
  }
  lpchgbds(0, n, lower, upper);
  for (int i = 1; i <= m; ++i) R.rowdual(i) = rowdual[i - 1];
  searchstate.dualsvalid = dualsvalid;
  return nfix;
}

// Below this many iterations a branch solve tells too little to be run.
constexpr int kMinBranchIterations = 20;

// The iteration limit of each of the two branch solves of the next
// candidate: itlim, cut to half of what the allowance has left; 0 when less
// than kMinBranchIterations a side is left.
int candidatelimit(int itlim, double allowance) {
  const double half = std::floor((allowance - S.sbcharged) / 2);
  if (half < kMinBranchIterations) return 0;
  return static_cast<int>(std::min<double>(itlim, half));
}

// Both branch values of candidate j at its LP value xj, by hot-started
// solves of at most sidelimit iterations each.
void branchvalues(int j, double xj, int sidelimit, double& zdown, double& zup) {
  Arr<int> col(1);
  Arr<double> down(1), up(1), val(1);
  col(1) = j;
  val(1) = xj;
  // A value the layer never wrote is no value.
  down(1) = up(1) = std::numeric_limits<double>::quiet_NaN();
  lpstrongbranch(0, 1, sidelimit, col, down, up, val);
  zdown = down(1);
  zup = up(1);
  S.zdown(j) = zdown;
  S.zup(j) = zup;
}

// What the branch values of candidate j tell, against the node's value z:
// a side cut off is noted in cuts, a bounded side is observed. Returns the
// candidate's score.
double scorecandidate(int j, double xj, double z, double zdown, double zup, double zcut,
                      std::vector<BranchCut>& cuts) {
  // A side is cut only when its value proves that it cannot beat the
  // incumbent; a failed solve neither cuts nor teaches.
  const BranchResult rup = branchresult(zup, zcut), rdown = branchresult(zdown, zcut);
  if (rup == BranchResult::kCutOff) {
    cuts.push_back({j, true, xj});
  } else if (rup == BranchResult::kBound) {
    observe(S.pcostup(j), S.pcostupcount(j), S.pcostuptotal, S.pcostupsum,
            (zup - z) / (ceiltol(xj) - xj));
  }
  if (rdown == BranchResult::kCutOff) {
    cuts.push_back({j, false, xj});
  } else if (rdown == BranchResult::kBound) {
    observe(S.pcostdown(j), S.pcostdowncount(j), S.pcostdowntotal, S.pcostdownsum,
            (zdown - z) / (xj - floortol(xj)));
  }
  const double gdown = rdown == BranchResult::kUnknown ? 0 : zdown - z;
  const double gup = rup == BranchResult::kUnknown ? 0 : zup - z;
  return pcostscore(gdown, gup);
}

int strongbranch(Arr<double>& lower, Arr<double>& upper, Arr<double>& marg, double zcut) {
  const int n = dims.n, numint = dims.numint;
  // A state sized for another problem (one not released after its run) starts afresh.
  if (S.pcostinit && (S.pcostup.extent() < numint || S.lpx.extent() < n)) pcostfree();
  if (!S.pcostinit && !allocstate(numint, n)) {
    FreeLine().a("Not enough memory to allocate miprel structures").write();
    return 0;
  }
  // The LP must be built over the same variables; the layer would otherwise
  // end the search.
  const RelaxLpModule& R = relaxlp();
  const ProblemData& pd = probdata();
  if (!R.lpbuilt || R.lpcols != n || n < 1 || lower.ub() < n || upper.ub() < n ||
      marg.ub() < n || pd.objcoef.ub() < n)
    return 0;

  // The node's relaxation LP over its box, no cutoff.
  Arr<double>& x = S.lpx;
  lpchgbds(0, n, lower, upper);
  lpchgobj(0, n, pd.objcoef);
  int status = kLpFailed, checkcode = kCheckNone;
  double z = opt.infinity, dualobj = -opt.infinity;
  const double nocutoff = opt.infinity;
  tovsolvelp(x, marg, status, z, dualobj, pd.objcoef, lower, upper, nocutoff, checkcode);
  if (checkcode != kCheckAccepted) return 0;

  fractionalities(x, lower, upper);
  fillmissing();

  int ncand = 0;
  for (int i = 1; i <= covered(); ++i) {
    const double f = S.frac(i);
    if (f == 0) continue;  // a NaN is a candidate
    if (std::min(S.pcostdowncount(i), S.pcostupcount(i)) >= S.pcostreliable) continue;
    S.candidates(++ncand) = i;
    S.priority(i) = S.pcostdown(i) * f + (1 - f) * S.pcostup(i);
  }
  if (ncand == 0) return 0;
  insortreal(S.priority, S.candidates, ncand);

  const int itlim = std::max(100, 2 * static_cast<int>(std::floor(lpstats().meaniter)));
  const double allowance = strongbranchallowance(lpstats().lpsolves * lpstats().meaniter);
  double best = 0;
  int sincebest = 0;
  std::vector<BranchCut> cuts;
  for (int k = 1; k <= ncand; ++k) {
    // The clock and the interrupt stop the loop (timeleft reports a pending
    // interrupt); the work allowance ends it where the same input always does.
    if (timeleft() <= 0) break;
    const int sidelimit = candidatelimit(itlim, allowance);
    if (sidelimit == 0) break;
    const int j = S.candidates(k);
    S.sbcharged += 2.0 * sidelimit;
    double zdown = 0, zup = 0;
    branchvalues(j, x(j), sidelimit, zdown, zup);
    // A candidate cut short by the clock has no values.
    if (timeleft() <= 0) break;
    const double s = scorecandidate(j, x(j), z, zdown, zup, zcut, cuts);
    ++sincebest;
    if (s > best) sincebest = 0;
    best = std::max(best, s);
    if (sincebest >= S.pcostlookahead) break;
  }
  const int nfix = applyconfirmedcuts(cuts, lower, upper, zcut);
  return nfix > 0 ? 2 : 0;
}

}  // namespace

PseudoCostState& pcoststate() { return S; }

double fractol(double x) { return x - std::floor(x + 1e-6); }
double floortol(double x) { return std::floor(x + 1e-6); }
double ceiltol(double x) { return std::ceil(x - 1e-6); }

void insortreal(const Arr<double>& keys, Arr<int>& idx, int count) {
  for (int i = 2; i <= count; ++i) {
    const int v = idx(i);
    const double key = keys(v);
    int j = i - 1;
    while (j >= 1 && keys(idx(j)) < key) {
      idx(j + 1) = idx(j);
      --j;
    }
    idx(j + 1) = v;
  }
}

double strongbranchallowance(double lpiterations) {
  return kStrongBranchFloor + kStrongBranchShare * std::max(lpiterations, 0.0);
}

double pcostscore(double d, double u) {
  return (1 - S.pcostmu) * std::min(d, u) + S.pcostmu * std::max(d, u);
}

int pcoststrongbranch(Arr<double>& lower, Arr<double>& upper, Arr<double>& marg, double zcut) {
  runclock.probetime2 = cputic(runclock.probetime2);
  const int r = strongbranch(lower, upper, marg, zcut);
  runclock.probetime2 = cputoc(runclock.probetime2);
  return r;
}

bool pcostchoose(const Arr<double>& point, const Arr<double>& lower, const Arr<double>& upper,
                 int& brvar) {
  if (!S.pcostinit) return false;
  fractionalities(point, lower, upper);
  fillmissing();
  double best = 0;
  int chosen = 0;
  for (int i = 1; i <= covered(); ++i) {
    const double f = S.frac(i);
    if (f == 0) continue;
    const double s = pcostscore(S.pcostdown(i) * f, (1 - f) * S.pcostup(i));
    if (s > best) {
      best = s;
      chosen = i;
    }
  }
  if (chosen == 0) return false;
  brvar = chosen;
  return true;
}

void pcostfree() {
  for (Arr<double>* a : {&S.pcostup, &S.pcostdown, &S.frac, &S.priority, &S.zdown, &S.zup, &S.lpx})
    a->release();
  for (Arr<int>* a : {&S.pcostupcount, &S.pcostdowncount, &S.candidates}) a->release();
  S = PseudoCostState();
}

}  // namespace tov
