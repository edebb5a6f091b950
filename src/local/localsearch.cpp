// Temporary stand-in until the local search is built: the point stays.
#include "local/localsearch.h"

#include "foundation/options.h"

namespace tov {

void nlplocal(LocalSearchArgs& a) {
  *a.inform = 19;
  *a.obj = opt.infinity;
  *a.objcert = -opt.infinity;
}

}  // namespace tov
