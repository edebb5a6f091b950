// Binding of the local NLP to the filter solver and its evaluation callbacks.
#include "filter/fsdstate.h"

namespace tov {

void fsdbindfunctions(int, int, const double*, double&, double*, double*, int*, int& failcode) {
  failcode = 21;
}

void fsdbindgradients(int, int, const double*, double*, double*, int*, int& failcode) {
  failcode = 26;
}

}  // namespace tov
