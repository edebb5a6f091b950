// The problem data module of the solver core: one set of 1-based growable
// arrays that every later subsystem reads and many write. allocprobdata
// creates and fills most of them once, when the problem is handed over; the
// rest are created by their owners on first use. freeprobdata releases all.
//
// Element types follow the growable-array family: Arr<int> for integers,
// Arr<int> holding boolean words (true -1, false 0) for logicals, Arr<double>
// for reals. An array is unallocated until it is sized.
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Row type of the definition row of a linear auxiliary w, written as
// expression - w = constant: w is the row's last entry, with coefficient -1,
// and the two row bounds are equal.
constexpr int kRowDefinesAux = 4;

struct ProblemData {
  // ---- Copies of the hand-over
  Arr<double> alin;        // linear matrix values (nelin), row-major
  Arr<int> jalin;          // its column indices (nelin)
  Arr<int> ialin;          // its row starts (mlin + 1)
  Arr<double> lrlin, urlin;  // its row bounds (mlin + 1; entries 1..mlin filled)
  Arr<int> linrowtype;     // type of each row that is not a static cut row (mlinbase):
                           // 0 model row, 1 relaxation-only, 2 convex,
                           // 3 convex relaxation-only, kRowDefinesAux (4) defines an auxiliary
  Arr<double> rowlo, rowup;  // model row bounds (morig)
  Arr<double> nlpjacval;   // stacked Jacobian values (nestack), column-major
  Arr<int> jacrowidx;      // its row indices (nestack)
  Arr<int> jaccolstart;    // its column starts (nstack + 1)
  // Row constants by model row, lower bound 0: rowconst(0) the objective's
  // constant, rowconst(k) the constant term of model row k for k = 1..morig,
  // in the numbering of rowlo, rowup and nlproworder (the compiled rows
  // 1..nneq first, then the linear rows, whose constant is that of their
  // linear form). Not in stacked-row order: NLP row i reads
  // rowconst(nlproworder(i)). The value of model row k is its NLP value
  // (nonlinear part plus linear terms) plus rowconst(k), so the row's NLP
  // bounds are rowlo(k) - rowconst(k) and rowup(k) - rowconst(k). The front
  // end's arrays and the tangent cuts index row constants the same way.
  Arr<double> rowconst;
  Arr<int> nlpvarorder, nlpvarpos;  // VarOrder, VarPosition (norig)
  Arr<int> nlproworder, nlprowpos;  // RowOrder, RowPosition (morig)
  Arr<int> convexrows;     // max(nconvex, 1)
  Arr<int> convexrelaxrows;  // nconvexrelax
  Arr<double> objcoef;     // linear objective coefficients (n)
  Arr<int> termcodes;      // TermCodes (n)
  Arr<int> varkinds;       // VarKinds (n): 0 continuous, 1 binary, 2 general integer
  Arr<double> bpref;       // branching priorities (n); times bpint for 1..numint
  Arr<int> defrow;         // AuxDefRow of the auxiliaries, indexed norig+1..n (only when n > norig)
  Arr<int> logx, logw;     // LogTerms, max(mlog, 1)
  Arr<int> powx, poww;     // PowTerms operand and result, max(mpow, 1)
  Arr<double> powa;        // PowTerms base
  Arr<int> monox, monow;   // MonoTerms operand and result, max(mmono, 1)
  Arr<double> monop;       // MonoTerms exponent
  Arr<int> bilx, bily, bilw;  // BilTerms, max(mbil, 1)

