// See nlphooks.h.
#include "local/nlphooks.h"

#include "frontend/evalservice.h"
#include "foundation/options.h"

namespace tov {

// Keeps a global polish flag, initially off, and screens points through the shared feasibility
// test.
int nlpfinalsolve = 0;

bool relaxpointclose(const Arr<double>& x) {
  int close = 0;
  // Absolute and relative tolerances shrink alike: 1e-5 would become 1e-7.
  pointfeasible(x.data(), opt.absconfeastol / 100, opt.relconfeastol / 100, close, 0, nullptr);
  return close == 1;
}

}  // namespace tov
