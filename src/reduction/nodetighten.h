// Temporary stand-in for the node bound-tightening passes of domain
// reduction: the box is left as it is and never found infeasible.
#pragma once

#include "foundation/array.h"

namespace tov {

inline void nodetighten(Arr<double>& ylo, Arr<double>& yup, double zub, int n,
                        int& successtight, int level, const Arr<double>& xlo,
                        const Arr<double>& xup, int& infeasible) {
  successtight = 0;
  infeasible = 0;
}

}  // namespace tov
