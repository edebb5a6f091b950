// The LCP/QP subproblem solver of the filter solver: an active-set method on
// a square basis (unit columns of simple bounds and gradients of active
// general constraints) held in the sparse basis factors. Feasibility comes
// first (phase 0: violated simple bounds, phase 1: violated general
// constraints, each minimizing the sum of violations), then the step model
// is minimized (phase 2) by steps that drop one active constraint along a
// row of the inverse basis, and by limited-memory steepest-descent sweeps in
// the space of the free variables with a non-monotone line search. Zero
// steps at degenerate vertices climb a stack of perturbed levels; numerical
// trouble restarts from the active general constraints with a ten times
// larger tolerance.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filter/fsdkernels.h"
#include "filter/fsdlcp.h"
#include "filter/fsdlu.h"
#include "filter/fsdstate.h"

namespace tov {

LcpShared lcpshared;

namespace {

constexpr double kHuge = 1e100;

// Where the solver goes next; the names follow the order of the method.
enum class Go {
  PassStart,     // start of a pass: vertical step, free variables, phase 0
  EqualsFront,   // active equalities to the front, then phase 1 residuals
  Phase2Start,   // the point is feasible: value and gradient of the model
  Multipliers,   // r := signed B^-1 g on the basis
  Candidate,     // choose the constraint to leave
  Iterate,       // optimality tests and the search direction
  Ratio,         // ratio test (from the free variables on)
  ZeroStep,      // degeneracy handling
  LevelRatio,    // ratio test at a degeneracy level above 1
  LevelPivot,    // pivot at a degeneracy level above 1
  TakeStep,      // move x and update the residuals
  AfterStep,     // decide what the step made active or free
  Pivot,         // basis change p out, q in
  Optimal,
  Unbounded,
  Restart,
  Done,          // the solve has ended (failcode set)
};

// One solve: the arguments, the solver's words and the steps of the method,
// each a function that does its work and names the next step in go.
class LcpSolve {
 public:
  explicit LcpSolve(const LcpArgs& args) : A(args) {}

  void run() {
    if (!prepare()) return;
    go = Go::PassStart;
    while (go != Go::Done) step();
  }

 private:
  const LcpArgs& A;
  const int n = A.n;
  const int m = A.m;
  const int nm = n + m;
  const double* a = A.a;
  const int* la = A.aindex;
  double* x = A.x;
  double* bl = A.bl;
  double* bu = A.bu;
  double* g = A.g;
  double* r = A.r;
  double* w = A.w;
  double* e = A.e;
  int* ls = A.actlist;
  double* lev = A.lev;
  int* levptr = A.levptr;
  int& k = *A.k;
  int& neqact = *A.neqact;
  double& f = *A.f;
  double* v = A.v;
  int& nv = *A.nv;
  double& gtol = *A.gtol;
  int& mode = *A.mode;
  int& fc = *A.failcode;
  const int maxk = A.maxk;
  const int maxv = A.maxv;
  LcpShared& sh = lcpshared;
  double& alpha = sh.alpha;
  double& dg = sh.dg;
  int& pj = sh.pj;
  const double tol = fsd.tol;
  const double epsmach = fsd.epsmach;

  // Workspace blocks behind the driver's partition, and the factors.
  long gstorelen = 0;
  double* sdir = nullptr;
  double* xt = nullptr;
  double* gstore = nullptr;
  double* gramr = nullptr;
  double* rstep = nullptr;
  double* gnorm2 = nullptr;
  double* gdot = nullptr;
  double* gwork = nullptr;
  double* toff = nullptr;
  double* fr = nullptr;
  int* fi = nullptr;
  FsdBasis basis{};

  Go go = Go::PassStart;
  double bmax = 0;
  int nk = 0;
  double gtol0 = 0;
  double tolw = 0;
  double gsmall = 0;
  int lcpphase = 2;
  int ninf = 0;
  int ig = 0;          // newest column of the gradient store, 0: no sweep
  int ngv = 0;         // stored gradients in the sweep
  int stepmark = 0;
  int level = 1;
  int p = 0;           // index that leaves
  int q = 0;           // list position of the index that enters or blocks
  bool sdmode = false; // steepest-descent mode (else dropping mode)
  int sgn = 1;         // the step is sgn * alpha * sdir
  double amax = 0;
  double ptolbase = 0;
  double ptol = 0;
  double fref = 0;
  int restarts = 0;
  int refines = 0;
  int nvsaved = 0;
  int ninfbefore = 0;
  bool ninfchanged = false;
  double fold = 0;

