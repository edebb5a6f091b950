// CPLEX start-up: binds the library named by cplexlibname, or falls back to CLP.
#include "lpmip/cplexload.h"

#include "foundation/options.h"
#include "lpmip/cplex/cplexbackend.h"
#include "lpmip/cplex/cplexbind.h"
#include "lpmip/lplayer.h"

namespace tov {

// The library name must be set before cplexload, which registers the backend with the LP layer
// only once binding succeeds; otherwise start-up moves lpsol to the other backend.
double lptolword = 1e-6;

namespace {

struct CplexLoadState {
  std::string libname = "libcplex.so";
};
CplexLoadState loadstate;

}  // namespace

void setcplexlibname(const std::string& name) { loadstate.libname = name; }

const std::string& cplexlibname() { return loadstate.libname; }

int cplexload() {
  // An already bound library counts as success, so a repeated call keeps it, even under a changed
  // name.
  if (cplexbindopen(loadstate.libname) != 0) return 1;
  registercplexbackend(cplexbackend());
  return 0;
}

void cplexstartup() {
  if (opt.lpsol != 3) return;
  if (cplexload() == 0) return;
  FreeLine().a("Unable to find/open CPLEX.").write();
  FreeLine().a("Changing option LPSol to 8 (CLP) and continuing.").write();
  opt.lpsol = 8;
}

}  // namespace tov
