// The node loop of the search.
#include "search/tovmain.h"
#include "search/tovak.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "convexity/convexity.h"
#include "foundation/clocks.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/watchpoint.h"
#include "local/miprounding.h"
#include "local/nlphooks.h"
#include "local/nodelocal.h"
#include "local/pointhooks.h"
#include "lpmip/lplayer.h"
#include "lpmip/mipsolve.h"
#include "lpmip/relaxlp.h"
#include "lpmip/tovlp.h"
#include "reduction/boxtest.h"
#include "reduction/nodereduce.h"
#include "reduction/nodetighten.h"
#include "reduction/probing.h"
#include "foundation/growable.h"
#include "relax/cuts/mipcuts.h"
#include "search/branching.h"
#include "search/hooks.h"
#include "search/incumbent.h"
#include "search/iterlog.h"
#include "search/nodequeue.h"
#include "search/nodestore.h"
#include "search/pseudocost.h"
#include "search/searchstate.h"
#include "search/termination.h"
#include "search/unbounded.h"

namespace tov {

namespace {

// State that outlives one call of tovmain, such as the schedules and counters of the local search,
// probing and the MIP. nodeloopinit renews all of it and nodeloopreset clears only six counters,
// whereas Loop below is built anew for each call.
NodeLoopState loopstate;

// Flags in the loop are set to -1 as well as 1, and both have the lowest bit set. Values 0 and 2
// both test false, so a plain test against zero is not equivalent.
bool odd(int v) { return (v & 1) != 0; }

// What a step asks the loop to do next.
enum class Next { Go, Step8, Repeat, End };

// Loop variables of one call of tovmain.
struct Loop {
  // Arguments.
  Arr<double>* xlo = nullptr;
  Arr<double>* xup = nullptr;
  int n = 0, morig = 0, maxsub = 0;
  double* zbest = nullptr;
  Arr<double>* xbest = nullptr;
  Arr<double>* marginals = nullptr;
  Arr<double>* rowprices = nullptr;
  int* tovstatus = nullptr;
  int* rootinf = nullptr;
  Arr<int>* leftopen = nullptr;
  Arr<int>* rightopen = nullptr;
  Arr2<double>* poolpoints = nullptr;
  Arr<double>* poolheap = nullptr;
  Arr<int>* poolpos = nullptr;