  void step() {
    switch (go) {
      case Go::PassStart: return passstart();
      case Go::EqualsFront: return equalsfront();
      case Go::Phase2Start: return phase2start();
      case Go::Multipliers:
        multipliers();
        go = Go::Candidate;
        return;
      case Go::Candidate: return candidate();
      case Go::Iterate: return iterate();
      case Go::Ratio: return ratio();
      case Go::ZeroStep: return zerostep();
      case Go::LevelRatio: return levelratio();
      case Go::LevelPivot: return levelpivot();
      case Go::TakeStep: return takestep();
      case Go::AfterStep: return afterstep();
      case Go::Pivot: return pivot();
      case Go::Optimal: return optimal();
      case Go::Unbounded: return unbounded();
      case Go::Restart: return restart();
      case Go::Done: return;
    }
  }

  // The solve ends (failcode set by the caller of done).
  void done() { go = Go::Done; }
  bool stop() {
    go = Go::Done;
    return false;
  }

  // Arguments, limits, workspace and the first factors. False, with the
  // failure code set, when the solve ends here.
  bool prepare() {
    if (n < 1 || m < 0 || A.maxlevels < 2 || mode < 0 || mode > 4 || maxk < 0 ||
        (maxk > 0 && maxv < 2) || !(fsd.tol > 0)) {
      fc = 6;
      return false;
    }
    sh.nstep = 0;
    sh.pivots = 0;
    fsd.lcpnfev = 0;
    fsd.lcpngev = 0;

    // Limits: nearly equal limits are merged, x is put into its box.
    for (int i = 1; i <= nm; ++i) {
      const double gap = bu[i] - bl[i];
      if (gap < -tol) {
        fsdmessage(1, "i,bl(i),bu(i)", i);
        fc = 2;
        return false;
      }
      if (gap <= tol) bl[i] = bu[i] = (bl[i] + bu[i]) * 0.5;
    }
    for (int i = 1; i <= n; ++i) {
      x[i] = std::min(bu[i], std::max(bl[i], x[i]));
      bmax = std::max(bmax, bu[i] - bl[i]);
    }
    if (!partition()) return false;

    if (mode == 1) {
      for (int i = 1; i <= nm; ++i) {
        if (isequal(i)) ls[++nk] = i;
      }
    } else if (mode == 2) {
      nk = n - k;
    }
    levptr[1] = nm;
    if (mode <= 3) {
      const int code = startup(nk, mode);
      if (code > 0) {
        fc = code;
        return false;
      }
    }
    gtol0 = gtol;
    tolw = tol;
    nvsaved = nv;
    return true;
  }

  // Workspace blocks behind the driver's partition; the factors follow.
  bool partition() {
    gstorelen = static_cast<long>(maxk) * maxv;
    const long mylen =
        nm + n + gstorelen + static_cast<long>(maxv) * (maxv + 1) / 2 + 5L * maxv;
    if (mode <= 2) {
      fsd.lcpwsused = static_cast<int>(mylen);
      fsd.lcplwsused = 0;
    }
    if (fsd.mxws > 0 && fsd.wsused + mylen > fsd.mxws) {
      fc = kFsdWorkspace;
      return false;
    }
    sdir = A.ws + fsd.wsused;
    xt = sdir + nm;
    gstore = xt + n;
    gramr = gstore + gstorelen;
    rstep = gramr + static_cast<long>(maxv) * (maxv + 1) / 2;
    gnorm2 = rstep + maxv;
    gdot = gnorm2 + maxv;
    gwork = gdot + maxv;
    toff = gwork + maxv;
    fr = A.ws + fsd.wsused + fsd.lcpwsused;
    fi = A.lws + fsd.lwsused + fsd.lcplwsused;
    basis = FsdBasis{n, nm, a, la, e, fr, fi};
    return true;
  }