  // ---- Structures derived by allocprobdata
  Arr<int> branchit;       // branching candidates (logical, n)
  Arr<int> branchsave;     // saved copy of the candidates (logical, n)
  Arr<int> branchwork;     // working copy, packed per node by the node storage (logical, n)
  Arr<double> defcoef;     // auxiliary marks, indexed norig+1..n, -1.0 (only when n > norig)
  Arr<int> linrow;         // model-row map: the linear row carrying each model row (morig)
  Arr<int> nlrowflag;      // model row's linear row starts with an auxiliary (logical, morig)
  int nrelaxonly = 0;      // rows of type 1 or 3
  int nnlrows = 0;         // true entries of nlrowflag
  // Complementarity index: for variable v, entries compstart(v)..compstart(v+1)-1
  // name a partner p and a result w of a bilinear term w = v*p whose w may be 0.
  Arr<int> compstart;      // n + 1
  Arr<int> comppartner;    // ncompl
  Arr<int> compresult;     // ncompl
  int ncompl = 0;
  Arr<int> binstate;       // binary states (numint; only while citdo stays true)
  Arr<int> passhistory;    // pass-limit history of node bound tightening (10, zero)
  Arr2<double> poolpoints; // solution pool: norig x slots, grown up to numsol points
  Arr<double> poolheap;    // its heap block (capacity: the slots)
  Arr<int> poolpos;        // its position array

  // ---- Work arrays sized by allocprobdata
  // the search (node loop, solve, node storage)
  Arr<double> ylo, yup, ylevel, marg, localstart, localaux, lsx;  // n each
  Arr<double> viola;       // n, zero-filled
  Arr<double> widths0;     // n when pdo != 0, else 1, zero-filled
  Arr<double> probestate;  // n when pdo != 0, else 1
  Arr<double> tightlo, tightup;  // n when mdo + tdo > 0 or pdo != 0, else 1
  Arr<double> xlored, xupred;    // n: the variable bounds at the start of the solve
  Arr<int> leftopen;       // numleftopen: open-node candidates
  Arr<int> rightopen;      // numrightopen
  // the root preprocessing
  Arr<double> prepoint;    // n
  Arr<double> xboundinglp; // norig
  Arr<double> locresults, locresobj;  // L: L = numloc when locres is 1 and numloc > 0, else 1
  Arr<int> locresstat, locresidx;     // L
  // the local NLP solve
  Arr<double> nlpstart, nlpbndmult, nlpxlo, nlpxup;  // norig each
  Arr<double> nlprowlo, nlprowup;  // mstack each
  Arr<double> nlpx;        // mstack + nstack
  Arr<double> nlprowmult;  // rowwork
  // the node local search (the numint arrays only when numint > 0)
  Arr<double> locsaveylo, locsaveyup, locsavemarg, locsavey;  // n each, numint > 0
  Arr<double> lockey;      // numint
  Arr<int> locorder;       // numint
  Arr<int> locfree;        // logical, numint
  Arr<double> locylo, locyup;  // n each, shared with the final polishing
  Arr<double> locrowmult;  // rowwork
  // the NLP preprocessing and the lower bounding of a node
  Arr<double> roundsavex, roundsavemarg, roundsavelo, roundsaveup, mipylo, mipyup;  // n each
  Arr<double> mippoolx, mipmarg;  // n each, zero-filled
  Arr<double> roundrowlo, roundrowup;  // rowwork + 1 each
  Arr<double> roundnlpx;   // mstack + nstack
  Arr<double> monowork1, monowork2, monowork3, monowork4, monowork5, monowork6;  // max(mmono, 1)
  Arr<int> monoworkidx;    // max(mmono, 1)
  Arr<double> roundrowwork;  // rowwork, zero-filled
  Arr<double> nlpylevel;   // norig, zero-filled
  // the probing pass
  Arr<double> lc0, uc0, lc1, uc1;  // n each, only when ppdo > 0
  Arr<int> rootfixedvars;  // logical, n, only when ppdo > 0
  Arr<int> nodefixedmarks; // logical, n
  // the branching choice, the LP solves, unboundedness
  Arr<double> branchweight;  // n
  Arr<double> lpwork;        // n
  Arr<double> rayvertex, raydirection, raytrial;  // n each
  // the IIS finder (only when compiis is not 0)
  Arr<double> xlorig, xuporig;  // norig
  Arr<double> lrorig, urorig;   // morig
  // ... and when the bilinear relaxation wrote B > 0 static rows: their bounds,
  // and for each linear row r the static rows built as products of r, at
  // bilrowlist(bilrowstart(r)..bilrowstart(r+1)-1), as rows of the linear matrix.
  Arr<double> bilrowlo, bilrowup;  // B
  Arr<int> bilrowstart;    // mlin + 1
  Arr<int> bilrowlist;     // B
  // the extreme-value reduction (only when xtrmdo is 1)
  Arr<int> extremevars;    // ExtremeVars: logical, n, zero-filled
  // ... and when also mpow = mlog = 0: storage of its reduced copy
  Arr<int> xtrmrowstart;   // mlin + 1
  Arr<double> xtrmrowlo, xtrmrowup;  // mlin
  Arr<double> xtrmval;     // nelin
  Arr<int> xtrmcol;        // nelin
  Arr<int> xtrmmonox, xtrmmonow;  // mmono (when mmono > 0)
  Arr<double> xtrmmonop;   // mmono
  Arr<int> xtrmbilx, xtrmbily, xtrmbilw;  // mbil (when mbil > 0)
  Arr<int> xtrmvarmap;     // n

