// Hand-over of the parsed model to the solver core: the flat 1-based arrays
// and matrices the core receives (term arrays, TermCodes, VarKinds, the linear
// matrix with its initial cut rows), the relaxation set-ups, the problem
// set-up, the solve, and the results appended afterwards.
//
// tovnlpsolver runs the three stages below in order; they are separate so the
// hand-over can be inspected between them.
#pragma once

#include <string>

#include "foundation/array.h"
#include "frontend/sparse.h"

namespace tov {

// Result words of the relaxation set-ups, in the order each set-up takes them.
// All start at 0, so a set-up that is switched off reports zeros.
struct SetupWords {
  int cvxr1 = 0, cvxn1 = 0, cvxr2 = 0, cvxn2 = 0, cvxs = 0, cvxsn = 0;
  int multr1 = 0, multn1 = 0, multr2 = 0, multn2 = 0;
  int envr1 = 0, envn1 = 0;
  int bils = 0, bilsn = 0, bilr2 = 0, biln2 = 0, bilr1 = 0, biln1 = 0;
  int mipr1 = 0, mipn1 = 0, mipr2 = 0, mipn2 = 0;
};

// Timers of the set-ups (CPU seconds), in the order the core takes them.
enum SetupTimer {
  TimerMult = 0, TimerSpare1 = 1, TimerCvx = 2, TimerBil = 3, TimerSpare2 = 4, TimerEnv = 5,
  TimerMip = 6
};

// What the hand-over builds. Every array is 1-based with at least one element.
struct HandOver {
  int n = 0, norig = 0, numint = 0;
  int morig = 0, nneq = 0;

  // Term arrays, term t = 1..count in list order from the head (newest first).
  int mlog = 0, mpow = 0, mmono = 0, mbil = 0;
  Arr<int> logx, logw;
  Arr<double> powa;
  Arr<int> powx, poww;
  Arr<int> monox, monow;
  Arr<double> monop;
  Arr<int> bilx, bily, bilw;

  // Per variable (n): bounds as handed over (auxiliaries +-1e30), start and
  // then best point, priorities, marginals, unbounded ray, codes and kinds.
  Arr<double> xlo, xup, xbest, priority, marginals, rayvertex, raydir;
  Arr<int> termcodes, varkinds, auxdefrow;

  // The first linear matrix (row-major, objective row last) with its bounds
  // and row types; rows 1..mlin0.
  int mlin0 = 0;
  Arr<double> linval;
  Arr<int> linstart, lincol;
  Arr<double> linlo, linup;
  Arr<int> linrowtype;

  // The final linear matrix: kept forms, convex static rows, bilinear static
  // rows, objective row; rows 1..mlin, entries 1..nelin.
  int mlin = 0, nelin = 0, ncut = 0, nzcut = 0, ncvxstat = 0, nbilstat = 0;
  Arr<double> finval;
  Arr<int> finstart, fincol;
  Arr<double> finlo, finup;

  SetupWords words;
  double setuptime[7] = {0, 0, 0, 0, 0, 0, 0};

  // Room of the relaxation matrix.
  int nz1 = 0, rows2 = 0, nz2 = 0, mref = 0, neref = 0;

  // Matrices for the cut services (mref rows, n columns, room for neref
  // entries) and the two empty matrices the set-up takes.
  SparseMatrix* cutrows = nullptr;  // row-major
  SparseMatrix* cutcols = nullptr;  // column-major
  SparseMatrix* empty1 = nullptr;
  SparseMatrix* empty2 = nullptr;

  // Copies in the shape the set-up takes: 1..n, the objective coefficients,
  // the row constants (lower bound 0: entry r for OrigJacobian row r, entry 0
  // the objective), the stacked Jacobian and the original Jacobian by columns.
  Arr<int> identity;
  Arr<double> objcoef, rowconst;
  Arr<double> stackval, origval;
  Arr<int> stackrow, stackstart, origrow, origstart;

  // Status word of the solve, its final bound, the ray flag, and the elapsed
  // CPU seconds (of the last time check, then of the run).
  int solstatus = 0;
  double finalbound = 0;
  int rayflag = 0;
  double elapsed = 0;
};
const HandOver& handover();

// Steps up to the problem set-up: row sweeps, the matrices, orders and
// compiled rows, the first linear matrix, the variable arrays and term
// arrays, TermCodes, the file names, VarKinds, the row scaling, the
// relaxation set-ups with the parse-phase time checks, the final linear
// matrix with the initial cut rows, the cut-row capacity, the seed.
void handoverbuild(const std::string& proname, const std::string& optname,
                   const std::string& sumname, const std::string& resname,
                   const std::string& timname);
// The problem set-up, then the release of what the core has copied.
void handoversetup();
// The solve, the results appended to the results file, and the release of
// the hand-over's arrays.
void handoversolve();
// Releases everything the hand-over holds (the structures the evaluation
// services read stay in nlpdata()); harmless when called twice.
void handoverrelease();

// The parse-phase time check: elapsed := CPU seconds since the run began;
// beyond a nonnegative front-end maxtime the run stops (exit 1); otherwise
// the parse progress line may be written.
void parsephasecheck(double& elapsed);

// The whole hand-over, called once by the main routine with the file names of
// the run; returns after the solve has finished, with the solve's status word
// (kStatusNoMemory when it could not get the memory it needed).
int tovnlpsolver(const std::string& proname, const std::string& optname,
                  const std::string& sumname, const std::string& resname,
                  const std::string& timname);

}  // namespace tov