  // Factors of the basis made of the first nact list entries (start mode
  // smode); the failure code of the start.
  int startup(int nact, int smode) {
    LuStartArgs s;
    s.n = n;
    s.ncon = nm;
    s.nlist = nm;
    s.a = a;
    s.aindex = la;
    s.nact = nact;
    s.e = e;
    s.actlist = ls;
    s.lur = fr;
    s.lui = fi;
    s.mode = smode;
    s.failcode = smode;
    s.rfree = static_cast<long>(fsd.mxws) - fsd.wsused - fsd.lcpwsused;
    s.ifree = static_cast<long>(fsd.mxlws) - fsd.lwsused - fsd.lcplwsused;
    s.mxws = fsd.mxws;
    s.mxlws = fsd.mxlws;
    start_up(s);
    if (s.mode != smode) mode = s.mode;
    return s.failcode;
  }
  bool timeup() {
    if (fsdtimeleft() <= 0) {
      fc = kFsdTimeUp;
      return true;
    }
    return false;
  }
  // Gradient g of the step model at xp (st: the evaluation's code); the
  // remembered basis column goes stale. False, with fc set, when the
  // evaluation ends the solve.
  bool gradientat(const double* xp, int& st) {
    fsdphasegrad(n, xp, g, A.ws, A.lws, A.cstat, st);
    if (st >= kFsdTimeUp) {
      fc = st;
      return false;
    }
    ++fsd.lcpngev;
    lustale();
    return true;
  }
  void swapls(int i, int j) { std::swap(ls[i], ls[j]); }
  bool isequal(int i) const { return bl[i] == bu[i]; }
  // Value of the named limit of an entry.
  double limitof(int entry) const { return entry < 0 ? bu[-entry] : bl[entry]; }
  // Sum over the free positions of r squared.
  double freenorm() const {
    double s = 0;
    for (int i = n - k + 1; i <= n; ++i) s += r[ls[i]] * r[ls[i]];
    return std::sqrt(s);
  }
  // Both thresholds of the optimality test from the current gradient.
  void setgsmall() {
    gsmall = fsd.gsmallfac * fsdnorm2(0.0, g, n);
    gtol = std::max(gtol0, gsmall);
  }
  // Refinement passes are made only while the limit allows and the pass
  // took enough steps; returns true when a new pass starts.
  bool refine() {
    ++refines;
    if (refines <= fsd.maxrefine && sh.nstep > stepmark) {
      mode = 4;
      return true;
    }
    return false;
  }
  void clampx() { fsdclamp(n, bl, bu, x); }
  // Multipliers r := signed B^-1 g on the basis (w is the solve's output).
  void multipliers() { fsdbasismult(basis, g, w, r, ls); }
  // Gathers the inactive positions n+1..last with r = 0 to the front of the
  // range; non-equalities get the perturbed residual 1. Returns the last
  // gathered position (n when none) and tracks the position q.
  int gather(int last) {
    int front = n;
    for (int i = n + 1; i <= last; ++i) {
      const int j = std::abs(ls[i]);
      if (r[j] != 0) continue;
      ++front;
      if (front != i) {
        swapls(front, i);
        if (q == i) {
          q = front;
        } else if (q == front) {
          q = i;
        }
      }
      if (!isequal(j)) r[j] = 1;
    }
    return front;
  }

  void passstart() {
    if (timeup()) return done();
    neqact = 0;
    ninf = 0;
    ig = 0;
    stepmark = sh.nstep + fsd.refinemargin;
    for (int i = 1; i <= n; ++i) g[i] = 0;
    // Vertical step back onto the active constraints.
    if (mode > 0) {
      fsdvertstep(n, nm, a, la, x, bl, bu, r, ls, fr, fi, sdir, sh.vnorm);
      if (sh.vnorm > 2 * bmax) {
        mode = 0;
        nk = 0;
        clampx();
        levptr[1] = nm;
        const int code = startup(0, 0);
        if (code > 0) {
          fc = code;
          return done();
        }
        go = Go::PassStart;
        return;
      }
      if (sh.vnorm > tolw) stepmark = 0;
    }
    // Basic simple bounds strictly inside their limits are free.
    k = 0;
    for (int j = n; j >= 1; --j) {
      const int i = std::abs(ls[j]);
      if (i <= n && bl[i] < x[i] && x[i] < bu[i]) {
        ls[j] = i;
        swapls(j, n - k);
        ++k;
      }
    }
    // Sides of the active bounds (cold start), or the violated inactive
    // simple bounds (phase 0).
    if (mode == 0) {
      for (int j = 1; j <= n - k; ++j) {
        const int i = std::abs(ls[j]);
        if (i <= n && x[i] == bu[i]) ls[j] = -i;
      }
      levptr[1] = n;
    } else {
      for (int i = nm; i > n; --i) {
        if (std::abs(ls[i]) > n) {
          swapls(i, levptr[1]);
          --levptr[1];
        }
      }
      fsdresid(n, n + 1, levptr[1], a, la, x, bl, bu, r, ls, f, g, ninf);
      if (ninf > 0) {
        lcpphase = 0;
        gsmall = fsd.gsmallfac * std::sqrt(static_cast<double>(ninf));
        gtol = std::max(gtol0, gsmall);
        go = Go::Multipliers;
        return;
      }
    }
    go = Go::EqualsFront;
  }

  void equalsfront() {
    // Active equalities to the front.
    if (timeup()) return done();
    for (int j = neqact + 1; j <= n - k; ++j) {
      if (isequal(std::abs(ls[j]))) {
        ++neqact;
        swapls(j, neqact);
      }
    }
    // Residuals of the general constraints not yet looked at (phase 1
    // when some are violated).
    fsdresid(n, levptr[1] + 1, nm, a, la, x, bl, bu, r, ls, f, g, ninf);
    levptr[1] = nm;
    if (ninf > 0) {
      lcpphase = 1;
      setgsmall();
      go = Go::Multipliers;
      return;
    }
    go = Go::Phase2Start;
  }

  void phase2start() {
    // The point is feasible: value and gradient of the step model.
    if (timeup()) return done();
    lcpphase = 2;
    ninf = 0;
    int st = 0;
    fsdhessvec(n, x, f, A.ws, A.lws, A.cstat, st);
    if (st >= kFsdTimeUp) {
      fc = st;
      return done();
    }
    ++fsd.lcpnfev;
    if (f < A.flimit) {
      go = Go::Unbounded;
      return;
    }
    if (!gradientat(x, st)) return done();
    setgsmall();
    alpha = 1;
    ig = 0;
    go = Go::Multipliers;
  }

