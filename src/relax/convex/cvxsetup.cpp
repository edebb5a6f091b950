// Temporary stand-in until the convex relaxation exists: builds nothing.
#include "relax/convex/cvxsetup.h"

namespace tov {

void cvxinit(const LinearRows&, int, int, const TermArrays&, const Arr<int>&, int& r1, int& n1,
             const Arr<double>&, const Arr<double>&, int& r2, int& n2, const Arr<int>&, int& s,
             int& sn) {
  r1 = n1 = r2 = n2 = s = sn = 0;
}

void cvxstatrows(Arr<double>&, Arr<int>&, Arr<int>&, int& rows, int& nnz, double*, double*,
                 const LinearRows&) {
  rows = 0;
  nnz = 0;
}

void poolfree() {}

}  // namespace tov
