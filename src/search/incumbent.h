// Incumbent and solution pool: candidate points are valued and checked, an
// accepted point updates the best solution (zbest, xbest, zub, nodeopt),
// enters the SolutionPool of the numsol best distinct solutions, releases
// open nodes that can no longer beat it and is reported as a new solution.
//
// Values are internal (a minimization without the objective constant objadd)
// except where a writer says it adds objadd back. Logical words passed by
// reference are 32-bit integers, true when odd; these routines store -1 for
// true and 0 for false.
//
// The SolutionPool lives in the problem data: points (norig x slots; column
// s holds the original variables of the solution kept in slot s), a heap
// block with one item per slot keyed by minus the objective value (the top is
// the worst kept solution) and the heap's position array indexed by slot. The
// slots grow with the solutions kept, up to numsol.
#pragma once

#include "foundation/array.h"

namespace tov {

// ---- Model services the candidate checks use.
//
// The feasibility test (user3: bfs := 1 for a feasible point), the objective
// value (user7: internal value, 1e51 when the evaluation fails) and the
// recomputation of the introduced variables norig+1..n of a point from its
// original ones (evalintro). They are reached through this table so that the
// search runs on whatever provides them; a null member restores its default.
// Defaults: the model hooks user3 and user7 of search/hooks.h (integrality of
// 1..numint, the box and the model rows with the feasibility tolerances;
// objvalue less objadd); evalintro leaves the point unchanged.
struct CandidateHooks {
  void (*user3)(const Arr<double>& lo, const Arr<double>& up, const Arr<double>& x, int n,
                int numint, int& bfs) = nullptr;
  double (*user7)(const Arr<double>& x, int n, int numint) = nullptr;
  void (*evalintro)(Arr<double>& x, int n) = nullptr;
};
void setcandidatehooks(const CandidateHooks& hooks);
// The services in force (never null members).
const CandidateHooks& candidatehooks();

// ---- Solution pool.

// Offers point x of value f to the pool. threshold (normally zub): a value
// must lie below it to enter; set to the worst kept value once the pool is
// full after an acceptance. worst is hizub. capacity is numsol (-1: keep
// nothing, only count the candidates with f <= threshold). count (solutions)
// grows by 1 on every acceptance. rowlen (norig) values of x are stored; the
// first min(rowlen, m) coordinates and the value decide, with tolerance tol
// (isoltol), whether x duplicates a kept solution. status is nodeopt: while
// it is -3 every candidate is taken. accepted := -1 or 0. The storage grows
// (doubling) as solutions arrive; when it cannot, the pool counts as full at
// what it holds.
void solpooladd(double& threshold, double& worst, int capacity, int& count, int rowlen, int m,
                Arr2<double>& points, Arr<double>& heap, Arr<int>& positions, const Arr<double>& x,
                int& accepted, double f, double tol, int status);

// True when numsol > 1, solutions > 0, zbest <= nodebound and both bounds of
// every compared variable 1..min(norig, numbranch) of the box ylo/yup lie
// within isoltol of one kept solution: the box holds nothing but that
// solution.
bool solpoolbox(const Arr<double>& ylo, const Arr<double>& yup, double nodebound, double zbest,
                const Arr2<double>& points, const Arr<double>& heap, const Arr<int>& positions);

// Lists the kept solutions to the results file, worst first, each as its
// objective value (objadd added, negated for maximize = 1) and its solution
// block of numprint entries, emptying the pool; with numsol = -1 the
// incumbent xbest/zbest instead. Nothing when the results file is off.
void solpoolwrite(int norig, int numprint, int maximize, Arr2<double>& points, Arr<double>& heap,
                  Arr<int>& positions, int numsol, const Arr<double>& xbest, double zbest,
                  double objadd);

// ---- Incumbent updates.

// Core update of the node loop's candidate check: a value better than zbest
// by more than tol (or the first solution) becomes the best point; the point
// is offered to the pool (improved := its verdict; nodeopt := iteration when
// taken); a certified point gives the best solution its multipliers; and in
// every block the open nodes whose gap is closed by zub are released from
// the largest lower bound down (nodealive cleared when the current node
// node/blk is among them, zlfathom lowered to the least released bound).
void tovupdate(double cutoff, double& zub, double& zbest, double& hizub, double f,
               Arr<double>& xbest, const Arr<double>& x, int& improved, Arr<double>& bestmarg,
               Arr<double>& bestprice, int morig, const Arr<double>& varmult,
               const Arr<double>& rowmult, int certflag, double epsa, double epsr, double tol,
               double isoltol, double& zlfathom, int& nodealive, int& opennodes, int n, int norig,
               int numbranch, int& freeslot, int& freeblk, int node, int blk, int numblk,
               int numsol, int& solutions, Arr2<double>& points, Arr<double>& heap,
               Arr<int>& positions, int& nodeopt, int iteration);

// Candidate check of the node loop and of probing (value first, then
// feasibility; an infeasible point is first tried along a stored ray, which
// may replace x). Accepted points update the incumbent through tovupdate,
// lower zlbest, zubreduce, zubnode and zubreducenode, are reported as a new
// solution when they improved (or bring the first certified multipliers) and
// set certified, foundsol := 1, newsol and loglinedone. bfs is user3's
// verdict, 0 when the value test refused the point first. A refused point
// clears gotray; an accepted one leaves it as it is.
void tovuser73update(const Arr<double>& xlo, const Arr<double>& xup, Arr<double>& x, int n,
                     int norig, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                     const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                     int& bfs, Arr<double>& xbest, double& zlbest, double& zub, double& zubreduce,
                     double& zbest, double& zubnode, double& zubreducenode, int& opennodes,
                     int nodememmax, int iteration, double tol, double& zlfathom, int& nodealive,
                     int& foundsol, int& newsol, int& freeslot, int& freeblk, int node, int blk,
                     int numblk, int& loglinedone, int& nodeopt, int& solutions,
                     Arr2<double>& points, Arr<double>& heap, Arr<int>& positions, int blankflag);

// Candidate check of the preprocessing and the final polish (value first,
// then feasibility, with the ray search for an infeasible point). A feasible
// point of value f < threshold (or a certified one within 1e-8 of zbest
// while the incumbent is not certified) is taken: when f <= zbest (or no
// solution is known yet) it becomes the best point and value together; it is
// offered to the pool with threshold as the pool's threshold; when the pool
// took it (or it is the first certified point) nodeopt := status, the
// multipliers of a certified point are copied and the new solution is
// reported with lowerbound, threshold, opennodes and nodememmax.
void tovuser73up(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int norig,
                 int& isfeas, Arr<double>& xbest, double lowerbound, double& zbest,
                 double& threshold, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                 const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                 int& solutions, Arr2<double>& points, Arr<double>& heap, Arr<int>& positions,
                 int opennodes, int nodememmax, int& nodeopt, int status);

// Candidate check of the preprocessing (feasibility first, then value): a
// feasible point whose value exceeds cutoff + 1e-10 is refused (isfeas 0);
// otherwise it becomes the best point when it is better than zbest (or the
// first solution, or an equally good certified point while the incumbent is
// not certified), then pool and report as tovuser73up. Never reads or
// changes gotray.
void tovuser37up(const Arr<double>& lo, const Arr<double>& up, Arr<double>& x, int n, int norig,
                 int& isfeas, Arr<double>& xbest, double lowerbound, double& zbest,
                 double& threshold, Arr<double>& bestmarg, Arr<double>& bestprice, int morig,
                 const Arr<double>& varmult, const Arr<double>& rowmult, int certflag,
                 int& solutions, Arr2<double>& points, Arr<double>& heap, Arr<int>& positions,
                 int opennodes, int nodememmax, int& nodeopt, int status);

// ---- Reports of the preprocessing's multi-start local search.

// Local search number k ended at x (norig values) with value v (negated for
// maximize = 1): a line to the screen and the summary file, the line with
// the point to the results file.
void tovwritelocal(int k, const Arr<double>& x, double v);

// Summary of values(1..count): the distinct values (within 1e-5 of the
// largest of their group) in decreasing order with their multiplicities, to
// the screen and, when their flags are nonzero, the summary and results
// files. order (count entries), distinct and mult (count entries each) are the
// caller's work arrays. Writes nothing when the sort fails.
void tovwritelocalsum(int resultsflag, int summaryflag, const Arr<double>& values, int count,
                      Arr<int>& order, Arr<double>& distinct, Arr<int>& mult);

}  // namespace tov
