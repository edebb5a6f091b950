// MIP start values of the MIP relaxation: one integer per discrete variable
// (1..numint), the rounded values of the relaxation's last MIP solution.
// Temporary stand-in until the MIP relaxation is built: nothing fills it.
#pragma once

#include "foundation/array.h"

namespace tov {

extern Arr<int> mipstartvalues;

}  // namespace tov
