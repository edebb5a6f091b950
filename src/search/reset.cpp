// Search reset for the IIS finder's trial searches (see reset.h).
#include "search/reset.h"

#include <algorithm>
#include <cmath>

#include "convexity/convexity.h"
#include "foundation/heap.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "reduction/boxtest.h"
#include "reduction/coefreduce.h"
#include "reduction/nodereduce.h"
#include "reduction/nodetighten.h"
#include "reduction/rootreduce.h"
#include "relax/convex/cvxsetup.h"
#include "relax/cuts/mipcuts.h"
#include "lpmip/relaxlp.h"
#include "search/branching.h"
#include "search/hooks.h"
#include "search/nodequeue.h"
#include "search/nodestore.h"
#include "search/searchstate.h"
#include "search/tovmain.h"

namespace tov {

namespace {

// Cells of the root-tightening calls; 0 throughout.
struct ResetModule {
  int levelcell = 0;   // the root is level 0
  int zerocell = 0;
  int nodeidcell = 0;  // node identifier handed to probing
};
ResetModule resetmod;

// Releases every open node, then the arrays of every block but the first.
void emptynodestorage() {
  SearchState& s = searchstate;
  const int blocks = std::min(s.numblk, static_cast<int>(nodestore().table.size()));
  int freeslot = 0, freeblk = 0;
  for (int b = blocks; b >= 1; --b) {
    NodeBlock& B = nodeblock(b);
    if (B.lowerheap.extent() == 0) continue;  // released block
    bool released = false;
    for (;;) {
      const int slot = heaptop(B.lowerheap);
      if (slot < 1) break;
      if (freenode(slot, b, freeslot, freeblk, s.opennodes) != 0) break;
      released = true;
    }
    if (released) {
      int lowslot, violaslot, lifoslot;
      double lowkey, violakey, lifokey;
      updateblockkeys(b, lowslot, violaslot, lifoslot, lowkey, violakey, lifokey);
    }
  }
  for (int b = blocks; b >= 2; --b) freenodeblock(b);
  s.numblk = std::min(s.numblk, 1);
}

}  // namespace

bool tovreset(Arr<double>& lo, Arr<double>& up, int& outcome, int& infeasible) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  const int n = dims.n, norig = dims.norig, numint = dims.numint;

  s.zub = std::min(1e51, (opt.contol + opt.cutoff) +
                             std::max(opt.epsa, opt.epsr * std::fabs(s.objadd + opt.cutoff)));
  outcome = 0;
  infeasible = 0;

  s.zlbest = s.alowerbound = s.validlb = s.hizub = -1e51;
  s.zubreduce = s.validub = 1e51;
  opt.agglbttdo = 0;
  nodeloopreset();
  nodetightenreset();

  emptynodestorage();

  // An LP that is not open (never built in this solve, or closed at the end
  // of an earlier one) is built afresh, which opens the LP layer again.
  const bool failed =
      s.relaxlpopen ? relaxlprebuild(n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin,
                                     pd.urlin, pd.xlored, pd.xupred)
                    : relaxlpinit(n, pd.alin, pd.ialin, pd.jalin, dims.mlin, pd.lrlin, pd.urlin,
                                  pd.xlored, pd.xupred);
  if (failed) {
    s.relaxlpopen = false;
    return true;
  }
  // A build the time limit cut short leaves the LP unbuilt.
  s.relaxlpopen = relaxlp().lpbuilt;

  // Per-search state. The rebuilt LP holds the linear rows as handed over;
  // the reduced row set is rebuilt from them below, and the next probing run
  // marks the root's fixed variables again.
  crfree();
  tovpcrreset();
  s.searchdone = false;
  s.solutions = 0;
  s.nodeopt = -3;
  s.gotray = s.isunbounded = s.dualsvalid = s.certified = false;
  s.missboundcount = -1;
  pd.rccount = 0;
  reducedcostrecords.rccount = 0;
  reducedcostrecords.rtsuccess = 0;
  reducedcostrecords.rtzub = 1e51;
  cvxreset();

  // The root box.
  for (int i = 1; i <= norig; ++i) {
    pd.xlored(i) = lo(i);
    pd.xupred(i) = up(i);
  }
  for (int i = norig + 1; i <= n; ++i) {
    pd.xlored(i) = -opt.infinity;
    pd.xupred(i) = opt.infinity;
  }

  if (opt.domtdo == 1) {
    int changed = 0;
    tovdomain(pd.xlored, pd.xupred, n, changed);
    if (changed != 0) outcome = 1;
  }

  if (opt.iscvxdo == 1) {
    iscvxreset();
    problemisconvex = iscvx(pd.xlored, pd.xupred, 0);
    branchnode().localpointflag = 0;
  }

  numextremevars = 0;
  if (opt.xtrmdo == 1) numextremevars = xtrmreduce(pd.xlorig, pd.xuporig);

  if (numint > 0 && opt.miprel > 0) {
    const LinearRows lin = solverlinrows();
    int r1 = dims.r1mip, n1 = dims.n1mip, r2 = dims.r2mip, n2 = dims.n2mip;
    miprelinit(lin, n, norig, numint, pd.xlored, pd.xupred, pd.termcodes, pd.varkinds, r1, n1,
               r2, n2, 1);
  }

  bool skipprobing = false;
  if (opt.tdo == 1) {
    int successtight = 0;
    user1(pd.xlored, pd.xupred, s.zub, nullptr, n, successtight, resetmod.zerocell,
          resetmod.levelcell, pd.xlorig, pd.xuporig, infeasible);
    if (successtight != 0) outcome = successtight;
    skipprobing = successtight == 2;
  } else {
    // The auxiliaries' bounds from the root box, as the preprocessing
    // gives them.
    const int moved = introbounds(pd.xlored, pd.xupred);
    if (moved != 0) outcome = moved;
    skipprobing = moved == 2;
  }

  if (!skipprobing && numint != 0 && numredelems > 0) {
    int flag = 0;
    tovpcr(pd.xlored, pd.xupred, n, resetmod.nodeidcell, flag, pd.xlorig, pd.xuporig,
           resetmod.levelcell, resetmod.zerocell, s.zub);
    if (flag == 1) outcome = 1;
  }

  for (int i = 1; i <= norig; ++i) {
    lo(i) = pd.xlored(i);
    up(i) = pd.xupred(i);
  }
  if (infeasible == 0) infeasible = tovinf(pd.xlored, pd.xupred, n);
  if (infeasible > 0) outcome = 2;
  return false;
}

}  // namespace tov
