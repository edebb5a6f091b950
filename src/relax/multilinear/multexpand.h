// Expansion of the chains of bilinear terms the reformulation made of a
// product of several variables back into the list of its factors.
#pragma once

#include "foundation/array.h"

namespace tov {

// The term data the expansion reads (1-based arrays, borrowed).
struct ExpandData {
  int norig = 0;
  const Arr<double>* lb = nullptr;
  const Arr<double>* ub = nullptr;
  const Arr<int>* termcodes = nullptr;
  const Arr<int>* bilx = nullptr;
  const Arr<int>* bily = nullptr;
  const Arr<int>* bilw = nullptr;
  const Arr<int>* monox = nullptr;
  const Arr<int>* powx = nullptr;
  const Arr<int>* logx = nullptr;
};

// The lists the expansion fills: expandlist (room for one entry per
// variable) and nestedlist (one per bilinear term) with its count.
struct ExpandLists {
  Arr<int> expandlist;
  Arr<int> nestedlist;
  int nnested = 0;
};

// Unfolds the product bilx(t) * bily(t) into expandlist(1..m) with the
// constant c: fixed original factors (equal bounds) fold into c at their
// value, nested products are replaced by their operands (and
// these looked at again, so a product written in any order unfolds fully)
// unless an operand is already listed, and the list stops growing at limit
// entries.
// Introduced factors left in the list go to multdecode. The factors are
// distinct: a square x * x is neither listed (m = 0) nor unfolded.
void multexpand(int& m, double& c, int t, const ExpandData& d, ExpandLists& l, int limit);

// Follows v through log, power and monomial terms and appends the products
// of bilinear terms it reaches to nestedlist, each once.
void multdecode(int v, const ExpandData& d, ExpandLists& l);

}  // namespace tov
