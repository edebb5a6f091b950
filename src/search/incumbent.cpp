// Incumbent and solution pool: candidate checks, the core update with the
// release of nodes that can no longer beat the incumbent, the pool of the
// best distinct solutions and the reports of the multi-start local search.
#include "search/incumbent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/fmt.h"
#include "foundation/growable.h"
#include "foundation/heap.h"
#include "foundation/interrupt.h"
#include "foundation/numeric.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "local/pointhooks.h"
#include "reduction/smallbox.h"
#include "search/hooks.h"
#include "search/iterlog.h"
#include "search/nodequeue.h"
#include "search/nodestore.h"
#include "search/outfiles.h"
#include "search/searchstate.h"
#include "search/unbounded.h"

namespace tov {

namespace {

// ---- Default model services: the model hooks user3 and user7 (hooks.h);
// evalintro leaves the point unchanged.

void defaultevalintro(Arr<double>&, int) {}

struct IncumbentModule {
  CandidateHooks hooks{user3, user7, defaultevalintro};
  Arr<double> candidate;  // the rounded copy of the point under test
};
IncumbentModule incmod;

constexpr int kTrue = -1;
constexpr int kFalse = 0;

inline bool odd(int w) { return (w & 1) != 0; }

// Copies the first count entries of src into dst (as far as both reach).
void copypoint(Arr<double>& dst, const Arr<double>& src, int count) {
  const int k = std::min({count, dst.extent(), src.extent()});
  for (int i = 1; i <= k; ++i) dst(i) = src(i);
}

// A candidate is valued, checked, kept and reported with its integer
// variables rounded: the copy of x that the checks work on. When the
// integers are not integral within tolerance the copy is x itself, which
// the feasibility test refuses.
Arr<double>& roundedcandidate(const Arr<double>& x) {
  Arr<double>& c = incmod.candidate;
  c = x;
  nlproundint(c, dims.numint);
  return c;
}

// The feasibility test of a rounded candidate c of value f; when it fails
// and a ray is known, the ray search may put a feasible point in its place,
// which is rounded like any candidate and valued anew.
void testcandidate(const Arr<double>& lo, const Arr<double>& up, Arr<double>& c, double& f,
                   int& feas, int n, bool gotray) {
  const CandidateHooks& h = incmod.hooks;
  h.user3(lo, up, c, n, dims.numint, feas);
  if (feas != 0 || !gotray) return;
  tovundounded(lo, up, c, f, feas, n, dims.numint);
  if (feas == 1 && nlproundint(c, dims.numint)) f = h.user7(c, n, dims.numint);
}

// The candidate of x for a new incumbent: rounded and valued (f), taken
// only when f lies below `below`, or reaches `certbelow` for a certified
// point the search does not have yet; then it must pass the feasibility test
// and give finite values on the introduced variables, and x becomes it.
// feas is 1 when it is taken; a refused candidate forgets the ray.
void takecandidate(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n,
                   bool cert, double below, double certbelow, double& f, int& feas) {
  SearchState& s = searchstate;
  const CandidateHooks& h = incmod.hooks;
  feas = 0;
  Arr<double>& c = roundedcandidate(x);
  f = h.user7(c, n, dims.numint);
  if (!(f < below || (f <= certbelow && cert && !s.certified))) {
    s.gotray = false;
    return;
  }
  testcandidate(lo, up, c, f, feas, n, s.gotray);
  if (feas != 1) {
    s.gotray = false;
    return;
  }
  copypoint(x, c, x.extent());
  // The point completed on the introduced variables must be a point: an
  // undefined term value (NaN, infinity) makes it infeasible.
  h.evalintro(x, n);
  if (!introfinite(x, n)) {
    feas = 0;
    s.gotray = false;
  }
}

void writeline(FILE* ch, const std::string& text) {
  if (!ch) return;
  std::fputs(text.c_str(), ch);
  std::fputc('\n', ch);
}

// The pool's heap block and position array exist (they are created with the
// problem data).
bool poolready(const Arr<double>& heap, const Arr<int>& positions) {
  return heap.extent() >= 2 && positions.extent() >= 1;
}

// Solutions the pool's storage can hold.
int poolslots(const Arr2<double>& points, const Arr<double>& heap, const Arr<int>& positions) {
  return std::min({heapof(heap).capacity, points.cols(), positions.extent()});
}

// Releases, in every block 1..numblk, the open nodes whose lower bound
// closes the gap to zub, from the largest lower bound down; stops in a block
// at its first node that stays open.
void releaseclosednodes(double zub, double cutoff, double epsa, double epsr, double& zlfathom,
                        int& nodealive, int& opennodes, int& freeslot, int& freeblk, int node,
                        int blk, int numblk) {
  const int blocks = std::min(numblk, static_cast<int>(nodestore().table.size()));
  for (int b = 1; b <= blocks; ++b) {
    NodeBlock& B = nodeblock(b);
    if (B.upperheap.extent() == 0 || B.lowerheap.extent() == 0) continue;  // released block
    bool released = false;
    for (;;) {
      const int slot = heaptop(B.upperheap);
      if (slot < 1) break;
      const double L = heapnodevalue(B.lowerheap, B.lowerindex, slot);
      if (!gapclosed(L, zub, cutoff, epsa, epsr)) break;
      if (freenode(slot, b, freeslot, freeblk, opennodes) != 0) break;
      released = true;
      if (slot == node && b == blk) nodealive = kFalse;
      zlfathom = std::fmin(zlfathom, L);
    }
    if (released) {
      int lowslot, violaslot, lifoslot;
      double lowkey, violakey, lifokey;
      updateblockkeys(b, lowslot, violaslot, lifoslot, lowkey, violakey, lifokey);
    }
  }
}

}  // namespace

void setcandidatehooks(const CandidateHooks& hooks) {
  incmod.hooks.user3 = hooks.user3 ? hooks.user3 : user3;
  incmod.hooks.user7 = hooks.user7 ? hooks.user7 : user7;
  incmod.hooks.evalintro = hooks.evalintro ? hooks.evalintro : defaultevalintro;
}

const CandidateHooks& candidatehooks() { return incmod.hooks; }

// ---- Solution pool.

void solpooladd(double& threshold, double& worst, int capacity, int& count, int rowlen, int m,
                Arr2<double>& points, Arr<double>& heap, Arr<int>& positions, const Arr<double>& x,
                int& accepted, double f, double tol, int status) {
  // Counting mode: nothing is stored.
  if (capacity == -1 && (f <= threshold || status == -3)) {
    worst = std::fmax(worst, f);
    accepted = kTrue;
    ++count;
    return;
  }
  accepted = kFalse;
  // A value that is not a number, or a pool that keeps nothing, never enters.
  if (std::isnan(f) || capacity < 1 || !poolready(heap, positions)) return;

  const int size = heapsize(heap);

  if (!((capacity == 1 && f < threshold - 1e-12) || status == -3)) {
    if (f >= threshold) return;
    // Distinctness: the first kept solution that agrees in value and in the
    // compared coordinates refuses the candidate.
    const int k = std::min(rowlen, m);
    for (int s = 1; s <= size; ++s) {
      const double fs = -heapitem(heap, positions(s));
      if (std::fabs(f - fs) > tol) continue;
      bool same = true;
      for (int i = 1; i <= k && same; ++i) same = std::fabs(x(i) - points(i, s)) <= tol;
      if (same) return;
    }
  }

  // The storage grows with the solutions it holds, doubling up to capacity.
  // The pool is full at capacity solutions, or earlier when the storage
  // cannot grow: it then keeps the best it holds.
  if (size >= poolslots(points, heap, positions) && size < capacity) {
    const int want = static_cast<int>(std::min<long long>(capacity, 2LL * std::max(size, 1)));
    if (resizereal2d(points, std::max(points.rows(), rowlen), want) == 0)
      resizeheap(heap, positions, want);
  }
  Heap& h = heapof(heap);
  const int room = std::min(capacity, poolslots(points, heap, positions));
  const int len = std::min(rowlen, points.rows());
  if (room < 1) return;
  // Full short of capacity: from now on the worst kept solution bounds entry.
  const bool stuck = room < capacity && size >= room;
  if (stuck) {
    threshold = worst = -heapitem(h, 0);
    if (f >= threshold) return;
  }
  int s;
  if (size >= room) {
    s = heaptop(h);
    heapupdate(h, 0, -f, positions.data());
  } else {
    s = size + 1;
    heapinsert(h, s, -f, positions.data());
  }
  for (int i = 1; i <= len; ++i) points(i, s) = x(i);
  accepted = kTrue;

  if (heapsize(h) >= capacity || stuck) {
    threshold = worst = -heapitem(h, 0);
  } else {
    worst = std::fmax(worst, f);
  }
  ++count;
}

bool solpoolbox(const Arr<double>& ylo, const Arr<double>& yup, double nodebound, double zbest,
                const Arr2<double>& points, const Arr<double>& heap, const Arr<int>& positions) {
  if (!(opt.numsol > 1 && searchstate.solutions > 0 && zbest <= nodebound)) return false;
  if (!poolready(heap, positions)) return false;
  const Heap& h = heapof(heap);
  const int size = heapsize(h);
  const int k = std::min({dims.norig, opt.numbranch, points.rows()});
  const double tol = opt.isoltol;
  for (int s = 1; s <= size; ++s) {
    bool inside = true;
    for (int i = 1; i <= k && inside; ++i) {
      const double p = points(i, s);
      inside = std::fmax(std::fabs(p - ylo(i)), std::fabs(yup(i) - p)) <= tol;
    }
    if (inside) return true;
  }
  return false;
}

void solpoolwrite(int norig, int numprint, int maximize, Arr2<double>& points, Arr<double>& heap,
                  Arr<int>& positions, int numsol, const Arr<double>& xbest, double zbest,
                  double objadd) {
  FILE* ch = channels.res;
  if (opt.results == 0 || !ch) return;
  if (!poolready(heap, positions)) return;
  Heap& h = heapof(heap);
  const int len = std::min(norig, points.rows());
  Arr<double> point(len);
  auto objline = [&](double v) {
    writeline(ch, FmtLine().a(" >>> ").a("Objective value is:").t(35).g(v, 30, 23, 3).str());
  };
  while (heapsize(h) > 0) {
    const int s = heaptop(h);
    double v = -heapitem(h, 0) + objadd;
    if (maximize == 1) v = -v;
    objline(v);
    for (int i = 1; i <= len; ++i) point(i) = points(i, s);
    tovwritesolution(point, std::min(numprint, len), ch);
    heapremove(h, 0, positions.data());
  }
  if (numsol == -1) {
    double v = zbest + objadd;
    if (maximize == 1) v = -v;
    objline(v);
    tovwritesolution(xbest, std::min(numprint, xbest.extent()), ch);
  }
  std::fflush(ch);
}

// ---- Incumbent updates.

void tovupdate(double cutoff, double& zub, double& zbest, double& hizub, double f,
               Arr<double>& xbest, const Arr<double>& x, int& improved, Arr<double>& bestmarg,
               Arr<double>& bestprice, int morig, const Arr<double>& varmult,
               const Arr<double>& rowmult, int certflag, double epsa, double epsr, double tol,
               double isoltol, double& zlfathom, int& nodealive, int& opennodes, int n, int norig,
               int numbranch, int& freeslot, int& freeblk, int node, int blk, int numblk,
               int numsol, int& solutions, Arr2<double>& points, Arr<double>& heap,
               Arr<int>& positions, int& nodeopt, int iteration) {
  if (f < zbest - tol || nodeopt == -3) {
    zbest = f;
    copypoint(xbest, x, n);
    refreshinterruptreport();  // the report of an interrupt names the new point
  }
  solpooladd(zub, hizub, numsol, solutions, norig, numbranch, points, heap, positions, x,
             improved, f, isoltol, nodeopt);
  if (odd(improved)) nodeopt = iteration;
  if (odd(certflag)) {
    copypoint(bestmarg, varmult, norig);
    copypoint(bestprice, rowmult, morig);
  }
  releaseclosednodes(zub, cutoff, epsa, epsr, zlfathom, nodealive, opennodes, freeslot, freeblk,
                     node, blk, numblk);
}

void tovuser73update(const Arr<double>& xlo, const Arr<double>& xup, Arr<double>& x, int n,
                     int norig, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                     const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                     int& bfs, Arr<double>& xbest, double& zlbest, double& zub, double& zubreduce,
                     double& zbest, double& zubnode, double& zubreducenode, int& opennodes,
                     int nodememmax, int iteration, double tol, double& zlfathom, int& nodealive,
                     int& foundsol, int& newsol, int& freeslot, int& freeblk, int node, int blk,
                     int numblk, int& loglinedone, int& nodeopt, int& solutions,
                     Arr2<double>& points, Arr<double>& heap, Arr<int>& positions, int blankflag) {
  SearchState& s = searchstate;
  const bool cert = odd(certflag);
  double f = 0;
  takecandidate(xlo, xup, x, n, cert, zub - tol, zub, f, bfs);
  if (bfs != 1) return;
  int improved = kFalse;
  tovupdate(opt.cutoff, zub, zbest, s.hizub, f, xbest, x, improved, bestmarg, bestprice, morig,
            varmult, rowmult, certflag, opt.epsa, opt.epsr, tol, opt.isoltol, zlfathom, nodealive,
            opennodes, n, norig, opt.numbranch, freeslot, freeblk, node, blk, numblk, opt.numsol,
            solutions, points, heap, positions, nodeopt, iteration);
  zlbest = std::fmin(zlbest, std::fmin(zub, zlfathom));
  zubreduce = fathomthreshold(zub);
  zubnode = std::fmin(zubnode, zub);
  zubreducenode = std::fmin(zubreduce, zubnode);

  if (odd(improved) || (cert && !s.certified)) {
    tovwritebfs(n, iteration, opennodes, nodememmax, zlbest, zub, f, x, varmult, rowmult, morig,
                cert, blankflag);
  }
  s.certified = cert;
  foundsol = 1;
  newsol = kTrue;
  loglinedone = kTrue;
}

namespace {

// Steps shared by tovuser73up and tovuser37up once the point is accepted as
// feasible with value f: the pool, then the multipliers, nodeopt and the
// report when the pool took the point or it brings the first certified
// multipliers.
void offerandreport(Arr<double>& x, int n, int norig, double f, double lowerbound,
                    double& threshold, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                    const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                    int& solutions, Arr2<double>& points, Arr<double>& heap, Arr<int>& positions,
                    int opennodes, int nodememmax, int& nodeopt, int status) {
  SearchState& s = searchstate;
  const bool cert = odd(certflag);
  int accepted = kFalse;
  solpooladd(threshold, s.hizub, opt.numsol, solutions, norig, opt.numbranch, points, heap,
             positions, x, accepted, f, opt.isoltol, nodeopt);
  if (odd(accepted) || (cert && !s.certified)) {
    if (cert) {
      copypoint(bestmarg, varmult, norig);
      copypoint(bestprice, rowmult, morig);
    }
    nodeopt = status;
    tovwritebfs(n, status, opennodes, nodememmax, lowerbound, threshold, f, x, varmult, rowmult,
                morig, cert, 0);
    s.certified = cert;
  }
}

}  // namespace

void tovuser73up(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int norig,
                 int& isfeas, Arr<double>& xbest, double lowerbound, double& zbest,
                 double& threshold, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                 const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                 int& solutions, Arr2<double>& points, Arr<double>& heap, Arr<int>& positions,
                 int opennodes, int nodememmax, int& nodeopt, int status) {
  const CandidateHooks& h = incmod.hooks;
  double f = 0;
  takecandidate(lo, up, x, n, odd(certflag), threshold, zbest + 1e-8, f, isfeas);
  if (isfeas != 1) return;

  // The point becomes the best point only when it is at least as good as the
  // incumbent, so that xbest always carries the value zbest.
  if (f <= zbest || nodeopt == -3) {
    zbest = f;
    copypoint(xbest, x, norig);
    h.evalintro(xbest, n);
    refreshinterruptreport();
  }
  offerandreport(x, n, norig, f, lowerbound, threshold, bestmarg, bestprice, morig, varmult,
                 rowmult, certflag, solutions, points, heap, positions, opennodes, nodememmax,
                 nodeopt, status);
}

void tovuser37up(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int norig,
                 int& isfeas, Arr<double>& xbest, double lowerbound, double& zbest,
                 double& threshold, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                 const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                 int& solutions, Arr2<double>& points, Arr<double>& heap, Arr<int>& positions,
                 int opennodes, int nodememmax, int& nodeopt, int status) {
  SearchState& s = searchstate;
  const CandidateHooks& h = incmod.hooks;
  const int numint = dims.numint;
  const bool cert = odd(certflag);

  Arr<double>& c = roundedcandidate(x);
  h.user3(lo, up, c, n, numint, isfeas);
  if (isfeas == 0) return;
  copypoint(x, c, x.extent());
  h.evalintro(x, n);
  if (!introfinite(x, n)) {
    isfeas = 0;
    return;
  }
  const double f = h.user7(x, n, numint);
  if (f > opt.cutoff + 1e-10) {
    isfeas = 0;
    return;
  }
  if (f < zbest || nodeopt == -3 || (f <= zbest && cert && !s.certified)) {
    zbest = f;
    copypoint(xbest, x, norig);
    refreshinterruptreport();
  }
  h.evalintro(xbest, n);
  offerandreport(x, n, norig, f, lowerbound, threshold, bestmarg, bestprice, morig, varmult,
                 rowmult, certflag, solutions, points, heap, positions, opennodes, nodememmax,
                 nodeopt, status);
}

// ---- Reports of the multi-start local search.

void tovwritelocal(int k, const Arr<double>& x, double v) {
  if (opt.maximize == 1) v = -v;
  if (opt.prlevel > 0) {
    writeline(stdout, FmtLine()
                          .a(" Heuristic iteration ")
                          .i(k, 5)
                          .x(2)
                          .a("terminated with value ")
                          .g(v, 18, 12)
                          .str());
    std::fflush(stdout);
  }
  const std::string line = FmtLine()
                               .a(" >>>")
                               .a(" Heuristic iteration ")
                               .i(k, 5)
                               .x(2)
                               .a("terminated with value")
                               .g(v, 30, 23, 3)
                               .str();
  if (opt.summary != 0 && channels.sum) {
    writeline(channels.sum, line);
    std::fflush(channels.sum);
  }
  if (opt.results != 0 && channels.res) {
    FILE* ch = channels.res;
    writeline(ch, line);
    writeline(ch, FmtLine().a(" >>> ").a("Corresponding solution vector is:").str());
    writeline(ch, FmtLine().a(" >>> ").a("Variable no.").t(30).a("  Value").str());
    const int norig = std::min(dims.norig, x.extent());
    for (int i = 1; i <= norig; ++i)
      writeline(ch, FmtLine().a(" >>> ").i(i, 7).t(25).g(x(i), 30, 23, 3).str());
    writeline(ch, "");
    std::fflush(ch);
  }
}

void tovwritelocalsum(int resultsflag, int summaryflag, const Arr<double>& values, int count,
                      Arr<int>& order, Arr<double>& distinct, Arr<int>& mult) {
  if (count < 1) return;
  // The work arrays must hold count entries each.
  if (order.ub() < count || distinct.ub() < count || mult.ub() < count) return;
  for (int i = 1; i <= count; ++i) order(i) = i;
  int err = 0;
  qsortreal(values, order, count, err);
  if (err != 0) return;

  int groups = 1;
  distinct(1) = values(order(1));
  mult(1) = 1;
  for (int i = 2; i <= count; ++i) {
    const double v = values(order(i));
    if (v >= distinct(groups) - 1e-5) {
      ++mult(groups);
    } else {
      ++groups;
      distinct(groups) = v;
      mult(groups) = 1;
    }
  }
  if (opt.maximize == 1)
    for (int g = 1; g <= groups; ++g) distinct(g) = -distinct(g);

  std::string text = "\n" +
                     FmtLine()
                         .a(" Local search found the following ")
                         .i(groups, 5)
                         .a("  distinct solution value(s):")
                         .str() +
                     "\n";
  for (int g = 1; g <= groups; ++g)
    text += FmtLine().g(distinct(g), 18, 12).x(5).i(mult(g), 5).a("  times").str() + "\n";

  auto put = [&](FILE* ch) {
    std::fputs(text.c_str(), ch);
    std::fflush(ch);
  };
  if (opt.prlevel > 0) put(stdout);
  if (summaryflag != 0 && channels.sum) put(channels.sum);
  if (resultsflag != 0 && channels.res) put(channels.res);
}

}  // namespace tov
