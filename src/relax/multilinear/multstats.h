// Cut statistics of the multilinear relaxation, read by the final summary:
// the rows its cut rounds appended and the CPU seconds of the relaxation
// (its set-up and every call of its cut round).
#pragma once

namespace tov {

struct MultCutCount {
  long long cuts = 0;   // multilinear rows appended since the set-up
  double seconds = 0;   // CPU seconds of the multilinear relaxation
};
extern MultCutCount multcutcount;

}  // namespace tov
