#include "foundation/scaling.h"

#include <algorithm>
#include <cmath>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "lpmip/cplexload.h"

namespace tov {

namespace {

constexpr double kHuge = 1e30;      // magnitudes from here on are infinite
constexpr double kBoundGuard = 1e20;  // bounds beyond this are not shifted
constexpr double kTiny = 1e-10;     // coefficients below this do not count as entries
constexpr double kRatioTol = 1e-8;

// Work copy of rowmark: all m rows, rewritten in place (substitutions never
// change a row's length), then the changed rows compacted into the agg* arrays.
struct RowMarkWork {
  Arr<int> mark;      // 0 none, 1 definition row, 2 two-term equality x -> w
  Arr<double> val;
  Arr<int> col;
  Arr<int> start;
  Arr<double> lo, up;
  Arr<int> changed;
  Arr<int> origin;    // source row of each aggregated row
  Arr<double> aggval;
  Arr<int> aggcol;
  Arr<int> aggstart;
  Arr<double> agglo, aggup;
};
RowMarkWork rm;

int rowlen(const Arr<int>& start, int r) { return start(r + 1) - start(r); }

// Moves the entry at position p to the right past the entries of its row
// (which ends before position end) whose column is smaller than its own.
void moveright(Arr<double>& val, Arr<int>& col, int p, int end) {
  while (p + 1 < end && col(p + 1) < col(p)) {
    std::swap(col(p), col(p + 1));
    std::swap(val(p), val(p + 1));
    ++p;
  }
}

void shiftbounds(int r, double d) {
  if (rm.lo(r) > -kBoundGuard) rm.lo(r) -= d;
  if (rm.up(r) < kBoundGuard) rm.up(r) -= d;
}

// Substitutes the definition row i (E - w = lower(i)) into row r when r holds
// a multiple rho of E. Returns true when it did.
bool substitutedefinition(int i, int r) {
  int ib = rm.start(i), ie = rm.start(i + 1);  // E is ib..ie-2, w at ie-1
  int ne = ie - ib - 1;
  int rb = rm.start(r), re = rm.start(r + 1);
  if (re - rb < ne) return false;
  if (rm.col(rb) > rm.col(ib) || rm.col(re - 1) < rm.col(ie - 2)) return false;
  int p = ib;  // next entry of E to match
  double rho = 0;
  int last = -1;
  for (int q = rb; q < re && p < ie - 1; ++q) {
    if (rm.col(q) < rm.col(p)) continue;
    if (rm.col(q) > rm.col(p)) return false;  // E's entry p is not in row r
    double ar = rm.val(q), ai = rm.val(p);
    if (std::fabs(ar) < kTiny || std::fabs(ai) < kTiny) return false;
    double ratio = ar / ai;
    if (p == ib) {
      rho = ratio;
    } else if (std::fabs(ratio - rho) > kRatioTol) {
      return false;
    }
    last = q;
    ++p;
  }
  if (p < ie - 1) return false;
  // Zero the matched entries but the last, which becomes (w, rho).
  p = ib;
  for (int q = rb; q < last; ++q) {
    if (p < ie - 2 && rm.col(q) == rm.col(p)) {
      rm.val(q) = 0;
      ++p;
    }
  }
  rm.col(last) = rm.col(ie - 1);
  rm.val(last) = rho;
  moveright(rm.val, rm.col, last, re);
  shiftbounds(r, rho * rm.lo(i));
  return true;
}

// Substitutes x = l/a + rho2 w from the two-term row i (a x + b w = l) into
// the first sizable entry on x of row r. Returns true when it did.
bool substitutetwoterm(int i, int r) {
  int ib = rm.start(i);
  int x = rm.col(ib), w = rm.col(ib + 1);
  double a = rm.val(ib), b = rm.val(ib + 1), l = rm.lo(i);
  double rho2 = -b / a;
  int rb = rm.start(r), re = rm.start(r + 1);
  for (int q = rb; q < re; ++q) {
    if (rm.col(q) != x || std::fabs(rm.val(q)) < kTiny) continue;
    double c = rm.val(q);
    rm.col(q) = w;
    rm.val(q) = c * rho2;
    moveright(rm.val, rm.col, q, re);
    shiftbounds(r, (l / a) * c);
    return true;
  }
  return false;
}

void releaseagg() {
  ProblemData& d = probdata();
  d.aggval.release();
  d.aggstart.release();
  d.aggcol.release();
  d.agglo.release();
  d.aggup.release();
  d.aggtype.release();
}

void releaserelations() {
  ProblemData& d = probdata();
  d.idrelx.release();
  d.idrely.release();
  d.idrelratio.release();
  d.idrelconst.release();
}

// Rows of form type 4 with the same length whose expressions are proportional
// give w(j) = rho * w(i) + (rho * lower(i) - lower(j)).
void identifyrelations(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
                       int n, int norig, const Arr<double>& lo, const Arr<int>& formtype) {
  ProblemData& d = probdata();
  d.idrelcount = 0;
  if (norig + 1 >= n) return;
  Arr<int> marked;
  if (ensurelogical(marked, m) != 0) return;
  int count = 0;
  for (int r = 1; r <= m - 1; ++r) {
    marked(r) = (formtype(r) == 4 && rowlen(start, r) >= 2) ? -1 : 0;
    if (marked(r)) ++count;
  }
  if (count < 2) return;
  int room = count - 1;
  if (ensureint(d.idrelx, room) != 0 || ensureint(d.idrely, room) != 0 ||
      ensurereal(d.idrelratio, room) != 0 || ensurereal(d.idrelconst, room) != 0) {
    releaserelations();
    return;
  }
  for (int i = 1; i <= m - 1; ++i) {
    if (!(marked(i) & 1)) continue;
    int len = rowlen(start, i);
    int bi = start(i);
    for (int j = i + 1; j <= m - 1; ++j) {
      if (!(marked(j) & 1) || rowlen(start, j) != len) continue;
      int bj = start(j);
      double rho = 0;
      bool match = true;
      for (int k = 0; k < len - 1 && match; ++k) {
        if (col(bi + k) != col(bj + k) || std::fabs(val(bi + k)) < kTiny) {
          match = false;
          break;
        }
        double ratio = val(bj + k) / val(bi + k);
        if (k == 0) {
          rho = ratio;
        } else if (!(std::fabs(ratio - rho) <= kRatioTol)) {
          match = false;
        }
      }
      if (!match) continue;
      int k = ++d.idrelcount;
      d.idrelx(k) = col(bi + len - 1);
      d.idrely(k) = col(bj + len - 1);
      d.idrelratio(k) = rho;
      d.idrelconst(k) = rho * lo(i) - lo(j);
      marked(j) = 0;
    }
  }
}

// alinplusagg: rows 1..m-1 of the input, the aggregated rows, row m last.
void buildalinplusagg(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
                      const Arr<double>& lo, const Arr<double>& up, const Arr<int>& formtype) {
  ProblemData& d = probdata();
  int nnzin = start(m + 1) - 1;
  int rows = m + d.aggrowcount;
  int nnz = nnzin + d.aggnnz;
  if (ensurereal(d.aggval, nnz) != 0 || ensureint(d.aggstart, rows + 1) != 0 ||
      ensureint(d.aggcol, nnz) != 0 || ensurereal(d.agglo, rows) != 0 ||
      ensurereal(d.aggup, rows) != 0 || ensureint(d.aggtype, rows) != 0) {
    d.mlinplusagg = 0;
    d.alinplusaggnnz = 0;
    releaseagg();
    return;
  }
  d.mlinplusagg = rows;
  d.alinplusaggnnz = nnz;
  int pos = 1;
  int row = 0;
  auto putrow = [&](const Arr<double>& v, const Arr<int>& c, int b, int e, double l, double u,
                    int type) {
    ++row;
    d.aggstart(row) = pos;
    for (int k = b; k < e; ++k, ++pos) {
      d.aggval(pos) = v(k);
      d.aggcol(pos) = c(k);
    }
    d.agglo(row) = l;
    d.aggup(row) = u;
    d.aggtype(row) = type;
  };
  for (int r = 1; r <= m - 1; ++r) putrow(val, col, start(r), start(r + 1), lo(r), up(r), formtype(r));
  for (int a = 1; a <= d.aggrowcount; ++a) {
    putrow(rm.aggval, rm.aggcol, rm.aggstart(a), rm.aggstart(a + 1), rm.agglo(a), rm.aggup(a), 1);
  }
  putrow(val, col, start(m), start(m + 1), lo(m), up(m), 0);
  d.aggstart(rows + 1) = pos;
}

}  // namespace

void freerowmark() { rm = RowMarkWork(); }

void rowmark(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
             const Arr<int>&, int n, int norig, const Arr<double>& lo, const Arr<double>& up,
             const Arr<int>& formtype) {
  ProblemData& d = probdata();
  d.aggrowcount = 0;
  d.aggnnz = 0;
  if (n == norig || m < 1) return;
  if (ensureint(rm.mark, m) != 0) {
    freerowmark();
    return;
  }
  int nmarked = 0;
  for (int r = 1; r <= m; ++r) {
    int mk = 0;
    if (r < m) {
      int len = rowlen(start, r);
      int b = start(r);
      if (formtype(r) == 4) {
        mk = 1;
      } else if (std::fabs(up(r) - lo(r)) <= 1e-8 && len == 2 && col(b) <= norig &&
                 col(b + 1) > norig) {
        mk = 2;
      }
    }
    rm.mark(r) = mk;
    if (mk != 0) ++nmarked;
  }
  if (nmarked == 0) {
    freerowmark();
    return;
  }

  int nnz = start(m + 1) - 1;
  if (ensurereal(rm.val, nnz) != 0 || ensureint(rm.col, nnz) != 0 ||
      ensureint(rm.start, m + 1) != 0 || ensurereal(rm.lo, m) != 0 || ensurereal(rm.up, m) != 0 ||
      ensureint(rm.changed, m) != 0) {
    freerowmark();
    return;
  }
  for (int k = 1; k <= nnz; ++k) {
    rm.val(k) = val(k);
    rm.col(k) = col(k);
  }
  for (int r = 1; r <= m + 1; ++r) rm.start(r) = start(r);
  for (int r = 1; r <= m; ++r) {
    rm.lo(r) = lo(r);
    rm.up(r) = up(r);
    rm.changed(r) = 0;
  }

  for (int i = 1; i <= m - 1; ++i) {
    if (rm.mark(i) == 1) {
      if (rowlen(rm.start, i) < 2) continue;  // no expression to substitute
      for (int r = 1; r <= m; ++r) {
        if (rm.mark(r) != 0) continue;
        if (substitutedefinition(i, r)) rm.changed(r) = 1;
      }
    } else if (rm.mark(i) == 2) {
      if (std::fabs(rm.val(rm.start(i))) < kTiny) continue;
      for (int r = 1; r <= m; ++r) {
        if (rm.mark(r) == 2) continue;
        if (substitutetwoterm(i, r)) rm.changed(r) = 1;
      }
    }
  }

  int rows = 0, entries = 0;
  for (int r = 1; r <= m; ++r) {
    if (rm.changed(r) != 0) {
      ++rows;
      entries += rowlen(rm.start, r);
    }
  }
  if (rows == 0) {
    freerowmark();
    return;
  }
  if (ensurereal(rm.aggval, entries) != 0 || ensureint(rm.aggcol, entries) != 0 ||
      ensureint(rm.aggstart, rows + 1) != 0 || ensurereal(rm.agglo, rows) != 0 ||
      ensurereal(rm.aggup, rows) != 0 || ensureint(d.aggobjmark, rows) != 0) {
    d.aggobjmark.release();
    freerowmark();
    return;
  }
  // Keep the changed rows in order, merging entries of equal columns (they
  // are adjacent: substitutions keep the columns of a row non-decreasing).
  int a = 0, pos = 1;
  for (int r = 1; r <= m; ++r) {
    if (rm.changed(r) == 0) continue;
    ++a;
    rm.aggstart(a) = pos;
    for (int k = rm.start(r); k < rm.start(r + 1); ++k) {
      if (pos > rm.aggstart(a) && rm.aggcol(pos - 1) == rm.col(k)) {
        rm.aggval(pos - 1) += rm.val(k);
      } else {
        rm.aggcol(pos) = rm.col(k);
        rm.aggval(pos) = rm.val(k);
        ++pos;
      }
    }
    rm.agglo(a) = rm.lo(r);
    rm.aggup(a) = rm.up(r);
    d.aggobjmark(a) = (r == m) ? m : 0;
  }
  rm.aggstart(a + 1) = pos;
  d.aggrowcount = rows;
  d.aggnnz = pos - 1;
}

void linrowscale(Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
                 const Arr<int>& varkinds, int n, int norig, Arr<double>& lo, Arr<double>& up,
                 const Arr<int>& formtype) {
  ProblemData& d = probdata();
  if (m < 1) return;
  if (opt.scalealin & 1) {
    double sall = kHuge;
    for (int r = 1; r <= m; ++r) {
      double s = kHuge;
      for (int k = start(r); k < start(r + 1); ++k) {
        double a = std::fabs(val(k));
        if (a > 0 && a < s) s = a;
      }
      double al = std::fabs(lo(r)), au = std::fabs(up(r));
      if (al > 0 && al < s) s = al;
      if (au > 0 && au < s) s = au;
      if (s < 1e-5) {
        sall = std::min(sall, s);
        if (r != m && formtype(r) != 4 && s < 1e-8) {
          ++d.scaledrowcount;
          double f = 1e-8 / s;
          for (int k = start(r); k < start(r + 1); ++k) val(k) *= f;
          if (lo(r) > -kHuge) lo(r) = f * lo(r);
          if (up(r) < kHuge) up(r) = f * up(r);
        }
      }
    }
    lptolword = std::max(1e-9, std::min({lptolword, sall / 10, opt.epsa / 10}));
  }

  rowmark(val, start, col, m, varkinds, n, norig, lo, up, formtype);
  identifyrelations(val, start, col, m, n, norig, lo, formtype);
  buildalinplusagg(val, start, col, m, lo, up, formtype);
  freerowmark();
}

void linscalecopy(Arr<double>& dest) {
  const ProblemData& d = probdata();
  if (d.mlinplusagg == 0 || d.scaledrowcount == 0) return;
  int m = d.mlinplusagg - d.aggrowcount;
  int count = std::min(d.aggstart(m) - 1, dest.extent());
  for (int k = 1; k <= count; ++k) dest(k) = d.aggval(k);
}

}  // namespace tov
