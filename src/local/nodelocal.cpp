// The local search of the node loop's upper-bounding hook (nodelocal.h).
#include "local/nodelocal.h"

#include <algorithm>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/localsearch.h"

namespace tov {

namespace {

struct NodeLocalModule {
  Arr<double> marg;     // n: multipliers handed to and returned by the search
  Arr<double> rowmult;  // morig: row multipliers when the caller's array is short
};
NodeLocalModule nodelocalmod;

}  // namespace

void nodelocalrelease() { nodelocalmod = NodeLocalModule(); }

void nodelocalsearch(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& ylo,
                     const Arr<double>& yup, Arr<double>& start, Arr<double>& varmult,
                     Arr<double>& rowmult, double target, double objcut, int n, int nodelevel) {
  ProblemData& pd = probdata();
  if (n < 1 || dims.n != n || pd.locylo.extent() < n || start.extent() < n ||
      lo.extent() < n || up.extent() < n || ylo.extent() < n || yup.extent() < n)
    return;
  if (dims.numint > 0 && pd.locsavey.extent() < n) return;
  NodeLocalModule& M = nodelocalmod;
  const int morig = dims.morig;
  if (M.marg.extent() < n) M.marg.assign(n, 1, 0.0);
  if (M.rowmult.extent() < std::max(morig, 1)) M.rowmult.assign(std::max(morig, 1), 1, 0.0);
  // The start point's multipliers: the node's reduced costs.
  for (int i = 1; i <= n; ++i) M.marg(i) = i <= pd.marg.ub() ? pd.marg(i) : 0.0;
  Arr<double>& rm = rowmult.ub() >= morig ? rowmult : M.rowmult;

  int inform = 0;
  double obj = 0, objcert = 0;
  LocalSearchArgs a;
  a.ylo = const_cast<Arr<double>*>(&lo);
  a.yup = const_cast<Arr<double>*>(&up);
  a.xlo = const_cast<Arr<double>*>(&ylo);
  a.xup = const_cast<Arr<double>*>(&yup);
  a.locylevel = &start;
  a.marg = &M.marg;
  a.rowmult = &rm;
  a.zub = target;
  a.n = n;
  a.unused10 = dims.norig;
  a.mode = opt.dorip;
  a.inform = &inform;
  a.obj = &obj;
  a.objcert = &objcert;
  a.objcut = objcut;
  a.nodelevel = nodelevel;
  nlplocal(a);
  for (int i = 1; i <= std::min(dims.norig, varmult.ub()); ++i) varmult(i) = M.marg(i);
}

}  // namespace tov
