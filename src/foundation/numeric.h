// Small numeric routines shared across the solver core: guarded powers, the
// core's congruential random numbers, the merge of tightened bounds, the
// index sorts, a NaN test, a small-box test and the integrality test.
//
// Index convention: every array argument is 1-based. Pointer forms take a
// pointer p through which element i is p[i] for i = 1..n (Arr::base() of a
// tov::Arr, or the address one before the first element of a plain array);
// the Arr forms pass base() of their arguments.
#pragma once

#include "foundation/array.h"

namespace tov {

// True exactly when x is NaN (infinities are not).
bool nantest(double x);

// b^p: NaN operands come back as they are; a base within 1e-6 of e gives
// exp(p); an exponent within 1e-6 of an integer k gives b^k by repeated
// squaring in extended precision; otherwise the library power.
double powval(double b, double p);

// Value and derivative with respect to x of c * b^x. A NaN among c, b, x
// becomes the value (derivative g); b <= 0 gives value |M| with the sign of c
// (derivative g); x ln b > 50 gives value = derivative = M (negated for c < 0),
// x ln b <= -50 gives 0 and 0.
void powvalgrad(double c, double b, double x, double& value, double& deriv, double g, double m);

// Pseudo-random double in [0, 1): state := state * 65539 mod 2^31, result
// state * 2^-31. The seed is taken only while the state is 0 (the first call).
double randu(int seed);
// Sets the generator state; 0 makes the next call take its seed again.
void randureset(int state = 0);

// Merges proposed bounds (nl, nu) into (l, u) when they gain more than
// 1.5e-5, or 1e-3 of the width of a range within 1.5e-2 of 0, snapping a
// proposal that crosses the other bound by less than 1.5e-5.
// changed is set to 1 when a bound moves and never cleared.
void boundmerge(double& l, double& u, double nl, double nu, int& changed);

// Index sorts. They reorder idx[1..n]; err is 1 when a scratch array could
// not grow (idx unchanged), else 0. Equal keys end up in the order the
// partitioning scheme gives them, the same in every run.
// Decreasing keys[idx[1]] >= keys[idx[2]] >= ...; idx values are any valid key indices.
void qsortint(const int* keys, int* idx, int n, int& err);
void qsortreal(const double* keys, int* idx, int n, int& err);
// Increasing order, by sorting decreasingly on negated copies of keys[1..n];
// idx values must lie in 1..n (otherwise err 1, idx unchanged).
void qsortintcopy(const int* keys, int* idx, int n, int& err);
void qsortrealasc(const double* keys, int* idx, int n, int& err);

inline void qsortint(const Arr<int>& keys, Arr<int>& idx, int n, int& err) {
  qsortint(keys.base(), idx.base(), n, err);
}
inline void qsortreal(const Arr<double>& keys, Arr<int>& idx, int n, int& err) {
  qsortreal(keys.base(), idx.base(), n, err);
}
inline void qsortintcopy(const Arr<int>& keys, Arr<int>& idx, int n, int& err) {
  qsortintcopy(keys.base(), idx.base(), n, err);
}
inline void qsortrealasc(const Arr<double>& keys, Arr<int>& idx, int n, int& err) {
  qsortrealasc(keys.base(), idx.base(), n, err);
}

// True when up[i] - lo[i] <= tol for every i in 1..n (true for n <= 0).
bool allboxessmall(const double* lo, const double* up, int n, double tol);
inline bool allboxessmall(const Arr<double>& lo, const Arr<double>& up, int n, double tol) {
  return allboxessmall(lo.base(), up.base(), n, tol);
}

// True when x[1..n] are integral within the options absintfeastol and
// relintfeastol; a NaN or infinite entry is not integral.
bool intcheck(const double* x, int n);
inline bool intcheck(const Arr<double>& x, int n) { return intcheck(x.base(), n); }

}  // namespace tov
