#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "reduction/boxtest.h"
#include "reduction/coefreduce.h"
#include "reduction/nodereduce.h"
#include "reduction/nodetighten.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/implic.h"
#include "relax/cuts/mipcuts.h"

namespace tov {

namespace {

struct ProbeModule {
  bool pcrfirst = true;  // the next probing run marks the variables fixed at the root
  // Probing below the root runs at the levels that are multiples of
  // deepperiod (ppdo at the root's run). A deep run that neither fixes a
  // variable nor finds the node infeasible is futile (its unions mostly
  // move continuous bounds by little); kDeepFutile futile runs in a row
  // double the period. On integer models with deep trees a run costs a
  // hundred node passes and settles nothing (the 30-lot quadratic model:
  // 150 such runs in 2,400 nodes took half the run), while no public model
  // changes its search without them. Only the default period stretches: a
  // ppdo the model sets is kept as it is.
  int deepperiod = 0;
  int deepfutile = 0;
  int stretch = -1;  // 1: ppdo is the default, 0: the model set it, -1: not yet read
};
constexpr int kDeepFutile = 5;
ProbeModule probemod;

// Round half away from zero through a 32-bit integer.
double roundint(double v) { return double(v >= 0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5)); }

}  // namespace

void tovpcrreset() {
  probemod.pcrfirst = true;
  probemod.deepperiod = 0;
  probemod.deepfutile = 0;
  probemod.stretch = -1;
}

void tovpcr(Arr<double>& ylo, Arr<double>& yup, int n, int nodeid, int& success,
            const Arr<double>& a, const Arr<double>& b, int nodelevel, int c, double zub) {
  if (nodelevel >= 1) crrestore();
  if (opt.ppdo <= 0) return;
  if (probemod.stretch < 0) {
    double ppdo = 0;
    probemod.stretch = getoption("ppdo", ppdo) ? 0 : 1;
  }
  if (nodelevel <= 0 || probemod.deepperiod < opt.ppdo) {
    probemod.deepperiod = opt.ppdo;
    probemod.deepfutile = 0;
  }
  if (nodelevel > 0 && nodelevel % probemod.deepperiod != 0) return;
  ProblemData& pd = probdata();
  Arr<double>&lc0 = pd.lc0, &uc0 = pd.uc0, &lc1 = pd.lc1, &uc1 = pd.uc1;
  if (n > 0 && !(lc0.allocated() && lc0.ub() >= n && uc0.ub() >= n && lc1.ub() >= n &&
                 uc1.ub() >= n))
    return;  // no probe boxes: probing is off for this run
  if (probemod.pcrfirst && pd.rootfixedvars.allocated()) {
    const int last = std::min(n, pd.rootfixedvars.ub());
    for (int i = 1; i <= last; ++i) pd.rootfixedvars(i) = (yup(i) - ylo(i) <= 0.01) ? -1 : 0;
  }
  success = 0;
  int outcome = 0, infeasible = 0;
  bool fixed = false;  // a probe side was infeasible
  if (n > 0) {
    const int savedpasses = opt.maxredpass;
    opt.maxredpass = 2;
    const double big = 2147483647.0;
    for (int j = 1; j <= n; ++j) {
      if (timeleft() <= 0) {
        opt.maxredpass = savedpasses;
        return;
      }
      if (outcome == 2) break;
      const int kind = pd.varkinds(j);
      if (kind == 0) continue;
      // Bounds beyond the 32-bit range cannot be rounded: not probed.
      if (!(std::fabs(ylo(j)) < big && std::fabs(yup(j)) < big)) continue;
      const double p0 = roundint(ylo(j));
      const double p1 = roundint(std::min(yup(j), p0 + 1));
      if (p1 - p0 <= 0.1) continue;
      for (int i = 1; i <= n; ++i) {
        lc0(i) = lc1(i) = ylo(i);
        uc0(i) = uc1(i) = yup(i);
      }
      uc0(j) = p0;
      lc1(j) = p1;
      // A binary's conflicts and stored implications go into both probe
      // boxes first; what is then fixed in a box is marked, so that the
      // records made after the probe leave it out.
      const bool mipbinary = kind == 1 && opt.miprel > 0;
      if (mipbinary) {
        cgprobefix(j, n, lc0, uc0, lc1, uc1);
        implapply(j, n, lc0, uc0, lc1, uc1);
        MipRelState& M = miprelstate();
        for (int i = 1; i <= std::min(n, M.implmark0.ub()); ++i) {
          M.implmark0(i) = uc0(i) - lc0(i) <= 0.01 ? -1 : 0;
          M.implmark1(i) = uc1(i) - lc1(i) <= 0.01 ? -1 : 0;
        }
      }
      int s0 = 0, s1 = 0;
      bool unionchanged = false;
      // A probe box that the fixings or the tightening leave crossed holds
      // no point: that value of the variable is impossible.
      auto probebox = [&](Arr<double>& lo, Arr<double>& up, int& status) {
        nodetighten(lo, up, zub, n, status, nodelevel, a, b, infeasible);
        if (tovinf(lo, up, n) != 0) status = 2;
      };
      probebox(lc0, uc0, s0);
      if (s0 == 2) {
        success = 1;
        fixed = true;
        ylo(j) = p0 + 1;
      } else {
        probebox(lc1, uc1, s1);
        if (s1 == 2) {
          success = 1;
          fixed = true;
          yup(j) = p1 - 1;
        } else if (s0 + s1 > 0) {
          int changed = 0;
          for (int i = 1; i <= n; ++i)
            boundmerge(ylo(i), yup(i), std::min(lc0(i), lc1(i)), std::max(uc0(i), uc1(i)),
                       changed);
          if (changed == 1) {
            success = 1;
            unionchanged = true;
          }
        }
        if (mipbinary) {
          implderive(j, n, ylo, yup, lc0, uc0, lc1, uc1);
          cgaddprobe(j, n, ylo, yup, lc0, uc0, lc1, uc1);
        }
      }
      if (numredelems > 0 && ((kind == 1 && opt.crdo >= 1) || (kind == 2 && opt.crdo >= 2)))
        crvariable(j, p0, ylo, yup, lc0, uc0, lc1, uc1, nodeid);
      if (unionchanged) nodetighten(ylo, yup, zub, n, outcome, nodelevel, a, b, infeasible);
    }
    opt.maxredpass = savedpasses;
    if (success == 1) nodetighten(ylo, yup, zub, n, outcome, nodelevel, a, b, infeasible);
  }
  if (nodelevel <= 0) {
    if (numredelems > 0) crcommit();
    // Every node start returns the conflicts and implications to this state.
    if (opt.miprel > 0) {
      cgsave();
      implsave();
    }
  }
  if (nodelevel > 0 && probemod.stretch == 1) {
    if (fixed || outcome == 2) {
      probemod.deepfutile = 0;
    } else if (++probemod.deepfutile >= kDeepFutile) {
      probemod.deepfutile = 0;
      probemod.deepperiod = std::min(2 * probemod.deepperiod, 1 << 20);
    }
  }
  probemod.pcrfirst = false;
}

}  // namespace tov
