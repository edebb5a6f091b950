// Temporary stand-in until the multilinear relaxation exists: builds nothing.
#include "relax/multilinear/multsetup.h"

namespace tov {

void multrelinit(const Arr<double>&, const Arr<double>&, int, int, const TermArrays&,
                 const Arr<int>&, int& r1, int& n1, int& r2, int& n2) {
  r1 = n1 = r2 = n2 = 0;
}

}  // namespace tov
