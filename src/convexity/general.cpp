// General convexity engine.
#include "convexity/engines.h"
#include "convexity/module.h"

namespace tov {

void iscvxgen(int& first, int atnode, int& code) {
  code = 0;
  convexitymodule().cvxclassified = 1;
}

void iscvxfoldlog(int& status) { status = 1; }
void iscvxfoldpow(int& status) { status = 1; }
void iscvxfoldmono(int& status) { status = 1; }
void iscvxfoldchains() {}
void iscvxgenexpand(int& status) { status = 1; }
void iscvxtrim(int& status) { status = 1; }

}  // namespace tov
