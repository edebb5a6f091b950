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

}  // namespace tov
