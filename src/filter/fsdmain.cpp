// Main iteration of the filter solver. Two phases alternate: phase 2 reduces
// f while the linearized constraints can be met inside the trust region;
// phase 1 reduces the violation hJ of a set of violated constraints chosen
// by the l1 subproblem, with its own filter on the pairs (hJt, hJ). Steps are
// accepted by the filter and a sufficient-reduction test; a rejected step
// whose trial point is infeasible may be corrected by projection steps
// before the trust region shrinks.
#include "filter/fsdmain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "filter/fsddriver.h"
#include "filter/fsdkernels.h"
#include "filter/fsdlcp.h"
#include "filter/fsdstate.h"

namespace tov {

void fsdfilteraccept(double hval, double fval, const double* harr, const double* farr, int first,
                     int last, int& code) {
  code = 0;
  for (int i = first; i <= last; ++i) {
    if (harr[i] <= hval / 0.99999 && farr[i] < fval + 1e-5 * hval) {
      code = 1;
      return;
    }
  }
}

void fsdfilteradd(double hval, double fval, double* harr, double* farr, int first, int& last,
                  int capacity, int& code) {
  for (int i = last; i >= first; --i) {
    if (hval <= harr[i] && fval <= farr[i]) {
      harr[i] = harr[last];
      farr[i] = farr[last];
      --last;
    }
  }
  if (last >= capacity) {
    code = kFsdFilterFull;
    return;
  }
  ++last;
  harr[last] = hval;
  farr[last] = fval;
  code = 0;
}

bool fsdprojectionpromises(double hprev, double fprev, double h, double f, double fbase,
                           double target) {
  if (!(h <= 0.8 * hprev) || !(hprev > h)) return false;
  const double fzero = (f * hprev - fprev * h) / (hprev - h);
  return fbase - fzero >= target;
}

namespace {

// The filter test against the single pair (h, f): 1 when it rejects (hval, fval).
int dominated(double hval, double fval, double h, double f) {
  const double harr[2] = {0, h};
  const double farr[2] = {0, f};
  int code = 0;
  fsdfilteraccept(hval, fval, harr, farr, 1, 1, code);
  return code;
}

// Where the iteration goes next.
enum class Step { Top, Phase2, Phase1, Leave2, Accept2, Accept1, Project2, Project1, Done };

// Phase-1 stationary points whose violated set does not fit, in a row, after
// which the solve ends as locally infeasible.
constexpr int kPhase1Stalls = 3;

class MainIteration {
 public:
  explicit MainIteration(FsdMainArgs& p)
      : p_(p), n_(p.n), m_(fsd.m), ws_(p.ws), lws_(p.lws), bl_(p.bl), bu_(p.bu),
        cstat_(p.cstat), rho_(*p.rho), f_(*p.f) {
    x_ = ws_ + fsd.offx;
    cmult_ = ws_ + fsd.offcm;
    amult_ = ws_ + fsd.offam;
    xd_ = ws_ + fsd.offxd;
    c_ = ws_ + fsd.offc;
    cd_ = ws_ + fsd.offcd;
    aindex_ = lws_ + fsd.paidx;
  }

  int run();

 private:
  double* storea() const { return ws_ + fsd.pa - 1; }
  double* storead() const { return ws_ + fsd.pad - 1; }

  // Summed violation of the constraint values v; with split, the part over
  // the constraints marked 'N' goes to hn and the rest to hz.
  double violation(const double* v) const {
    double s = 0;
    for (int i = 1; i <= m_; ++i) s += std::max({0.0, bl_[n_ + i] - v[i], v[i] - bu_[n_ + i]});
    return s;
  }
  void splitviolation(const double* v, double& hn, double& hz) const {
    hn = hz = 0;
    for (int i = 1; i <= m_; ++i) {
      const double t = std::max({0.0, bl_[n_ + i] - v[i], v[i] - bu_[n_ + i]});
      if (cstat_[i] == 'N')
        hn += t;
      else
        hz += t;
    }
  }

