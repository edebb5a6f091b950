// The local NLP posed to Ipopt through its by-reference entry points: the
// bounds, start and Jacobian structure come from the local solve's work
// vectors, the callbacks evaluate the front end's compiled expressions, and
// the point and multipliers go back in the local solve's sign convention.
#pragma once

namespace tov {

struct IpoptSolveArgs {
  int m = 0;       // rows of the stacked Jacobian (the objective row last)
  int n = 0;       // variables of the local NLP
  int ne = 0;      // Jacobian entries
  int nnobj = 0;   // variables nonlinear in the objective
  int nncon = 0;   // nonlinear rows
  int nnjac = 0;   // variables nonlinear anywhere
  int nejac = 0;   // entries of the nonlinear block
  int* inform = nullptr;  // out: 0 a point (status >= -1), -2..-9 kept, <= -10 a
                          // failure that takes Ipopt out; 19 no solve ran
  double* obj = nullptr;  // out: Ipopt's objective value
};

// Largest variables + rows of the local NLP for which Ipopt puts the
// quasi-Newton update into the factorized system (option
// limited_memory_aug_solver extended). Measured on models of n variables
// with n/2 sparse nonconvex rows: 2.2 times faster NLP time at n = 1000
// (1500 in all), 1.2 times slower at n = 2000 (3000 in all).
constexpr int kExtendedLimit = 2000;

// One Ipopt solve. Reads probdata().nlpx (start, NLP order), nlpxlo/nlpxup,
// nlprowlo/nlprowup and nlpjacval; on return nlpx holds the point and
// nlpbndmult/nlprowmult the multipliers (NLP order). The per-attempt budget
// and failure limit are those of nlpstate.
void ipoptsolve(IpoptSolveArgs& a);

// Iterations Ipopt reported through its intermediate callback in the last
// solve (-1 when it never called it).
int ipoptlastiteration();

// Called right before Ipopt starts, after its options are set (tests use it
// to exhaust the attempt's budget at that moment); null by default.
extern void (*ipoptbeforesolve)();

// Releases the binding's arrays.
void ipoptrelease();

}  // namespace tov
