// Local searches of the root preprocessing: one local search from a start
// point with its candidate check (tovnlpprelocal), and the multi-start loop
// that repeats it from the incumbent, from the bounding-LP point and from
// random points until the count, the run of searches without gain or the
// time ends it, or the problem is settled.
#pragma once

#include <functional>

#include "foundation/array.h"

namespace tov {

// Arguments of one local search of the preprocessing, in the order of the
// routine's argument list. Pointers to caller-owned storage.
struct PreLocalArgs {
  Arr<double>* varmult = nullptr;      // current variable multipliers (n), out
  Arr<double>* rowmult = nullptr;      // current row multipliers (morig), out
  int morig = 0;
  Arr<double>* xbest = nullptr;        // incumbent point, in/out
  Arr<double>* bestvarmult = nullptr;  // its multipliers, in/out
  Arr<double>* bestrowmult = nullptr;
  Arr<double>* prepoint = nullptr;     // start point in (mode 1), local solution out
  double* bestobj = nullptr;           // incumbent value, in/out
  double* zub = nullptr;               // upper bound of the search, in/out
  int* isfeas = nullptr;               // out: 1 when the local solution was accepted
  int* numsolfound = nullptr;          // solutions accepted so far, in/out
  Arr2<double>* poolpoints = nullptr;  // the SolutionPool
  Arr<double>* poolheap = nullptr;
  Arr<int>* poolpos = nullptr;
  Arr<double>* linrowup = nullptr;     // entry mlin: the objective row's cap, in/out
  int mode = 1;                        // 0: random start point, 1: start from prepoint
  Arr<double>* ylow = nullptr;         // root box
  Arr<double>* yup = nullptr;
  Arr<double>* xlo = nullptr;          // model bounds
  Arr<double>* xup = nullptr;
  int mlin = 0, n = 0, norig = 0;
  int index = 1;                       // number of this local search
  double* value = nullptr;             // out: value of the solution, infinity when refused
  int* nodeopt = nullptr;              // in/out
  int* status = nullptr;               // out: status of the local search, 19 when refused
};

// One local search from prepoint (mode 1) or from a random point of the
// root box (mode 0). The solution becomes a candidate through the usual
// check of the preprocessing (feasibility against the model bounds and rows,
// then the cutoff), which updates the incumbent and the SolutionPool and
// reports it; with option locres 1 the search is reported too.
void tovnlpprelocal(PreLocalArgs& a);

// State of the multi-start inside one preprocessing run.
struct MultiStartRun {
  int i = 0;             // local searches completed (1 after the first one)
  double t = 0;          // accumulated CPU seconds of the searches
  bool improved = false;  // the incumbent need not serve as a start
  int noimp = 0;         // searches in a row without a gain of more than 0.01
  bool blpused = false;  // the bounding-LP point has served as a start
};

// What the loop needs from the preprocessing.
struct MultiStartEnv {
  std::function<void(int mode, int index)> search;  // one local search
  std::function<void()> startfromxbest;  // prepoint := the incumbent
  std::function<void()> startfromblp;    // prepoint := the bounding-LP point
  std::function<bool()> settled;  // the tests after a search: true when solved
  std::function<double()> timeleft;
  std::function<double()> zub;
  std::function<void(int seconds)> estimate;  // progress line, when due (may be empty)
};

enum class MultiStartEnd { Done, Solved, OutOfTime };

// The multi-start loop: at most numloc searches in all (no count limit for
// numloc -1), ended after noimprovelimit searches in a row without a gain
// of more than 0.01 in zub; prints its opening and closing lines.
MultiStartEnd multistart(MultiStartRun& run, MultiStartEnv& env, int numloc,
                         int noimprovelimit);

// Gain of zub that counts as an improvement (0.01 in single precision).
constexpr double kLocalGain = static_cast<double>(0.01f);

// " Estimated remaining time for local search is <seconds> secs" on the
// screen and, when switched on, the summary and results files.
void printestimate(int seconds);

}  // namespace tov