  // The step limits of the variables around the point y.
  void variablelimits(const double* y) {
    for (int i = 1; i <= n_; ++i) {
      p_.d[i] = 0;
      p_.dl[i] = std::max(-rho_, bl_[i] - y[i]);
      p_.du[i] = std::min(rho_, bu_[i] - y[i]);
    }
  }
  // The limits of the linearized constraints at the values v, following cstat.
  void constraintlimits(const double* v) {
    for (int i = 1; i <= m_; ++i) {
      const int j = n_ + i;
      if (cstat_[i] == 'A') {
        p_.dl[j] = -fsd.bigbnd;
        p_.du[j] = bl_[j] - v[i];
      } else if (cstat_[i] == 'Z') {
        p_.dl[j] = bu_[j] - v[i];
        p_.du[j] = fsd.bigbnd;
      } else {
        p_.dl[j] = bl_[j] - v[i];
        p_.du[j] = bu_[j] - v[i];
      }
    }
  }

  // cmult from the active general constraints, amult from cmult.
  void refreshmultipliers() {
    for (int i = 1; i <= m_; ++i) cmult_[i] = 0;
    activemultipliers();
  }
  // cmult of the active general constraints from the signed multipliers r
  // (other entries kept), then amult from cmult.
  void activemultipliers() {
    for (int i = 1; i <= n_; ++i) {
      const int j = std::abs(p_.actlist[i]);
      if (j > n_) cmult_[j - n_] = p_.actlist[i] > 0 ? p_.r[j] : -p_.r[j];
    }
    computeamult();
  }
  void computeamult() {
    for (int i = 1; i <= n_; ++i) amult_[i] = 0;
    const double* a = storea();
    for (int i = 1; i <= m_; ++i) fsdcolaxpy(cmult_[i], a, aindex_, i, amult_, n_);
  }

  // The arguments the LCP and the l1 subproblem solves share: the step
  // d, the list, the basis work arrays and the workspace of this run.
  template <class Args>
  void subproblemargs(Args& s, const double* a, double& gtol, int& code) {
    s.n = n_;
    s.m = m_;
    s.k = &fsd.k;
    s.maxk = p_.maxk;
    s.maxv = p_.maxv;
    s.a = a;
    s.aindex = aindex_;
    s.x = p_.d;
    s.f = &qf_;
    s.g = p_.g;
    s.r = p_.r;
    s.w = p_.w;
    s.e = p_.e;
    s.actlist = p_.actlist;
    s.lev = p_.lev;
    s.levptr = p_.levptr;
    s.maxlevels = fsd.maxlevels;
    s.neqact = &neqact_;
    s.ws = ws_;
    s.lws = lws_;
    s.cstat = cstat_;
    s.v = p_.v;
    s.nv = p_.nv;
    s.gtol = &gtol;
    s.failcode = &code;
    s.printlevel = 0;
    s.outunit = 0;
  }

  // True when the trial pair (h, f) is rejected: by the filter entries from
  // first on, by the current pair (hcur, fcur), or because the reduction
  // fcur - f falls short of a tenth of the predicted reduction dq.
  bool rejected(double h, double f, double hcur, double fcur, int first) const {
    const double df = fcur - f;
    int rej = 0;
    fsdfilteraccept(h, f, p_.filth, p_.filtf, first, flast_, rej);
    const int rejcur = dominated(h, f, hcur, fcur);
    return rej == 1 || rejcur == 1 || (dq_ >= fsd.tol && df < 0.1 * dq_);
  }

  // Adds the pair (h, f) to the filter entries from first on; false, with
  // the outcome set, when the filter has no room.
  bool filteradd(double h, double f, int first, int& outcome) {
    int code = 0;
    fsdfilteradd(h, f, p_.filth, p_.filtf, first, flast_, fsd.maxfilter, code);
    if (code != 0) {
      outcome = code;
      return false;
    }
    return true;
  }

