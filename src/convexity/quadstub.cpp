// Stand-in of the quadratic engine until it exists: no quadratic model is
// shown convex (code 0), and it keeps no arrays of its own.
#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov {

void iscvxquad(int& first, int atnode, int& code) {
  code = 0;
  convexitymodule().cvxclassified = 1;
}

void iscvxquadfree() {}

void iscvxeig(int& status) { status = 1; }

void cvxprodvar(int& x1, int& x2, int& nbilnew, int& nmononew, int& pos, int& mark, int& ok) {
  ok = 0;
}

}  // namespace tov
