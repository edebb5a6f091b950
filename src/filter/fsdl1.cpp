// The l1 LP subproblem solver of the filter solver: inside the trust region
// (variable limits kept exactly) it minimizes the summed violation of the
// linearized general constraints, each violated at unit cost. It is a
// piecewise-linear active-set method that continues from the list, basis,
// residuals and gradient that the LCP solver leaves after finding its
// subproblem infeasible; the constraints still violated at the solution
// (negative residual) form the violated set of the feasibility phase.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "filter/fsdkernels.h"
#include "filter/fsdlcp.h"
#include "filter/fsdlu.h"
#include "filter/fsdstate.h"

namespace tov {

namespace {
constexpr double kHuge = 1e100;

// Cap on the rounds of one l1 solve (a round is a ratio test that ends in a
// pivot or in a return from the degeneracy levels): kL1RoundsPerIndex per
// variable and constraint plus kL1RoundsFloor. A count, so a solve that
// cannot finish stops at the same point in every run.
constexpr long long kL1RoundsPerIndex = 50;
constexpr long long kL1RoundsFloor = 1000;
long long fsdl1roundcap(int n, int m) {
  return kL1RoundsPerIndex * (static_cast<long long>(n) + m) + kL1RoundsFloor;
}
}  // namespace

void fsdl1price(int neqact, int k, int n, const double* dl, const double* du, double* r,
                const double* e, int* actlist, double& best, int& pos) {
  best = 0;
  for (int i = neqact + 1; i <= n - k; ++i) {
    const int j = std::abs(actlist[i]);
    const double s = -r[j] / e[j];
    if (j <= n) {
      if (s > best) {
        best = s;
        pos = i;
      }
    } else if (r[j] > 0) {
      // A multiplier above 1: leaving towards violation pays.
      const double c = (r[j] - 1) / e[j];
      if (c > best) {
        best = c;
        pos = i;
      }
    } else if (s > best) {
      if (dl[j] != du[j]) {
        best = s;
        pos = i;
      } else {
        const double c = -(r[j] + 1) / e[j];
        if (c > best) {
          best = c;
          pos = i;
          r[j] = -r[j];
          actlist[i] = -actlist[i];
        }
      }
    }
  }
  for (int i = n - k + 1; i <= n; ++i) {
    const int j = std::abs(actlist[i]);
    const double c = std::fabs(r[j]) / e[j];
    if (c >= best) {
      best = c;
      pos = i;
    }
  }
}

namespace {

// One solve: the arguments, the solver's words and its steps.
class L1Solve {
 public:
  explicit L1Solve(const L1Args& args) : A(args) {}

  void run() {
    if (pj < 1) {
      fc = 12;
      return;
    }
    prepare();
    for (;;) {
      if (!nextround()) return;
      // Optimality.
      if (dg <= tolg) {
        tolg = std::max(0.0, 1e-8 * fsdnorm2(0.0, g, n));
        if (dg <= tolg) break;
      }
      if (!direction() || !ratiotest()) return;
      if (degeneratepivot) {
        // A pivot at a perturbed level: x does not move.
        if (!exchange(p, std::abs(ls[q]), "near singularity in pivot (1)")) return;
        restoreblock(levptr[2]);
        f = lev[1];
        alpha = 0;
      } else {
        if (alpha > 0) move();
        if (q == pj) {
          flipleaving();
          continue;
        }
        if (!exchange(p, std::abs(ls[q]), "near singularity in pivot (4)")) return;
      }
      leave();
    }
    finish();
  }

 private:
  const L1Args& A;
  const int n = A.n;
  const int m = A.m;
  const int nm = n + m;
  const double* a = A.a;
  const int* la = A.aindex;
  double* x = A.x;
  const double* dl = A.dl;
  const double* du = A.du;
  double& f = *A.f;
  double* g = A.g;
  double* r = A.r;
  double* w = A.w;
  double* e = A.e;
  int* ls = A.actlist;
  double* lev = A.lev;
  int* levptr = A.levptr;
  int& k = *A.k;
  int& neqact = *A.neqact;
  int& fc = *A.failcode;
  LcpShared& sh = lcpshared;
  double& alpha = sh.alpha;
  double& dg = sh.dg;
  int& pj = sh.pj;
  const double tol = fsd.tol;
  const double epsmach = fsd.epsmach;
  double* sdir = A.ws + fsd.wsused;
  double* fr = A.ws + fsd.wsused + fsd.lcpwsused;
  int* fi = A.lws + fsd.lwsused + fsd.lcplwsused;
  const FsdBasis basis{n, nm, a, la, e, fr, fi};

