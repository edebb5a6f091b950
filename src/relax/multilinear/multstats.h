// Cut statistics of the multilinear relaxation, read by the final summary.
// Temporary stand-in: the multilinear cut generation is not built yet, so
// nothing counts here and the values stay 0.
#pragma once

namespace tov {

struct MultCutCount {
  long long cuts = 0;   // multilinear cuts generated
  double seconds = 0;   // their cut-generation CPU seconds
};
extern MultCutCount multcutcount;

}  // namespace tov
