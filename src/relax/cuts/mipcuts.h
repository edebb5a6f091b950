// Integer cutting planes: what the rest of the core reads of their set-up.
// Temporary stand-in: the set-up is not built yet and keeps no reduced row.
#pragma once

namespace tov {

// Entries of the reduced row set built by the integer cutting-plane set-up;
// 0 when that set-up did not run or kept no row.
extern int numredelems;

}  // namespace tov