  // The gradient tolerance of this solve; the caller's gtol is left alone
  // (later subproblem solves read it).
  double tolg = 0;
  // Ratio tests made (a pivot or a return to level 1 each) and their cap.
  long long rounds = 0;
  const long long roundcap = fsdl1roundcap(n, m);
  int pivots2 = 0;
  // The iteration: the index p that leaves (at list position pj, free or
  // not), its multiplier rp, the step sgn*alpha*sdir, the position q that
  // blocks or enters, and whether the pivot was found at a perturbed level.
  int p = 0;
  bool pfree = false;
  double rp = 0;
  int sgn = 1;
  double ptol = 0;
  int q = 0;
  bool degeneratepivot = false;

  // The stop tests of every round of the method: the time limit, the
  // interrupt, the work count of the solve and the solver's own cap on
  // rounds. False, with the code set, when the solve ends here.
  bool nextround() {
    if (fsdtimeleft() <= 0) {
      fc = kFsdTimeUp;
      return false;
    }
    if (++rounds > roundcap) {
      fsdmessage(1, "l1 LP round cap reached", n + m);
      fc = kL1RoundCapCode;
      return false;
    }
    return true;
  }

  void prepare() {
    levptr[1] = nm;
    neqact = 0;
    fixedfront();
    tolg = std::max(0.0, 1e-8 * fsdnorm2(0.0, g, n));
    fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);
  }

  // Fixed simple bounds of the basis to the front of the list.
  void fixedfront() {
    neqact = 0;
    for (int i = 1; i <= n - k; ++i) {
      const int j = std::abs(ls[i]);
      if (j <= n && dl[j] == du[j]) {
        ++neqact;
        std::swap(ls[i], ls[neqact]);
      }
    }
  }
  // Multipliers of the basis from the current gradient.
  void refresh() { fsdbasismult(basis, g, w, r, ls); }
  // The violation of general constraint j enters (s = +1) or leaves (s = -1)
  // the objective; its gradient is signed by the list entry.
  void objectiveterm(int j, int entry, double s) {
    fsdcolaxpy(entry > 0 ? -s : s, a, la, j - n, g, n);
    lustale();
  }
  // The pivot p out, q in; returns false (with the code set) on failure.
  bool exchange(int pout, int jq, const char* nearsingular) {
    const int code = fsdexchange(basis, pout, jq, pivots2);
    if (code > 0) {
      if (code == 1) fsdmessage(1, nearsingular);
      fc = code;
      return false;
    }
    return true;
  }
  // Residuals of a perturbed block back to 0 (satisfied) or -epsmach
  // (violated).
  void restoreblock(int last) {
    for (int i = n + 1; i <= last; ++i) {
      const int j = std::abs(ls[i]);
      r[j] = r[j] >= 0 ? 0.0 : -epsmach;
    }
  }

  // Row p of the inverse basis, the rate of the objective and the direction
  // of the step, and the rates of the inactive residuals. False (code 13)
  // when the multiplier and the derivative along the row disagree.
  bool direction() {
    p = std::abs(ls[pj]);
    pfree = pj > n - k;
    const double deriv = fsdleaverate(basis, p, ls[pj], g, sdir);
    if (deriv * r[p] <= 0) {
      // Reported rather than leaving the caller's code in place.
      r[p] = 0;
      dg = deriv;
      fc = 13;
      return false;
    }
    rp = r[p];
    sgn = ls[pj] >= 0 ? 1 : -1;
    if (pfree) {
      dg = -std::fabs(rp);
      if (rp > 0) sgn = -sgn;
    } else if (rp <= 0) {
      dg = rp;
    } else {
      dg = 1 - rp;
      sgn = -sgn;
    }
    ptol = tol * e[p];
    fsdconsdir(n + 1, levptr[1], n, sgn > 0, a, la, sdir, w, ls, ptol);
    return true;
  }

