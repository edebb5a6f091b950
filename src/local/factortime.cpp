// Budget test in the pivot search of MUMPS (see factortime.h).
#include "local/factortime.h"

#include <dlfcn.h>

#include "local/nlpslots.h"

namespace tov {

namespace {

bool armed = false;
FactorTimeCounts counts;

}  // namespace

void factortimearm() { armed = true; }
void factortimedisarm() { armed = false; }
FactorTimeCounts factortimecounts() { return counts; }

}  // namespace tov

// The library's routine takes 40 arguments, all passed by reference (the
// Fortran convention); the 17th is its error status, which the factorization
// tests after every pass (a negative value abandons the factorization with
// that status). The arguments are handed on unchanged.
#define TOV_PIVOT_SEARCH __dmumps_fac_front_aux_m_MOD_dmumps_fac_i_ldlt
#define TOV_STR2(s) #s
#define TOV_STR(s) TOV_STR2(s)

using PivotArg = void*;
using PivotSearch = void (*)(PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg);

extern "C" __attribute__((visibility("default"))) void TOV_PIVOT_SEARCH(
    PivotArg a1, PivotArg a2, PivotArg a3, PivotArg a4, PivotArg a5, PivotArg a6, PivotArg a7,
    PivotArg a8, PivotArg a9, PivotArg a10, PivotArg a11, PivotArg a12, PivotArg a13,
    PivotArg a14, PivotArg a15, PivotArg a16, PivotArg a17, PivotArg a18, PivotArg a19,
    PivotArg a20, PivotArg a21, PivotArg a22, PivotArg a23, PivotArg a24, PivotArg a25,
    PivotArg a26, PivotArg a27, PivotArg a28, PivotArg a29, PivotArg a30, PivotArg a31,
    PivotArg a32, PivotArg a33, PivotArg a34, PivotArg a35, PivotArg a36, PivotArg a37,
    PivotArg a38, PivotArg a39, PivotArg a40) {
  static PivotSearch library =
      reinterpret_cast<PivotSearch>(dlsym(RTLD_NEXT, TOV_STR(TOV_PIVOT_SEARCH)));
  ++tov::counts.passes;
  // cpusec behind nlptimeleft reads the monotonic clock and asks the system
  // for CPU time at most once a millisecond, so the test is cheap per pass.
  if ((tov::armed && tov::nlptimeleft() <= 0) || library == nullptr) {
    *static_cast<int*>(a17) = tov::kFactorTimeOut;
    ++tov::counts.giveups;
    return;
  }
  library(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19,
          a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36,
          a37, a38, a39, a40);
}
