// MIP start values. Temporary stand-in: the array stays empty.
#include "relax/cuts/mipstart.h"

namespace tov {

Arr<int> mipstartvalues;

}  // namespace tov
