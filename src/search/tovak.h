// One complete solve of the handed-over problem.
#pragma once

#include "foundation/array.h"

namespace tov {

// Arguments, all by reference: the clipped variable bounds (n each), n, the
// status word (negative on entry after a hand-over, 7 when the problem data
// could not be allocated; the termination status on return), the final bound
// on the objective, the best objective value (in 1e51), the best point (in the
// start point), the marginals (n), the row prices (morig), the ray flag with
// the ray vertex and direction (n each), and the CPU seconds of the run.
void tovak(Arr<double>& xlo, Arr<double>& xup, int& n, int& solstatus, double& finalbound,
           double& bestobj, Arr<double>& xbest, Arr<double>& marginals, Arr<double>& rowprices,
           int& rayflag, Arr<double>& rayvertex, Arr<double>& raydir, double& cpuelapsed);

}  // namespace tov
