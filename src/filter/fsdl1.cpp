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

void fsdl1lp(const L1Args& A) {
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

  if (pj < 1) {
    fc = 12;
    return;
  }
  double* sdir = A.ws + fsd.wsused;
  double* fr = A.ws + fsd.wsused + fsd.lcpwsused;
  int* fi = A.lws + fsd.lwsused + fsd.lcplwsused;

  levptr[1] = nm;
  neqact = 0;
  auto fixedfront = [&]() {
    neqact = 0;
    for (int i = 1; i <= n - k; ++i) {
      const int j = std::abs(ls[i]);
      if (j <= n && dl[j] == du[j]) {
        ++neqact;
        std::swap(ls[i], ls[neqact]);
      }
    }
  };
  fixedfront();
  // The gradient tolerance of this solve; the caller's gtol is left alone
  // (later subproblem solves read it).
  double tolg = std::max(0.0, 1e-8 * fsdnorm2(0.0, g, n));
  fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);

  // Multipliers of the basis from the current gradient.
  const FsdBasis basis{n, nm, a, la, e, fr, fi};
  auto refresh = [&]() { fsdbasismult(basis, g, w, r, ls); };
  // The violation of general constraint j enters (s = +1) or leaves (s = -1)
  // the objective; its gradient is signed by the list entry.
  auto objectiveterm = [&](int j, int entry, double s) {
    fsdcolaxpy(entry > 0 ? -s : s, a, la, j - n, g, n);
    lustale();
  };

  // The pivot p out, q in; returns false (with the code set) on failure.
  int pivots2 = 0;
  auto exchange = [&](int p, int jq, const char* nearsingular) {
    const int code = fsdexchange(basis, p, jq, pivots2);
    if (code > 0) {
      if (code == 1) fsdmessage(1, nearsingular);
      fc = code;
      return false;
    }
    return true;
  };
  // Residuals of a perturbed block back to 0 (satisfied) or -epsmach
  // (violated).
  auto restoreblock = [&](int last) {
    for (int i = n + 1; i <= last; ++i) {
      const int j = std::abs(ls[i]);
      r[j] = r[j] >= 0 ? 0.0 : -epsmach;
    }
  };

  for (;;) {
    // Optimality.
    if (dg <= tolg) {
      tolg = std::max(0.0, 1e-8 * fsdnorm2(0.0, g, n));
      if (dg <= tolg) break;
    }
    // Row p of the inverse basis and the sign test.
    const int p = std::abs(ls[pj]);
    const bool pfree = pj > n - k;
    const double deriv = fsdleaverate(basis, p, ls[pj], g, sdir);
    if (deriv * r[p] <= 0) {
      // The multiplier and the derivative along the row disagree: report it
      // rather than leaving the caller's code in place.
      r[p] = 0;
      dg = deriv;
      fc = 13;
      return;
    }
    // Rate of the objective and the direction of the step.
    const double rp = r[p];
    int sgn = ls[pj] >= 0 ? 1 : -1;
    if (pfree) {
      dg = -std::fabs(rp);
      if (rp > 0) sgn = -sgn;
    } else if (rp <= 0) {
      dg = rp;
    } else {
      dg = 1 - rp;
      sgn = -sgn;
    }
    const double ptol = tol * e[p];
    // Rates of the inactive residuals.
    fsdconsdir(n + 1, levptr[1], n, sgn > 0, a, la, sdir, w, ls, ptol);

    // Ratio test; repeated after a degeneracy level found no pivot.
    int q = 0;
    bool degeneratepivot = false;
    for (;;) {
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
      bool inactiveq = false;
      double best = alpha;
      for (int i = n + 1; i <= levptr[1]; ++i) {
        const int j = std::abs(ls[i]);
        const double wj = w[j];
        if (wj == 0) continue;
        const double rj = r[j];
        if (rj == -epsmach && wj < 0 && dl[j] == du[j]) {
          best = 0;
          q = i;
          inactiveq = true;
          break;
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
      if (inactiveq) {
        const int j = std::abs(ls[q]);
        const bool same = (w[j] > 0 && r[j] >= 0) || (w[j] < 0 && r[j] < 0);
        alpha = best == 0 ? 0 : same ? r[j] / w[j] : (dl[j] - du[j] + r[j]) / w[j];
      }
      if (q == 0) {
        // Nothing limits the step: the trust region rules that out.
        fc = 12;
        return;
      }
      if (!(alpha == 0 && inactiveq)) break;

      // Degeneracy: perturbed residuals on the zero-residual block.
      const int jq = std::abs(ls[q]);
      if (w[jq] < 0 && r[jq] != -epsmach) {
        w[jq] = -w[jq];
        ls[q] = -ls[q];
      }
      if (1 + 2 > A.maxlevels) {
        fsdmessage(1, "degeneracy block at level", 1);
        fc = 5;
        return;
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
        double lbest = kHuge;
        int lq = 0;
        for (int i = n + 1; i <= levptr[level]; ++i) {
          const int j = std::abs(ls[i]);
          const double wj = w[j];
          const double rj = r[j];
          if (rj == -epsmach && wj < 0 && dl[j] == du[j]) {
            lq = i;
            break;
          }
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
        if (lq == 0) {
          // Unbounded at this level: back to the level below.
          restoreblock(levptr[level]);
          fsdconsdir(levptr[level] + 1, levptr[level - 1], n, sgn > 0, a, la, sdir, w, ls, ptol);
          --level;
          f = lev[level];
          continue;
        }
        q = lq;
        degeneratepivot = true;
        break;
      }
      if (degeneratepivot) break;
      // Back at level 1: the ratio test again with the restored residuals.
    }

    if (degeneratepivot) {
      // A pivot at a perturbed level: x does not move.
      if (!exchange(p, std::abs(ls[q]), "near singularity in pivot (1)")) return;
      restoreblock(levptr[2]);
      f = lev[1];
      alpha = 0;
    } else {
      // The step.
      if (alpha > 0) {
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
      if (q == pj) {
        if (pfree) {
          ls[pj] = sgn * sdir[p] > 0 ? -p : p;
          std::swap(ls[pj], ls[n - k + 1]);
          --k;
        } else {
          ls[pj] = -ls[pj];
        }
        refresh();
        fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);
        continue;
      }
      if (!exchange(p, std::abs(ls[q]), "near singularity in pivot (4)")) return;
    }
    // The leaving p becomes inactive with its residual; q takes its place.
    const int jq = std::abs(ls[q]);
    if (pfree) {
      const double lo = x[p] - dl[p];
      const double hi = du[p] - x[p];
      ls[pj] = lo <= hi ? p : -p;
      const double d = std::min(lo, hi);
      r[p] = d > tol ? d : 0;
    } else if (rp <= 0) {
      double other = (du[p] - dl[p]) - alpha;
      if (std::fabs(other) <= tol) other = 0;
      if (other < alpha) {
        r[p] = other;
        ls[pj] = -ls[pj];
      } else {
        r[p] = alpha;
      }
    } else {
      // It leaves towards violation and enters the objective.
      objectiveterm(p, ls[pj], 1.0);
      r[p] = alpha > 0 ? -alpha : -epsmach;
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
    // Multipliers of the new basis, then pricing.
    refresh();
    fsdl1price(neqact, k, n, dl, du, r, e, ls, dg, pj);
  }

  // Optimal: put the point exactly on the limits its list names.
  for (int i = neqact + 1; i <= n - k; ++i) {
    const int j = std::abs(ls[i]);
    if (j <= n) x[j] = ls[i] < 0 ? du[j] : dl[j];
  }
  for (int i = 1; i <= n; ++i) x[i] = std::min(du[i], std::max(dl[i], x[i]));
  for (int i = n + 1; i <= nm; ++i) {
    const int j = std::abs(ls[i]);
    if (j <= n && r[j] == 0) x[j] = ls[i] < 0 ? du[j] : dl[j];
  }
  fixedfront();
  fsdmessage(1, "OPTIMAL l1 solution");
  fc = 0;
}

}  // namespace tov
