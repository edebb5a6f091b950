// Temporary stand-in until the local NLP solvers are bound: no solve runs.
#include "local/nlpsolve.h"

#include "foundation/options.h"

namespace tov {

void tovnlps(NlpsArgs& a) {
  *a.inform = 19;
  *a.obj = opt.infinity;
  *a.objcert = -opt.infinity;
}

}  // namespace tov
