// Flow rows of the mixed-integer rounding cuts. A mixed row in <= form is
// rewritten as
//   sum(flows of the positive items) - sum(flows of the negative items) <= mirrhs
// with 0 <= f_k <= c_k + m_k y_k for every item, y_k the value of the item's
// literal (1 when it has none). A non-binary variable becomes the distance
// from one of its bounds, where that bound may be a variable bound read from
// the implication store; a binary entry is a flow f_k = m_k y_k exactly.
// The flow cover of such a row chooses item statuses and an excess lambda,
// and the rounding step turns them into cuts (mircuts.h).
#pragma once

#include "foundation/array.h"

namespace tov {

// Item statuses of the flow cover (flowstat). For a positive item:
// 1 in the cover, 0 moved in by an excess step, 3 outside; for a negative
// item: 0 in the cover (its m counted), 1 outside, 3 moved out by an excess
// step. In the mirrored cover the two signs exchange these roles.
// 2 (undecided) and 4 (an unbounded item) occur only while a cover is chosen.
constexpr int kFlowStat0 = 0;
constexpr int kFlowStat1 = 1;
constexpr int kFlowOpen = 2;
constexpr int kFlowStat3 = 3;
constexpr int kFlowUnbounded = 4;

// Literal codes of a continuous item without a literal.
constexpr int kNoLiteral = -1;
constexpr int kUnboundedItem = -2;

// Work storage of the family (1-based arrays, sized by mirinit).
struct MirWork {
  // Row being separated, in <= form.
  int mirnz = 0;
  Arr<int> mirrowcol;
  Arr<double> mirrowval;
  double mirrhs = 0;  // the flow row's right-hand side after mirflowset

  // Flow items: continuous items 1..mirncont, then the binary items.
  int mirnitem = 0, mirncont = 0;
  Arr<int> flowvar;    // variable of a continuous item, -1 for a binary item
  Arr<int> flowlit;    // literal, or kNoLiteral / kUnboundedItem
  Arr<int> flowpos;    // logical: enters with a plus sign
  Arr<int> flowlower;  // logical: measured from the lower side
  Arr<double> flowls, flowus;  // lower and upper shifts of a continuous item
  Arr<double> flowcoef;  // row coefficient (continuous) or merged coefficient (binary)
  Arr<double> flowvub;   // m: capacity tied to the literal
  Arr<double> flowcon;   // c: constant capacity
  Arr<double> floww;     // y at the LP point (1 without a literal)
  Arr<double> flowval;   // f at the LP point
  Arr<double> flowvubsave;
  Arr<int> flowstat;
  Arr<double> flowratio;  // greedy key of the cover

  // Variable-bound contributions (literal, coefficient) of one row.
  int mirnvb = 0;
  Arr<int> vblit;
  Arr<double> vbcoef;

  // Cut under construction: sum mircutval(e) * x(mircutcol(e)) <= mircutrhs;
  // a negative column marks a void entry.
  int mirncut = 0;
  Arr<double> mircutval;
  Arr<int> mircutcol;
  double mircutrhs = 0;

  // Cover and rounding scalars.
  double mirlambda = 0, mirdelta = 0, mirmmax = 0;

  // Scratch for the linear-time merges: first item per literal or per
  // (literal, sign, status), first cut entry per variable, all zero between
  // uses; and the greedy order of the cover.
  Arr<int> mirfirstlit, mirfirstcol, mirorder;

  int nmircuts = 0;  // cuts stored over the run
};
MirWork& mirwork();

// Allocates the work storage for n variables of which nb are binary. False
// (nothing allocated) when every variable is binary; false with the memory
// message when an allocation is refused. The family runs only after a true.
bool mirinit(int n, int nb);
void mirfree();

// Builds the flow row from the row held in mirrowcol / mirrowval / mirnz /
// mirrhs over the node box (l, u) at the LP point x. True on failure: a
// non-binary variable of the row has no finite bound, or the items would
// not fit the work storage.
bool mirflowset(const Arr<double>& l, const Arr<double>& u, const Arr<double>& x);

// Flow cover of the flow row in its own orientation (mircover) or mirrored
// (mircoverrev: the negative items play the positive role). True when a cover
// was built: flowstat, mirlambda and mirmmax are then set; false when the
// items cannot exceed the right-hand side by 0.01.
bool mircover();
bool mircoverrev();

}  // namespace tov
