// Temporary stand-ins for the local-search side of the model hooks (see
// nlphooks.h).
#include "local/nlphooks.h"

#include <algorithm>
#include <cmath>

#include "frontend/evalservice.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "search/hooks.h"
#include "search/searchstate.h"

namespace tov {

namespace {

struct NlpHooksModule {
  int seed = 12345;  // state of the start-point sequence
};
NlpHooksModule nlphooks;

// Uniform value in [0, 1) from a fixed linear congruential sequence.
double nextuniform() {
  nlphooks.seed = static_cast<int>((1103515245LL * nlphooks.seed + 12345LL) & 0x7fffffffLL);
  return nlphooks.seed / 2147483648.0;
}

}  // namespace

int nlpfinalsolve = 0;

bool relaxpointclose(const Arr<double>& x) {
  int close = 0;
  pointfeasible(x.data(), opt.absconfeastol / 100, opt.relconfeastol / 100, close, 0, nullptr);
  return close == 1;
}

void nlpuser4(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int numint,
              double width) {
  for (int i = 1; i <= n; ++i) {
    const double c = std::min(std::max(0.0, lo(i)), up(i));
    const double a = std::max(lo(i), c - 0.5 * width);
    const double b = std::min(up(i), c + 0.5 * width);
    x(i) = b > a ? a + (b - a) * nextuniform() : c;
  }
}

void nlplocal(const Arr<double>&, const Arr<double>&, const Arr<double>&, const Arr<double>&,
              Arr<double>&, double, int) {}

void tovnlpsfinal(double, int, const Arr<double>&, const Arr<double>&, Arr<double>& x,
                  Arr<double>&, double& objective, double& certified, int& inform, int,
                  Arr<double>&) {
  objective = user7(x, dims.n, dims.numint);
  certified = 1e51;
  inform = -1;
  searchstate.dualsvalid = false;
}

}  // namespace tov
