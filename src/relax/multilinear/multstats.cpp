#include "relax/multilinear/multstats.h"

namespace tov {

MultCutCount multcutcount;

}  // namespace tov
