// The row sets of a node's relaxation rounds and the base rows of a node.
//
// A RoundRowSet is the relaxation-LP manager's row batch: rows in compressed
// form, lower <= sum val*x(col) <= upper, 1-based, start(rows + 1) =
// nonzeros + 1, and per row a global flag (0 for a row valid only on the box
// it was made for; only the integer cuts may write another value). Two
// instances live in the manager: newrows, the rows about to enter the LP,
// and keptrows, base rows held back until a relaxation point violates them.
#pragma once

#include "foundation/array.h"
#include "lpmip/relaxlp.h"

namespace tov {

using RoundRowSet = RowBatch;

RoundRowSet& newrows();
RoundRowSet& keptrows();

// What the cut families of one round are given besides the row set.
struct RoundCutContext {
  const Arr<double>* xlo = nullptr;
  const Arr<double>* xup = nullptr;
  const Arr<double>* ylevel = nullptr;  // the relaxation point
  const Arr<double>* xbest = nullptr;   // the incumbent point
  const Arr<double>* marg = nullptr;    // reduced costs at ylevel
  int nodelevel = 0;
  int nodenum = 0;
  int round = 0;  // 1, 2, ...
};

// The relaxation families that append rows to a round's set. A family that
// is not built leaves its entry empty and contributes nothing; a family
// registers its routines once it is set up. The linear matrix, the term
// lists and the options are read by the families themselves.
using BaseRowsFn = void (*)(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
                            int nodelevel, int nodenum);
using RoundCutsFn = void (*)(RoundRowSet& set, const RoundCutContext& at);
struct RoundFamilies {
  BaseRowsFn multrows = nullptr;     // stored facets of the multilinear groups
  BaseRowsFn bilrelbase = nullptr;   // bilinear envelope rows over the box
  BaseRowsFn miprelscale = nullptr;  // appends nothing; scales the integer cuts' limits once
  RoundCutsFn multcuts = nullptr;    // violated multilinear facets
  RoundCutsFn ldenvcuts = nullptr;   // envelope cuts
  RoundCutsFn bilrelcuts = nullptr;  // violated bilinear envelope rows
  RoundCutsFn miprelcuts = nullptr;  // integer cuts (write their own global flags)
};
RoundFamilies& roundfamilies();

// Forgets the room of the random tangent cuts, counted once per model and
// known by the model's sizes only (final release of a solve: the next model
// may have the same sizes).
void tangentroomreset();

// Grows the set's arrays to hold rows more rows and nz more entries beyond
// its counts, keeping the contents. False when they cannot grow.
bool roundsetroom(RoundRowSet& set, long rows, long nz);

// Empties the set (its arrays keep their room).
void roundsetclear(RoundRowSet& set);

// The base rows of the box xlo/xup into set (emptied first), in this order:
// stored multilinear facets, the convex relaxation's rows over the box, the
// bilinear envelope rows, the integer cuts' scaling call, away from the root
// (nodenum >= 2, and only when takereduced) the rows that probing and
// coefficient reduction changed, and tangent cuts of the listed convex rows
// at random points of the box (nlpylevel is their work point). A family
// contributes only when both of its base-row counts are positive. Every row
// appended here is local (global flag 0).
void basicrelax(RoundRowSet& set, const Arr<double>& xlo, const Arr<double>& xup,
                int nodelevel, int nodenum, bool takereduced, Arr<double>& nlpylevel);

// Tangent cuts of the listed convex rows at the point (nlpylevel in NLP
// order, ylevel in model order), kept when the point violates them; appended
// to set as local rows.
void roundtangentcuts(RoundRowSet& set, const Arr<double>& nlpylevel, const Arr<double>& ylevel,
                      const Arr<double>& xlo, const Arr<double>& xup);

}  // namespace tov
