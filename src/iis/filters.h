// The IIS methods: the preprocessor that drops bounds the root reductions
// alone show unneeded, and the deletion, addition, add - del and halving
// (DFBS) filters. Each works on the run's sets and asks the oracle; each
// sets s.iisdone true only when it ends normally.
#pragma once

#include "iis/feastest.h"
#include "iis/iissets.h"

namespace tov {

// Outcome of the test of a deletion filter's starting set, when it is asked for.
enum class IisStart { Unchecked, Infeasible, Feasible, Inconclusive, Stopped };

// One pass over S (the row classes only when s.delrows): each marked
// candidate is dropped and the rest tested; an infeasible rest drops it for
// good, any other outcome puts it back and appends it to I. With checkstart
// the whole marked set is tested first; a feasible start set ends the filter
// at once (start := Feasible, iisdone false). Returns the start test's result.
IisStart iisdeletionfilter(IisSets& s, IisOracle& o, bool checkstart);

// Addition filter: every variable candidate in I, tested alone first (when
// infeasible, no row is taken); cycles that add S's rows on top of I until a
// test is not feasible and move that row into I, until I alone is
// infeasible; then a deletion pass over the variable bounds.
void iisadditionfilter(IisSets& s, IisOracle& o);

// Add - del filter: one scan adding S's rows until a test is infeasible, S cut
// to the rows scanned, then a deletion pass over those rows and every
// variable bound.
void iisadddelfilter(IisSets& s, IisOracle& o);

// DFBS filter: the variable candidates tested alone first (when infeasible,
// no row is taken); the rows of the IIS found one at a time by halving a test
// set; then a deletion pass over the variable bounds.
void iisdfbsfilter(IisSets& s, IisOracle& o);

// Preprocessor: up to 5 passes that drop each marked member of S whose
// relaxation the root alone (its reset and its node) still proves
// infeasible; S is shortened
// to the kept members. Re-installs the saved row bounds of b (when given) first.
void iispreprocessor(IisSets& s, IisOracle& o, const IisBoundStore* b);

}  // namespace tov
