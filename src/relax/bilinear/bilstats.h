// Cut statistics of the bilinear relaxation, read by the final summary. The
// counts are kept by its set-up, its rows in the linear matrix and its node
// rows (bilsetup.h, bilrows.h).
#pragma once

namespace tov {

// Slots of BilCutCounts::counts.
enum BilCount {
  BilFixedCase1 = 0,  // rows in the linear matrix from an equality row
  BilFixedCase2 = 1,  // ... from a multiplier that is never negative
  BilFixedCase3 = 2,  // ... from a multiplier that is never positive
  BilBoundCuts = 3,   // node rows from the templates, kept in the rounds
  BilDefCuts = 4,     // node rows of products of row-defined variables
  BilBaseRows = 5,    // template rows in the base relaxations of the nodes
};

struct BilCutCounts {
  long long counts[6] = {0, 0, 0, 0, 0, 0};  // the six bilinear cut counters
  double seconds = 0;                         // bilinear cut-generation CPU seconds
};
extern BilCutCounts bilcutcounts;

}  // namespace tov
