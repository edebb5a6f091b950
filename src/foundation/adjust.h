// Option adjustment at the start of a solve: makes the option words
// consistent with each other and with the problem, repairing rather than
// refusing (a silent change, or a complaint and its repair on the screen).
#pragma once

namespace tov {

// What the adjustment reads besides the option words, the problem dimensions
// and the local solver slots.
struct AdjustFacts {
  int nrelaxonly = 0;   // relaxation-only linear rows (row types 1 and 3)
  int aggrowcount = 0;  // aggregated rows of the row scaling
  int mlinplusagg = 0;  // rows of the linear rows plus aggregated rows; 0 when not built
  int numredelems = 0;  // entries of the reduced row set of the integer cutting planes
};

// The facts as the problem data, the row scaling and the cut set-up left them.
AdjustFacts adjustfacts();

// Consecutive root local searches without improvement after which the root
// local search stops; set by the adjustment.
extern int numlocstall;

// The adjustment, once per solve after setoptions and the solver start-up.
// n counts all variables, norig the original ones. Also sets pdoauto and
// numlocstall, the local solver availability and the slot call periods.
void tovoptionsadjust(int& n, int& norig);
void tovoptionsadjust(int& n, int& norig, const AdjustFacts& facts);

// Switches off the relaxation families whose set-up built nothing; for a
// model without nonlinear terms also limits branching to the discrete
// variables (and local search to none without them).
void syncrelaxoptions();

}  // namespace tov