  void candidate() {
    // The constraint to leave: the most negative weighted multiplier; in
    // phase 0 also a general constraint with a large positive one.
    fsdminratio(neqact + 1, n - k, r, e, ls, dg, pj);
    if (lcpphase == 0) {
      double t = -10 * dg;
      for (int i = 1; i <= n; ++i) {
        const int j = std::abs(ls[i]);
        if (j <= n) continue;
        if (isequal(j) && r[j] < 0) {
          r[j] = -r[j];
          ls[i] = -ls[i];
        }
        if (r[j] / e[j] > t) {
          t = r[j] / e[j];
          dg = r[j];
          pj = i;
        }
      }
    }
    if (ig == 0) sh.rgnorm = freenorm();
    go = Go::Iterate;
  }

  void iterate() {
    // Optimality and the evaluation limit.
    if (timeup()) return done();
    if (sh.rgnorm <= gtol && std::fabs(dg) <= gsmall) {
      setgsmall();
      if (sh.rgnorm <= gtol && std::fabs(dg) <= gsmall) {
        go = Go::Optimal;
        return;
      }
    }
    if (fsd.lcpngev > A.maxlcpgrad) {
      go = Go::Optimal;  // the exit reports code 5
      return;
    }
    if (sh.rgnorm < std::fabs(dg)) {
      // Dropping mode: the constraint at pj leaves along a row of B^-1.
      if (pj < 1 || pj > n) {
        go = Go::Restart;
        return;
      }
      p = std::abs(ls[pj]);
      swapls(pj, n - k);
      pj = n - k;
      dg = fsdleaverate(basis, p, ls[pj], g, sdir);
      if (dg * r[p] <= 0) {
        r[p] = 0;
        go = Go::Candidate;
        return;
      }
      if (std::fabs(dg - r[p]) > 0.5 * std::max(std::fabs(dg), std::fabs(r[p]))) {
        go = Go::Restart;
        return;
      }
      ptolbase = e[p];
      sgn = ((ls[pj] >= 0) == (dg < 0)) ? 1 : -1;
      fref = f;
      ig = 0;
      sdmode = false;
    } else {
      // Steepest-descent step in the space of the free variables.
      p = 0;
      if (ig == 0) {
        gnorm2[1] = sh.rgnorm * sh.rgnorm;
        fref = f;
        ngv = 1;
        if (static_cast<long>(k) > gstorelen) {
          fc = 9;
          return done();
        }
        ig = 1;
        fsdstorecol(k, 1, gstore, r, ls + (n - k));
      }
      fsdfreestep(k, n, a, la, sdir, r, w, ls, fr, fi);
      dg = fsddot(0.0, sdir, g, n);
      const double rg2 = sh.rgnorm * sh.rgnorm;
      if (std::fabs(rg2 + dg) > 0.5 * std::max(rg2, std::fabs(dg))) {
        go = Go::Restart;
        return;
      }
      ptolbase = fsdnorm2(0.0, sdir, n);
      sgn = 1;
      sdmode = true;
    }
    go = Go::Ratio;
    // Rates of the inactive residuals along the step.
    ptol = ptolbase * tolw;
    fsdconsdir(n + 1, levptr[1], n, sgn > 0, a, la, sdir, w, ls, ptol);
  }

