// Temporary stand-in: see multstats.h.
#include "relax/multilinear/multstats.h"

namespace tov {

MultCutCount multcutcount;

}  // namespace tov
