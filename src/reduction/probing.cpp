#include "reduction/probing.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/watchpoint.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"

namespace tov {

namespace {

struct ProbingModule {
  int tenthcall = 0;   // calls while pdo is 0
  int goodstreak = 0;  // successful probes in a row (automatic mode)
  int badstreak = 0;   // failed probes in a row
  // Work arrays of n entries, grown once per run.
  Arr<double> xwork, marg, objvec, savelevel, savemarg;
  Arr<int> cand;
};
ProbingModule probing;

bool workready(int n) {
  ProbingModule& m = probing;
  if (m.objvec.ub() < n) {
    if (ensurereal(m.objvec, n) == -1) return false;
    m.objvec.fill(0.0);
  }
  return ensurereal(m.xwork, n) != -1 && ensurereal(m.marg, n) != -1 &&
         ensurereal(m.savelevel, n) != -1 && ensurereal(m.savemarg, n) != -1 &&
         ensureint(m.cand, n) != -1;
}

bool discrete(int j) { return j <= dims.numint; }

// The left probe's marginals kept for the repeat after the right probe.
struct LeftSave {
  bool valid = false;
  double value = 0;   // bound of the left relaxation
  double split = 0;   // its split point (split probes)
  bool atsplit = false;  // the probed variable's level sat at the split point
};

// Marginal reduction with the left probe's saved point after the right side
// has moved the upper bound: in a split probe the probed variable is moved
// to the current upper bound (only when it sat at the split point) and the
// bound is extrapolated over the same distance.
void repeatleft(const LeftSave& ls, int j, bool split, Arr<double>& xl, Arr<double>& xu,
                double stay, int n, int& result) {
  if (!ls.valid || opt.pmdo != 1) return;
  ProbingModule& m = probing;
  double value = ls.value;
  if (split) {
    value -= std::fabs((xu(j) - ls.split) * m.savemarg(j));
    if (ls.atsplit) m.savelevel(j) = xu(j);
  }
  tovreduce(xl, m.savelevel, xu, m.savemarg, 1e-6, 1e-6, value, stay, result, n);
}

// Tightening after a probe that moved the box; true when probing must end
// for this variable (box infeasible).
bool aftermove(int& result, Arr<double>& xl, Arr<double>& xu, int n, int& changed,
               ProbeSearch& ps) {
  if (opt.tdo == 1 && result == 1) {
    RunClock& c = runclock;
    c.probetime = cputoc(c.probetime);
    c.tighttime = cputic(c.tighttime);
    result = ps.tighten(xl, xu);
    c.tighttime = cputoc(c.tighttime);
    c.probetime = cputic(c.probetime);
    if (result == 2 || tovinf(xl, xu, n) != 0) {
      changed = 1;
      return true;
    }
  }
  if (result == 1) changed = 1;
  return false;
}

// Clips the start point into the box and runs one probe relaxation.
bool probesolve(int mode, int j, double value, Arr<double>& xl, Arr<double>& xu, int n,
                double& bound, int& status, bool& duals, ProbeSearch& ps) {
  ProbingModule& m = probing;
  for (int i = 1; i <= n; ++i) m.xwork(i) = std::min(std::max(m.xwork(i), xl(i)), xu(i));
  status = 19;
  duals = false;
  return ps.solve(mode, j, value, m.objvec, xl, xu, m.xwork, m.marg, bound, status, duals);
}

}  // namespace

void tovprobereset() {
  probing.tenthcall = probing.goodstreak = probing.badstreak = 0;
}

void tovprobingrelease() { probing = ProbingModule(); }

bool tovprobefix(int j, bool doleft, bool doright, Arr<double>& xl, Arr<double>& xu,
                 Arr<double>& ylevel, int n, int& changed, ProbeSearch& ps) {
  ProbingModule& m = probing;
  if (!workready(n)) return false;
  LeftSave ls;
  if (doleft && xu(j) > xl(j)) {
    const double lo = xl(j), up = xu(j);
    ylevel(j) = std::max(ylevel(j), lo);
    double s = ylevel(j) - (ylevel(j) - lo) * opt.profra;
    if (discrete(j)) s = std::floor(s + opt.inttol);
    int result = 0, status = 0;
    double value = 0;
    bool duals = false;
    if (probesolve(-1, j, s, xl, xu, n, value, status, duals, ps)) return true;
    if (status == 0 && duals) {
      for (int i = 1; i <= n; ++i) {
        m.savelevel(i) = m.xwork(i);
        m.savemarg(i) = m.marg(i);
      }
      ls = {true, value, s, std::fabs(m.xwork(j) - s) <= 1e-6};
      // The restricted bound's multiplier extrapolated to the whole range:
      // the bound stays valid whatever the multiplier belongs to, but the
      // variable's own range is cut only when its level sat at the split
      // point (otherwise the multiplier is not the split bound's).
      value -= std::fabs((up - s) * m.marg(j));
      if (ls.atsplit) m.xwork(j) = up;
      if (opt.pmdo == 1)
        tovreduce(xl, m.xwork, xu, m.marg, 1e-6, 1e-6, value, ps.zubreducenode, result, n);
    } else if (status == 1) {
      const double v = discrete(j) ? s + 1 : s;
      if (v - xl(j) > 1e-5) {
        xl(j) = v;
        result = 1;
      }
    }
    if (aftermove(result, xl, xu, n, changed, ps)) return false;
  }
  if (doright && xu(j) > xl(j)) {
    const double lo = xl(j), up = xu(j);
    ylevel(j) = std::min(ylevel(j), up);
    double s = ylevel(j) + (up - ylevel(j)) * opt.profra;
    if (discrete(j)) s = std::ceil(s - opt.inttol);
    int result = 0, status = 0;
    double value = 0;
    bool duals = false;
    if (probesolve(1, j, s, xl, xu, n, value, status, duals, ps)) return true;
    if (status == 0 && duals) {
      value -= std::fabs((lo - s) * m.marg(j));
      if (std::fabs(m.xwork(j) - s) <= 1e-6) m.xwork(j) = lo;
      if (opt.pmdo == 1)
        tovreduce(xl, m.xwork, xu, m.marg, 1e-6, 1e-6, value, ps.zubreducenode, result, n);
    } else if (status == 1) {
      const double v = discrete(j) ? s - 1 : s;
      if (xu(j) - v > 1e-5) {
        xu(j) = v;
        result = 1;
      }
    }
    if (status == 0 || status == 1) repeatleft(ls, j, true, xl, xu, ps.zubnode, n, result);
    if (aftermove(result, xl, xu, n, changed, ps)) return false;
  }
  return false;
}

bool tovprobexobj(int j, bool doleft, bool doright, Arr<double>& xl, Arr<double>& xu,
                  Arr<double>&, int n, int& changed, ProbeSearch& ps) {
  ProbingModule& m = probing;
  if (!workready(n)) return false;
  LeftSave ls;
  for (int side = -1; side <= 1; side += 2) {
    const bool left = side < 0;
    if (!(left ? doleft : doright) || !(xu(j) > xl(j))) continue;
    int result = 0, status = 0;
    double value = 0;
    bool duals = false;
    m.objvec(j) = left ? 1.0 : -1.0;
    const bool stop = probesolve(2, j, 0.0, xl, xu, n, value, status, duals, ps);
    m.objvec(j) = 0.0;
    if (!stop && status == 1) {
      ps.removenode();
      return true;
    }
    if (stop) return true;
    if (status != 0) continue;
    if (left) {
      if (value - xl(j) > 1e-5) {
        xl(j) = value;
        result = 1;
      }
    } else if (xu(j) + value > 1e-5) {
      xu(j) = -value;
      result = 1;
    }
    if (duals && opt.pmdo == 1)
      tovreduce(xl, m.xwork, xu, m.marg, 1e-6, 1e-6, value, left ? xu(j) : -xl(j), result, n);
    if (left && duals) {
      for (int i = 1; i <= n; ++i) {
        m.savelevel(i) = m.xwork(i);
        m.savemarg(i) = m.marg(i);
      }
      ls = {true, value, 0.0, false};
    }
    if (!left) repeatleft(ls, j, false, xl, xu, xu(j), n, result);
    if (aftermove(result, xl, xu, n, changed, ps)) return false;
  }
  return false;
}

bool tovprobe(Arr<double>& xl, Arr<double>& xu, Arr<double>& ylevel, int n, bool automatic,
              int& changed, bool& success, ProbeSearch& ps) {
  ProbingModule& m = probing;
  ProblemData& pd = probdata();
  success = false;
  int limit = opt.pdo;
  if (opt.pdo == 0) {
    if (++m.tenthcall < 10) return false;
    m.tenthcall = 0;
    limit = 1;
  }
  changed = 0;
  if (n < 1 || !workready(n) || pd.viola.ub() < n) return false;
  for (int i = 1; i <= n; ++i) {
    m.xwork(i) = ylevel(i);
    m.cand(i) = opt.redbranch == 1 ? 1 : (pd.branchit.ub() >= i ? pd.branchit(i) : 0);
  }
  const int numint = dims.numint;
  int extremes = 0, probes = 0;
  for (;;) {
    // Each probe bounds the node once or twice: past the time limit (or on
    // an interrupt) no further probe starts.
    if (timeleft() <= 0) break;
    ps.scores(xl, xu, m.xwork);
    int j = 0;
    for (int i = 1; i <= n; ++i) {
      if ((opt.pbin == 0 && i <= numint && xu(i) - xl(i) <= 1.5) || xu(i) - xl(i) <= 0.1 ||
          !probeable(i, numint, xl, xu))
        m.cand(i) = 0;
      if (m.cand(i) != 0 && (j == 0 || pd.viola(i) > pd.viola(j))) j = i;
    }
    if (j == 0 || !(pd.viola(j) > 1e-6)) break;
    m.cand(j) = 0;
    const double lo = xl(j), up = xu(j);
    bool doleft = true, doright = true;
    if (opt.twoways != 1) {
      doright = ylevel(j) - lo <= up - ylevel(j);
      doleft = !doright;
    }
    int probechanged = 0;
    bool stop;
    const bool watched = watchholds(xl, xu);
    if (extremes < opt.pxdo && (j > numint || up - lo > 1)) {
      ++extremes;
      stop = tovprobexobj(j, doleft, doright, xl, xu, ylevel, n, probechanged, ps);
    } else {
      stop = tovprobefix(j, doleft, doright, xl, xu, ylevel, n, probechanged, ps);
    }
    watchcheck(watched, "probing", xl, xu, j);
    bool good = false;
    if (stop || tovinf(xl, xu, n) != 0 || !ps.going()) {
      good = stop = true;
      changed = 1;
    } else if (probechanged == 1) {
      changed = 1;
      good = (lo < -1e20 && xl(j) >= -1e20) || (up > 1e20 && xu(j) <= 1e20) ||
             (lo >= -1e20 && up <= 1e20 && up > lo + 1e-6 &&
              xu(j) - xl(j) <= (up - lo) * opt.prowinratio);
    }
    if (automatic) {
      if (good) {
        success = true;
        m.badstreak = 0;
        if (++m.goodstreak >= opt.manyprobes) {
          opt.pdo = opt.pxdo = limit = std::min(opt.pdo + 1, opt.numbranch);
          m.goodstreak = 0;
        }
      } else {
        m.goodstreak = 0;
        if (++m.badstreak >= opt.manyprobes) {
          opt.pdo = opt.pxdo = limit = std::max(opt.pdo - 1, 0);
          m.badstreak = 0;
        }
      }
    }
    ++probes;
    if (stop) return true;
    if (probes >= limit) break;
    for (int i = 1; i <= n; ++i)
      m.xwork(i) = (xl(i) <= ylevel(i) && ylevel(i) <= xu(i)) ? ylevel(i) : 0.5 * (xl(i) + xu(i));
    ps.tick();
  }
  return false;
}

}  // namespace tov