  void ratio() {
    // Ratio test: free variables first.
    amax = kHuge;
    q = 0;
    bool bad = false;
    for (int j = n - k + 1; j <= n; ++j) {
      const int i = ls[j];
      if (i <= 0) {
        fsdmessage(1, "i.le.0");
        bad = true;
        break;
      }
      const double d = sgn * sdir[i];
      if (d == 0) continue;
      const bool up = d > 0;
      const double dist = up ? bu[i] - x[i] : x[i] - bl[i];
      double ratio;
      if (std::fabs(dist) < tolw) {
        x[i] = up ? bu[i] : bl[i];
        ratio = 0;
      } else {
        ratio = dist / std::fabs(d);
      }
      if (ratio <= amax) {
        amax = ratio;
        q = j;
      }
    }
    if (bad) {
      go = Go::Restart;
      return;
    }
    if (timeup()) return done();
    // The leaving constraint may reach its other limit.
    if (!sdmode && dg < 0 && bu[p] - bl[p] < amax) {
      amax = bu[p] - bl[p];
      q = pj;
    }
    // Inactive residuals; in phases 0 and 1 the step may pass the
    // points where violated ones become satisfied.
    bool blocked = false;
    double bpmin = kHuge;
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      const double wi = w[j];
      if (wi == 0) continue;
      const double ri = r[j];
      if (lcpphase < 2 && ri < 0 && wi < 0) bpmin = std::min(bpmin, ri / wi);
      if (lcpphase < 2 && ri < 0 && wi > 0) continue;
      const double ratio = wi > 0 ? (ri + tolw) / wi : (ri + bl[j] - tolw - bu[j]) / wi;
      if (ratio < amax) {
        amax = ratio;
        q = i;
        blocked = true;
      }
    }
    if (lcpphase < 2 && bpmin <= amax) {
      double best = -kHuge;
      int bq = 0;
      for (int i = n + 1; i <= levptr[1]; ++i) {
        const int j = std::abs(ls[i]);
        if (r[j] < 0 && w[j] < 0) {
          const double bp = r[j] / w[j];
          if (bp <= amax && bp > best) {
            best = bp;
            bq = i;
          }
        }
      }
      amax = best;
      q = bq;
      blocked = false;
    }
    if (q == 0 && lcpphase < 2) {
      // The sum of violations is bounded below: an unblocked descent
      // direction is numerical trouble.
      go = Go::Restart;
      return;
    }
    // Step length, exact for a blocking inactive constraint.
    if (blocked && q > n) {
      const int j = std::abs(ls[q]);
      alpha = w[j] > 0 ? r[j] / w[j] : (bl[j] - bu[j] + r[j]) / w[j];
    } else {
      alpha = amax;
    }
    go = (alpha != 0 || dg > 0) ? Go::TakeStep : Go::ZeroStep;
  }

  void zerostep() {
    // No move: the blocking constraint is reached at once.
    alpha = 0;
    amax = 0;
    if (sdmode) {
      go = Go::AfterStep;
      return;
    }
    if (q > n - k && q <= n) {
      // A free variable already at its limit: it becomes active in place
      // (its unit column is in the basis).
      if (sgn * sdir[ls[q]] > 0) ls[q] = -ls[q];
      --k;
      swapls(q, n - k);
      ig = 0;
      go = Go::Multipliers;
      return;
    }
    if (q <= n) {
      go = Go::Restart;
      return;
    }
    if (isequal(std::abs(ls[q]))) {
      go = Go::Pivot;
      return;
    }
    const int last = gather(levptr[1]);
    if (last <= n + 1) {
      q = n + 1;
      r[std::abs(ls[q])] = 0;
      go = Go::Pivot;
      return;
    }
    levptr[2] = last;
    lev[1] = f;
    f = 0;
    level = 2;
    go = Go::LevelRatio;
  }

  void levelratio() {
    // Ratio test over the perturbed residuals of this level.
    double best = kHuge;
    q = 0;
    for (int i = n + 1; i <= levptr[level]; ++i) {
      const int j = std::abs(ls[i]);
      if (w[j] > 0 && r[j] >= 0) {
        const double t = (r[j] + tolw) / w[j];
        if (t < best) {
          best = t;
          q = i;
        }
      }
    }
    if (timeup()) return done();
    if (q == 0) {
      // Unbounded at this level: back to the level below.
      for (int i = n + 1; i <= levptr[level]; ++i) {
        const int j = std::abs(ls[i]);
        r[j] = 0;
        w[j] = std::min(w[j], 0.0);
      }
      fsdconsdir(levptr[level] + 1, levptr[level - 1], n, sgn > 0, a, la, sdir, w, ls, ptol);
      --level;
      f = lev[level];
      go = level == 1 ? Go::Ratio : Go::LevelRatio;
      return;
    }
    const int jq = std::abs(ls[q]);
    alpha = r[jq] / w[jq];
    if (isequal(jq)) {
      for (int i = n + 1; i <= levptr[2]; ++i) r[std::abs(ls[i])] = 0;
      alpha = 0;
      f = lev[1];
      level = 1;
      go = Go::Pivot;
      return;
    }
    if (alpha == 0) {
      if (A.maxlevels < level + 2) {
        fc = 8;
        return done();
      }
      r[jq] = 0;
      const int last = gather(levptr[level]);
      if (last <= n + 1) {
        q = n + 1;
        go = Go::LevelPivot;
        return;
      }
      lev[level] = f;
      f = 0;
      ++level;
      levptr[level] = last;
      go = Go::LevelRatio;
      return;
    }
    go = Go::LevelPivot;
  }

