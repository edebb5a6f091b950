// MIP start values of the MIP relaxation: one integer per discrete variable
// (1..numint), the rounded values of the relaxation's last MIP solution.
// Allocated and zeroed by the set-up of the integer cutting planes.
#pragma once

#include "foundation/array.h"

namespace tov {

extern Arr<int> mipstartvalues;
// The same array under the name the local search uses.
inline Arr<int>& mipstartint = mipstartvalues;

}  // namespace tov
