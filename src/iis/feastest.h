// Trial bound sets of the IIS finder and the test that asks whether the model
// is still infeasible with only a trial set's bounds in force.
#pragma once

#include "foundation/array.h"
#include "iis/iissets.h"

namespace tov {

// The search context the finder hands to every test: the arguments of the
// node loop tovmain without the incumbent value.
struct IisSearchArgs {
  Arr<double>& xlo;
  Arr<double>& xup;
  int& n;
  int& m;
  int& leftopenspace;
  int& rightopenspace;
  int& boundsspace;
  int& maxsub;
  int& nb;
  int& ni;
  int& nc;
  Arr<double>& xbest;
  Arr<double>& marginals;
  Arr<double>& rowprices;
  int& tovstatus;
  int& rootinf;
  Arr<int>& leftopen;
  Arr<int>& rightopen;
  Arr2<double>& poolpoints;
  Arr<double>& poolheap;
  Arr<int>& poolpos;
  Arr<int>& storebin;
  Arr<int>& storeint;
  Arr<int>& storecont;
};

// Outcomes of one test.
constexpr int kIisNoOutcome = 0;  // the reset ran out of memory
constexpr int kIisFeasible = 1;
constexpr int kIisInfeasible = 2;
constexpr int kIisInconclusive = 3;

// The question the filters ask, so that they can be run on any answerer.
class IisOracle {
 public:
  virtual ~IisOracle() = default;
  // Tests the trial set the marks name; one of the outcomes above.
  virtual int test() = 0;
  // The same test cut to the root: the reset and the root node alone, so
  // that only infeasibility proven there counts (an outcome as above).
  virtual int roottest() = 0;
  // The search status after the last call: 1 or 3 let the finder go on.
  virtual int status() const = 0;
  // The run's time limit is reached.
  virtual bool timeup() const = 0;
};

// The outcome of a search that ended with status and nodeopt; a status other
// than 1 and 3 is recorded in iisstatus. A point found at any stage of the
// search (nodeopt -2 the start point, -1 the preprocessing, or a node) makes
// the trial feasible.
int iisoutcome(int status, int nodeopt, int& iisstatus);

// The iteration limit of a test: iteration + budget (budget while iteration
// is not positive), capped by the user's positive limit.
int iistestmaxiter(int iteration, int usermaxiter, int budget = 1000);

// The bounds the finder changes, as they were when it started, and the
// difference between each model row's bounds and those of its linear image.
struct IisBoundStore {
  Arr<double> rowoffset;           // morig
  Arr<double> lrlin, urlin;        // mlin
  Arr<double> xlo, xup;            // n: the caller's root box
  Arr<double> xlored, xupred;      // n
};

// Saves the bounds above. Returns 0, or -1 when memory is short.
int iissavebounds(IisBoundStore& b, const Arr<double>& xlo, const Arr<double>& xup, int n, int m);
// Puts the saved row bounds back everywhere (linear rows, model rows, the
// front end's rows).
void iisrestorerows(const IisBoundStore& b, int m);
// Puts every saved bound back, rows and variables.
void iisrestorebounds(const IisBoundStore& b, Arr<double>& xlo, Arr<double>& xup, int n, int m);
void iisfreebounds(IisBoundStore& b);

// Installs the trial set the marks name: a marked side gets its saved bound,
// an unmarked one minus or plus option infinity; binaries (and, with iisint
// 0, general integers) always keep their bounds; auxiliaries are free; the
// product rows of the bilinear relaxation derived from a row are dropped.
void iissetbounds(const IisSets& s, const IisBoundStore& b, int m, int n, Arr<double>& xlo,
                  Arr<double>& xup);

// The reset of the search to the root (search/reset.h: tovreset).
using IisResetFn = bool (*)(Arr<double>& lo, Arr<double>& up, int& outcome, int& infeasible);

// The answerer that runs the solver's own search.
class IisSearchOracle : public IisOracle {
 public:
  IisSearchOracle(IisSearchArgs& a, IisSets& s, const IisBoundStore& b, IisResetFn reset)
      : a_(a), s_(s), b_(b), reset_(reset) {}
  int test() override { return run(false); }
  int roottest() override { return run(true); }
  int status() const override { return a_.tovstatus; }
  bool timeup() const override;

 private:
  int run(bool rootonly);
  // The outcome of a trial stopped by the time limit (status 4).
  int stopattimelimit();

  IisSearchArgs& a_;
  IisSets& s_;
  const IisBoundStore& b_;
  IisResetFn reset_;
};

}  // namespace tov
