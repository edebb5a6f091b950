// Cut statistics of the bilinear relaxation, read by the final
// summary. Temporary stand-in: their cut generation is not built yet, so
// nothing counts here and the values stay 0.
#pragma once

namespace tov {

struct BilCutCounts {
  long long counts[6] = {0, 0, 0, 0, 0, 0};  // the six bilinear cut counters
  double seconds = 0;                         // bilinear cut-generation CPU seconds
};
extern BilCutCounts bilcutcounts;

}  // namespace tov
