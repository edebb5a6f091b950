// Integer cutting planes (option miprel): the set-up that numbers the
// binaries and classifies the linear rows, the cut round of a node that runs
// the cut families into the cut pool and moves the pool into the round's
// rows under per-node limits, and the reset and release of the module.
//
// Literals: with nb binaries, literal b (1..nb) is binary b at 1 and literal
// nb + b is binary b at 0; their values at a point x are x and 1 - x of the
// binary's variable.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"
#include "relax/convex/cutbuffer.h"

namespace tov {

// Entries of the reduced row set of the coefficient reduction; 0 when it
// holds no row.
extern int numredelems;

// Module state of the integer cutting planes (1-based arrays).
struct MipRelState {
  int numbins = 0;   // nb
  int mipnvars = 0;  // n
  int mipnrows = 0;  // m, the last row is the objective row
  int numgub = 0, numgubelem = 0;   // set-packing rows and their entries
  int knapcount = 0, knapnnz = 0;   // knapsack rows (a range row twice) and entries
  int maxnodecuts = 0, maxnodenz = 0;  // per-node limits
  int archive1 = 0, archive2 = 0;      // two saved words, always 0
  int nodecuts = 0, nodenz = 0;        // moved at the current node
  int mipnode = -5;                    // node of the last round
  bool scalepending = true;            // miprelscale still has to act
  double setuptime = 0, cuttime = 0;   // CPU seconds of the set-up and the rounds

  Arr<int> binindex;  // n: binary index of variable j, -1 when not binary
  Arr<int> binvar;    // n: variable of binary b (entries past nb are 0)
  Arr<unsigned char> rowsense;  // m: E L G R D I
  Arr<unsigned char> rowclass;  // m: A..J, Y, Z
  Arr<int> gubmark, knapmark;   // m, logical
  Arr<int> implmark1, implmark0;  // n, logical: range at most 0.01 in the x_p = 1 / 0 box

  // Families built by the set-up; a round runs only these.
  bool clqbuilt = false, implbuilt = false, knapbuilt = false, gubbuilt = false;
  bool mirbuilt = false;
};
MipRelState& miprelstate();

// Variable of literal l and the literal's value at x.
int litvar(int l);
double litvalue(int l, const Arr<double>& x);

// The solver's linear rows (problem data alin/ialin/jalin, mlin rows) as the
// cut routines read them.
LinearRows solverlinrows();

// Set-up from the linear rows (objective row last) and the variable bounds;
// varkinds 1 marks a binary. Mode 0 reads the options and fixes fresh
// per-node limits, written to r1 (cuts), n1 (nonzeros), r2, n2 (always 0);
// mode 1 takes the limits from them. Nothing happens when numint is 0.
void miprelinit(const LinearRows& lin, int n, int norig, int numint, const Arr<double>& xlo,
                const Arr<double>& xup, const Arr<int>& termcodes, const Arr<int>& varkinds,
                int& r1, int& n1, int& r2, int& n2, int mode);

// The nine options of the set-up, read by name into the option block
// (miprel stored as min(miprel, noutiter)).
void mipreloptions();

// One cut round r at node nodenum: runs the built families at the point x
// over the node box (xlo, xup) and moves the pooled cuts into rows under the
// per-node limits; the rows' global flag is -1 for a cut valid in the whole
// tree, 0 for one that rests on the node's bounds. lin is the matrix of the
// set-up.
void miprelcuts(int n, CutRowBuffer& rows, const Arr<double>& xlo, const Arr<double>& xup,
                const Arr<double>& x, const LinearRows& lin, int nodenum, int round);

// Once after a set-up or reset: per-node limits times the miprel word.
void miprelscale();

// Empties the module's counts before a re-set-up (arrays kept).
void miprelreset();

// Releases every structure of the module.
void miprelfree();

// Conflict graph and implication store back to their root checkpoints (the
// node start's restore).
void miprelrestore();

}  // namespace tov
