#include "frontend/tangent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontend/evalservice.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/sparse.h"

namespace tov {

namespace {

template <class T>
bool inside(const Arr<T>& a, long long i) {
  return a.extent() > 0 && i >= a.lb() && i <= a.ub();
}

// The caller's cut arrays and counts.
struct CutTarget {
  Arr<double>& val;
  Arr<int>& start;
  Arr<int>& col;
  int& ncut;
  int& nnz;
  Arr<double>& lo;
  Arr<double>& up;
};

// Entries that one more cut row may hold: the room left in both entry
// arrays, or -1 when no further row fits (its bounds or its end in the
// starts).
int entryroom(const CutTarget& t) {
  const long long q = static_cast<long long>(t.ncut) + 1;
  if (!inside(t.start, q + 1) || !inside(t.lo, q) || !inside(t.up, q)) return -1;
  const long long first = static_cast<long long>(t.nnz) + 1;
  if (first < t.val.lb() || first < t.col.lb()) return -1;
  const long long last = std::min<long long>(t.val.ub(), t.col.ub());
  return static_cast<int>(std::max<long long>(0, last - first + 1));
}

// The cut row's first entry slots (null when there is no room at all).
int* colslot(const CutTarget& t, int room) { return room > 0 ? &t.col(t.nnz + 1) : nullptr; }
double* valslot(const CutTarget& t, int room) { return room > 0 ? &t.val(t.nnz + 1) : nullptr; }

// A point indexed from 1 that covers every listed column; its element 1 is
// then reachable as p[0] of the returned pointer (null otherwise).
const double* pointbase(const Arr<double>& x, const int* cols, int len) {
  if (x.extent() == 0 || x.lb() > 1) return nullptr;
  for (int j = 0; j < len; ++j)
    if (cols[j] < 1 || cols[j] > x.ub()) return nullptr;
  return x.data() + (1 - x.lb());
}

// Model row k of NLP row r with its bounds and constant; false when the maps
// or arrays do not cover it.
bool rowdata(int r, const Arr<int>& roworder, const Arr<double>& rowlo, const Arr<double>& rowup,
             const Arr<double>& rowconst, double& lo, double& up, double& c) {
  if (!inside(roworder, r)) return false;
  const int k = roworder(r);
  if (!inside(rowlo, k) || !inside(rowup, k) || !inside(rowconst, k)) return false;
  lo = rowlo(k);
  up = rowup(k);
  c = rowconst(k);
  return true;
}

// Value written for a bound that the row does not have.
double nobound() {
  return std::isfinite(fopt.infinity) && fopt.infinity > 0 ? fopt.infinity : NoBound;
}

// Bounds lo - rho and up - rho of a cut; false when the cut must be skipped
// (rho or a finite row bound giving a NaN or infinite cut bound). An
// infinite row bound on its own side means no bound there.
bool cutbounds(double lo, double up, double rho, double& clo, double& cup) {
  if (!std::isfinite(rho)) return false;
  clo = std::isinf(lo) && lo < 0 ? -nobound() : lo - rho;
  cup = std::isinf(up) && up > 0 ? nobound() : up - rho;
  return std::isfinite(clo) && std::isfinite(cup);
}

bool allfinite(const double* g, int len) {
  for (int j = 0; j < len; ++j)
    if (!std::isfinite(g[j])) return false;
  return true;
}

// Linearises row r at x (NLP order, x[p-1] for position p) into the L
// entries already holding the row's columns: the gradient goes to g, the
// columns are put in model order and the bounds computed. 1 on success, 0
// when the cut is skipped, -1 when the reordering failed.
int linearise(int r, const double* x, double* g, int* cols, int len, double lo, double up,
              double c, double& clo, double& cup) {
  int mode = 1;
  double f = 0.0;
  rowgradeval(mode, x, f, g, r);
  if (mode == -1) return 0;
  double rho = f + c;
  for (int j = 0; j < len; ++j) rho -= g[j] * x[cols[j] - 1];
  if (reordergrad(g, cols, len, &r, 1, 0) != 0) return -1;
  if (!allfinite(g, len) || !cutbounds(lo, up, rho, clo, cup)) return 0;
  return 1;
}

// Sets starts(ncut + 1) = nnz + 1; false when the starts have no such slot.
bool openrow(const CutTarget& t) {
  if (t.ncut < 0 || t.nnz < 0 || !inside(t.start, static_cast<long long>(t.ncut) + 1)) return false;
  t.start(t.ncut + 1) = t.nnz + 1;
  return true;
}

// Stores the bounds and the end of the cut row at the current counts (room
// checked by entryroom).
void placerow(const CutTarget& t, int len, double clo, double cup) {
  t.lo(t.ncut + 1) = clo;
  t.up(t.ncut + 1) = cup;
  t.start(t.ncut + 2) = t.nnz + 1 + len;
}

void acceptrow(const CutTarget& t, int len) {
  t.nnz += len;
  t.ncut += 1;
  t.start(t.ncut + 1) = t.nnz + 1;
}

}  // namespace

int tangentcuts(const double& /*inttol*/, const double& contol, const int& ntanrows,
                const Arr<int>& rows, Arr<double>& cutval, Arr<int>& cutstart, Arr<int>& cutcol,
                int& ncut, int& ncutnz, const Arr<double>& nlpylevel, const Arr<double>& ylevel,
                const Arr<double>& /*xlo*/, const Arr<double>& /*xup*/,
                const Arr<int>& /*nlpvarorder*/, const Arr<double>& rowlo,
                const Arr<double>& rowup, const Arr<double>& rowconst,
                const Arr<int>& nlproworder, Arr<double>& cutlo, Arr<double>& cutup) {
  const CutTarget t{cutval, cutstart, cutcol, ncut, ncutnz, cutlo, cutup};
  if (!openrow(t)) return -1;
  int status = 0;
  for (int i = 0; i < ntanrows; ++i) {
    if (!inside(rows, static_cast<long long>(rows.lb()) + i)) {
      status = -1;  // the count exceeds the list
      break;
    }
    const int r = rows(rows.lb() + i);
    int m = 0;
    rowslice(r, &m, 1);
    if (m == 0) continue;  // no nonlinear entry
    const int room = entryroom(t);
    int len = 0;
    int* cols = colslot(t, room);
    if (room < 0 || rowindices(r, &len, cols, room) != 0) {
      status = -1;
      continue;
    }
    if (len == 0) continue;
    double lo = 0.0, up = 0.0, c = 0.0;
    const double* x = pointbase(nlpylevel, cols, len);
    if (x == nullptr || !rowdata(r, nlproworder, rowlo, rowup, rowconst, lo, up, c)) {
      status = -1;
      continue;
    }
    double* g = valslot(t, room);
    double clo = 0.0, cup = 0.0;
    const int made = linearise(r, x, g, cols, len, lo, up, c, clo, cup);
    if (made < 0) status = -1;
    if (made <= 0) continue;
    // Activity at the point in model order; the cut is kept when violated.
    const double* y = pointbase(ylevel, cols, len);
    if (y == nullptr) {
      status = -1;
      continue;
    }
    double a = 0.0;
    for (int j = 0; j < len; ++j) a += g[j] * y[cols[j] - 1];
    placerow(t, len, clo, cup);
    if (a < clo - contol || a > cup + contol) acceptrow(t, len);
  }
  return status;
}

int randtangentcuts(const double& /*inttol*/, const double& /*contol*/, const int& ntanrows,
                    const Arr<int>& rows, Arr<double>& cutval, Arr<int>& cutstart,
                    Arr<int>& cutcol, int& ncut, int& ncutnz, Arr<double>& nlpylevel,
                    const Arr<double>& xlo, const Arr<double>& xup, const Arr<int>& nlpvarorder,
                    const Arr<double>& rowlo, const Arr<double>& rowup,
                    const Arr<double>& rowconst, const Arr<int>& nlproworder,
                    Arr<double>& cutlo, Arr<double>& cutup) {
  const CutTarget t{cutval, cutstart, cutcol, ncut, ncutnz, cutlo, cutup};
  if (!openrow(t)) return -1;
  // The solver's own range for the grid; a value outside gets the default.
  const int grid = fopt.outgrid >= 1 && fopt.outgrid <= 100000 ? fopt.outgrid : 20;
  int status = 0;
  for (int i = 0; i < ntanrows; ++i) {
    if (!inside(rows, static_cast<long long>(rows.lb()) + i)) {
      status = -1;
      break;
    }
    const int r = rows(rows.lb() + i);
    int m = 0;
    const int* pattern = rowslice(r, &m, 1);
    const long long attempts = static_cast<long long>(fopt.noutpervar) * m;
    if (attempts <= 0) continue;
    double lo = 0.0, up = 0.0, c = 0.0;
    const bool known = rowdata(r, nlproworder, rowlo, rowup, rowconst, lo, up, c);
    for (long long at = 0; at < attempts; ++at) {
      const int room = entryroom(t);
      int len = 0;
      int* cols = colslot(t, room);
      bool fits = room >= 0 && rowindices(r, &len, cols, room) == 0;
      double* x = nullptr;
      if (fits && len > 0) {
        const double* base = pointbase(nlpylevel, cols, len);
        fits = base != nullptr && known;
        if (fits) {
          x = nlpylevel.data() + (1 - nlpylevel.lb());
          for (int j = 0; j < len; ++j) x[cols[j] - 1] = 0.0;
        }
      }
      if (!fits) status = -1;
      // One draw per pattern column, whether or not the attempt can make a
      // cut, so that the points of later rows do not depend on this one.
      bool usable = x != nullptr;
      for (int p = 0; p < m; ++p) {
        const int q = std::rand() % (grid + 1);
        if (!usable) continue;
        const int v = pattern[p];
        if (v < 1 || v > nlpylevel.ub() || !inside(nlpvarorder, v)) {
          usable = false;
          status = -1;
          continue;
        }
        const int j = nlpvarorder(v);
        if (!inside(xlo, j) || !inside(xup, j)) {
          usable = false;
          status = -1;
          continue;
        }
        const double w = xlo(j) + (static_cast<double>(q) / grid * 0.9 + 0.05) * (xup(j) - xlo(j));
        if (!std::isfinite(w)) {
          usable = false;  // no finite point in this box
          continue;
        }
        x[v - 1] = w;
      }
      if (!usable) continue;
      double* g = valslot(t, room);
      double clo = 0.0, cup = 0.0;
      const int made = linearise(r, x, g, cols, len, lo, up, c, clo, cup);
      if (made < 0) status = -1;
      if (made <= 0) continue;
      placerow(t, len, clo, cup);
      acceptrow(t, len);
    }
  }
  return status;
}

}  // namespace tov
