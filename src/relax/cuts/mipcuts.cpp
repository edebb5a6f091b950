// Set-up, cut rounds, reset and release of the integer cutting planes.
#include "relax/cuts/mipcuts.h"

#include <algorithm>
#include <cstdint>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "local/baserel.h"
#include "reduction/coefreduce.h"
#include "relax/cuts/clique.h"
#include "relax/cuts/conflict.h"
#include "relax/cuts/cutpool.h"
#include "relax/cuts/flowrow.h"
#include "relax/cuts/gubcover.h"
#include "relax/cuts/implic.h"
#include "relax/cuts/knapsack.h"
#include "relax/cuts/mipcutstats.h"
#include "relax/cuts/mipstart.h"
#include "relax/cuts/mircuts.h"
#include "search/nodestore.h"
#include "search/pseudocost.h"

namespace tov {

// Numbers the binary variables, sorts the linear rows into classes, and from then on feeds
// violated cuts to the relaxation. The set-up fills one shared state, builds the cut families the
// options ask for and registers two hooks. Through these the relaxation rounds scale the per-node
// limits once and run the cut round. A round lets each built family add to the common cut pool,
// then moves the pool into the round's rows under the limits. Reset empties the counts but keeps
// the arrays, while free releases everything.
int numredelems = 0;
Arr<int> mipstartvalues;
MipCutCounts mipcutcounts;
long long numcoefred = 0;

namespace {

// The one state object of the module. Other cut files reach it through miprelstate(); mircuts, for
// example, reads rowclass, rowsense and binvar from it.
MipRelState M;

void nomemory() { FreeLine().a("Not enough memory to allocate miprel structures").write(); }

char rowsense(double lo, double up) {
  if (lo <= -1e39) return up <= 1e39 ? 'L' : 'D';
  // The crossed-sides test must come before the equality test, because a row with lo well above up
  // would pass that one too. With lo = up = 5 the first fails, the second holds, and the row is
  // 'E'.
  if (lo - 1e-8 > up) return 'I';
  if (lo + 1e-8 > up) return 'E';
  return up <= 1e39 ? 'R' : 'G';
}

// Class letter of row i (sense s); counts and marks set-packing and
// knapsack rows.
char rowclassify(const LinearRows& lin, int i, char s) {
  // Needs binindex filled and numgub, numgubelem, knapcount and knapnnz zeroed beforehand, since
  // it only adds to them. A row that keeps 'Z' is treated as mixed and is the only class mircuts
  // separates.
  if (s == 'D') return 'Y';
  const Arr<double>& val = *lin.val;
  const Arr<int>& col = *lin.col;
  const int b = (*lin.start)(i), e = (*lin.start)(i + 1);
  const int len = e - b;
  bool pm1 = true;
  int npos = 0, nneg = 0;
  for (int k = b; k < e; ++k) {
    const double a = val(k);
    if (std::abs(std::abs(a) - 1.0) > 1e-8) pm1 = false;
    // binindex is -1 for a non-binary, so npos + nneg equals len only when every entry is on a
    // binary. A coefficient within 1e-8 of zero counts as positive.
    if (M.binindex(col(k)) > 0) (a < -1e-8 ? nneg : npos) += 1;
  }
  const double lo = (*lin.lo)(i), up = (*lin.up)(i);
  char c = 'Z';
  if (npos + nneg == len) {
    if (pm1 && len >= 2) {
      bool gub = false;
      // Complementing the nneg negative entries raises the upper side by nneg, so the row says "at
      // most one literal" when up + nneg = 1. Example: x1 + x2 - x3 <= 0 has nneg = 1 and becomes
      // x1 + x2 + (1 - x3) <= 1.
      if (std::abs(up + nneg - 1) < 1e-8) {
        c = s == 'E' ? 'A' : (s == 'L' || s == 'R') ? 'B' : 'Z';
        gub = c != 'Z';
      } else if (std::abs((npos - 1) - lo) < 1e-8) {
        // Here the lower side packs the opposite literals: x1 + x2 + x3 >= 2 has npos = 3 and lo =
        // 2, so at most one of the three may be 0.
        c = s == 'E' ? 'C' : (s == 'G' || s == 'R') ? 'D' : 'Z';
        gub = c != 'Z';
      } else {
        c = 'E';
      }
      if (gub) {
        ++M.numgub;
        M.numgubelem += len;
        M.gubmark(i) = 1;
      }
    } else {
      // Class letters are not sense letters: sense 'G' gives class 'H' and sense 'L' gives class
      // 'G'. A row with crossed sides stays 'Z' and is not counted.
      c = s == 'E' ? 'F' : s == 'G' ? 'H' : s == 'L' ? 'G' : s == 'R' ? 'I' : 'Z';
      if (c != 'Z') {
        // A range row yields a knapsack for each side, so its row and its entries count twice.
        const int times = c == 'I' ? 2 : 1;
        M.knapcount += times;
        M.knapnnz += times * len;
        M.knapmark(i) = 1;
      }
    }
  }
  // One binary and one other variable. Leaving 'Z' keeps such a row out of mircuts.
  if (npos + nneg == 1 && len == 2) c = 'J';
  return c;
}

// The cut round as the node's relaxation rounds call it: over the solver's
// linear rows (their leading rows are those of the set-up).
void roundcuts(RoundRowSet& set, const RoundCutContext& at) {
  const LinearRows lin = solverlinrows();
  // With fewer rows than were classified, the row indices behind rowclass and the marks would no
  // longer match, so the round is skipped.
  if (lin.m < M.mipnrows) return;  // not the rows the set-up classified
  miprelcuts(dims.n, set, *at.xlo, *at.xup, *at.ylevel, lin, at.nodenum, at.round);
}

void roundscale(RoundRowSet&, const Arr<double>&, const Arr<double>&, int, int) { miprelscale(); }

}  // namespace

// Hands out pointers into the problem data, not copies, so later changes to the matrix or row
// sides show through.
LinearRows solverlinrows() {
  ProblemData& pd = probdata();
  LinearRows lin;
  lin.val = &pd.alin;
  lin.start = &pd.ialin;
  lin.col = &pd.jalin;
  lin.m = dims.mlin;
  lin.lo = &pd.lrlin;
  lin.up = &pd.urlin;
  return lin;
}

MipRelState& miprelstate() { return M; }

int litvar(int l) {
  const int nb = M.numbins;
  // With nb = 3, literal 2 is binary 2 at 1 and literal 5 is binary 2 at 0; both lead to
  // binvar(2).
  return M.binvar(l <= nb ? l : l - nb);
}

double litvalue(int l, const Arr<double>& x) {
  const double v = x(litvar(l));
  return l <= M.numbins ? v : 1.0 - v;
}

void mipreloptions() {
  auto read = [](const char* name) {
    double v = 0;
    getoption(name, v);
    checkoption(16, name, v, 0);
    return truncint(v);
  };
  opt.crdo = read("crdo");
  opt.implsdo = read("implsdo");
  opt.clqdo = read("clqdo");
  opt.knapdo = read("knapdo");
  opt.gubcovdo = read("gubcovdo");
  opt.flowdo = read("flowdo");
  opt.ppdo = read("ppdo");
  opt.noutiter = read("noutiter");
  // noutiter has to be read first, as it caps miprel. The result is the factor miprelscale applies
  // to the limits.
  opt.miprel = std::min(read("miprel"), opt.noutiter);
}

void miprelinit(const LinearRows& lin, int n, int, int numint, const Arr<double>& xlo,
                const Arr<double>& xup, const Arr<int>&, const Arr<int>& varkinds, int& r1,
                int& n1, int& r2, int& n2, int mode) {
  if (numint <= 0) return;
  double t = cputic(M.setuptime);
  const int m = lin.m;
  M.mipnrows = m;
  M.mipnvars = n;
  if (mode == 0) mipreloptions();

  // A nonzero return means a refused allocation, and the first one ends the chain.
  if (ensureint(M.binvar, n) != 0 || ensureint(M.binindex, n) != 0 ||
      ensureint(mipstartvalues, numint) != 0 || ensurelogical(M.implmark1, n) != 0 ||
      ensurelogical(M.implmark0, n) != 0 || ensurelogical(M.gubmark, m) != 0 ||
      ensurelogical(M.knapmark, m) != 0 || ensurebyte(M.rowclass, m) != 0 ||
      ensurebyte(M.rowsense, m) != 0) {
    nomemory();
    miprelfree();
    // miprelfree replaces the whole state, so the time is stored after it.
    M.setuptime = cputoc(t);
    return;
  }
  mipstartvalues.fill(0);
  M.binindex.fill(-1);
  M.binvar.fill(0);
  M.implmark1.fill(0);
  M.implmark0.fill(0);
  int nb = 0;
  for (int j = 1; j <= n; ++j)
    if (varkinds(j) == 1) {
      // binindex and binvar are inverse to each other: if variables 2 and 5 are the binaries,
      // binindex(5) = 2 and binvar(2) = 5.
      M.binindex(j) = ++nb;
      M.binvar(nb) = j;
    }
  M.numbins = nb;

  M.gubmark.fill(0);
  M.knapmark.fill(0);
  M.rowsense.fill('Z');
  M.rowclass.fill('Z');
  M.numgubelem = 0;
  M.numgub = 0;
  M.knapcount = 0;
  M.knapnnz = 0;
  // Stops before the objective row m, which keeps the 'Z' fill in both arrays.
  for (int i = 1; i <= m - 1; ++i) {
    const char s = rowsense((*lin.lo)(i), (*lin.up)(i));
    M.rowsense(i) = static_cast<unsigned char>(s);
    M.rowclass(i) = static_cast<unsigned char>(rowclassify(lin, i, s));
  }

  gubrowsinit(*lin.val, *lin.start, *lin.col, m);
  M.mirbuilt = opt.flowdo != 0 && mirinit(n, nb);
  M.knapbuilt = false;
  // Gub covers build on the knapsack rows, so either option allocates them. knapbuilt may thus be
  // true with knapdo off, which is why the round tests both.
  if (opt.knapdo != 0 || opt.gubcovdo != 0) M.knapbuilt = knapinit();
  M.gubbuilt = false;
  if (opt.gubcovdo != 0 && M.knapbuilt) M.gubbuilt = gubcovinit();
  cginit();
  implinit(*lin.val, *lin.start, *lin.col, m, *lin.lo, *lin.up, xlo, xup, varkinds, n);
  M.implbuilt = implstore().ready;
  M.clqbuilt = false;
  if (opt.clqdo != 0) M.clqbuilt = clqinit();
  // The rows that coefficient reduction may strengthen (rows 1..m-1; the
  // objective row is last).
  if (opt.crdo != 0)
    tovcrinit(*lin.val, *lin.start, *lin.col, m, *lin.lo, *lin.up, xlo, xup, n, varkinds);

  if (mode == 1) {
    M.maxnodecuts = r1;
    M.maxnodenz = n1;
    M.archive1 = r2;
    M.archive2 = n2;
  } else {
    M.maxnodecuts = 1000;
    const std::int64_t nz = 1000LL * n;
    // n = 50 gives 50000 nonzeros; from n = 200 on the cap of 200000 holds.
    M.maxnodenz = nz >= 200000 || nz < 0 ? 200000 : static_cast<int>(nz);
    M.archive1 = M.archive2 = 0;
  }
  cutpoolinit(M.maxnodecuts, M.maxnodenz);
  // The caller receives the limits before miprelscale multiplies them, so a later mode 1 set-up
  // can start from the same values.
  if (mode == 0) {
    r1 = M.maxnodecuts;
    n1 = M.maxnodenz;
    r2 = M.archive1;
    n2 = M.archive2;
  }
  // Without usable knapsack rows the gub covers have nothing to work on, so both families are
  // switched off together.
  if (M.knapbuilt && !knaprows(*lin.val, *lin.start, *lin.col, *lin.lo, *lin.up))
    M.knapbuilt = M.gubbuilt = false;
  if (M.gubbuilt) gubknapcount();
  // Node loads return the conflict graph and the implications to the root
  // checkpoint.
  setnodeloadrestore(miprelrestore);
  RoundFamilies& fam = roundfamilies();
  fam.miprelscale = roundscale;
  fam.miprelcuts = roundcuts;
  M.setuptime = cputoc(t);
  mipcutcounts.seconds1 = M.setuptime;
}

void miprelcuts(int, CutRowBuffer& rows, const Arr<double>& xlo, const Arr<double>& xup,
                const Arr<double>& x, const LinearRows& lin, int nodenum, int round) {
  // The limit is 0 before a set-up and after a reset, and also when scaling by a miprel of 0 made
  // it so.
  if (M.maxnodecuts == 0) return;
  M.mipnode = nodenum;
  // Nodes after the first get at most four rounds. mipnode is already updated by then, even for a
  // skipped round.
  if (nodenum > 1 && round > 4) return;
  // Only node 1 rebuilds the knapsack rows from lin, in each of its rounds; other nodes use the
  // last build. A failure disables both families until the next set-up.
  if (nodenum == 1 && M.knapbuilt && (opt.knapdo != 0 || opt.gubcovdo != 0)) {
    if (!knaprows(*lin.val, *lin.start, *lin.col, *lin.lo, *lin.up)) M.knapbuilt = M.gubbuilt = false;
    if (opt.gubcovdo != 0 && M.gubbuilt) gubknapcount();
  }
  double t = cputic(M.cuttime);
  // The moved cuts and nonzeros add up over a node's rounds, so each node has to begin with round
  // 1 or it inherits the previous node's counts.
  if (round == 1) {
    M.nodecuts = 0;
    M.nodenz = 0;
  }
  if (opt.clqdo != 0 && M.clqbuilt) cliquecuts(x, lin);
  if (opt.implsdo != 0 && M.implbuilt) implcuts(x, xlo, xup);
  if (opt.knapdo != 0 && M.knapbuilt) knapcuts(x);
  // Gub covers run in every round of node 1 but only in the first round elsewhere.
  if (opt.gubcovdo != 0 && M.gubbuilt && (nodenum == 1 || round == 1)) gubcovcuts(x);
  if (opt.flowdo != 0 && M.mirbuilt) mircuts(lin, xlo, xup, x);
  // Must follow the families, which only fill the pool; this step puts the cuts into rows.
  cutpooltolp(rows, M.nodenz, M.nodecuts);
  M.cuttime = cputoc(t);
  mipcutcounts.seconds2 = M.cuttime;
}

void miprelscale() {
  // Acts once per set-up or reset; without the flag each call would multiply the limits again.
  if (!M.scalepending) return;
  const std::int64_t c = static_cast<std::int64_t>(M.maxnodecuts) * opt.miprel;
  const std::int64_t z = static_cast<std::int64_t>(M.maxnodenz) * opt.miprel;
  constexpr std::int64_t cap = 2000000000LL;
  // The products are formed in 64 bits and clipped to fit an int: 200000 nonzeros times 20000 is
  // 4e9 and becomes 2e9.
  M.maxnodecuts = static_cast<int>(std::clamp<std::int64_t>(c, 0, cap));
  M.maxnodenz = static_cast<int>(std::clamp<std::int64_t>(z, 0, cap));
  M.scalepending = false;
}

void miprelreset() {
  M.maxnodecuts = M.maxnodenz = 0;
  M.archive1 = M.archive2 = 0;
  M.nodecuts = M.nodenz = 0;
  M.mipnrows = M.mipnvars = M.numbins = 0;
  M.numgub = M.numgubelem = 0;
  M.knapcount = M.knapnnz = 0;
  MipCutPool& P = mipcutpool();
  P.ncuts = P.ncutnz = P.maxcuts = P.maxcutnz = 0;
  ConflictGraph& G = conflictgraph();
  G.nent = G.maxent = G.nentsave = 0;
  clqreset();
  M.clqbuilt = M.implbuilt = M.knapbuilt = M.gubbuilt = M.mirbuilt = false;
  M.mipnode = -5;
  // The next set-up writes unscaled limits, so scaling has to be armed again.
  M.scalepending = true;
}

void miprelfree() {
  // The hooks go first, so no relaxation round can call into released structures.
  RoundFamilies& fam = roundfamilies();
  fam.miprelscale = nullptr;
  fam.miprelcuts = nullptr;
  implfree();
  cgfree();
  gubrowsfree();
  knapfree();
  mirfree();
  cutpoolfree();
  clqfree();
  gubcovfree();
  pcostfree();
  crfree();  // the reduced row set the set-up built
  mipstartvalues.release();
  // Back to the state of program start (arrays, sizes, per-node limits, the
  // last round's node): the next set-up's limits are scaled once more.
  M = MipRelState();
}

// Registered by the set-up as the node load callback.
void miprelrestore() {
  cgrestore();
  implrestore();
}

}  // namespace tov
