// Envelope groups: small structures of the reformulated model in which one
// introduced variable w equals a product or a composition of univariate
// terms of one or two other variables. The set-up finds them once; the cut
// round (envcuts.h) bounds w over each node's box with rows built from
// them.
//
// Kinds: 0 w = x*y; 1 w = g1(x)*g2(y), two univariate terms of distinct
// variables; 2 w = F(c1*x + c0 + c2*y); 3 w = a^(x*y) with a > 1.
// Function codes: 1 z^e, 2 e^z (e the base), 3 (log z)^e.
#pragma once

#include <vector>

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

struct LdenvGroup {
  int cuttype = 2;  // 0 under-estimating rows only, 1 over-estimating only, 2 both
  int kind = 0;
  int indices[3] = {0, 0, 0};         // x, y, w
  int functions[2] = {0, 0};          // kind 1: codes of g1, g2; kind 2: code of F
  int introvars[3] = {0, 0, 0};       // kind 1: variables holding g1(x), g2(y), w; 0 if none
  double coefficients[3] = {0, 0, 0};  // kind 2: c0, c1, c2
  double exponents[2] = {0, 0};       // kind 1: e1, e2; kind 2: e of F; kind 3: the base a
};

// The envelope family's storage for the whole run.
struct LdenvModule {
  std::vector<LdenvGroup> groups;
  int count = 0;         // number of groups
  double violmin = 0;    // reference violation rows must exceed (set by kind-1 groups)
  double infinity = 1e51;
};
LdenvModule& ldenvmodule();

// Cut statistics of the envelope family, read by the final summary.
struct LdEnvCutCount {
  long long cuts = 0;   // envelope rows appended over the run
  double seconds = 0;   // CPU seconds of the set-up and the rounds
};
extern LdEnvCutCount ldenvcutcount;

// Finds every group of the reformulated model. r1 returns the number of
// groups (at most one row each per round), n1 the nonzero room of those
// rows: three per group. Registers the cut round with the relaxation rounds
// when a group was found.
void ldenvinit(const LinearRows& lin, int n, int norig, const TermArrays& terms,
               const Arr<int>& termcodes, int& r1, int& n1, const Arr<double>& xlo,
               const Arr<double>& xup, const Arr<int>& linrowtype);

// Releases the groups, zeroes the group count and the reference violation,
// and unregisters the cut round. The summary counters are kept.
void ldenvfree();

}  // namespace tov