  int norig = 0, numint = 0;
  // The defaults describe the root: slot 1 of block 1, id 1, level 0. Since the root takes slot 1,
  // the first new slot handed out is 2 (nextslot below).
  int node = 1, blk = 1, nodeid = 1, lastnodeid = 1, nodelevel = 0, nodepass = 0;
  // zlfathom is the least bound among nodes closed with their region still unexplored below that
  // bound. It starts at infinity, and finish caps the global bound with it, so closing such a node
  // cannot raise the reported bound past it.
  double zlbnode = 0, zlsecond = 0, zubnode = 0, zubreducenode = 0, zlfathom = 0;
  // Least bound of the nodes closed because they could not be split: the
  // search is complete only when it meets the incumbent.
  double zlsmall = 0;
  // A step that ends the node sets nodealive to 0 through releasenode, and an accepted point may
  // do so inside offer. The steps therefore test nodealive after every offer that can lead on to
  // more work at the node.
  int freeslot = 0, freeblk = 0, nextslot = 2;
  int nodealive = -1, foundsol = 0, newsol = 0, loglinedone = 0;
  bool startsol = false;
  int mipflag = 0;
  bool relaxfailed = false, relaxcutoff = false, boxchanged = false, repeatnode = false;
  int successmarg = 0, successprob = 0, successtight = 0, smallpasses = 0;
  bool missdone = false;
  int openflag = 0;
  // The node's branching data.
  int parentid = -1, brvar = 0, brvarcomp = 0;
  double brpoint = 0, lastlp = 0;
  // Results of the pass's lower bounding.
  int passstatus = 0, feasflag = 0;
  double passbound = 0, secondbound = 0, lpbound = 0, feasvalue = 0, nodelastlp = 0;
  // The node's bound as the pass began. postprocess measures the pass's gain against it when it
  // decides whether another pass pays.
  double passstartbound = 0;
  int relaxupdate = 0, safelpswitch = 0, unsafemark = 0;
  double violakey = 0;
  bool relaxduals = false;  // the pass's marginals are duals of the relaxation
  int reductions = 0;  // tdo + mdo + pdo at the start of the call
  int memperiod = 0;   // 25 prfreq
  // Multipliers of the last subsolver solve.
  Arr<double> varmult, rowmult;
};

// Words of one slot in the block's user array, counted from 1: with usave 4, slot 3 starts at
// offset 2 * 4 + 1 = 9 from base(). The result is null when no words are kept per node.
double* hookwords(int b, int slot) {
  const int w = nodestore().usave;
  if (w <= 0) return nullptr;
  return nodeblock(b).user.base() + static_cast<long>(slot - 1) * w + 1;
}

// Timer k of the step table; the forms with a clock reading share it with a
// neighbouring timer, so that the two read the CPU clock once.
void tic(int k, double now) { runclock.steptime[k] -= now; }
// tic subtracts the clock and toc adds it, so the entry gathers the sum of the intervals. Every
// way out of a step needs its toc first; a missing one leaves a raw clock reading in the total.
void toc(int k, double now) { runclock.steptime[k] += now; }
void tic(int k) { tic(k, cpusec()); }
void toc(int k) { toc(k, cpusec()); }

bool lpaborted() { return std::fabs(-9999.0 - opt.maxtime) <= 1; }

// Time and progress tests after an expensive call; the status that ends the
// search, or 0.
int timeorprogress() {
  // The abort mark sits in maxtime itself, so it is tested before the time left; otherwise an
  // abort could be reported as a time limit (4) instead of 9.
  if (lpaborted()) return 9;
  if (timeleft() <= 0) return 4;
  if (progresstest(searchstate.nodeopt, searchstate.zub)) return 12;
  return 0;
}

// Offers x as a solution under the loop's incumbent and queue state.
void offer(Loop& L, Arr<double>& x, int certflag, int& bfs) {
  // Most loop variables go in by reference, so one accepted point can change the incumbent, the
  // node's upper bounds, the count of open nodes and nodealive at once. Callers must reread these
  // afterwards and not rely on copies taken before the call.
  SearchState& s = searchstate;
  tovuser73update(*L.xlo, *L.xup, x, L.n, L.norig, *L.marginals, *L.rowprices, L.morig,
                  L.varmult, L.rowmult, certflag, bfs, *L.xbest, s.zlbest, s.zub, s.zubreduce,
                  *L.zbest, L.zubnode, L.zubreducenode, s.opennodes, s.nodememmax, s.iteration,
                  0x1p-55, L.zlfathom, L.nodealive, L.foundsol, L.newsol, L.freeslot, L.freeblk,
                  L.node, L.blk, s.numblk, L.loglinedone, s.nodeopt, s.solutions, *L.poolpoints,
                  *L.poolheap, *L.poolpos, 1);
}

// Offers the point the pass's MIP handed back. The node's candidate may
// have been replaced by a later local search of its continuous relaxation;
// this point is a candidate of its own. It says nothing about a stored ray.
void offermippoint(Loop& L) {
  MipRoundingState& m = miproundingstate();
  if (!m.haspoint) return;
  // The flag is cleared before anything can fail, so a point is offered at most once, also when
  // the copy below finds no memory.
  m.haspoint = false;
  Arr<double>& x = loopstate.mippoint;
  if (ensurereal(x, L.n) != 0) return;
  // The MIP's point may be shorter than n. Its missing tail is set to zero first, and the hook,
  // when installed, then gets the full-length point.
  for (int i = 1; i <= L.n; ++i) x(i) = i <= m.point.ub() ? m.point(i) : 0.0;
  if (candidatehooks().evalintro != nullptr) candidatehooks().evalintro(x, L.n);
  SearchState& s = searchstate;
  const bool gotray = s.gotray;
  int bfs = 0;
  // Offers are kept out of the lower bounding time: timer 4 stops here and starts again right
  // after.
  toc(4);
  offer(L, x, 0, bfs);
  tic(4);
  s.gotray = gotray;
}

// Whether the pass's MIP was one over the root box whose bound closes the
// gap to the incumbent (after its own point was offered): no open node can
// hold a better point.
bool globalmipsettles() {
  MipRoundingState& m = miproundingstate();
  // lastglobal is consumed by the question, so a later pass with a MIP of its own is not judged by
  // an old root-box bound.
  if (!m.lastglobal) return false;
  m.lastglobal = false;
  return gapclosed(m.globalbound, searchstate.zub, opt.cutoff, opt.epsa, opt.epsr);
}

void releasenode(Loop& L) {
  // Only the slot is given back. L.node and L.blk keep their values, because finish still uses
  // them to refresh the keys of the block the node came from.
  freenode(L.node, L.blk, L.freeslot, L.freeblk, searchstate.opennodes);
  L.nodealive = 0;
}

// Stores the box ylo/yup in the current node's record; the root's box is
// also the root-reduced box.
void storebox(Loop& L) {
  ProblemData& pd = probdata();
  packnodebox(L.blk, L.node, pd.ylo, pd.yup);
  if (L.nodeid == 1) {
    for (int i = 1; i <= L.n; ++i) {
      pd.xlored(i) = pd.ylo(i);
      pd.xupred(i) = pd.yup(i);
    }
  }
}

// The node's box from its record; variables the nodes do not keep take the
// root-reduced bounds.
void unpackbox(Loop& L) {
  ProblemData& pd = probdata();
  // The root-reduced bounds must be filled in first. The record then overwrites the variables it
  // keeps; in the reverse order the node's own branching bounds would be lost.
  for (int i = 1; i <= L.n; ++i) {
    pd.ylo(i) = pd.xlored(i);
    pd.yup(i) = pd.xupred(i);
  }
  unpacknodebox(L.blk, L.node, pd.ylo, pd.yup);
}

bool dueforpostpone(const Loop& L) {
  return opt.dopostpone == 1 && searchstate.opennodes > 1 &&
         (L.zlbnode > L.zlsecond + opt.postabstol ||
          (L.zlbnode - L.zlsecond > opt.postreltol * std::fabs(L.zlsecond) &&
           std::fabs(L.zlsecond) >= 1e-6));
}

bool solutionsreached() { return searchstate.solutions == opt.firstfeas; }

// Reduced-cost records applied under a better incumbent.
// Carries the root bounds the records tightened into the node box.
void recordstonodebox() {
  ProblemData& pd = probdata();
  int moved = 0;
  if (odd(reducedcostrecords.rtsuccess))
    tovreducefromrt(pd.ylo, pd.yup, pd.xlored, pd.xupred, moved);
}

void reducefromrecords(bool tonodebox) {
  ReducedCostTable& rc = reducedcostrecords;
  ProblemData& pd = probdata();
  SearchState& s = searchstate;
  // Records are reapplied only after the incumbent has improved on the one last used. Stored under
  // 50, they are applied when zub falls to 42, rtzub becomes 42, and further calls do nothing
  // until zub drops below 42.
  if (rc.rccount <= 0 || !(rc.rtzub > s.zub)) return;
  tovreducert(rc.relvalue, fathomthreshold(s.zub), rc.rtsuccess, pd.xlored, pd.xupred);
  rc.rtzub = s.zub;
  if (tonodebox) recordstonodebox();
}

// ---- Step 1: initialization.
int initialize(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  NodeStore& S = nodestore();
  tic(1);
  if (!s.iismode) tovwriteheader2(opt.prlevel, opt.results, opt.summary);
  s.zubreduce = fathomthreshold(s.zub);
  // finish raises zlsecond to the bound of a newly selected node where that is larger; starting at
  // zub keeps the root from being postponed against an unset value.
  L.zlsecond = s.zub;

  // The start point, with its integer variables rounded as every candidate.
  int bfs = 0;
  // Rounding comes before the feasibility test in user3, so that the value taken below belongs to
  // the very point that was tested. A point worse than the cutoff is ignored even when it is
  // feasible.
  nlproundint(*L.xbest, L.numint);
  user3(*L.xlo, *L.xup, *L.xbest, L.n, L.numint, bfs);
  if (bfs == 1) {
    if (candidatehooks().evalintro != nullptr) candidatehooks().evalintro(*L.xbest, L.n);
    const double v = user7(*L.xbest, L.n, L.numint);
    if (v <= opt.cutoff + 1e-10) {
      L.foundsol = 1;
      L.startsol = true;
      if (v < *L.zbest) {
        if (s.iismode) {
          *L.zbest = v;
          tovwritebfs(L.n, -2, s.opennodes, s.nodememmax, s.zlbest, s.zub, v, *L.xbest,
                      *L.marginals, *L.rowprices, L.morig, false, 1);
        } else {
          // The start point is the incumbent (nodeopt -2): it enters the pool
          // and bounds the search, so that only a better point replaces it.
          tovuser73up(*L.xlo, *L.xup, *L.xbest, L.n, L.norig, bfs, *L.xbest, s.zlbest,
                      *L.zbest, s.zub, *L.marginals, *L.rowprices, L.morig, L.varmult,
                      L.rowmult, 0, s.solutions, *L.poolpoints, *L.poolheap, *L.poolpos,
                      s.opennodes, s.nodememmax, s.nodeopt, -2);
          s.zubreduce = fathomthreshold(s.zub);
        }
        L.loglinedone = -1;
      }
      // During an IIS run the start point bypasses tovuser73up, so the incumbent value, its
      // iteration and the solution count are set by hand.
      if (s.iismode) {
        s.zub = v;
        s.nodeopt = std::max(s.iteration, 0);
        s.solutions = 1;
      }
    }
  }
  // Preprocessing leaves the counter at -1. Raising it to 0 makes the root iteration 1, as grab
  // adds one before it works on a node.
  s.iteration = std::max(s.iteration, 0);

  // The root record, slot 1 of block 1.
  NodeBlock& B = nodeblock(1);
  const int w = S.usave;
  for (int k = 1; k <= w; ++k) B.user(k) = -99999.0;
  B.zubarray(1) = s.zub;
  B.level(1) = 0;
  B.parentid(1) = -1;
  B.brvar(1) = 0;
  B.brvarcomp(1) = 0;
  B.unsafelp(1) = 0;
  B.lastlp(1) = -opt.infinity;
  s.nodememmax = std::max(s.nodememmax, 1);
  opt.habstol = std::fabs(opt.habstol);

  // The last key is the negated node id, here -1 for the root. finish turns it back into nodeid,
  // so the LIFO key is also the place where a node's id is stored.
  insertnode(1, 1, s.zlbest, opt.infinity, -1.0);
  insertblock(1, s.zlbest, opt.infinity, -1.0);
  s.opennodes = 1;
  L.zlbnode = s.zlbest;

  for (int i = 1; i <= L.n; ++i) {
    pd.ylo(i) = pd.xlored(i);
    pd.yup(i) = pd.xupred(i);
  }
  packnodebox(1, 1, pd.ylo, pd.yup);
  L.openflag = 0;
  toc(1);
  if (opt.pdo > 0 && pd.probestate.ub() >= L.n)
    for (int i = 1; i <= L.n; ++i) pd.probestate(i) = 0.0;
  // Iterations between two notes that memory forces LIFO selection. With prfreq 0 the period is 0,
  // and finish then prints no such note.
  L.memperiod = 25 * opt.prfreq;
  L.reductions = opt.tdo + opt.mdo + opt.pdo;
  MipRoundingState& m = miproundingstate();
  m.heldback = holdbackapplies();
  m.globalnext = m.lastglobal = false;

  return 0;
}

// ---- Step 2: grab subproblem. Go: the node is set up for its first pass.
Next grab(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  tic(2);
  s.iteration += 1;
  NodeBlock& B = nodeblock(L.blk);
  // The stored upper bound may date from before the latest incumbent, so the smaller of the two
  // counts.
  L.zubnode = std::min(s.zub, B.zubarray(L.node));
  L.zubreducenode = fathomthreshold(L.zubnode);
  L.parentid = B.parentid(L.node);
  L.nodelevel = B.level(L.node);
  L.lastlp = B.lastlp(L.node);
  // The record holds the variable negated for a node that is not yet ready to split; the
  // relaxation needs the plain index.
  L.brvar = std::abs(B.brvar(L.node));
  L.brvarcomp = B.brvarcomp(L.node);
  L.brpoint = B.brpoint(L.node);
  thisnodeisconvex = problemisconvex;
  branchnode().boxtolnode = L.nodelevel <= 10 ? std::min(1e-8, opt.boxtol) : opt.boxtol;
  // The records may tighten xlored and xupred, from which unpackbox takes the variables the nodes
  // do not keep. The call therefore comes before the unpacking, and recordstonodebox afterwards
  // carries the root gains into the unpacked box.
  reducefromrecords(false);
  unpackbox(L);
  watchnode(pd.ylo, pd.yup, L.nodeid);
  recordstonodebox();
  if (tovinf(pd.ylo, pd.yup, L.n) != 0) {
    releasenode(L);
    toc(2);
    return Next::Step8;
  }
  toc(2);

  // Node set-up.
  L.nodepass = 0;
  L.smallpasses = 0;
  L.relaxcutoff = false;
  L.mipflag = 0;
  // With douprel 3, relaxupdate is 1 at iterations 1, 4, 7 and so on. A value of 0 becomes a
  // period of 1, which avoids a division by zero and marks each node.
  const int period = std::max(std::abs(nodestore().douprel), 1);
  L.relaxupdate = (s.iteration - 1) % period == 0 ? 1 : 0;
  // The count is inherited through split, which adds one when the last pass of the parent was
  // marked. On reaching manyunsafelps it starts again at 0, and this node is solved with the
  // safelp option switched off.
  if (B.unsafelp(L.node) == opt.manyunsafelps) {
    B.unsafelp(L.node) = 0;
    L.safelpswitch = 0;
  } else {
    L.safelpswitch = opt.safelp;
  }
  loadnodestate(L.nodeid, L.parentid, L.blk, L.node);
  return Next::Go;
}

void passstart(Loop& L) {
  // mipflag, relaxcutoff and smallpasses are not reset here but in grab, since they must last over
  // the passes of one node: a Repeat asked for a MIP would otherwise forget that it did so.
  L.nodepass += 1;
  L.newsol = 0;
  branchnode().localpointflag = 0;
  L.relaxfailed = false;
  L.feasflag = 0;
  L.passstartbound = L.zlbnode;
  progresstick(1);
}

// The bound the domain reductions of a node use: the node's own bound, or,
// with a solution pool (numsol != 1), the pool's threshold, since a node
// bound would cut off solutions the pool still takes.
double reducebound(double nodebound) {
  return opt.numsol == 1 ? nodebound : searchstate.zub;
}

// Step 3 without node tightening: the auxiliaries still follow the node's
// box, each taking the interval image of its operands' ranges, so that the
// relaxation tightens as branching narrows the operands.
Next auxranges(Loop& L) {
  ProblemData& pd = probdata();
  RunClock& c = runclock;
  tic(3);
  c.tighttime = cputic(c.tighttime);
  // introbounds returns 2 for a contradiction and 1 for a change. A change may still leave a
  // crossed box, hence the extra tovinf test before the box is stored.
  const int moved = introbounds(pd.ylo, pd.yup);
  c.tighttime = cputoc(c.tighttime);
  if (moved == 2 || (moved == 1 && tovinf(pd.ylo, pd.yup, L.n) != 0)) {
    releasenode(L);
    toc(3);
    return Next::Step8;
  }
  if (moved == 1) storebox(L);
  toc(3);
  return Next::Go;
}

// ---- Step 3: preprocessing.
Next preprocess(Loop& L) {
  if (opt.tdo == 0) return auxranges(L);
  ProblemData& pd = probdata();
  RunClock& c = runclock;
  // One clock reading starts both timer 3 and the tightening time.
  const double start = cpusec();
  tic(3, start);
  int crossed = 0;
  L.successtight = 0;
  c.tighttime -= start;
  user1(pd.ylo, pd.yup, reducebound(L.zubreducenode), hookwords(L.blk, L.node), L.n,
        L.successtight, 0, L.nodelevel, *L.xlo, *L.xup, crossed);
  c.tighttime = cputoc(c.tighttime);
  if (L.nodelevel == 0) *L.rootinf = crossed;
  int successpcr = 0;
  // A verdict of 2 means that the tightening emptied the box, so integer probing would work on a
  // node about to be released.
  if (L.successtight != 2 && (opt.ppdo > 0 || numredelems > 0)) {
    c.tighttime2 = cputic(c.tighttime2);
    const bool watched = watchholds(pd.ylo, pd.yup);
    tovpcr(pd.ylo, pd.yup, L.n, L.nodeid, successpcr, *L.xlo, *L.xup, L.nodelevel, 0,
           reducebound(L.zubnode));
    watchcheck(watched, "integer probing", pd.ylo, pd.yup);
    c.tighttime2 = cputoc(c.tighttime2);
    if (const int st = timeorprogress()) {
      toc(3);
      *L.tovstatus = st;
      return Next::End;
    }
  }
  // Either reduction may have moved bounds. The record is updated only after the box has passed
  // the crossing test, so a crossed box is never packed here.
  if (L.successtight + successpcr != 0) {
    if (L.successtight == 2 || tovinf(pd.ylo, pd.yup, L.n) != 0) {
      releasenode(L);
      toc(3);
      return Next::Step8;
    }
    storebox(L);
  }
  toc(3);
  return Next::Go;
}

// ---- Step 4: lower bounding.
Next lowerbound(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  RunClock& c = runclock;
  tic(4);
  double bound = L.zlbnode;
  // The starting levels may come from another node or an earlier, wider box. Each is moved to the
  // nearest point of the current one: level 7 in the box from 1 to 5 starts at 5.
  for (int i = 1; i <= L.n; ++i) pd.ylevel(i) = std::min(std::max(pd.ylevel(i), pd.ylo(i)), pd.yup(i));
  unsafelpflag = 0;
  // The option is replaced for this one solve and put back right after it, ahead of the first
  // return, so that the node's choice cannot leak into later nodes or probing.
  const int savedsafelp = opt.safelp;
  opt.safelp = L.safelpswitch;
  int flagword = 0, status = kLpFailed;
  L.secondbound = -opt.infinity;
  L.lpbound = -opt.infinity;
  L.feasvalue = opt.infinity;
  L.nodelastlp = L.lastlp;
  c.relaxedtime = cputic(c.relaxedtime);
  user2(pd.ylo, pd.yup, pd.ylevel, pd.localstart, *L.xbest, L.feasflag, hookwords(L.blk, L.node),
        bound, L.secondbound, *L.xlo, *L.xup, L.zlsecond, s.zub, L.feasvalue, L.relaxupdate,
        L.mipflag, pd.marg, L.n, L.numint, L.norig, L.varmult, L.rowmult, status, 0, 0, 0.0,
        pd.probestate, 0, 0, flagword, L.nodepass, L.lpbound, L.nodelastlp, L.brvar,
        L.brvarcomp, L.brpoint, L.lastlp, L.openflag, *L.leftopen, *L.rightopen,
        nodestore().numleftopen, nodestore().numrightopen, L.nodelevel, L.nodeid, L.parentid,
        L.zubreducenode, L.zubnode, L.foundsol, s.iteration);
  c.relaxedtime = cputoc(c.relaxedtime);
  // Probing calls user2 too and so changes the shared flag. The copy keeps the answer for this
  // pass's marginals, which postprocess needs later.
  L.relaxduals = s.relaxduals;
  opt.safelp = savedsafelp;
  L.unsafemark = unsafelpflag;
  L.passstatus = status;
  L.passbound = bound;
  if (const int st = timeorprogress()) {
    toc(4);
    *L.tovstatus = st;
    return Next::End;
  }

  // The node's own feasible point bounds the node from above. Not while the
  // pool keeps several solutions: the node's subtree may still hold distinct
  // worse ones that the pool is to keep.
  double v = L.feasvalue;
  if (-opt.infinity < v && v < opt.infinity && opt.numsol <= 1) {
    // The margin keeps points as good as the node's own from being cut off. With value 100, epsa
    // 0.001, epsr 0.01 and contol 0.0001 the node's upper bound becomes 100 + 1 + 0.0001 =
    // 101.0001.
    v += std::max(opt.epsa, opt.epsr * std::fabs(v)) + opt.contol;
    L.zubnode = std::min(L.zubnode, v);
    L.zubreducenode = fathomthreshold(L.zubnode);
  }
  // A point accepted while a ray is stored: a feasible point and a direction
  // of unbounded descent are both at hand, whatever becomes of the node.
  bool raywithpoint = false;
  // feasflag goes in as the relaxation's claim and comes back as the verdict of the offer.
  // Afterwards it tells whether a ray came with an accepted point, and upperbound uses it to
  // choose the start of the local search.
  if (L.feasflag == 1) {
    toc(4);
    offer(L, pd.localstart, s.dualsvalid ? -1 : 0, L.feasflag);
    raywithpoint = L.feasflag == 1 && s.gotray;
    tic(4);
  }
  // The first offer may have closed the node or completed the search, in which case the level
  // values are not tried. relaxpointclose filters them before the offer.
  if (odd(L.nodealive) && s.opennodes != 0 && !solutionsreached()) {
    int bfs = 0;
    toc(4);
    if (relaxpointclose(pd.ylevel)) offer(L, pd.ylevel, 0, bfs);
    tic(4);
  }
  // A refusal of the level values (often the very point just taken, so no
  // better) does not refute the ray that came with the accepted vertex.
  if (raywithpoint) s.gotray = true;
  if (odd(L.mipflag)) offermippoint(L);
  if (odd(L.mipflag) && globalmipsettles()) {
    s.searchdone = true;
    toc(4);
    return Next::Step8;
  }
  // A ray of the relaxation is a direction of the model only when the
  // relaxation is the model: a linear model. (The ranged-row count that would
  // admit nonlinear models without missing bounds is not kept yet.) The test
  // comes before the node's own fate: the vertex offer may have released it.
  const bool linearmodel = odd(dims.modelislinear);
  if (s.nodeopt >= -1 && s.gotray && linearmodel) {
    tovwriteunbounded(*L.tovstatus, 1);
    s.searchdone = true;
    toc(4);
    return Next::Step8;
  }
  if (!odd(L.nodealive) || s.opennodes == 0 || solutionsreached()) {
    toc(4);
    return Next::Step8;
  }

  if (status == kLpInfeasible) {
    // The MIP decision is asked before the release, because it also books the work and gain of a
    // MIP pass that has just ended infeasible. If it wants a MIP pass, the node lives on for one.
    if (odd(opt.mipcall) &&
        tovmipdecision(L.zlbnode, L.lpbound, L.mipflag, L.relaxfailed, status)) {
      toc(4);
      return Next::Repeat;
    }
    releasenode(L);
    toc(4);
    return Next::Step8;
  }
  if (status == 0 || status == -1) {
    L.relaxfailed = false;
    // Only root marginals that are true duals of the relaxation are recorded, as reducefromrecords
    // later applies them to the root-reduced box. rtzub notes the incumbent of this moment, so
    // nothing is reapplied until a better one is found.
    if (L.nodelevel == 0 && odd(opt.rtmdo) && L.relaxduals) {
      ReducedCostTable& rc = reducedcostrecords;
      storereducedcosts(pd.ylo, pd.yup, pd.ylevel, pd.marg, L.n, rc.rccount, 1e-6, 1e-6);
      rc.rtzub = s.zub;
      rc.relvalue = std::min(L.secondbound, bound);  // the smaller is the safe one
    }
    if (opt.prfreq > 0 && !odd(L.loglinedone) && !s.iismode) {
      toc(4);
      tovwrite(L.n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
               s.opennodes, 1);
      L.loglinedone = -1;
      tic(4);
    }
    // The bound never falls from pass to pass: a weaker relaxation later on leaves the earlier,
    // higher bound in place.
    L.zlbnode = std::max(L.zlbnode, bound);
    if (L.nodeid == 1) s.zlbest = L.zlbnode;
    const bool closed = gapclosed(L.zlbnode, s.zub, opt.cutoff, opt.epsa, opt.epsr);
    const bool small = !closed && allboxessmall(pd.ylo, pd.yup, L.norig, branchnode().boxtolnode);
    if (closed || small ||
        solpoolbox(pd.ylo, pd.yup, L.zlbnode, *L.zbest, *L.poolpoints, *L.poolheap,
                   *L.poolpos)) {
      // The node leaves the heaps, so its bound must be remembered here before the release; finish
      // takes the minimum over such bounds.
      L.zlfathom = std::min(L.zlfathom, L.zlbnode);
      // A small box settled by its own feasible point is closed as before;
      // one closed on a relaxation bound alone leaves the search short.
      if (small && !gapclosed(L.zlbnode, L.feasvalue, opt.cutoff, opt.epsa, opt.epsr))
        L.zlsmall = std::min(L.zlsmall, L.zlbnode);
      releasenode(L);
      toc(4);
      return Next::Step8;
    }
    NodeBlock& B = nodeblock(L.blk);
    // Both heaps are keyed on the same bound, one with its sign reversed, and must be updated
    // together.
    heapupdatenode(B.lowerheap, B.lowerindex, L.node, L.zlbnode);
    heapupdatenode(B.upperheap, B.upperindex, L.node, -L.zlbnode);
    // Status -1 lets the pass run on, but branchdecision then puts the node back unsplit instead
    // of choosing a branching variable.
    if (status != -1 && dueforpostpone(L)) L.passstatus = -1;
  } else {
    L.relaxfailed = true;
  }
  toc(4);
  return Next::Go;
}

// ---- Step 5: upper bounding.
Next upperbound(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  RunClock& c = runclock;
  NodeLoopState& st = loopstate;
  tic(5);
  if (opt.dolocal != 0) {
    const int count = st.localcount + 1;
    if (s.solutions > 0 && odd(opt.mipcall)) opt.every6 = std::max(opt.every6, 9);
    const bool linearmodel = odd(dims.modelislinear);
    bool run = true, rip = false;
    // With every6 at 4, the local search runs at the fourth call since its last run. A new
    // solution, or a shallow node while there is no solution, brings it forward, and a run
    // restarts the count.
    if (count >= opt.every6 || odd(L.newsol) || (s.solutions == 0 && L.nodelevel <= opt.levels6)) {
      st.localcount = 0;
    } else {
      st.localcount = count;
      // Out of turn, a linear model with dorip 1 still calls user6, with dorip raised to 2 for the
      // call and put back to 1 afterwards.
      rip = linearmodel && opt.dorip == 1;
      run = rip;
    }
    if (run) {
      // Without an accepted vertex from a MIP pass, localstart holds nothing of this node's MIP,
      // so the search starts from the relaxation levels.
      if (L.feasflag == 0 && odd(L.mipflag))
        for (int i = 1; i <= L.n; ++i) pd.localstart(i) = pd.ylevel(i);
      const bool useproblem =
          opt.locbounds == 2 || (opt.locbounds == 0 && s.missboundcount != 0);
      const Arr<double>& lo = useproblem ? *L.xlo : pd.xlored;
      const Arr<double>& up = useproblem ? *L.xup : pd.xupred;
      double target = s.zub, zprev = s.zub;
      for (int r = 1;; ++r) {
        if (rip) opt.dorip = 2;
        c.localsolvetime = cputic(c.localsolvetime);
        user6(lo, up, pd.ylo, pd.yup, pd.localstart, pd.localaux, L.varmult, L.rowmult, target,
              s.zub, L.norig, hookwords(L.blk, L.node), L.n, L.numint, s.iteration, L.nodelevel,
              0, 0, L.openflag, *L.leftopen, *L.rightopen, nodestore().numleftopen,
              nodestore().numrightopen, L.zubreducenode);
        const double done = cpusec();
        c.localsolvetime += done;
        // This must be read before dorip is put back: in a rip run dorip is still 2 here, so the
        // flag follows dualsvalid even with integer variables present.
        const int certflag = (L.numint > 0 && opt.dorip == 1) ? 0 : (s.dualsvalid ? -1 : 0);
        if (rip) opt.dorip = 1;
        int bfs = 0;
        toc(5, done);
        if (relaxpointclose(pd.localstart)) offer(L, pd.localstart, certflag, bfs);
        tic(5);
        // In a convex continuous problem a certified local solution is also global, so the whole
        // search ends here and not just this node.
        if (problemisconvex > 0 && L.numint == 0 && odd(L.newsol) && s.certified) {
          s.searchdone = true;
          toc(5);
          return Next::Step8;
        }
        if (!odd(L.nodealive) || solutionsreached()) {
          toc(5);
          return Next::Step8;
        }
        // An improvement of more than 0.01 counts as success and makes the local search more
        // frequent in time; a run of failures makes it rarer.
        adaptschedule(zprev - 0.01 > s.zub, st.localgood, st.localbad, opt.many6, opt.every6);
        if (s.solutions == 0) opt.every6 = std::min(opt.every6, 9);
        if (r >= opt.maxheur) break;
        if (r >= 2 &&
            (bfs == 0 || zprev - s.zub <= std::min(opt.hreltol * std::fabs(s.zub), opt.habstol)))
          break;
        user4(pd.ylo, pd.yup, pd.localstart, L.n, L.numint, 10.0);
        zprev = s.zub;
        // Each further round aims below the incumbent by the larger tolerance. With zub 200,
        // hreltol 0.01 and habstol 1 the next target is 198. From the second round on, the loop
        // ends when the offer is refused or the gain is at most the smaller tolerance, here 1.
        target = s.zub - std::max(opt.hreltol * std::fabs(s.zub), opt.habstol);
      }
    }
  }
  toc(5);
  return odd(L.nodealive) ? Next::Go : Next::Step8;
}

// Probing's view of the search at the current node.
class NodeProbe : public ProbeSearch {
 public:
  explicit NodeProbe(Loop& loop) : L(loop) {
    // With a solution pool both limits become zub, as in reducebound, so probing does not cut off
    // points the pool would still take. They are copies and are renewed after the offers in solve.
    zubnode = reducebound(L.zubnode);
    zubreducenode = reducebound(L.zubreducenode);
  }
  bool going() override {
    return odd(L.nodealive) && searchstate.opennodes != 0 && !solutionsreached();
  }
  bool solve(int mode, int j, double value, const Arr<double>& objvec, Arr<double>& xl,
             Arr<double>& xu, Arr<double>& x, Arr<double>& marg, double& bound, int& status,
             bool& duals) override {
    SearchState& s = searchstate;
    Arr<double>& vertex = loopstate.probevertex;
    if (ensurereal(vertex, L.n) == -1) return false;
    int vertexfeas = 0, flagword = 0, mipflag = 0, openflag = 0;
    double zlb2 = 0, vertexval = 0, lpbound = 0, lastlp = L.lastlp, zrn = L.zubreducenode,
           zn = L.zubnode;
    bound = L.zlbnode;
    Arr<double>& obj = const_cast<Arr<double>&>(objvec);
    user2(xl, xu, x, vertex, *L.xbest, vertexfeas, hookwords(L.blk, L.node), bound, zlb2,
          *L.xlo, *L.xup, L.zlsecond, s.zub, vertexval, 0, mipflag, marg, L.n, L.numint,
          L.norig, L.varmult, L.rowmult, status, mode, j, value, obj, 0, 0, flagword,
          L.nodepass, lpbound, lastlp, L.brvar, L.brvarcomp, L.brpoint, L.lastlp, openflag,
          *L.leftopen, *L.rightopen, nodestore().numleftopen, nodestore().numrightopen,
          L.nodelevel, L.nodeid, L.parentid, zrn, zn, L.foundsol, s.iteration);
    bound = zlb2;  // the probe LP's own value, which its marginals extend
    duals = s.relaxduals;
    // A ray met under mode 2 is dropped at once, since the test for unboundedness below would
    // otherwise end the search on it.
    if (mode == 2) s.gotray = false;
    // The offers are not probing time.
    RunClock& c = runclock;
    // The probing clock and timer 6 stop for the offers and start again before the return, so the
    // caller must enter with both running.
    c.probetime = cputoc(c.probetime);
    toc(6);
    if (vertexfeas == 1) {
      int bfs = 0;
      offer(L, vertex, 0, bfs);
    }
    // The vertex offer may have released the node or reached the solution limit. The second point
    // is offered only if neither happened and no unbounded verdict was given.
    bool stop = !going();
    if (!stop && s.nodeopt >= -1 && s.gotray && odd(dims.modelislinear)) {
      tovwriteunbounded(*L.tovstatus, 1);
      s.searchdone = true;
      stop = true;
    }
    if (!stop) {
      int bfs = 0;
      offer(L, x, 0, bfs);
    }
    // An accepted point lowers the loop's bounds, and the next tighten call must already work with
    // the lower value.
    zubnode = reducebound(L.zubnode);
    zubreducenode = reducebound(L.zubreducenode);
    tic(6);
    c.probetime = cputic(c.probetime);
    return stop;
  }
  int tighten(Arr<double>& xl, Arr<double>& xu) override {
    int success = 0, crossed = 0;
    user1(xl, xu, zubnode, hookwords(L.blk, L.node), L.n, success, 0, L.nodelevel, *L.xlo,
          *L.xup, crossed);
    return success;
  }
  void scores(const Arr<double>& xl, const Arr<double>& xu, const Arr<double>& x) override {
    // The chosen variable and point land in locals and are discarded. The call serves only what
    // user5 does on the way, so it cannot disturb the node's branching data.
    int brvar = 0, brvarcomp = 0, fixcharge = 0, openflag = 0;
    double brpoint = 0;
    user5(xl, x, xu, L.nodelevel, hookwords(L.blk, L.node), probdata().marg, L.n, L.numint,
          std::min(opt.numbranch, L.n), opt.brvarstra, opt.brptstra, opt.convexratio, 0,
          *L.leftopen, *L.rightopen, nodestore().numleftopen, nodestore().numrightopen, 0,
          brvar, brvarcomp, fixcharge, openflag, brpoint);
  }
  void removenode() override { releasenode(L); }
  void tick() override { progresstick(2); }

