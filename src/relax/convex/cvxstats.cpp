// See cvxstats.h.
#include "relax/convex/cvxstats.h"

namespace tov {

CvxCutCount cvxcutcount;

}  // namespace tov