  // Ratio test; repeated after a degeneracy level found no pivot. False
  // (code set) when nothing limits the step or the levels run out.
  bool ratiotest() {
    degeneratepivot = false;
    for (;;) {
      freeratio();
      double best = alpha;
      const bool inactiveq = inactiveratio(best);
      if (inactiveq) {
        const int j = std::abs(ls[q]);
        const bool same = (w[j] > 0 && r[j] >= 0) || (w[j] < 0 && r[j] < 0);
        alpha = best == 0 ? 0 : same ? r[j] / w[j] : (dl[j] - du[j] + r[j]) / w[j];
      }
      if (q == 0) {
        // Nothing limits the step: the trust region rules that out.
        fc = 12;
        return false;
      }
      if (!(alpha == 0 && inactiveq)) return true;
      const int found = degeneracylevels();
      if (found < 0) return false;
      if (found > 0) {
        degeneratepivot = true;
        return true;
      }
      // Back at level 1: the ratio test again with the restored residuals.
      if (!nextround()) return false;
    }
  }

  // The free variables and the leaving constraint's other limit: alpha and
  // q of the nearest.
  void freeratio() {
    alpha = kHuge;
    q = 0;
    for (int i = n - k + 1; i <= n; ++i) {
      const int j = ls[i];
      const double d = sgn * sdir[j];
      if (std::fabs(d) <= tol) continue;
      const bool up = d > 0;
      const double dist = up ? du[j] - x[j] : x[j] - dl[j];
      double ratio;
      if (dist < tol) {
        x[j] = up ? du[j] : dl[j];
        ratio = 0;
      } else {
        ratio = dist / std::fabs(d);
      }
      if (ratio <= alpha) {
        alpha = ratio;
        q = i;
      }
    }
    if (!pfree && rp < 0 && du[p] - dl[p] < alpha) {
      alpha = du[p] - dl[p];
      q = pj;
    }
  }

  // The inactive residuals: true when one of them limits the step below
  // best (then q is its position and best its ratio; 0 at once for a
  // violated fixed constraint moving away).
  bool inactiveratio(double& best) {
    bool inactiveq = false;
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      const double wj = w[j];
      if (wj == 0) continue;
      const double rj = r[j];
      if (rj == -epsmach && wj < 0 && dl[j] == du[j]) {
        best = 0;
        q = i;
        return true;
      }
      double ratio;
      if (rj < 0) {
        if (wj > 0) continue;
        ratio = (rj - tol) / wj;
      } else {
        ratio = wj > 0 ? (rj + tol) / wj : (dl[j] - tol - du[j] + rj) / wj;
      }
      if (ratio < best) {
        best = ratio;
        q = i;
        inactiveq = true;
      }
    }
    return inactiveq;
  }

