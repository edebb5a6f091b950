// Interval propagation of linear rows lr(i) <= sum a(k) x(ja(k)) <= ur(i)
// (compressed rows, 1-based) into the variable bounds lc/uc: infeasible rows
// are reported, rows whose extreme activity meets the opposite bound fix
// their variables, and every other entry gets bounds from the residual
// activity of the rest. Bounds are written straight into the box.
//
// success := 1 when a bound changed or infeasibility was found (never
// cleared). On infeasibility the call stops: infrow is the row's index in the
// set (tovlbttone: 1) and infcol the variable whose new bound crossed (0 for
// a row the box cannot satisfy). checkonly: only the infeasibility test runs.
#pragma once

#include "foundation/array.h"

namespace tov {

// A row set in compressed-row form.
struct RowSet {
  const Arr<double>* a = nullptr;
  const Arr<int>* ia = nullptr;
  const Arr<int>* ja = nullptr;
  const Arr<double>* lr = nullptr;
  const Arr<double>* ur = nullptr;
  int m = 0;
};

inline RowSet rowset(const Arr<double>& a, const Arr<int>& ia, const Arr<int>& ja,
                     const Arr<double>& lr, const Arr<double>& ur, int m) {
  RowSet r;
  r.a = &a;
  r.ia = &ia;
  r.ja = &ja;
  r.lr = &lr;
  r.ur = &ur;
  r.m = m;
  return r;
}

// Every row 1..m in order.
void tovlbtt(Arr<double>& lc, Arr<double>& uc, const RowSet& rows, int n, int& success,
             int& infrow, int& infcol, bool checkonly);
// Row r alone; r outside 1..m changes nothing (flags and success untouched).
void tovlbttone(Arr<double>& lc, Arr<double>& uc, const RowSet& rows, int r, int n,
                int& success, int& infrow, int& infcol, bool checkonly);

// The bounds variable j takes from row r through the bounds of the row's
// other entries alone (j's own bounds are not read): [nl, nu], a side NaN
// where the row side is open or another entry is unbounded toward it (1e8
// and beyond count as unbounded, as in the propagation). scalel / scaleu
// bound the round-off of nl / nu: the row's length times the magnitude of
// the sum behind that side, over |coefficient of j|. False when j has no
// coefficient beyond 1e-8 in the row.
bool rowimage(const Arr<double>& lc, const Arr<double>& uc, const RowSet& rows, int r, int j,
              double& nl, double& nu, double& scalel, double& scaleu);

}  // namespace tov