  void levelpivot() {
    // Pivot above level 1: x does not move.
    ++sh.nstep;
    const int code = fsdexchange(basis, p, std::abs(ls[q]), sh.pivots);
    if (code == kFsdWorkspace) {
      fc = kFsdWorkspace;
      return done();
    }
    if (code != 0) {
      fsdmessage(1, "failure detected in pivot (2)");
      go = Go::Restart;
      return;
    }
    for (int i = n + 1; i <= levptr[level]; ++i) {
      const int j = std::abs(ls[i]);
      double rn = r[j] - alpha * w[j];
      if (std::fabs(rn) <= tolw) rn = 0;
      r[j] = rn;
    }
    f += alpha * dg;
    r[p] = alpha > tolw ? alpha : 0;
    swapls(pj, q);
    multipliers();
    if (timeup()) return done();
    bool rechoose = true;
    while (rechoose) {
      rechoose = false;
      fsdminratio(neqact + 1, n - k, r, e, ls, dg, pj);
      if (-dg <= gsmall) {
        f = lev[1];
        for (int i = n + 1; i <= levptr[2]; ++i) r[std::abs(ls[i])] = 0;
        level = 1;
        go = (dg != 0 || lcpphase < 1) ? Go::Candidate : Go::Iterate;
        break;
      }
      swapls(pj, n - k);
      pj = n - k;
      p = std::abs(ls[pj]);
      sgn = ls[pj] >= 0 ? 1 : -1;
      dg = fsdleaverate(basis, p, ls[pj], g, sdir);
      if (dg * r[p] <= 0) {
        r[p] = 0;
        rechoose = true;
        continue;
      }
      if (std::fabs(dg - r[p]) > 0.5 * std::max(std::fabs(dg), std::fabs(r[p]))) {
        go = Go::Restart;
        break;
      }
      ptol = tolw * e[p];
      fsdconsdir(n + 1, levptr[level], n, sgn > 0, a, la, sdir, w, ls, ptol);
      go = Go::LevelRatio;
    }
  }

  // Move x: directly in phases 0 and 1, by the line search in phase 2; then
  // the residuals follow the step.
  void takestep() {
    amax = alpha;
    ninfbefore = ninf;
    ninfchanged = false;
    if (lcpphase < 2) {
      fsdaxpy(sgn * alpha, sdir, x, n);
    } else {
      const double rg2before = sh.rgnorm * sh.rgnorm;
      if (!linesearch()) return;
      for (int i = 1; i <= n; ++i) x[i] = xt[i];
      if (sdmode && !storesweep(rg2before)) return;
    }
    if (timeup()) return done();
    if (alpha > 0) {
      ++sh.nstep;
      if (lcpphase == 2) {
        feasibleresiduals();
      } else if (!violationresiduals()) {
        return;
      }
    }
    go = Go::AfterStep;
  }

  // Phase 2: the trial step length from the curvature estimates, then the
  // non-monotone line search along sgn*sdir; the accepted point is in xt
  // with its value f and gradient g. False when the solve ends or the model
  // is unbounded along the direction (go set).
  bool linesearch() {
    if (nv >= 1 && v[nv] > 0) {
      alpha = std::min(1.0 / v[nv], amax);
      --nv;
    } else {
      nv = 0;
      alpha = amax;
    }
    double delta = alpha;
    double aprev = 0;
    double slope = dg;
    const double dg0 = dg;
    double fbr = kHuge;
    double abr = amax;
    for (;;) {
      if (timeup()) return stop();
      for (int i = 1; i <= n; ++i) xt[i] = x[i] + sgn * alpha * sdir[i];
      double ft = 0;
      int st = 0;
      fsdhessvec(n, xt, ft, A.ws, A.lws, A.cstat, st);
      if (st >= kFsdTimeUp) {
        fc = st;
        return stop();
      }
      if (ft < A.flimit) {
        go = Go::Unbounded;
        return false;
      }
      ++fsd.lcpnfev;
      if (ft < fref) {
        f = ft;
        if (!gradientat(xt, st)) return stop();
        slope = sgn * fsddot(0.0, g, sdir, n);
        if (alpha >= amax ||
            (slope > dg0 && (slope >= 0.25 * dg0 || (aprev <= 0 && fbr == kHuge)))) {
          return true;
        }
        aprev = alpha;
        if (fbr < kHuge) {
          double t = 0.5 / ((f - fbr) / (slope * (abr - alpha)) + 1);
          if (!(t >= 0.2)) t = 0.2;
          delta = t * (abr - alpha);
          alpha = std::min(alpha + delta, amax);
        } else {
          const double grown = std::min(5 * alpha, amax);
          delta = grown - alpha;
          alpha = grown;
        }
        nv = 0;
        continue;
      }
      if (delta >= 1e-10 || -(delta * slope) <= f - ft) {
        abr = alpha;
        fbr = ft;
        nv = 0;
        double t = 0.5 / ((f - ft) / (delta * slope) + 1);
        if (!(t >= 0.1)) t = 0.1;
        delta *= t;
        alpha = aprev + delta;
        continue;
      }
      if (aprev <= 0) {
        fc = 4;
        return stop();
      }
      return true;
    }
  }

