// Services of the local search that the node loop uses besides the hooks.
//
// TEMPORARY stand-in until the NLP subsolvers' bound check exists: the check
// finds no missing bounds.
#pragma once

#include "foundation/array.h"

namespace tov {

// Looks for variables of the node's box without a finite bound that the
// local search needs, sets automatic bounds for them in ylo/yup and returns
// how many it set.
inline int nlpchkbndswrapper(Arr<double>& /*ylo*/, Arr<double>& /*yup*/) { return 0; }

}  // namespace tov
