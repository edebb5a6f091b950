// CPLEX start-up. Temporary stand-in until the run-time binding exists.
#include "lpmip/cplexload.h"

#include "foundation/options.h"

namespace tov {

double lptolword = 1e-6;

int cplexload() { return 1; }

void cplexstartup() {
  if (opt.lpsol != 3) return;
  if (cplexload() == 0) return;
  FreeLine().a("Unable to find/open CPLEX.").write();
  FreeLine().a("Changing option LPSol to 8 (CLP) and continuing.").write();
  opt.lpsol = 8;
}

}  // namespace tov