  // Degeneracy: perturbed residuals on the zero-residual block, searched
  // level by level. 1: a pivot at position q; 0: back at level 1 with the
  // residuals restored; -1: the levels ran out (code 5).
  int degeneracylevels() {
    const int jq = std::abs(ls[q]);
    // The blocking residual gave a zero step, so it is degenerate even when
    // it is not exactly 0 (a residual of a few units of the least normal
    // number divided by its rate underflows): it joins the perturbed block,
    // where it blocks again. Left out, the perturbed levels would find no
    // pivot and the ratio test would come back to it for ever.
    if (r[jq] != 0 && r[jq] != -epsmach) r[jq] = r[jq] > 0 ? 0.0 : -epsmach;
    if (w[jq] < 0 && r[jq] != -epsmach) {
      w[jq] = -w[jq];
      ls[q] = -ls[q];
    }
    if (1 + 2 > A.maxlevels) {
      fsdmessage(1, "degeneracy block at level", 1);
      fc = 5;
      return -1;
    }
    lev[1] = f;
    int front = n;
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      if (r[j] != 0 && r[j] != -epsmach) continue;
      ++front;
      std::swap(ls[front], ls[i]);
      r[j] = r[j] == 0 ? 1.0 : -1.0;
    }
    levptr[2] = front;
    int level = 2;
    while (level >= 2) {
      const int lq = levelratio(level);
      if (lq == 0) {
        // Unbounded at this level: back to the level below.
        restoreblock(levptr[level]);
        fsdconsdir(levptr[level] + 1, levptr[level - 1], n, sgn > 0, a, la, sdir, w, ls, ptol);
        --level;
        f = lev[level];
        continue;
      }
      q = lq;
      return 1;
    }
    return 0;
  }

  // Ratio test over the perturbed residuals of a level: the blocking
  // position, 0 when none.
  int levelratio(int level) const {
    double lbest = kHuge;
    int lq = 0;
    for (int i = n + 1; i <= levptr[level]; ++i) {
      const int j = std::abs(ls[i]);
      const double wj = w[j];
      const double rj = r[j];
      if (rj == -epsmach && wj < 0 && dl[j] == du[j]) return i;
      double t;
      if (wj > 0 && rj >= 0) {
        t = (rj + tol) / wj;
      } else if (rj < 0 && wj < 0) {
        t = (rj - tol) / wj;
      } else {
        continue;
      }
      if (t < lbest) {
        lbest = t;
        lq = i;
      }
    }
    return lq;
  }

  // The step: f, x and the inactive residuals move; a violated general
  // constraint that becomes satisfied leaves the objective.
  void move() {
    f += alpha * dg;
    fsdaxpy(sgn * alpha, sdir, x, n);
    for (int i = n + 1; i <= levptr[1]; ++i) {
      const int j = std::abs(ls[i]);
      if (w[j] == 0) continue;
      double rnew = r[j] - alpha * w[j];
      if (std::fabs(rnew) <= tol) rnew = 0;
      if (r[j] < 0 && rnew >= 0 && j > n) objectiveterm(j, ls[i], -1.0);
      if (w[j] < 0) {
        double other = (du[j] - dl[j]) - rnew;
        if (std::fabs(other) <= tol) other = 0;
        if (other < rnew) {
          rnew = other;
          ls[i] = -ls[i];
        }
      }
      if (j <= n && rnew == 0) x[j] = ls[i] < 0 ? du[j] : dl[j];
      r[j] = rnew;
    }
  }

  // The leaving position itself blocks: only its side changes.
  void flipleaving() {
    if (pfree) {
      ls[pj] = sgn * sdir[p] > 0 ? -p : p;
      std::swap(ls[pj], ls[n - k + 1]);
      --k;
    } else {
      ls[pj] = -ls[pj];
    }
    refresh();
    fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);
  }

  // The leaving p becomes inactive with its residual; q takes its place;
  // then the multipliers of the new basis and pricing.
  void leave() {
    const int jq = std::abs(ls[q]);
    if (pfree) {
      const double lo = x[p] - dl[p];
      const double hi = du[p] - x[p];
      ls[pj] = lo <= hi ? p : -p;
      const double d = std::min(lo, hi);
      r[p] = d > tol ? d : 0;
    } else if (rp <= 0) {
      // Residuals within tol are 0, as after a step: a tiny one kept would
      // later give a zero step outside the degenerate block.
      const double rest = alpha > tol ? alpha : 0;
      double other = (du[p] - dl[p]) - alpha;
      if (std::fabs(other) <= tol) other = 0;
      if (other < rest) {
        r[p] = other;
        ls[pj] = -ls[pj];
      } else {
        r[p] = rest;
      }
    } else {
      // It leaves towards violation and enters the objective.
      objectiveterm(p, ls[pj], 1.0);
      r[p] = alpha > tol ? -alpha : -epsmach;
    }
    std::swap(ls[pj], ls[q]);
    int qpos = pj;
    if (pfree) {
      std::swap(ls[pj], ls[n - k + 1]);
      qpos = n - k + 1;
      --k;
    }
    if (jq <= n && dl[jq] == du[jq]) {
      ++neqact;
      std::swap(ls[qpos], ls[neqact]);
    }
    refresh();
    fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);
  }

  // Optimal: the point exactly on the limits its list names.
  void finish() {
    fsdactivelimits(neqact + 1, n - k, n, ls, dl, du, x);
    fsdclamp(n, dl, du, x);
    fsdinactivelimits(n, nm, ls, r, dl, du, x);
    fixedfront();
    fsdmessage(1, "OPTIMAL l1 solution");
    fc = 0;
  }
};

}  // namespace

void fsdl1lp(const L1Args& A) { L1Solve(A).run(); }

}  // namespace tov
