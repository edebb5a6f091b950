// Temporary stand-in: see mipcutstats.h.
#include "relax/cuts/mipcutstats.h"

namespace tov {

MipCutCounts mipcutcounts;
long long numcoefred = 0;

}  // namespace tov
