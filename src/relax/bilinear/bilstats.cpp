// Counts of the bilinear relaxation: see bilstats.h.
#include "relax/bilinear/bilstats.h"

namespace tov {

BilCutCounts bilcutcounts;

}  // namespace tov
