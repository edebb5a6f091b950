// Cut statistics of the convex relaxation of term groups, read by the final
// summary. Temporary stand-in: the cut generation of the convex relaxation is
// not built yet, so nothing counts here and the values stay 0.
#pragma once

namespace tov {

struct CvxCutCount {
  long long cuts = 0;   // convex-group cuts generated
  double seconds = 0;   // their cut-generation CPU seconds
};
extern CvxCutCount cvxcutcount;

}  // namespace tov
