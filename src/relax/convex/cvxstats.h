// Cut statistics of the convex relaxation of term groups, read by the final
// summary: every row appended through the cut-row buffer counts, and the
// seconds are the module's CPU time.
#pragma once

namespace tov {

struct CvxCutCount {
  long long cuts = 0;   // convex-group cuts generated
  double seconds = 0;   // their cut-generation CPU seconds
};
extern CvxCutCount cvxcutcount;

}  // namespace tov