 private:
  Loop& L;
};

// ---- Step 6: postprocessing.
Next postprocess(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  RunClock& c = runclock;
  NodeLoopState& st = loopstate;
  const int numbranch = std::min(opt.numbranch, L.n);
  tic(6);
  // relaxcutoff stays set until grab takes the next node. After a pass repeated because of it,
  // this whole block is skipped, which limits that kind of repetition to once per node.
  if (!L.relaxcutoff && !odd(L.mipflag) && L.reductions != 0) {
    L.successmarg = L.successprob = L.successtight = 0;
    // The widths are kept only when probing may run (widths0 has n entries).
    const bool havewidths = pd.widths0.ub() >= numbranch;
    // The widths are saved ahead of the reductions, as repeatnodetest compares the reduced box
    // with them.
    if (havewidths) rangevector(pd.ylo, pd.yup, pd.widths0, numbranch);
    if ((L.foundsol == 1 || L.zubreducenode < opt.infinity) && opt.mdo == 1 && !L.relaxfailed &&
        L.relaxduals) {
      c.margtime = cputic(c.margtime);
      tovreduce(pd.ylo, pd.ylevel, pd.yup, pd.marg, 1e-6, 1e-6, L.secondbound,
                reducebound(L.zubreducenode), L.successmarg, L.n);
      c.margtime = cputoc(c.margtime);
    }
    st.probecount += 1;
    bool due = false;
    if (thisnodeisconvex <= 0) {
      if (odd(st.adaptprobe)) {
        // With adaptive probing the distance is counted in calls, otherwise in tree levels: pstart
        // 2 and pfreq 3 probe at levels 2, 5, 8 and so on up to pend, where -1 sets no limit.
        // Nodes known to be convex are not probed.
        due = st.probecount == opt.pfreq;
      } else {
        due = opt.pdo > 0 && L.nodelevel >= opt.pstart &&
              (opt.pend == -1 || L.nodelevel <= opt.pend) && opt.pfreq > 0 &&
              (L.nodelevel - opt.pstart) % opt.pfreq == 0;
      }
    }
    if (due) {
      st.probecount = 0;
      c.probetime = cputic(c.probetime);
      NodeProbe probe(L);
      bool probegood = false;
      const int early =
          tovprobe(pd.ylo, pd.yup, pd.ylevel, L.n, odd(st.adaptprobe), L.successprob,
                   probegood, probe) ? 1 : 0;
      c.probetime = cputoc(c.probetime);
      // Probing may have found the model unbounded through an offer; that verdict comes ahead of
      // the node's own state.
      if (s.searchdone) {
        toc(6);
        return Next::Step8;
      }
      if (odd(st.adaptprobe))
        adaptprobing(probegood ? 1 : 0, early, st.probegood, st.probebad, opt.manypro,
                     opt.pfreq);
      if (!odd(L.nodealive) || solutionsreached()) {
        toc(6);
        return Next::Step8;
      }
      if (tovinf(pd.ylo, pd.yup, L.n) != 0) {
        releasenode(L);
        toc(6);
        return Next::Step8;
      }
    }
    const bool changed = L.successmarg + L.successprob > 0;
    reducefromrecords(true);
    // A second tightening pays only when something new is at hand: a better incumbent, bounds
    // moved by marginals or probing, or the start point at its first use. startsol is cleared so
    // that it counts just once.
    if (opt.tdo == 1 && (odd(L.newsol) || changed || L.startsol)) {
      L.startsol = false;
      int crossed = 0;
      c.tighttime = cputic(c.tighttime);
      user1(pd.ylo, pd.yup, reducebound(L.zubnode), hookwords(L.blk, L.node), L.n,
            L.successtight, 0, L.nodelevel, *L.xlo, *L.xup, crossed);
      c.tighttime = cputoc(c.tighttime);
      if (L.nodelevel == 0) *L.rootinf = crossed;
      if (L.successtight == 2 || tovinf(pd.ylo, pd.yup, L.n) != 0) {
        releasenode(L);
        toc(6);
        return Next::Step8;
      }
    }
    L.boxchanged = changed || L.successtight > 0;
    L.repeatnode = L.boxchanged && havewidths && !odd(branchnode().localpointflag) &&
                   repeatnodetest(pd.widths0, pd.ylo, pd.yup, numbranch);
    // The Repeat exits below leave before storebox. Copying here makes sure that the root's
    // reductions reach the root-reduced box on those paths too.
    if (L.nodelevel == 0) {
      for (int i = 1; i <= L.n; ++i) {
        pd.xlored(i) = pd.ylo(i);
        pd.xupred(i) = pd.yup(i);
      }
    }
    bool skipcutoff = false;
    if (L.boxchanged && L.passstatus != -1 && L.nodepass < opt.maxnodepass) {
      if (dueforpostpone(L)) {
        L.passstatus = -1;
        skipcutoff = true;
      } else if (L.nodepass == 1 && L.repeatnode) {
        toc(6);
        return Next::Repeat;
      } else {
        // A rise from 50 to 51 gives g = 1 and r = 0.02, so with redabstol 0.5 the node gets
        // another pass. For a start bound near zero r is set to redreltol + 1, which passes the
        // relative test without a division by zero.
        const double sb = L.passstartbound;
        const double g = L.zlbnode - sb;
        if (g >= 0x1p-55) {
          const double r = std::fabs(sb) >= 0x1p-55 ? g / std::fabs(sb) : opt.redreltol + 1;
          if ((g >= opt.redabstol || r >= opt.redreltol) && !odd(L.mipflag)) {
            toc(6);
            return Next::Repeat;
          }
        }
      }
    }
    if (!skipcutoff) {
      // One coordinate outside the reduced box is enough: the relaxation's point is no longer
      // admissible, so solving again may raise the bound.
      for (int i = 1; i <= L.n; ++i)
        if (pd.ylevel(i) < pd.ylo(i) || pd.ylevel(i) > pd.yup(i)) {
          L.relaxcutoff = true;
          break;
        }
    }
    storebox(L);
    if (!skipcutoff && L.relaxcutoff && !odd(L.mipflag)) {
      toc(6);
      return Next::Repeat;
    }
  }
  toc(6);

  if (odd(opt.mipcall) &&
      tovmipdecision(L.zlbnode, L.lpbound, L.mipflag, L.relaxfailed, L.passstatus))
    return Next::Repeat;
  if (odd(opt.pscdo) && !miproundingstate().heldback) {
    const int r = pcoststrongbranch(pd.ylo, pd.yup, pd.marg, s.zub);
    // Any positive result means that the box changed and must be stored. Only result 2 asks for a
    // new pass, which then starts without the MIP mark.
    if (r > 0) storebox(L);
    if (r == 2) {
      L.mipflag = 0;
      return Next::Repeat;
    }
  }
  if (allboxessmall(pd.ylo, pd.yup, L.norig, branchnode().boxtolnode)) return Next::Repeat;
  return Next::Go;
}

// ---- Step 7: branching decisions.
Next branchdecision(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  NodeBlock& B = nodeblock(L.blk);
  const int numbranch = std::min(opt.numbranch, L.n);
  const double boxtolnode = branchnode().boxtolnode;
  // The negative sign tells finish to solve the node again instead of splitting it. The root is
  // left out, since its branching variable is 0 and has no sign to carry the mark.
  if (L.passstatus == -1 && L.nodelevel != 0) {
    B.brvar(L.node) = -std::abs(B.brvar(L.node));
    return Next::Step8;
  }
  // A box that just became small gets up to eight further passes per node (smallpasses 0 to 7),
  // which gives lowerbound the chance to close it on its bound.
  if (allboxessmall(pd.ylo, pd.yup, numbranch, boxtolnode) && L.smallpasses <= 7 &&
      L.boxchanged) {
    L.smallpasses += 1;
    return Next::Repeat;
  }
  if (opt.missbounds == 1 && !L.missdone) {
    L.missdone = true;
    // A finite bound shows that the relaxation did not suffer from missing bounds, so the count is
    // 0 without a check. This runs once per call of tovmain, guarded by missdone.
    if (L.passstatus <= 1 && L.passbound > -opt.infinity) {
      s.missboundcount = 0;
    } else {
      s.missboundcount = nlpchkbndswrapper(pd.ylo, pd.yup);
      if (opt.autobounds == 1 && s.missboundcount > 0) return Next::Repeat;
    }
  }
  if (allboxessmall(pd.ylo, pd.yup, numbranch, boxtolnode) && opt.numsol != 1 &&
      gapclosed(L.zlbnode, *L.zbest, opt.cutoff, opt.epsa, opt.epsr)) {
    releasenode(L);
    return Next::Step8;
  }
  tic(7);
  int v = 0, comp = 0, fixcharge = 0, openflag = 0;
  double bp = 0;
  auto choose = [&]() {
    calluser5(pd.ylo, pd.ylevel, pd.yup, hookwords(L.blk, L.node), pd.marg, L.nodelevel, bp,
              L.n, L.numint, numbranch, v, comp, fixcharge, openflag, opt.brvarstra,
              opt.brptstra, opt.convexratio, opt.writebranch, *L.leftopen, *L.rightopen,
              nodestore().numleftopen, nodestore().numrightopen, 0, 0, -opt.infinity,
              L.violakey, nodestore().doviola, B.violaheap, B.violaindex, L.node);
  };
  choose();
  if (v == 0) {
    if (allboxessmall(pd.ylo, pd.yup, L.n, boxtolnode))
      tovcontractpoint(pd.ylo, pd.yup, L.n, L.norig);
    // No variable qualified at the relaxation's point. The midpoint of the box is tried as a
    // second point, and only if that fails too is the node closed.
    for (int i = 1; i <= L.n; ++i) pd.ylevel(i) = (pd.ylo(i) + pd.yup(i)) / 2;
    choose();
    if (v == 0) {
      // Closed on its bound, as a small box is.
      L.zlfathom = std::min(L.zlfathom, L.zlbnode);
      if (!gapclosed(L.zlbnode, L.feasvalue, opt.cutoff, opt.epsa, opt.epsr))
        L.zlsmall = std::min(L.zlsmall, L.zlbnode);
      releasenode(L);
      toc(7);
      return Next::Step8;
    }
  }
  if (comp < 1) {
    bool usexb = false;
    double xb = 0;
    // The incumbent may serve as branching point only when all original variables of it lie in the
    // node's box, within 1e-6.
    if (L.foundsol == 1) {
      xb = (*L.xbest)(v);
      usexb = true;
      for (int i = 1; i <= L.norig && usexb; ++i)
        usexb = pd.ylo(i) - 1e-6 < (*L.xbest)(i) && (*L.xbest)(i) < pd.yup(i) + 1e-6;
    }
    bp = branchpointrules(v, bp, pd.ylo(v), pd.yup(v), L.numint, fixcharge, usexb, xb);
    pd.ylevel(v) = bp;
  }
  // The positive index marks the node as ready to split. The split itself waits until finish
  // selects the node, so a node that is never selected again costs no second slot.
  B.brvar(L.node) = v;
  B.brvarcomp(L.node) = comp;
  B.brpoint(L.node) = bp;
  B.lastlp(L.node) = L.nodelastlp;
  toc(7);
  return Next::Go;
}

// An internal inconsistency of the node storage ends the run as a failure.
[[noreturn]] void consistencystop(const std::string& detail) {
  tovconsistencystop({detail, "tovmain issue; please report to the TOVAK developers"},
                     "Internal error in the node selection");
}

// Splits the selected node (brvar > 0): its first child takes the slot, the
// second a new one. End when the node storage is exhausted (status 2).
Next split(Loop& L) {
  SearchState& s = searchstate;
  ProblemData& pd = probdata();
  NodeStore& S = nodestore();
  const int slot = L.node, b = L.blk;
  NodeBlock& B = nodeblock(b);
  const int v = B.brvar(slot), c = B.brvarcomp(slot);
  const double bp = B.brpoint(slot);
  const int splitid = L.nodeid;
  // Ids go out in pairs. With lastnodeid 7 the first child becomes 8 and the second 9; the negated
  // keys put the newest id first for LIFO selection.
  heapupdatenode(B.lifoheap, B.lifoindex, slot, -double(L.lastnodeid + 1));
  L.nodelevel += 1;
  B.level(slot) = L.nodelevel;
  B.parentid(slot) = splitid;

  // Discrete bounds of a child are rounded here: a general integer whose
  // bounds the record keeps as doubles gets no rounding from the packing.
  const bool discrete = v <= L.numint;
  const double lov = pd.ylo(v), upv = pd.yup(v);
  const bool watchparent = watchholds(pd.ylo, pd.yup);
  // With a complementary partner c the first child fixes v at 0 and the second fixes c at 0.
  // Otherwise the box is cut at bp: for an integer variable and bp 3.5 the children get v up to 3
  // and v from 4.
  if (c >= 1) {
    pd.ylo(v) = pd.yup(v) = 0;
  } else {
    pd.yup(v) = discrete ? std::floor(bp + opt.contol) : bp;
  }
  const bool watchfirst = watchchild(pd.ylo, pd.yup);
  packnodebox(b, slot, pd.ylo, pd.yup);
  // The parent's bounds must come back before the second child is formed, or it would inherit the
  // first child's cut.
  pd.ylo(v) = lov;
  pd.yup(v) = upv;
  // Negated, so that a selected child is solved first and not split on its parent's variable.
  B.brvar(slot) = -v;
  if (c >= 1) {
    pd.ylo(c) = pd.yup(c) = 0;
  } else {
    pd.ylo(v) = discrete ? std::ceil(bp - opt.contol) : bp;
  }
  watchsplit(watchparent, watchfirst || watchchild(pd.ylo, pd.yup), v);

  int cslot = 0, cblk = 0;
  // A negative result means that no slot is left, and 1 that the slot lies in a new block, which
  // needs an entry among the blocks before its first node.
  const int got = takenodeslot(L.freeslot, L.freeblk, L.nextslot, cslot, cblk);
  if (got < 0) {
    *L.tovstatus = 2;
    return Next::End;
  }
  if (got == 1) insertblock(cblk, L.zlbnode, L.violakey, -double(L.lastnodeid + 2));
  L.lastnodeid += 2;
  NodeBlock& C = nodeblock(cblk);
  insertnode(cblk, cslot, L.zlbnode, L.violakey, -double(L.lastnodeid));
  if (s.numblk > 1) {
    int a1, a2, a3;
    double k1, k2, k3;
    updateblockkeys(cblk, a1, a2, a3, k1, k2, k3);
  }
  C.parentid(cslot) = splitid;
  C.level(cslot) = L.nodelevel;
  packnodebox(cblk, cslot, pd.ylo, pd.yup);
  C.zubarray(cslot) = L.zubnode;
  s.opennodes += 1;
  s.nodememmax = std::max(s.nodememmax, s.opennodes);
  if (opt.baskp > 0) {
    const long long w = S.baslen;
    // The offset into the basis storage must fit an int. With baslen 1000, slot 2147485 gives
    // 2147484001, above INT_MAX 2147483647, so basis saving is switched off for the rest of the
    // run. The product is formed in long long so that the test itself does not overflow.
    if ((long long)(slot - 1) * w + 1 > INT_MAX || (long long)(cslot - 1) * w + 1 > INT_MAX) {
      opt.baskp = 0;
    }
  }
  copynoderecord(slot, b, cslot, cblk);
  C.brvar(cslot) = -v;
  C.brvarcomp(cslot) = c;
  C.brpoint(cslot) = bp;
  C.lastlp(cslot) = B.lastlp(slot);
  if (odd(L.unsafemark)) B.unsafelp(slot) += 1;
  C.unsafelp(cslot) = B.unsafelp(slot);
  // The loop goes on with the first child, which kept the parent's slot. ylo and yup hold the
  // second child's box at this point, but grab unpacks the first child's box again.
  L.nodeid = L.lastnodeid - 1;
  return Next::Go;
}

// ---- Step 8: finishing up the iteration.
Next finish(Loop& L) {
  SearchState& s = searchstate;
  NodeStore& S = nodestore();
  tic(8);
  watchnodeend(odd(L.nodealive), probdata().ylo, probdata().yup);
  nodeblock(L.blk).zubarray(L.node) = L.zubnode;
  int lowslot = -1, violaslot = -1, lifoslot = -1;
  double lowkey = 0, violakeytop = 0, lifokey = 0;
  // The node's bound may have changed or its slot been freed since the block's keys were last set,
  // so they are refreshed before the blocks are compared.
  updateblockkeys(L.blk, lowslot, violaslot, lifoslot, lowkey, violakeytop, lifokey);
  int bestnode = lowslot, bestblk = L.blk;
  s.zlbest = lowkey;
  bestboundnode(L.blk, s.numblk, bestnode, bestblk, s.zlbest, L.zlsecond, s.zub);
  double zl = s.zlbest;
  // The search was settled as a whole, whatever nodes are left: the open count drops to 0 and the
  // lower bound meets the incumbent.
  if (s.searchdone) {
    s.opennodes = 0;
    L.zlsecond = s.zub;
    s.validlb = s.zub;
    zl = s.zub;
  }
  // The best open node alone would overstate the bound, so closed nodes (zlfathom) and the
  // incumbent cap it. validlb, by contrast, only rises.
  s.zlbest = std::min({zl, *L.zbest, L.zlfathom});
  s.validlb = std::max(s.validlb, std::min(s.zlbest, fathomthreshold(s.zub)));

  // Completion is tested before the limits, so a search that finishes on its last allowed
  // iteration reports its result and not status 3. If a small node was closed at bound 90 and zub
  // is 100, the gap is still open and the status is 5.
  if (s.opennodes == 0 || solutionsreached()) {
    toc(8);
    const bool shortclose =
        !s.searchdone && !gapclosed(L.zlsmall, s.zub, opt.cutoff, opt.epsa, opt.epsr);
    *L.tovstatus = shortclose ? 5 : 1;
    return Next::End;
  }
  if (bestnode == -1) {
    consistencystop("bestnode, bestblk = " + std::to_string(bestnode) + " " +
                    std::to_string(bestblk));
  }
  if (s.iteration == opt.maxiter) {
    toc(8);
    *L.tovstatus = 3;
    return Next::End;
  }
  if (lpaborted()) {
    toc(8);
    *L.tovstatus = 9;
    return Next::End;
  }
  if (timeleft() <= 0) {
    toc(8);
    *L.tovstatus = 4;
    return Next::End;
  }
  if (opt.prfreq > 0 && !s.iismode && (L.nodeid == 1 || s.iteration % opt.prfreq == 0))
    tovwrite(L.n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
             s.opennodes, 1);
  if (progresstest(s.nodeopt, s.zub)) {
    toc(8);
    *L.tovstatus = 12;
    return Next::End;
  }
  if (opt.baskp > 0) savenodestate(L.blk, L.node);

  int vslot = violaslot, vblk = L.blk, lslot = lifoslot, lblk = L.blk;
  if (S.doviola == 1) violanode(L.blk, s.numblk, vslot, vblk);
  if (S.dolifo == 1) lifonode(L.blk, s.numblk, lslot, lblk);
  // Rule 1 keeps the best bound, 2 takes the newest node and 3 the largest violation. Other values
  // alternate: violation at odd iterations, best bound at even ones. When the blocks are used up
  // and at most numbranch slots remain, they fall back to the newest node, which keeps the open
  // list short.
  int sel = bestnode, selblk = bestblk;
  if (opt.nodesel == 1) {
  } else if (opt.nodesel == 2) {
    sel = lslot, selblk = lblk;
  } else if (opt.nodesel == 3) {
    sel = vslot, selblk = vblk;
  } else if (L.maxsub - s.opennodes <= opt.numbranch && s.numblk == opt.maxnumblks) {
    sel = lslot, selblk = lblk;
    if (L.memperiod > 0 && s.iteration % L.memperiod == 0) {
      std::printf(" Not enough memory: forced to do LIFO.\n");
      std::printf(" Increase physical memory to speed-up convergence.\n");
    }
  } else if (s.iteration % 2 != 0) {
    sel = vslot, selblk = vblk;
  }
  if (sel == -1) {
    consistencystop("itera, node, blk, maxnumblks = " + std::to_string(s.iteration) + " " +
                    std::to_string(sel) + " " + std::to_string(selblk) + " " +
                    std::to_string(opt.maxnumblks));
  }

  // Take up the selected node.
  L.blk = selblk;
  // From here on the loop variables describe the selected node; all work on the finished one, such
  // as saving its state above, must come earlier.
  L.node = sel;
  NodeBlock& B = nodeblock(L.blk);
  L.zlbnode = heapnodevalue(B.lowerheap, B.lowerindex, L.node);
  L.nodelevel = B.level(L.node);
  L.zlsecond = std::max(L.zlsecond, L.zlbnode);
  unpackbox(L);
  L.brvarcomp = B.brvarcomp(L.node);
  L.brvar = B.brvar(L.node);
  L.lastlp = B.lastlp(L.node);
  L.brpoint = B.brpoint(L.node);
  L.zubnode = B.zubarray(L.node);
  // Undoes the negation made on insertion, so key -9 gives id 9.
  L.nodeid = static_cast<int>(-heapnodevalue(B.lifoheap, B.lifoindex, L.node));
  if (L.brvar == 0) {
    std::printf(" brvarnode zero at node %d\n", L.node);
  } else if (L.brvar > 0) {
    if (split(L) == Next::End) {
      toc(8);
      return Next::End;
    }
  }
  toc(8);
  // Set for the new node only here, since the finished one may have left it at 0.
  L.nodealive = -1;
  return Next::Go;
}

}  // namespace

NodeLoopState& nodeloopstate() { return loopstate; }

void nodeloopreset() {
  // Clears streaks and counts only. The frequencies, the MIP figures and the adaptive probing
  // switch keep their values; nodeloopinit resets the whole state.
  NodeLoopState& st = loopstate;
  st.localcount = st.localgood = st.localbad = 0;
  st.probecount = st.probegood = st.probebad = 0;
}

void nodeloopinit() {
  loopstate = NodeLoopState();
  loopstate.adaptprobe = pdoauto;
  tovprobereset();
}

// Halves the period after `many` successes in a row and doubles it after as many failures, within
// 1 to 100. With many 3 and freq 8, three successes give 4 and three failures 16; a single
// opposite result restarts the streak.
void adaptschedule(bool success, int& good, int& bad, int many, int& freq) {
  if (success) {
    good += 1;
    bad = 0;
    if (good == many) {
      freq = std::max(1, freq / 2);
      good = 0;
    }
  } else {
    bad += 1;
    good = 0;
    if (bad == many) {
      freq = std::min(100, 2 * freq);
      bad = 0;
    }
  }
}

void adaptprobing(int success, int early, int& good, int& bad, int many, int& pfreq) {
  // A probing round cut short says nothing about whether probing pays, so neither streak changes.
  if (odd(early)) return;
  adaptschedule(success != 0, good, bad, many, pfreq);
}

void countsearchwork(NodeLoopState& st, double lpiterations, int lprows, int lpcols) {
  // lpiterations is a running total, so only its growth is charged, weighted by the LP size: from
  // 100 to 150 iterations with 30 rows and 20 columns adds 50 * 50 = 2500. A total that comes out
  // lower adds nothing, and the high mark stays.
  if (lpiterations > st.searchits)
    st.searchwork += (lpiterations - st.searchits) * std::max(lprows + lpcols, 1);
  st.searchits = std::max(st.searchits, lpiterations);
}

bool mipaffordable(const NodeLoopState& st) {
  // The floor lets the first MIPs run while little search work has been gathered; later the share
  // of the search work governs.
  return st.mipcharged <= std::max(kMipWorkShare * st.searchwork, kMipWorkFloor);
}

bool holdbackapplies() {
  return odd(dims.modelislinear) && dims.numint > 0 && opt.miprel > 0 && odd(opt.mipcall) &&
         opt.numsol == 1 && !searchstate.iismode;
}

bool tovmipdecision(double bound, double lpbound, int& mipflag, bool relaxfailed, int status) {
  // Returns true to ask for another pass with the MIP, and sets mipflag for it. Called after a
  // pass that already ran one, it books the gain and cost and returns false. miplastnode prevents
  // a second scheduled MIP at the same node.
  NodeLoopState& st = loopstate;
  SearchState& s = searchstate;
  const NodeStore& S = nodestore();
  bool result = false;
  countsearchwork(st, lpstats().lpsolves * lpstats().meaniter, relaxlp().lprows, dims.n);
  MipRoundingState& held = miproundingstate();
  if (held.heldback && !odd(mipflag)) {
    if (S.currentnodeid == 1) keeprootcuts();
    // The allowance spent: the model's MIP once, over the root box (the
    // root's own box where this is the root), then everything as usual.
    const bool due = (st.searchwork >= kHeldBackWork || s.iteration >= kHeldBackNodes) &&
                     !relaxfailed && S.currentnodeid != st.miplastnode;
    st.miplastnode = S.currentnodeid;
    if (!due) return false;
    held.heldback = false;
    held.globalnext = S.currentnodeid != 1;
    st.mipsince = 0;
    mipflag = -1;
    return true;
  }
  if (odd(mipflag)) {
    // The gain is measured against the plain LP bound. LP bound 40 and MIP bound 46 add 6, while a
    // MIP that proves the node infeasible counts as reaching zub. An LP bound of -1e10 or less is
    // left out, as it would swamp the mean.
    const double d = status == 0 ? bound : status == 1 ? s.zub : 0.0;
    if (lpbound > -1e10) {
      st.mipgaincount += 1;
      st.mipgainsum += d - lpbound;
    }
    const MipRoundingState& m = miproundingstate();
    if (!m.lastsettled)
      st.mipcharged += std::max(mipsolvestate.work - st.mipwork, 0.0);
    // The work counter is cumulative. The mark moves on even when nothing was charged, or the next
    // MIP would pay for this one too.
    st.mipwork = mipsolvestate.work;
    // The period follows how often the MIP pays, as the local search's does.
    adaptschedule(m.lastpaid, st.mipgood, st.mipbad, opt.manymip, st.mipperiod);
    st.mipperiod = std::min(st.mipperiod, opt.mipmaxfreq);
  } else if (!relaxfailed && S.currentnodeid != st.miplastnode &&
             (S.currentnodeid == 1 || mipaffordable(st))) {
    st.mipsince += 1;
    // Out of turn only where the mean gain of a MIP would settle the node.
    const double meangain = st.mipgaincount > 0 ? st.mipgainsum / st.mipgaincount : 0;
    // With a mean gain of 4, a ratio of 1, an LP bound of 97 and zub 100, the sum 101 passes zub
    // and the MIP runs before its turn. Without any recorded gain it runs as well, so that there
    // is a first figure to go by.
    if (st.mipsince >= st.mipperiod || st.mipgaincount == 0 ||
        meangain * st.mipgainratio + lpbound > s.zub) {
      st.mipsince = 0;
      mipflag = -1;
      result = true;
    }
    if (s.solutions == 0) {
      mipflag = -1;
      result = true;
    }
  }
  st.miplastnode = S.currentnodeid;
  return result;
}

bool repeatnodetest(const Arr<double>& widths0, const Arr<double>& ylo, const Arr<double>& yup,
                    int k) {
  if (k < 1) return false;
  // A tenth of the variables, at least one, must have shrunk to 90 percent of their width or less:
  // with k = 40 the count has to reach 4. Variables that may not be branched on are not counted.
  const int m = std::max(k / 10, 1);
  const Arr<int>& branchit = probdata().branchit;
  int count = 0;
  for (int i = 1; i <= k; ++i) {
    if (branchit.allocated() && i <= branchit.ub() && !odd(branchit(i))) continue;
    if (yup(i) - ylo(i) <= 0.9 * widths0(i)) {
      if (++count >= m) return true;
    }
  }
  return false;
}

double branchpointrules(int v, double bp, double lo, double up, int numint, int fixcharge,
                        bool usexb, double xb) {
  // Integer points are moved to mid-interval: 3.05 and 3.95 both become 3.5. If that leaves the
  // box, the midpoint rule below repairs it: bp 3 in the box from 2 to 3 becomes 3.5 and then 2.5.
  if (v <= numint) {
    if (bp - std::floor(bp) <= 0.1) bp = std::floor(bp) + 0.5;
    if (std::ceil(bp) - bp <= 0.1) bp = std::ceil(bp) - 0.5;
  }
  if (std::fabs(up) < opt.infinity && std::fabs(lo) < opt.infinity &&
      std::min(up - bp, bp - lo) < 0)
    bp = (lo + up) / 2;
  // A continuous point close to an end is pulled inwards, so both children shrink: in the box from
  // 0 to 10, bp 0.05 becomes 0.1 + 0.049 = 0.149. An incumbent value more than a tenth of the
  // width away from both ends replaces the point altogether.
  if (v > numint && fixcharge == 0) {
    if (up - lo < 1e10 && std::min(up - bp, bp - lo) <= 0.01 * (up - lo))
      bp = 0.01 * (lo + up) + 0.98 * bp;
    if (usexb && std::min(up - xb, xb - lo) > 0.1 * (up - lo) && opt.modbrpt != 0 &&
        lo + 1e-6 < xb && xb < up - 1e-6)
      bp = xb;
  }
  return bp;
}

void tovmain(Arr<double>& xlo, Arr<double>& xup, int& n, int& morig, int&, int&, int&,
             int& maxsub, int&, int&, int&, double& zbest, Arr<double>& xbest,
             Arr<double>& marginals, Arr<double>& rowprices, int& tovstatus, int& rootinf,
             Arr<int>& leftopen, Arr<int>& rightopen, Arr2<double>& poolpoints,
             Arr<double>& poolheap, Arr<int>& poolpos, Arr<int>&, Arr<int>&, Arr<int>&) {
  Loop L;
  L.xlo = &xlo;
  L.xup = &xup;
  L.n = n;
  L.morig = morig;
  L.maxsub = maxsub;
  L.zbest = &zbest;
  L.xbest = &xbest;
  L.marginals = &marginals;
  L.rowprices = &rowprices;
  L.tovstatus = &tovstatus;
  L.rootinf = &rootinf;
  L.leftopen = &leftopen;
  L.rightopen = &rightopen;
  L.poolpoints = &poolpoints;
  L.poolheap = &poolheap;
  L.poolpos = &poolpos;
  L.norig = dims.norig;
  L.numint = dims.numint;
  // Both minima start at infinity, so a search that closes no node short of its bound leaves them
  // without effect in finish.
  L.zlfathom = opt.infinity;
  L.zlsmall = opt.infinity;
  L.varmult.assign(std::max(L.norig, 1), 1, 0.0);
  L.rowmult.assign(std::max(morig, 1), 1, 0.0);

  if (const int st = initialize(L)) {
    tovstatus = st;
    return;
  }
  for (;;) {
    Next next = grab(L);
    // Each turn is one pass over the same node. Repeat starts the next pass at once; Go after the
    // last step and Step8 both lead to finish, which selects the next node; End leaves with
    // tovstatus already set.
    while (next == Next::Go) {
      passstart(L);
      next = preprocess(L);
      if (next == Next::Go) next = lowerbound(L);
      if (next == Next::Go) next = upperbound(L);
      if (next == Next::Go) next = postprocess(L);
      if (next == Next::Go) next = branchdecision(L);
      if (next == Next::Repeat) {
        next = Next::Go;
        continue;
      }
      if (next == Next::Go) next = Next::Step8;
    }
    if (next == Next::End) return;
    if (finish(L) == Next::End) return;
  }
}

}  // namespace tov