  // One LCP subproblem solve; returns its code.
  int lcp(const double* a, double lowerlimit, int evallimit) {
    fsd.k = 0;
    double gtol = p_.gtol;  // the subproblem may raise its own copy
    int code = 0;
    LcpArgs s;
    subproblemargs(s, a, gtol, code);
    s.bl = p_.dl;
    s.bu = p_.du;
    s.flimit = lowerlimit;
    s.mode = &mode_;
    s.maxlcpgrad = evallimit;
    fsd.lcpnfev = fsd.lcpngev = 0;
    fsdlcp(s);
    fsd.nfev += fsd.lcpnfev;
    fsd.ngev += fsd.lcpngev;
    return code;
  }

  int l1lp() {
    double gtol = p_.gtol;
    int code = 0;
    L1Args s;
    subproblemargs(s, storea(), gtol, code);
    s.dl = p_.dl;
    s.du = p_.du;
    fsdl1lp(s);
    return code;
  }

  // Values at the trial point xd (functions then gradients into ad).
  int evaluatetrial() {
    int code = 0;
    fsdfunctions(n_, m_, xd_, fsd.fxd, cd_, ws_, lws_, code);
    if (code != 0) return code;
    fsdgradients(n_, m_, xd_, storead(), ws_, lws_, code);
    return code;
  }

  // x = xd, c = cd, the stores exchange roles.
  void takeover() {
    for (int i = 1; i <= n_; ++i) {
      x_[i] = xd_[i];
      amult_[i] = 0;
    }
    for (int i = 1; i <= m_; ++i) c_[i] = cd_[i];
    fsdswapint(fsd.pa, fsd.pad);
  }

  double dinfnorm() const {
    double t = 0;
    for (int i = 1; i <= n_; ++i) t = std::max(t, std::fabs(p_.d[i]));
    return t;
  }

  // rho after a rejection without projection: dnorm * max(0.1, min(0.5, h/(2 hxd))),
  // 0.5 dnorm when hxd is 0.
  double shrunk(double hxd) const {
    if (hxd <= 0) return 0.5 * fsd.dnorm;
    return fsd.dnorm * std::max(0.1, std::min(0.5, fsd.h / (2 * hxd)));
  }
  double shrunkubd(double hxd) const { return fsd.dnorm * std::max(0.1, fsd.h / (2 * hxd)); }

  bool timeup() const { return fsdtimeleft() <= 0; }

  // Outcome of an unexpected subproblem code.
  int unexpected(int code, bool feasibilitysolve) {
    if (feasibilitysolve && p_.printlevel > 1) fsdmessage(2, "unexpected fail in LP subproblem");
    if (timeup()) return kFsdTimeUp;
    return fsdsubproblemfail(code);
  }

  void logline(double hv, double fv) const {
    if (p_.printlevel <= 0) return;
    std::FILE* out = p_.outunit == 6 ? stdout : stderr;
    std::fprintf(out, "%5d %14.6e %14.6e %12.4e %12.4e %12.4e\n", fsd.itn, hv, fv,
                 lcpshared.rgnorm, fsd.dnorm, rho_);
  }

  Step top(int& outcome);
  Step phase2(int& outcome);
  Step infeasiblestep(int& outcome);
  Step leave2(int& outcome);
  Step phase1(int& outcome);
  bool lcpiteration(int phase, int& code, int& outcome);
  Step accept2(int& outcome);
  Step accept1(int& outcome);
  bool violatedsetfits() const;
  Step project(bool phaseone, int& outcome);

