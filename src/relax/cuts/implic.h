// Implication store: binary x_p at a value forces a bound on a non-binary
// x_t. Derived at set-up from the rows of two entries with one binary and by
// probing; applied by probing and the fixing propagation; violated
// implications become two-entry cuts.
#pragma once

#include "foundation/array.h"

namespace tov {

struct ImplicationStore {
  int nimpl = 0, maximpl = 0, nimplsave = 0;
  bool ready = false;
  Arr<int> head, headsave;  // n: binary -> newest trigger entry, other -> newest target entry
  Arr<int> trig, targ, nexttrig, nexttarg;
  Arr<int> tval;  // logical: trigger value 1
  Arr<int> low;   // logical: x_t >= c (else x_t <= c)
  Arr<double> val;
};
ImplicationStore& implstore();

// Most entries probing fills the store up to.
constexpr int kMaxImplications = 5000;

void implinit(const Arr<double>& val, const Arr<int>& start, const Arr<int>& col, int m,
              const Arr<double>& rowlo, const Arr<double>& rowup, const Arr<double>& xlo,
              const Arr<double>& xup, const Arr<int>& varkinds, int n);
void implfree();
void implsave();
void implrestore();
// Appends x_p = v => x_t >= c (low) or <= c unless a duplicate or full.
void impladd(int p, int t, double c, bool v, bool low);
void implderive(int p, int n, const Arr<double>& lo, const Arr<double>& up,
                const Arr<double>& lo0, const Arr<double>& up0, const Arr<double>& lo1,
                const Arr<double>& up1);
void implapply(int p, int n, Arr<double>& lo0, Arr<double>& up0, Arr<double>& lo1,
               Arr<double>& up1);
void implfix0(int p, Arr<double>& lo, Arr<double>& up, int& changed);
void implfix1(int p, Arr<double>& lo, Arr<double>& up, int& changed);
// The same for value v; crossed is set when a bound moved past the other
// bound of its variable.
void implfixv(int p, bool v, Arr<double>& lo, Arr<double>& up, int& changed, bool& crossed);
// Violated implication cuts at x over the node box into the cut pool.
void implcuts(const Arr<double>& x, const Arr<double>& lo, const Arr<double>& up);

}  // namespace tov
