// Temporary stand-in until the bilinear and envelope relaxations exist: builds nothing.
#include "relax/bilinear/bilsetup.h"

namespace tov {

namespace {
BilStatic bilstatic;
}

void bilrelinit(const LinearRows&, int, int, const Arr<double>&, const Arr<double>&,
                const TermArrays&, const Arr<int>&, int& s, int& sn, int& r2, int& n2, int& r1,
                int& n1) {
  s = sn = r2 = n2 = r1 = n1 = 0;
}

void bilrelrows(Arr<double>&, Arr<int>&, Arr<int>&, int& rows, int& nnz, double*, double*,
                const LinearRows&) {
  rows = 0;
  nnz = 0;
}

const BilStatic& bilrelstatic() { return bilstatic; }

}  // namespace tov
