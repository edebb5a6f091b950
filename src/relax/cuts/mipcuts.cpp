// Integer cutting planes. Temporary stand-in: no reduced row set is built.
#include "relax/cuts/mipcuts.h"

namespace tov {

int numredelems = 0;

}  // namespace tov