  // ---- Arrays created by their owners (released by freeprobdata)
  // The linear rows plus aggregated rows, built once by the row scaling
  // (scaling.h), read by bound tightening, the NLP preprocessing and the
  // multilinear set-up.
  Arr<double> aggval;      // alinplusagg values (alinplusaggnnz)
  Arr<int> aggstart;       // its row starts (mlinplusagg + 1)
  Arr<int> aggcol;         // its column indices
  Arr<double> agglo, aggup;  // its row bounds (mlinplusagg)
  Arr<int> aggtype;        // its row types: input types, 1 aggregated, 0 objective
  int mlinplusagg = 0;     // rows of alinplusagg; 0 when it could not be built
  int alinplusaggnnz = 0;
  int aggrowcount = 0;     // aggregated rows
  int aggnnz = 0;          // their entries
  Arr<int> aggobjmark;     // per aggregated row: m for the copy of the objective row, else 0
  int scaledrowcount = 0;  // rows scaled so far
  // Identified relations: w(idrely(k)) = idrelratio(k) * w(idrelx(k)) + idrelconst(k).
  // Created by the row scaling or the multilinear set-up, whichever runs first.
  int idrelcount = 0;
  Arr<int> idrelx, idrely;
  Arr<double> idrelratio, idrelconst;
  // Rows built from the quadratic forms of the convex relaxation for bound
  // tightening, during the search.
  Arr<double> aquadval, aquadlo, aquadup;
  Arr<int> aquadstart, aquadcol;
  int naquad = 0;
  // Reduced-cost records of domain reduction.
  int rccount = 0;
  Arr<int> rcvar;
  Arr<double> rcmarg, rcylevel;
  Arr<int> rcatupper;      // logical
  // Stored-variable lists of the node storage: binaries, general integers,
  // continuous variables.
  Arr<int> storebin, storeint, storecont;
  // Further owners (probing and coefficient reduction, the node loop) add
  // their arrays here; freeprobdata releases every member.
};

// The module's one instance.
ProblemData& probdata();

// Builds the module from the hand-over (after dims and the set-up option words
// are stored). On failure prints "not enough memory to allocate problem data
// structures", releases everything and sets solstatus to 7.
void allocprobdata(const SetupArgs& a, double bpint, int& solstatus);

// Step of allocprobdata, for the IIS finder: copies the bounds of the
// nstatic bilinear static rows (they follow the convex static rows in the
// linear matrix) and lists, for each linear row r, the static rows built as
// products of r (factorrow(b) is the row static row b multiplies), in
// increasing b. Needs dims, the linear matrix copies and the four arrays
// sized; returns 0, or -1 when its work array cannot be had.
int buildiisbilrows(int nstatic, const Arr<int>& factorrow);

// Releases the item pool of the convex relaxation, the node storage of the
// search, the front end's term tables (through the hook below) and every
// array of the module, which is unallocated afterwards. Harmless when called
// twice.
void freeprobdata();

// The front end registers how its reformulation term tables are trimmed
// (when the problem is handed over) and released (with the problem data),
// since they are kept in its own module.
void setreformtablehooks(void (*trim)(), void (*release)());

}  // namespace tov