  FsdMainArgs& p_;
  const int n_, m_;
  double* ws_;
  int* lws_;
  const double* bl_;
  const double* bu_;
  char* cstat_;
  double& rho_;
  double& f_;
  double *x_, *cmult_, *amult_, *xd_, *c_, *cd_;
  int* aindex_;
  double qf_ = 0;      // model value of the last subproblem
  double dq_ = 0;      // predicted reduction of the last step
  double hxd_ = 0;     // violation at the trial point
  double hJtd_ = 0;    // phase-1 violations at the trial point
  double hJd_ = 0;
  int mode_ = 0;       // start mode of the LCP solves
  int neqact_ = 0;
  int flast_ = 0;
  int ffirst_ = 1;
  // Phase-1 stationary points in a row that went back to the top because
  // their violated set did not fit; a step longer than htol resets it.
  int phase1stalls_ = 0;
};

int MainIteration::run() {
  fsd.itn = 0;
  fsd.maxrefine = 0;
  fsd.phase = 2;
  fsd.printlevel = p_.printlevel;
  fsd.outunit = p_.outunit;
  fsd.nfev = fsd.ngev = 0;
  flast_ = 0;
  ffirst_ = 1;
  mode_ = 0;

  int code = 0;
  fsdfunctions(n_, m_, x_, f_, c_, ws_, lws_, code);
  if (code != 0) return code;
  fsdgradients(n_, m_, x_, storea(), ws_, lws_, code);
  if (code != 0) return code;
  fsd.h = violation(c_);
  if (fsd.h > fsd.ubd) {
    fsdmessage(2, "h.gt.ubd: h =", fsd.h);
    return kFsdAboveUbd;
  }
  fsdmessage(1, " itn     h/hJt          f/hJ      ");
  fsdmessage(1, "           rgnorm       dnorm        rho");

  Step step = Step::Top;
  int outcome = 0;
  while (step != Step::Done) {
    switch (step) {
      case Step::Top: step = top(outcome); break;
      case Step::Phase2: step = phase2(outcome); break;
      case Step::Leave2: step = leave2(outcome); break;
      case Step::Phase1: step = phase1(outcome); break;
      case Step::Accept2: step = accept2(outcome); break;
      case Step::Accept1: step = accept1(outcome); break;
      case Step::Project2: step = project(false, outcome); break;
      case Step::Project1: step = project(true, outcome); break;
      case Step::Done: break;
    }
  }
  return outcome;
}

// The feasibility solve that starts every major iteration.
Step MainIteration::top(int& outcome) {
  if (timeup()) {
    outcome = kFsdTimeUp;
    return Step::Done;
  }
  if (rho_ < p_.htol) {
    fsdmessage(2, "rho less than htol: rho =", rho_);
    outcome = kFsdRhoSmall;
    return Step::Done;
  }
  variablelimits(x_);
  const int oldphase = fsd.phase;
  if (std::abs(oldphase) == 1) {
    for (int i = 1; i <= n_; ++i) {
      const int j = std::abs(p_.actlist[i]);
      if (j <= n_) continue;
      if (cstat_[j - n_] == 'A')
        p_.actlist[i] = j;
      else if (cstat_[j - n_] == 'Z')
        p_.actlist[i] = -j;
    }
  }
  for (int i = 1; i <= m_; ++i) {
    cstat_[i] = 'N';
    cmult_[i] = 0;
    p_.dl[n_ + i] = bl_[n_ + i] - c_[i];
    p_.du[n_ + i] = bu_[n_ + i] - c_[i];
  }
  fsd.phase = 0;
  const int code = lcp(storea(), -fsd.bigbnd, 100000000);
  if (code >= kFsdTimeUp) {
    outcome = code;
    return Step::Done;
  }
  mode_ = 2;
  p_.haslist = true;
  if (code == 3) {
    // The linearized constraints cannot be met inside the trust region: the
    // same situation as an infeasible phase-2 subproblem, so the l1
    // subproblem takes over from the state the solve left (a new phase 1,
    // the entries of an earlier one dropped).
    if (std::abs(oldphase) == 1) flast_ = ffirst_ - 1;
    fsd.phase = 2;
    return infeasiblestep(outcome);
  }
  if (code != 0 && code != 4) {
    outcome = unexpected(code, true);
    return Step::Done;
  }
  if (std::abs(oldphase) == 1) flast_ = ffirst_ - 1;
  fsd.phase = 2;
  if (timeup()) {
    outcome = kFsdTimeUp;
    return Step::Done;
  }
  refreshmultipliers();
  return Step::Phase2;
}

// Opens an iteration of the given phase: the time and iteration limits, then
// the LCP step from x. False, with the outcome set, when the run stops here
// (including an unbounded subproblem); otherwise code is the LCP's result.
bool MainIteration::lcpiteration(int phase, int& code, int& outcome) {
  if (timeup()) {
    outcome = kFsdTimeUp;
    return false;
  }
  if (fsd.itn == p_.maxit) {
    fsdmessage(2, "itn.ge.maxit");
    outcome = kFsdMaxIt;
    return false;
  }
  fsd.phase = phase;
  variablelimits(x_);
  fsd.multdotc = fsddot(0.0, cmult_, c_, m_);
  code = lcp(storea(), p_.flimit, fsd.maxlcpgrad);
  if (code >= kFsdTimeUp || code == kFsdWorkspace) {
    outcome = code;
    return false;
  }
  fsd.itn += 1;
  fsd.dnorm = dinfnorm();
  if (code == 1) {
    fsdmessage(2, phase == 1 ? "phase 1 LCP subproblem is unbounded"
                             : "phase 2 LCP subproblem is unbounded");
    outcome = unexpected(code, false);
    return false;
  }
  return true;
}

Step MainIteration::phase2(int& outcome) {
  int code = 0;
  if (!lcpiteration(2, code, outcome)) return Step::Done;
  if (code == 3) {
    fsdmessage(2, "phase 2 LCP problem is infeasible");
    return infeasiblestep(outcome);
  }
  hxd_ = violation(cd_);
  dq_ = f_ - qf_;
  logline(hxd_, fsd.fxd);
  if (hxd_ <= p_.htol && (fsd.fxd <= p_.flimit || fsd.dnorm <= p_.htol)) return Step::Accept2;
  if (hxd_ >= fsd.ubd) {
    fsdmessage(2, "upper bound on h exceeded (3)");
    rho_ = shrunkubd(hxd_);
    return Step::Top;
  }
  if (!rejected(hxd_, fsd.fxd, fsd.h, f_, 1)) return Step::Accept2;
  if (hxd_ == 0 || dq_ < fsd.tol) {
    fsdmessage(2, "hxd.eq.0.D0.or.dq.lt.tol");
    rho_ = shrunk(hxd_);
    return Step::Top;
  }
  return Step::Project2;
}

// The linearized constraints cannot be met: a point with h <= htol is taken
// as the solution, otherwise phase 1 begins.
Step MainIteration::infeasiblestep(int& outcome) {
  if (timeup()) {
    outcome = kFsdTimeUp;
    return Step::Done;
  }
  if (fsd.h <= p_.htol) {
    fsdmessage(2, "htol-feasible but LP is infeasible");
    outcome = kFsdSolved;
    return Step::Done;
  }
  return Step::Leave2;
}

Step MainIteration::accept2(int& outcome) {
  if (timeup()) {
    outcome = kFsdTimeUp;
    return Step::Done;
  }
  if (dq_ < fsd.tol && !filteradd(fsd.h, f_, 1, outcome)) return Step::Done;
  if (fsd.dnorm > p_.htol) phase1stalls_ = 0;
  fsd.h = hxd_;
  f_ = fsd.fxd;
  if (fsd.dnorm == rho_) rho_ = 2 * rho_;
  takeover();
  if (fsd.phase == -2) return Step::Top;
  if (fsd.h <= p_.htol) {
    if (f_ <= p_.flimit) {
      fsdmessage(2, "phase 2 LCP unbounded");
      outcome = kFsdUnbounded;
      return Step::Done;
    }
    if (fsd.dnorm <= p_.htol) {
      fsdmessage(2, "local NLP solution found");
      outcome = kFsdSolved;
      return Step::Done;
    }
  }
  refreshmultipliers();
  constraintlimits(c_);
  return Step::Phase2;
}

// The phase-2 subproblem is infeasible at a point with h > htol: the l1
// subproblem chooses the violated set of phase 1.
Step MainIteration::leave2(int& outcome) {
  int code = l1lp();
  if (code != 0) {
    if (code >= kFsdTimeUp) {
      outcome = code;
      return Step::Done;
    }
    outcome = unexpected(code, false);
    return Step::Done;
  }
  if (!filteradd(fsd.h, f_, 1, outcome)) return Step::Done;
  ffirst_ = flast_ + 1;
  double hJt = 0, hJ = 0;
  for (int i = 1; i <= n_; ++i) {
    const int j = std::abs(p_.actlist[i]);
    if (j > n_) hJt += std::max({0.0, p_.dl[j], -p_.du[j]});
  }
  for (int kk = 1; kk <= m_; ++kk) {
    const int entry = p_.actlist[n_ + kk];
    const int j = std::abs(entry);
    if (j <= n_) continue;
    const double v = std::max({0.0, p_.dl[j], -p_.du[j]});
    if (p_.r[j] >= 0) {
      hJt += v;
      continue;
    }
    hJ += v;
    if (entry < 0) {
      p_.dl[j] = p_.du[j];
      p_.du[j] = fsd.bigbnd;
      cstat_[j - n_] = 'Z';
    } else {
      p_.du[j] = p_.dl[j];
      p_.dl[j] = -fsd.bigbnd;
      cstat_[j - n_] = 'A';
    }
  }
  fsd.hJt = hJt;
  fsd.hJ = hJ;
  activemultipliers();
  return Step::Phase1;
}

Step MainIteration::phase1(int& outcome) {
  int code = 0;
  if (!lcpiteration(1, code, outcome)) return Step::Done;
  if (code == 3) {
    fsdmessage(2, "phase 1 LCP problem is infeasible");
    if (fsd.dnorm > p_.htol) rho_ = 0.5 * fsd.dnorm;
    return Step::Top;
  }
  splitviolation(cd_, hJtd_, hJd_);
  // The step model leaves out the constant bound terms of hJ; they belong in
  // the predicted reduction.
  double bounds = 0;
  for (int i = 1; i <= m_; ++i) {
    if (cstat_[i] == 'A')
      bounds += bl_[n_ + i];
    else if (cstat_[i] == 'Z')
      bounds -= bu_[n_ + i];
  }
  dq_ = fsd.hJ - (qf_ + bounds);
  logline(hJtd_, hJd_);
  if (hJtd_ <= p_.htol && fsd.dnorm <= p_.htol) return Step::Accept1;
  hxd_ = hJtd_ + hJd_;
  if (hxd_ >= fsd.ubd) {
    fsdmessage(2, "upper bound on h exceeded (1)");
    rho_ = shrunkubd(hxd_);
    return Step::Top;
  }
  if (!rejected(hJtd_, hJd_, fsd.hJt, fsd.hJ, ffirst_)) return Step::Accept1;
  if (hJtd_ == 0 || dq_ < fsd.tol) {
    fsdmessage(2, "hxdJt.eq.0.D0.or.dq.lt.tol");
    rho_ = shrunk(hxd_);
    return Step::Top;
  }
  return Step::Project1;
}

// True while every constraint of the violated set is off its relaxed
// bound and still violated.
bool MainIteration::violatedsetfits() const {
  for (int i = 1; i <= n_; ++i) {
    const int j = std::abs(p_.actlist[i]);
    if (j > n_ && cstat_[j - n_] != 'N') return false;
  }
  for (int i = 1; i <= m_; ++i) {
    if (cstat_[i] == 'A' && c_[i] >= bl_[n_ + i]) return false;
    if (cstat_[i] == 'Z' && c_[i] <= bu_[n_ + i]) return false;
  }
  return true;
}

Step MainIteration::accept1(int& outcome) {
  if (timeup()) {
    outcome = kFsdTimeUp;
    return Step::Done;
  }
  if (dq_ < fsd.tol && !filteradd(fsd.hJt, fsd.hJ, ffirst_, outcome)) return Step::Done;
  if (fsd.dnorm > p_.htol) phase1stalls_ = 0;
  takeover();
  fsd.h = hJtd_ + hJd_;
  f_ = fsd.fxd;
  if (fsd.dnorm == rho_) rho_ = 2 * rho_;
  // Back to phase 2 once feasible or when the violated set no longer fits.
  if (fsd.h <= p_.htol) return Step::Top;
  const bool stationary = hJtd_ <= p_.htol && fsd.dnorm <= p_.htol;
  if (!violatedsetfits()) {
    // A stationary point of phase 1 whose violated set does not fit (a
    // constraint of the set lies on its bound) comes back here from the
    // top with the same set: the violation cannot be reduced.
    if (stationary && ++phase1stalls_ >= kPhase1Stalls) {
      fsdmessage(2, "locally infeasible problem");
      outcome = kFsdInfeasible;
      return Step::Done;
    }
    return Step::Top;
  }
  fsd.hJt = hJtd_;
  fsd.hJ = hJd_;
  if (fsd.phase == -1) return Step::Top;
  if (fsd.hJt <= p_.htol && fsd.dnorm <= p_.htol) {
    fsdmessage(2, "locally infeasible problem");
    outcome = kFsdInfeasible;
    return Step::Done;
  }
  refreshmultipliers();
  constraintlimits(c_);
  return Step::Phase1;
}

// Least-distance corrections from a rejected trial point towards the
// linearized constraints at that point.
Step MainIteration::project(bool phaseone, int& outcome) {
  *p_.nv = 1;
  p_.v[1] = 1.0;
  fsd.phase = phaseone ? -1 : -2;
  for (int i = 1; i <= n_; ++i) amult_[i] = x_[i];
  const double target = 0.1 * dq_;
  // The pair tested: (hxd, fxd) in phase 2, (hJt', hJ') in phase 1.
  double hcur = phaseone ? hJtd_ : hxd_;
  double fcur = phaseone ? hJd_ : fsd.fxd;
  const double hbase = phaseone ? fsd.hJt : fsd.h;
  const double fbase = phaseone ? fsd.hJ : f_;
  const int first = phaseone ? ffirst_ : 1;
  auto restore = [&] {
    for (int i = 1; i <= n_; ++i) x_[i] = amult_[i];
  };
  for (;;) {
    if (timeup()) {
      outcome = kFsdTimeUp;
      return Step::Done;
    }
    const double hprev = hcur, fprev = fcur;
    variablelimits(xd_);
    for (int i = 1; i <= n_; ++i) x_[i] = xd_[i];
    if (phaseone) {
      constraintlimits(cd_);
    } else {
      for (int i = 1; i <= m_; ++i) {
        p_.dl[n_ + i] = bl_[n_ + i] - cd_[i];
        p_.du[n_ + i] = bu_[n_ + i] - cd_[i];
      }
    }
    int code = lcp(storead(), 0.0, fsd.maxlcpgrad);
    if (code >= kFsdTimeUp || code == kFsdWorkspace) {
      outcome = code;
      return Step::Done;
    }
    for (int i = 1; i <= n_; ++i) xd_[i] = x_[i] + p_.d[i];
    code = evaluatetrial();
    if (code != 0) {
      outcome = code;
      return Step::Done;
    }
    if (phaseone) {
      splitviolation(cd_, hJtd_, hJd_);
      hxd_ = hJtd_ + hJd_;
      hcur = hJtd_;
      fcur = hJd_;
    } else {
      hxd_ = violation(cd_);
      hcur = hxd_;
      fcur = fsd.fxd;
    }
    if (hxd_ >= fsd.ubd) {
      fsdmessage(2, phaseone ? "upper bound on h exceeded (2)" : "upper bound on h exceeded (4)");
      restore();
      rho_ = shrunkubd(hxd_);
      return Step::Top;
    }
    const double df = fbase - fcur;
    int rej = 0, rejcur = 0;
    fsdfilteraccept(hcur, fcur, p_.filth, p_.filtf, first, flast_, rej);
    rejcur = dominated(hcur, fcur, hbase, fbase);
    if (rej == 0 && rejcur == 0 && df >= target) {
      restore();
      return phaseone ? Step::Accept1 : Step::Accept2;
    }
    if (!fsdprojectionpromises(hprev, fprev, hcur, fcur, fbase, target)) break;
  }
  restore();
  if (phaseone) {
    fsdmessage(2, "phase 1 projection step fails");
    rho_ = shrunk(hxd_);
  } else {
    fsdmessage(2, "phase 2 projection step fails");
    rho_ = 0.5 * fsd.dnorm;
  }
  return Step::Top;
}

}  // namespace

int fsdmain(FsdMainArgs& p) {
  MainIteration it(p);
  return it.run();
}

}  // namespace tov
