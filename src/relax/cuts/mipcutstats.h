// Cut statistics of the integer cutting planes, read by the final summary,
// and the count of coefficient reductions made during the run.
#pragma once

namespace tov {

// Indices of the five integer-cut counters.
enum MipCutFamily { MipClique = 0, MipImpl = 1, MipKnap = 2, MipGub = 3, MipMir = 4 };

struct MipCutCounts {
  long long counts[5] = {0, 0, 0, 0, 0};  // cuts put into the pool, per family
  double seconds1 = 0, seconds2 = 0;      // set-up and cut-round CPU seconds
};
extern MipCutCounts mipcutcounts;

// Coefficient reductions made during the run.
extern long long numcoefred;

}  // namespace tov
