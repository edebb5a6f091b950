// The MIP solve of slot 1 for the MIP-based rounding of a node.
#include "lpmip/mipsolve.h"

#include <algorithm>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "relax/cuts/mipstart.h"
#include "search/searchstate.h"

namespace tov {

MipSolveState mipsolvestate;

namespace {

constexpr LpIndex kMipSlot = 1;

Arr<int> columntypes;

// Fills the start array: first numint entries from value(j), zeros up to length.
template <class F>
void fillstart(Arr<double>& a, int numint, int size, F value) {
  for (int j = 1; j <= size; ++j) a(j) = j <= numint ? value(j) : 0.0;
}

}  // namespace

void solvemip(Arr<double>& x, const Arr<double>& start, double cutoff, LpStatus& status,
              double& bestbound, double& incumbent, int mode, int length, int& nstored) {
  MipSolveState& M = mipsolvestate;
  const double relgap = opt.miprelgap;
  const double absgap = opt.mipabsgap;
  const int maxnodes = opt.mipmaxnodes;
  const int nodecount = mode == 1 ? opt.mipmaxnodes : opt.mipminnodes;
  status = kLpFailed;

  const double timelimit = timeleft();
  if (timelimit <= 0) return;

  // Column types of slot 1 from the kinds of the relaxation LP's columns.
  const int n = dims.n;
  const int numint = dims.numint;
  const Arr<int>& kinds = probdata().varkinds;
  if (ensureint(columntypes, n) != 0) return;
  for (int j = 1; j <= n; ++j)
    columntypes(j) = kinds.extent() > 0 && j <= kinds.ub() ? kinds(j) : 0;
  lpsetctype(kMipSlot, n, columntypes);

  if (searchstate.solutions > 0) M.firstsolution = 0;

  // The start array is never shorter than the columns, so that the start
  // point covers every column whatever length the caller gives.
  const int size = std::max({length, numint, n, 1});
  if (resizereal(M.startarray, size) != 0) return;

  auto given = [&start](int j) {
    return start.extent() > 0 && j >= start.lb() && j <= start.ub() ? start(j) : 0.0;
  };
  auto saved = [](int j) {
    return mipstartvalues.extent() > 0 && j >= mipstartvalues.lb() && j <= mipstartvalues.ub()
               ? static_cast<double>(mipstartvalues(j))
               : 0.0;
  };
  fillstart(M.startarray, numint, size, given);
  lpmipstart(kMipSlot, numint, M.startarray, 2);
  fillstart(M.startarray, numint, size, saved);
  lpmipstart(kMipSlot, numint, M.startarray, 0);
  fillstart(M.startarray, numint, size, saved);

  M.miptime = cputic(M.miptime);
  lpmipopt(kMipSlot, M.startarray, x, timelimit, status, bestbound, incumbent, cutoff, nodecount,
           maxnodes, relgap, absgap, M.firstsolution, nstored);
  M.miptime = cputoc(M.miptime);
  M.work += lpmipwork();
}

}  // namespace tov
