// Envelope rows at an LP point for the single-term groups of the convex
// relaxation: w = s*f(x) with one univariate f (univarenv) and w = |x|
// (absenv). Each checks the row's numbers and appends at most one row to the
// cut-row buffer.
#pragma once

#include "relax/convex/cutbuffer.h"

namespace tov {

// w = s*f(x) over [l, u], f of code 1 (x^p), 2 (p^x) or 3 (log x; p not
// read), side class side, at the point (xbar, wbar). A negative s follows
// the project rule of mirrorside. Returns true when a row was appended.
bool univarenv(double xbar, double l, double u, double p, int code, double s, double wbar,
               int side, double cap, int colx, int colw, CutRowBuffer& buf);

// w = |x| over [l, u] with side class side at (xbar, wbar).
bool absenv(double xbar, double l, double u, double wbar, int side, double cap, int colx,
            int colw, CutRowBuffer& buf);

}  // namespace tov
