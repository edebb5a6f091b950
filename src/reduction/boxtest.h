// The crossed-box test, its repair, integer rounding of bounds and the one
// guarded bound merge every tightening step of the domain reduction uses.
#pragma once

#include "foundation/array.h"

namespace tov {

// Index of the first variable whose lower bound exceeds its upper bound by
// more than 1e-6; 0 when there is none (or n <= 0). NaN bounds never count.
int tovinf(const Arr<double>& lo, const Arr<double>& up, int n);

// For every variable with up < lo <= up + 1e-6: lo := up. Pairs crossed by
// more than 1e-6 are left alone.
void tovinfexpand(Arr<double>& lo, Arr<double>& up, int n);

// Rounds one variable's bounds to integers with tolerance t: a bound strictly
// inside (-32000, 32000) is proposed as ceil(l - t) / floor(u + t), one
// outside as l - 1 / u + 1 (never taken); both go through boundmerge.
// changed := 1 when a bound moved.
void intround(double& l, double& u, double t, int& changed);

// Rounds the bounds of variables 1..numint and of every later variable whose
// integrality type (varkinds) is positive. success := 1 on a change.
void tovibtt(Arr<double>& lo, Arr<double>& up, double t, int numint, int& success, int n);

// boundmerge with guarded proposals: a NaN proposal is no proposal, and a
// proposal beyond +-option infinity (IEEE infinities included) becomes
// +-infinity, so no infinity or NaN ever becomes a bound.
void mergebounds(double& l, double& u, double nl, double nu, int& changed);

// Makes [l, u] exactly [1, 1] (the result of 1^x and x^0): through the
// merge, then without tolerance; a box that excludes 1 ends crossed.
void fixatone(double& l, double& u, int& changed);

// v clamped into [-infinity, +infinity] of option infinity; NaN stays NaN.
double clampinf(double v);

}  // namespace tov