  // Steepest-descent sweep after a step: stores the new reduced gradient
  // and, when the curvature estimates ran out or the gradient grew (its
  // squared norm was rg2before), makes new ones from the stored gradients.
  // False when the solve ends or restarts (go set).
  bool storesweep(double rg2before) {
    const int ignew = ig + 1 > maxv ? 1 : ig + 1;
    lusolve(n, a, la, 0, g, w, fr, fi);
    ngv = std::min(ngv + 1, maxv);
    if (static_cast<long>(k) * ngv > gstorelen) {
      fc = 9;
      return stop();
    }
    fsdstorecol(k, ignew, gstore, w, ls + (n - k));
    double gg = 0, rg2 = 0;
    for (int i = n - k + 1; i <= n; ++i) {
      const int j = ls[i];
      gg += r[j] * w[j];
      rg2 += w[j] * w[j];
    }
    sh.rgnorm = std::sqrt(rg2);
    fsdsigncopy(n, r, w, ls);
    rstep[ig] = 1 / alpha;
    gnorm2[ignew] = rg2;
    gdot[ig] = gg;
    if (nv == 0 || rg2 > rg2before) {
      int mv = std::min(ngv - 1, k);
      if (mv < 1) {
        fsdmessage(1, "ngv,k,ig,nv =", ngv);
        go = Go::Restart;
        return false;
      }
      fsdgramchol(mv, k, ig, maxv, rstep, gnorm2, gdot, gwork, toff, gstore, gramr);
      fsdtridiag(mv, maxv, gramr, v, toff);
      fsdtqleig(v, toff, mv);
      fsdsortreal(mv, v);
      nv = mv;
      nvsaved = mv;
      fref = f;
    }
    ig = ignew;
    return true;
  }

  // Phase 2: the inactive residuals after the step; those that reach 0 make
  // their bound exact, and one nearer its other limit changes side.
  void feasibleresiduals() {
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      if (w[j] == 0) continue;
      double rn = r[j] - alpha * w[j];
      const double width = bu[j] - bl[j];
      if (w[j] < 0 && width - rn < rn) {
        ls[i] = -ls[i];
        w[j] = -w[j];
        rn = width - rn;
      }
      if (rn <= tolw) {
        rn = 0;
        if (j <= n) x[j] = limitof(ls[i]);
      }
      r[j] = rn;
    }
  }

