// Convexity detection of the model: the convexity code of the model and of
// the current node.
//
// TEMPORARY stand-in until the convexity detection exists: no model is shown
// convex (code 0), so probing runs wherever its schedule says and the convex
// stop of the local search never fires.
#pragma once

namespace tov {

// Convexity code of the model: -1 failure, 0 not shown convex, 1 convex, 2
// and 3 further convex cases. Set by the search reset when iscvxdo is 1.
inline int problemisconvex = 0;
// Copy of problemisconvex taken by the node loop at every node.
inline int thisnodeisconvex = 0;

// Convexity code of the model over its current box.
inline int iscvx() { return 0; }
// Forgets the cached state of the detection.
inline void iscvxreset() {}
// Final release of the detection.
inline void iscvxcleanup() {}

}  // namespace tov
