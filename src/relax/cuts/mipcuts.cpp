// Integer cutting planes. Temporary stand-in: no reduced row set is built and
// the set-up builds nothing.
#include "relax/cuts/mipcuts.h"

namespace tov {

int numredelems = 0;

void miprelinit(const LinearRows&, int, int, int, const Arr<double>&, const Arr<double>&,
                const Arr<int>&, const Arr<int>&, int& r1, int& n1, int& r2, int& n2, int) {
  r1 = n1 = r2 = n2 = 0;
}

}  // namespace tov
