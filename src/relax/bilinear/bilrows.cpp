// The bilinear product rows of a node (see bilrows.h).
#include "relax/bilinear/bilrows.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "local/baserel.h"
#include "relax/bilinear/bilmodule.h"
#include "relax/bilinear/bilstats.h"
#include "relax/convex/cvxstats.h"

namespace tov {

namespace {

// Least violation of a row kept in a round.
constexpr double kMinViolation = 1e-8;
// Largest source-row bound a round uses; largest coefficient ratio.
constexpr double kBigBound = 1e8;
constexpr double kMaxRatio = 1e8;

// The row being built: its columns and values in the module's scratch.
struct RowDraft {
  int count = 0;
  double lower = 0, upper = 0;
  bool ownlower = true;  // the row's own side is its lower bound
};

// The coefficient ratio test: max |c| / min(1, min |c|) over the nonzero
// coefficients; false also for a coefficient that is not finite.
bool wellscaled(const BilModule& M, int count) {
  double lo = 1, hi = 0;
  for (int i = 1; i <= count; ++i) {
    const double a = std::fabs(M.rowval(i));
    if (!std::isfinite(a)) return false;
    if (a == 0) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  return hi <= kMaxRatio * lo;
}

// Appends the draft through the shared checked append; the rows are counted
// here, not with the convex relaxation's.
bool append(CutRowBuffer& rows, const BilModule& M, const RowDraft& r) {
  if (!cutbufappend(rows, r.count, &M.rowcol(1), &M.rowval(1), r.lower, r.upper)) return false;
  --cvxcutcount.cuts;
  return true;
}

// Outcome of the round's test of a draft.
enum Kept { Withdrawn = 0, KeptWeak = 1, KeptStrong = 2 };

// The round's test: violated by more than 1e-8 at x, well scaled, appended.
Kept testandappend(CutRowBuffer& rows, const BilModule& M, const RowDraft& r,
                   const Arr<double>& x) {
  double act = 0, norm2 = 0;
  for (int i = 1; i <= r.count; ++i) {
    act += M.rowval(i) * x(M.rowcol(i));
    norm2 += M.rowval(i) * M.rowval(i);
  }
  const double viol = r.ownlower ? r.lower - act : act - r.upper;
  if (!(viol > kMinViolation) || !std::isfinite(viol)) return Withdrawn;
  if (!wellscaled(M, r.count) || !append(rows, M, r)) return Withdrawn;
  bool strong = false;
  if (std::fabs(act) < M.qualtol) {
    strong = viol > M.qualtol;
  } else if (norm2 > 1e-8) {
    strong = viol / std::sqrt(norm2) > M.qualtol;
  }
  return strong ? KeptStrong : KeptWeak;
}

// The columns of template i, merged where equal (they are sorted), into the
// scratch with zero values; false when the template's source row no longer
// has the layout the set-up read.
bool templatecolumns(BilModule& M, const LinearRows& lin, int i, int& count) {
  const BilProductSet& T = M.templates;
  const int k = T.row(i);
  if (k < 1 || k > lin.m) return false;
  const int first = (*lin.start)(k), last = (*lin.start)(k + 1) - 1;
  count = 0;
  for (int e = T.start(i); e < T.start(i + 1); ++e) {
    const int q = std::abs(T.code(e));
    if (q != 0 && (q < first || q > last || (*lin.col)(q) != T.src(e))) return false;
    if (count == 0 || M.rowcol(count) != T.col(e)) {
      M.rowcol(++count) = T.col(e);
      M.rowval(count) = 0;
    }
  }
  return true;
}

// Row 1 (bound ly of y) or row 2 (bound uy) of template i with the source
// bound b (uselower: b is the row's lower bound).
RowDraft templaterow(BilModule& M, const LinearRows& lin, int i, int count, int which, double b,
                     bool uselower, double ly, double uy) {
  const BilProductSet& T = M.templates;
  const double sign = which == 1 ? 1.0 : -1.0;
  const double ybound = which == 1 ? ly : uy;
  int at = 0;
  for (int e = T.start(i); e < T.start(i + 1); ++e) {
    if (at == 0 || M.rowcol(at) != T.col(e)) {
      ++at;
      M.rowval(at) = 0;
    }
    const int c = T.code(e);
    if (c == 0) {
      M.rowval(at) -= sign * b;
    } else if (c > 0) {
      M.rowval(at) += sign * (*lin.val)(c);
    } else {
      M.rowval(at) -= sign * (*lin.val)(-c) * ybound;
    }
  }
  RowDraft r;
  r.count = count;
  const double side = which == 1 ? -(ly * b) : uy * b;
  r.ownlower = uselower;
  r.lower = uselower ? side : -M.infinity;
  r.upper = uselower ? M.infinity : side;
  return r;
}

// The source bound a template row uses: the one of smaller magnitude (the
// upper on ties); false when it is limit or more in magnitude.
bool templatebound(const LinearRows& lin, int k, double limit, double& b, bool& uselower) {
  const double lo = (*lin.lo)(k), up = (*lin.up)(k);
  uselower = std::fabs(lo) < std::fabs(up);
  b = uselower ? lo : up;
  return std::fabs(b) < limit;
}

// Both rows of every template; base: the base relaxation's limits and no
// point. Returns the rows kept and counts the strongly violated ones.
int templaterows(CutRowBuffer& rows, BilModule& M, const BilNodeContext& at, bool base,
                 int& strong) {
  const BilProductSet& T = M.templates;
  const double limit = base ? at.infinity / 10 : kBigBound;
  int kept = 0;
  for (int i = 1; i <= T.count; ++i) {
    double b = 0;
    bool uselower = false;
    int count = 0;
    if (!templatebound(at.lin, T.row(i), limit, b, uselower)) continue;
    if (!templatecolumns(M, at.lin, i, count)) continue;
    const int y = T.tag(i);
    for (int which = 1; which <= 2; ++which) {
      const RowDraft r =
          templaterow(M, at.lin, i, count, which, b, uselower, (*at.xlo)(y), (*at.xup)(y));
      if (base) {
        if (wellscaled(M, r.count) && append(rows, M, r)) ++kept;
        continue;
      }
      const Kept k = testandappend(rows, M, r, *at.x);
      kept += k != Withdrawn ? 1 : 0;
      strong += k == KeptStrong ? 1 : 0;
    }
  }
  return kept;
}

// Position of column c in the item's sorted list (1-based in the scratch),
// or 0.
int listposition(const BilDefItems& D, int item, int c) {
  const int* first = &D.list(D.start(item));
  const int* last = first + (D.start(item + 1) - D.start(item));
  const int* p = std::lower_bound(first, last, c);
  return p != last && *p == c ? static_cast<int>(p - first) + 1 : 0;
}

// The row of item j with sense s (1: w <= the estimate, 2: w >= it); false
// when the defining row is no longer the equality the set-up read.
bool itemrow(BilModule& M, const BilNodeContext& at, int j, int s, RowDraft& r) {
  const BilDefItems& D = M.items;
  const LinearRows& lin = at.lin;
  const int v = D.var(j), y = D.mult(j), w = D.prod(j), t = D.defrow(j);
  if (t < 1 || t > lin.m || (*lin.lo)(t) != (*lin.up)(t)) return false;
  const int first = (*lin.start)(t), last = (*lin.start)(t + 1) - 1;
  double d = 0;
  for (int p = first; p <= last; ++p) d -= (*lin.col)(p) == v ? (*lin.val)(p) : 0.0;
  const double b = (*lin.up)(t);
  if (d == 0 || std::fabs(b) >= kBigBound) return false;
  const int count = D.start(j + 1) - D.start(j);
  for (int i = 1; i <= count; ++i) {
    M.rowcol(i) = D.list(D.start(j) + i - 1);
    M.rowval(i) = 0;
  }
  const int py = listposition(D, j, y), pw = listposition(D, j, w);
  if (py == 0 || pw == 0 || py == pw) return false;
  M.rowval(pw) -= 1;
  M.rowval(py) -= b / d;
  const Arr<double>& xl = *at.xlo;
  const Arr<double>& xu = *at.xup;
  const Arr<double>& xs = *at.x;
  double k = 0;
  // v = sum (a/d) c - b/d, so w = v*y = sum (a/d) c*y - (b/d) y: every entry of
  // the defining row but v's own brings the estimator of its product with y,
  // over (sense 1) or under (sense 2), mirrored for a negative factor.
  for (int p = first; p <= last; ++p) {
    const int c = (*lin.col)(p);
    if (c == v) continue;
    const int pc = listposition(D, j, c);
    if (pc == 0) return false;
    const double a = (*lin.val)(p) / d;
    const int side = a < 0 ? mirrorside(s == 1 ? 1 : 0) : (s == 1 ? 1 : 0);
    double ec = 0, ey = 0, kc = 0;
    bilrelterm(side == 0, c == y, a, xl(c), xu(c), xs(c), xl(y), xu(y), xs(y), ec, ey, kc);
    M.rowval(pc) += ec;
    M.rowval(py) += ey;
    k += kc;
  }
  r.count = count;
  r.ownlower = s == 1;
  r.lower = s == 1 ? k : -M.infinity;
  r.upper = s == 1 ? M.infinity : k;
  return true;
}

// One row per item: first the sense that bounds w on the side its LP value
// lies nearer to (w <= when nearer the upper bound), then the other sense
// when that row is not kept.
int itemrows(CutRowBuffer& rows, BilModule& M, const BilNodeContext& at, int& strong) {
  const BilDefItems& D = M.items;
  int kept = 0;
  for (int j = 1; j <= D.count; ++j) {
    const int w = D.prod(j);
    const double xw = (*at.x)(w);
    const int s0 = (*at.xup)(w) - xw < xw - (*at.xlo)(w) ? 1 : 2;
    for (int s : {s0, 3 - s0}) {
      RowDraft r;
      if (!itemrow(M, at, j, s, r)) break;
      const Kept k = testandappend(rows, M, r, *at.x);
      if (k == Withdrawn) continue;
      ++kept;
      strong += k == KeptStrong ? 1 : 0;
      break;
    }
  }
  return kept;
}

// The context of the search's node routines: the problem data's linear rows.
BilNodeContext searchcontext(const Arr<double>& xlo, const Arr<double>& xup) {
  ProblemData& pd = probdata();
  BilNodeContext c;
  c.xlo = &xlo;
  c.xup = &xup;
  c.lin.val = &pd.alin;
  c.lin.start = &pd.ialin;
  c.lin.col = &pd.jalin;
  c.lin.lo = &pd.lrlin;
  c.lin.up = &pd.urlin;
  c.lin.m = dims.mlin;
  c.infinity = opt.infinity;
  return c;
}

void roundrows(RoundRowSet& set, const RoundCutContext& at) {
  if (at.xlo == nullptr || at.xup == nullptr || at.ylevel == nullptr) return;
  BilNodeContext c = searchcontext(*at.xlo, *at.xup);
  c.x = at.ylevel;
  c.round = at.round;
  bilrelcuts(set, c);
}

void baserows(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup, int, int) {
  bilrelbase(set, searchcontext(xlo, xup));
}

}  // namespace

void bilrelterm(bool under, bool square, double a, double lc, double uc, double cs, double ly,
                double uy, double ys, double& ec, double& ey, double& k) {
  double pc = 0, py = 0, pk = 0;  // the estimator of c*y: pc*c + py*y - pk
  if (square && under) {
    py = 2 * ys;  // tangent of y^2 at ys
    pk = ys * ys;
  } else if (square) {
    py = ly + uy;  // secant of y^2 over [ly, uy]
    pk = ly * uy;
  } else if (under) {
    // The larger of the two lower McCormick planes at the point (the upper
    // corner on ties).
    const double u1 = ly * cs + lc * ys - lc * ly, u2 = uy * cs + uc * ys - uc * uy;
    const bool first = u1 > u2;
    pc = first ? ly : uy;
    py = first ? lc : uc;
    pk = first ? lc * ly : uc * uy;
  } else {
    // The smaller of the two upper planes at the point (the second on ties).
    const double o1 = uy * cs + lc * ys - lc * uy, o2 = ly * cs + uc * ys - uc * ly;
    const bool first = o2 > o1;
    pc = first ? uy : ly;
    py = first ? lc : uc;
    pk = first ? lc * uy : uc * ly;
  }
  ec = a * pc;
  ey = a * py;
  k = a * pk;
}

void bilrelcuts(CutRowBuffer& rows, const BilNodeContext& at) {
  BilModule& M = bilmodule();
  if (at.round > 1 && !M.again) return;
  M.again = true;
  if (M.nnoderows == 0 || at.x == nullptr) return;
  bilcutcounts.seconds = cputic(bilcutcounts.seconds);
  const CutRowBox box(*at.xlo, *at.xup);
  int strong = 0;
  if (M.nbndlprows > 0) bilcutcounts.counts[BilBoundCuts] += templaterows(rows, M, at, false, strong);
  bilcutcounts.counts[BilDefCuts] += itemrows(rows, M, at, strong);
  if (static_cast<double>(strong) / M.nnoderows < M.stopfrac) M.again = false;
  bilcutcounts.seconds = cputoc(bilcutcounts.seconds);
}

void bilrelbase(CutRowBuffer& rows, const BilNodeContext& at) {
  BilModule& M = bilmodule();
  if (M.nbndlprows == 0) return;
  bilcutcounts.seconds = cputic(bilcutcounts.seconds);
  const CutRowBox box(*at.xlo, *at.xup);
  int strong = 0;
  bilcutcounts.counts[BilBaseRows] += templaterows(rows, M, at, true, strong);
  bilcutcounts.seconds = cputoc(bilcutcounts.seconds);
}

void bilrelregister() {
  const BilModule& M = bilmodule();
  RoundFamilies& fam = roundfamilies();
  fam.bilrelcuts = M.nnoderows > 0 ? roundrows : nullptr;
  fam.bilrelbase = M.nbndlprows > 0 ? baserows : nullptr;
}

void bilrelunregister() {
  RoundFamilies& fam = roundfamilies();
  fam.bilrelcuts = nullptr;
  fam.bilrelbase = nullptr;
}

}  // namespace tov