  // Phases 0 and 1: the residuals after the step with the new sum of
  // violations in f and its gradient in g. False when the sum did not
  // fall while the count of violations stayed (go: restart).
  bool violationresiduals() {
    fold = f;
    f = 0;
    int ninf2 = 0;
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      if (w[j] == 0) {
        if (r[j] < 0) {
          f -= r[j];
          ++ninf2;
        }
        continue;
      }
      double rn = r[j] - alpha * w[j];
      if (std::fabs(rn) <= tolw) rn = 0;
      if (r[j] < 0) {
        if (rn < 0) {
          f -= rn;
          ++ninf2;
        } else if (j > n) {
          fsdcolaxpy(ls[i] > 0 ? 1.0 : -1.0, a, la, j - n, g, n);
        } else {
          g[j] = 0;
        }
      }
      if (w[j] < 0) {
        double t = (bu[j] - bl[j]) - rn;
        if (std::fabs(t) <= tolw) t = 0;
        if (t < rn) {
          rn = t;
          ls[i] = -ls[i];
          w[j] = -w[j];
        }
      }
      if (rn == 0 && j <= n) x[j] = limitof(ls[i]);
      r[j] = rn;
    }
    if (ninf2 == ninf && f >= fold * (1 + epsmach)) {
      go = Go::Restart;
      return false;
    }
    if (ninf2 != ninf) {
      ninf = ninf2;
      ninfchanged = true;
      lustale();
    }
    return true;
  }

  void afterstep() {
    // What the step made active (a full step) or free (a short one).
    if (alpha >= amax) {
      if (!sdmode) {
        go = Go::Pivot;
        return;
      }
      --k;
      if (q >= n - k && q <= n) {
        // A free variable reached a limit.
        if (sdir[ls[q]] > 0) ls[q] = -ls[q];
        swapls(q, n - k);
        ig = 0;
        if (ninfbefore > 0 && ninf == 0) {
          go = lcpphase == 0 ? Go::EqualsFront : Go::Phase2Start;
        } else {
          go = Go::Multipliers;
        }
        return;
      }
      if (q <= n) {
        go = Go::Restart;
        return;
      }
      // An inactive constraint became active: a free variable leaves.
      lusolve(n, a, la, std::abs(ls[q]), g, w, fr, fi);
      double best = 0;
      int bj = 0;
      for (int i = n - k; i <= n; ++i) {
        const int j = ls[i];
        const double t = std::fabs(w[j]) / e[j];
        if (t > best) {
          best = t;
          bj = i;
        }
      }
      if (bj == 0 || best <= tolw) {
        fsdmessage(1, "no suitable free variable to relax");
        go = Go::Restart;
        return;
      }
      swapls(bj, n - k);
      pj = n - k;
      p = std::abs(ls[pj]);
      go = Go::Pivot;
      return;
    }
    if (sdmode) {
      if (alpha <= 0) {
        go = Go::Restart;
        return;
      }
      go = Go::Candidate;
      return;
    }
    // Dropping mode with a short step: p becomes free.
    ++k;
    if (p <= n) {
      ls[pj] = p;
      go = Go::Multipliers;
      return;
    }
    {
      double best = 0;
      int bq = 0;
      for (int i = n + 1; i <= levptr[1]; ++i) {
        const int j = std::abs(ls[i]);
        if (j > n) continue;
        if (std::fabs(sdir[j]) > best) {
          best = std::fabs(sdir[j]);
          bq = i;
        }
      }
      if (bq == 0 || best <= ptol) {
        fsdmessage(1, "no suitable simple bound available");
        go = Go::Restart;
        return;
      }
      ls[bq] = std::abs(ls[bq]);
      q = bq;
    }
    go = Go::Pivot;
  }

  void pivot() {
    // Basis change: p leaves, the index at position q enters.
    if (timeup()) return done();
    if (q == pj) {
      ls[pj] = -ls[pj];
      if (ninf == 0 || ninfchanged) {
        go = Go::Multipliers;
      } else {
        r[p] = -dg;
        go = Go::Candidate;
      }
      return;
    }
    if (p == 0) {
      fsdmessage(1, "p.eq.0");
      go = Go::Restart;
      return;
    }
    const int qi = std::abs(ls[q]);
    const int code = fsdexchange(basis, p, qi, sh.pivots);
    if (code == kFsdWorkspace) {
      fc = kFsdWorkspace;
      return done();
    }
    if (code != 0) {
      fsdmessage(1, "failure detected in pivot (1)");
      go = Go::Restart;
      return;
    }
    if (dg > 0) {
      // A general constraint released in phase 0 leaves the phase-0 range.
      swapls(pj, q);
      swapls(q, levptr[1]);
      --levptr[1];
      go = ninf > 0 ? Go::Multipliers : Go::EqualsFront;
      return;
    }
    double rp;
    if (!sdmode) {
      const double t = std::max(bu[p] - alpha - bl[p], 0.0);
      if (t < alpha) {
        rp = t;
        ls[pj] = -ls[pj];
      } else {
        rp = alpha;
      }
    } else {
      const double up = bu[p] - x[p];
      const double lo = x[p] - bl[p];
      if (up < lo) {
        rp = up;
        ls[pj] = -std::abs(ls[pj]);
      } else {
        rp = lo;
        ls[pj] = std::abs(ls[pj]);
      }
      ig = 0;
    }
    r[p] = rp <= tolw ? 0 : rp;
    swapls(pj, q);
    if (lcpphase == 0) {
      go = ninf > 0 ? Go::Multipliers : Go::EqualsFront;
      return;
    }
    if (isequal(qi)) {
      ++neqact;
      swapls(pj, neqact);
    }
    go = (lcpphase == 1 && ninf == 0) ? Go::Phase2Start : Go::Multipliers;
  }

  void optimal() {
    // Optimal exit: active bounds exactly on their limits.
    fsdactivelimits(neqact + 1, n - k, n, ls, bl, bu, x);
    clampx();
    for (int i = n + 1; i <= nm; ++i) {
      const int j = std::abs(ls[i]);
      if (j <= n && r[j] <= tolw) {
        r[j] = 0;
        x[j] = limitof(ls[i]);
      }
    }
    if (fsd.lcpngev > A.maxlcpgrad) {
      fc = 5;
      return done();
    }
    if (refine()) {
      go = Go::PassStart;
      return;
    }
    if (ninf > 0) {
      fc = kFsdInfeasible;
    } else {
      fc = 0;
      nv = nvsaved;
    }
    levptr[1] = nm;
    return done();
  }

  void unbounded() {
    // Unbounded exit.
    if (refine()) {
      go = Go::PassStart;
      return;
    }
    fc = kFsdUnbounded;
    clampx();
    fsdinactivelimits(n, nm, ls, r, bl, bu, x);
    nv = nvsaved;
    levptr[1] = nm;
    return done();
  }

  void restart() {
    // Major restart from the active equalities and general constraints.
    if (timeup()) return done();
    clampx();
    int top = neqact;
    for (int i = neqact + 1; i <= n - k; ++i) {
      if (std::abs(ls[i]) > n) {
        ++top;
        // Keep the list a permutation: the dropped entry moves back.
        std::rotate(ls + top, ls + i, ls + i + 1);
      }
    }
    nk = top;
    k = n - nk;
    ++restarts;
    tolw *= 10;
    if (restarts > fsd.maxrestart) {
      fc = 10;
      return done();
    }
    levptr[1] = nm;
    mode = 2;
    const int code = startup(nk, 2);
    if (code > 0) {
      fc = code;
      return done();
    }
    level = 1;
    go = Go::PassStart;
  }
};

}  // namespace

void fsdlcp(const LcpArgs& A) { LcpSolve(A).run(); }

}  // namespace tov
