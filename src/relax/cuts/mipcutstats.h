// Cut statistics of the integer cutting planes, read by the final summary,
// and the count of coefficient reductions made during the run. Temporary
// stand-in: neither the integer cut generation nor the coefficient reduction
// is built yet, so nothing counts here and the values stay 0.
// (numcoefred moves to the coefficient reduction once it exists.)
#pragma once

namespace tov {

struct MipCutCounts {
  long long counts[5] = {0, 0, 0, 0, 0};  // the five integer-cut counters
  double seconds1 = 0, seconds2 = 0;      // the two integer-cut CPU timers
};
extern MipCutCounts mipcutcounts;

// Coefficient reductions made during the run.
extern long long numcoefred;

}  // namespace tov
