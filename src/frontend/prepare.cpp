// Preparation of the compiled rows: structure queries, full programs, row
// constants, weed linear, pruning of constant partials, reordering, pattern.
#include "frontend/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "frontend/evalservice.h"
#include "frontend/evaluator.h"
#include "frontend/jacobian.h"
#include "frontend/optimizer.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

namespace tov {

namespace {

// Turns compiled row programs into the form used for nonlinear evaluation and sets up the matrices
// around them. nlpsetup drives the sequence: it builds and orders the Jacobian, compiles the rows,
// keeps the complete programs, takes out each row's constant, strips linear parts and constant
// partials, and then moves rows and variables to the new order. The helpers work on the shared
// compiled rows, where row 0 is the objective, and skip rows without slots. Their order matters,
// because each step discards or renumbers what the previous one read. The loads left at the end
// define the nonlinear pattern.
std::vector<FullProgram> g_full;

RowProgram* rowat(int r) {
  // Null for a row number outside the compiled rows lets the callers loop over 0..nneq and simply
  // skip what isn't there.
  CompiledRows& cr = compiledrows();
  if (r < 0 || r >= static_cast<int>(cr.rows.size())) return nullptr;
  return &cr.rows[static_cast<std::size_t>(r)];
}

// Value classes of weed linear.
constexpr unsigned char ClsK = 0, ClsL = 1, ClsN = 2;

}  // namespace

std::vector<FullProgram>& fullprograms() { return g_full; }

// A variable counts as nonlinear in a row when the derivative program accumulates a partial for it
// that isn't constant. Arrays that are already allocated are reused and flags are only ever set,
// so the caller must release them to start afresh.
void nonlinearvars(int nneq, Arr<int>& rowvar, Arr<int>& objvar, Arr<int>& rowflags) {
  const CompiledRows& cr = compiledrows();
  const int norig = cr.nvars;
  const int nrows = std::max(symcount.nrows, nneq);
  if (!rowvar.allocated()) rowvar.assign(std::max(norig, 1));
  if (!objvar.allocated()) objvar.assign(std::max(norig, 1));
  if (!rowflags.allocated()) rowflags.assign(nrows + 1, 0);
  for (int r = 0; r <= nneq; ++r) {
    const RowProgram* row = rowat(r);
    if (row == nullptr || row->nslots == 0) continue;
    Arr<int>& flags = r == 0 ? objvar : rowvar;
    const Link* lk = row->derivlinks();
    bool any = false;
    for (int k = 0; k < row->deriv.len; ++k) {
      const Instr& in = row->deriv.code[static_cast<std::size_t>(k)];
      if (in.opcode != OpAccum || lk[k].l2 == LinkConst) continue;
      // Programs number variables from 0, the flag arrays from 1.
      const int v = in.dest + 1;
      if (v >= flags.lb() && v <= flags.ub()) flags(v) = 1;
      any = true;
    }
    if (any && r >= rowflags.lb() && r <= rowflags.ub()) rowflags(r) = 1;
  }
}

// Merges flags over positions 1..length into buffer. The counter grows only when a position is
// newly set: flags at 1, 3 and at 3, 4 add 3, not 4. Positions already set in buffer on entry are
// not counted.
void unionflags(Arr<int>& buffer, int* counter, int length,
                std::initializer_list<const Arr<int>*> flags) {
  if (!buffer.allocated()) buffer.assign(std::max(length, 1));
  for (const Arr<int>* a : flags) {
    if (a == nullptr || !a->allocated()) continue;
    for (int j = 1; j <= length; ++j) {
      if (j < a->lb() || j > a->ub() || j > buffer.ub()) continue;
      if ((*a)(j) != 0 && buffer(j) == 0) {
        buffer(j) = 1;
        if (counter != nullptr) ++*counter;
      }
    }
  }
}

// Has to run before weeding and pruning shorten the row programs. Entries are indexed by the row
// numbers valid at this time; permuterows does not reorder them.
void keepfullprograms(int nneq) {
  g_full.clear();
  g_full.resize(static_cast<std::size_t>(std::max(nneq, 0)) + 1);
  for (int r = 0; r <= nneq; ++r) {
    RowProgram* row = rowat(r);
    if (row == nullptr) continue;
    FullProgram& fp = g_full[static_cast<std::size_t>(r)];
    // The work array is shared with the row, so evaluating either program overwrites the same
    // slots.
    fp.nslots = row->nslots;
    fp.func = row->func;
    fp.e = row->ework;
  }
}

// Runs a program with every variable at 0 and every nonlinear operation giving 0, which leaves the
// additive constant of the expression. For 3 * (x + 2) + exp(x) the load gives 0, the sum 2, the
// product 6, exp(x) 0, so the result is 6. The links must match the program instruction by
// instruction. Values are added to a, so the caller has to clear it first.
void linearevaluator(int len, const Instr* prog, const Link* links, double* e, double* f,
                     double* a) {
  for (int i = 0; i < len; ++i) {
    const Instr& in = prog[i];
    const bool c1 = links[i].l1 == LinkConst;
    const bool c2 = links[i].l2 == LinkConst;
    switch (in.opcode) {
      case OpLoad: e[in.dest] = 0.0; break;
      case OpStore:
        if (f != nullptr) f[in.dest] = e[in.op2];
        break;
      case OpAccum:
        if (a != nullptr) a[in.dest] += e[in.op2];
        break;
      case OpCopy: e[in.dest] = e[in.op2]; break;
      // Negation is linear: the constant of -(L + c) is -c.
      case OpNeg: e[in.dest] = -e[in.op2]; break;
      case OpExp: e[in.dest] = c2 ? std::exp(e[in.op2]) : 0.0; break;
      case OpLog: e[in.dest] = c2 ? std::log(e[in.op2]) : 0.0; break;
      case OpAdd: e[in.dest] = e[in.op1] + e[in.op2]; break;
      case OpSub: e[in.dest] = e[in.op1] - e[in.op2]; break;
      case OpDiv: e[in.dest] = c2 ? e[in.op1] / e[in.op2] : 0.0; break;
      // With one constant factor the product carries the constant part along: c * (L + k)
      // contributes c * k. Two varying factors form a nonlinear term and contribute nothing.
      case OpMul: e[in.dest] = (!c1 && !c2) ? 0.0 : e[in.op1] * e[in.op2]; break;
      case OpPow: e[in.dest] = (c1 && c2) ? std::pow(e[in.op1], e[in.op2]) : 0.0; break;
      default: std::printf("linear evaluator: unknown operator\n"); break;
    }
  }
}

void rowconstants(int first, int last, int relink, Arr<double>& rowconst) {
  // The array is replaced when it isn't zero-based or is too short; old values survive only if it
  // was zero-based. Rows skipped below keep the value they had.
  if (!rowconst.allocated() || rowconst.lb() != 0 || rowconst.ub() < last) {
    Arr<double> grown(std::max(last, 0) + 1, 0.0, 0);
    if (rowconst.allocated() && rowconst.lb() == 0)
      for (int r = 0; r <= rowconst.ub(); ++r) grown(r) = rowconst(r);
    rowconst = std::move(grown);
  }
  for (int r = first; r <= last; ++r) {
    RowProgram* row = rowat(r);
    if (row == nullptr || row->nslots == 0) continue;
    if (relink) relinkrow(*row);
    // There is room for one result, so a row's function program must store to index 0.
    double f[1] = {0.0};
    linearevaluator(row->func.len, row->func.data(), row->funclinks(), row->ework, f, nullptr);
    if (r >= 0) rowconst(r) = f[0];
  }
}

// Reduces a function program to its nonlinear part and returns the new length. The forward pass
// classes each value as constant, linear or nonlinear. The backward pass marks slots whose
// complete value is needed because they feed a nonlinear operation; for an unmarked slot, linear
// and constant terms may be dropped. The dropped constants survive only in the row constants, so
// these must be computed first.
int weedlinear(int nslots, Instr* prog, int len) {
  if (len <= 0) return 0;
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  // Slots start as constant, which holds for slots the program reads without writing them; each
  // write then replaces the class.
  std::vector<unsigned char> cls(static_cast<std::size_t>(std::max(nslots, 1)), ClsK);
  auto clsof = [&](int s) { return inrange(s) ? cls[static_cast<std::size_t>(s)] : ClsK; };
  struct Rec {
    unsigned char c1, c2, cd;
  };
  std::vector<Rec> rec(static_cast<std::size_t>(len));

  // Forward: classes of the operands and of the result of every instruction.
  for (int i = 0; i < len; ++i) {
    const Instr& in = prog[i];
    const unsigned char c1 = in.op1 >= 0 ? clsof(in.op1) : ClsK;
    const unsigned char c2 = in.opcode == OpLoad ? ClsL : clsof(in.op2);
    unsigned char cd = ClsN;
    switch (in.opcode) {
      case OpLoad: cd = ClsL; break;
      case OpStore: case OpAccum: case OpCopy: case OpNeg: cd = c2; break;
      case OpExp: case OpLog: cd = c2 == ClsK ? ClsK : ClsN; break;
      case OpAdd: case OpSub:
        cd = (c1 == ClsK && c2 == ClsK) ? ClsK : (c1 != ClsN && c2 != ClsN) ? ClsL : ClsN;
        break;
      // Scaling by a constant keeps a value linear, while a product of two linear values is
      // nonlinear.
      case OpMul:
        cd = (c1 == ClsK && c2 == ClsK) ? ClsK
             : ((c1 == ClsK && c2 == ClsL) || (c1 == ClsL && c2 == ClsK)) ? ClsL
                                                                          : ClsN;
        break;
      case OpDiv:
        // Only the numerator may be linear: x / 2 is linear, 2 / x is not.
        cd = (c1 == ClsK && c2 == ClsK) ? ClsK : (c1 == ClsL && c2 == ClsK) ? ClsL : ClsN;
        break;
      case OpPow: cd = (c1 == ClsK && c2 == ClsK) ? ClsK : ClsN; break;
      default: cd = ClsN; break;
    }
    if (writesslot(in) && inrange(in.dest)) cls[static_cast<std::size_t>(in.dest)] = cd;
    rec[static_cast<std::size_t>(i)] = Rec{c1, c2, cd};
  }

  // Backward: needed marks; decide what stays and what it becomes.
  std::vector<char> mark(static_cast<std::size_t>(std::max(nslots, 1)), 0);
  auto setmark = [&](int s) {
    if (inrange(s)) mark[static_cast<std::size_t>(s)] = 1;
  };
  std::vector<char> keep(static_cast<std::size_t>(len), 1);
  for (int i = len - 1; i >= 0; --i) {
    Instr& in = prog[i];
    const Rec r = rec[static_cast<std::size_t>(i)];
    bool needed = false;
    if (writesslot(in) && inrange(in.dest)) {
      // The mark is read and then cleared, since an earlier write of the same slot serves other
      // reads and must earn its own mark.
      needed = mark[static_cast<std::size_t>(in.dest)] != 0;
      mark[static_cast<std::size_t>(in.dest)] = 0;
    }
    char& k = keep[static_cast<std::size_t>(i)];
    switch (in.opcode) {
      case OpLoad:
        // A load survives only when a nonlinear operation needs the variable; loads that fed
        // linear terms alone disappear.
        if (!needed) k = 0;
        break;
      case OpStore:
      case OpAccum:
        // A linear or constant value is all linear part (its constant is the
        // row constant): nothing of it stays in the nonlinear program.
        if (r.c2 != ClsN) k = 0;
        break;
      case OpCopy:
      case OpNeg:
        // An unneeded copy or negation of a nonlinear value stays, but its operand isn't marked,
        // so the operand can shed its own linear terms.
        if (needed) setmark(in.op2);
        else if (r.c2 != ClsN) k = 0;
        break;
      case OpExp:
      case OpLog:
        // The argument is needed complete: in exp(x + 1) the sum can't lose its 1.
        setmark(in.op2);
        if (r.c2 == ClsK && !needed) k = 0;
        break;
      case OpAdd:
      case OpSub:
        if (needed) {
          setmark(in.op1);
          setmark(in.op2);
        } else if (r.cd != ClsN) {
          // For exp(x) + 2 * y + 3, both sums become copies, and the product and the load of y are
          // dropped: seven instructions including the store shrink to five. If both operands are
          // nonlinear the sum stays unchanged and each operand is reduced on its own.
          k = 0;
        } else if (r.c1 != ClsN) {
          in = Instr{in.opcode == OpAdd ? OpCopy : OpNeg, 1, in.dest, -1, in.op2};
        } else if (r.c2 != ClsN) {
          in = Instr{OpCopy, 1, in.dest, -1, in.op1};
        }
        break;
      case OpDiv:
        // Dividing by a constant distributes over a sum, so an unneeded quotient passes on just
        // the nonlinear part of its numerator. With a varying divisor both operands must be
        // complete.
        if (needed || r.c2 != ClsK) {
          setmark(in.op1);
          setmark(in.op2);
        } else if (r.cd != ClsN) {
          k = 0;
        }
        break;
      case OpMul:
        // Two varying factors need their full values, as x + 1 in (x + 1) * y. With a constant
        // factor the product of the nonlinear part is enough.
        if (needed || (r.c1 != ClsK && r.c2 != ClsK)) {
          setmark(in.op1);
          setmark(in.op2);
        } else if (r.cd != ClsN) {
          k = 0;
        }
        break;
      case OpPow:
        if (!needed && r.cd != ClsN) {
          k = 0;
        } else {
          setmark(in.op1);
          setmark(in.op2);
        }
        break;
      default:
        std::printf("weed linear: unknown operator\n");
        if (in.op1 >= 0) setmark(in.op1);
        setmark(in.op2);
        break;
    }
  }
  int kept = 0;
  for (int i = 0; i < len; ++i)
    if (keep[static_cast<std::size_t>(i)]) prog[kept++] = prog[i];
  return kept;
}

void weedrows(int first, int last, int relink) {
  for (int r = first; r <= last; ++r) {
    RowProgram* row = rowat(r);
    if (row == nullptr || row->nslots == 0) continue;
    // Weeding moves instructions to new positions and turns some into copies, so links built
    // earlier no longer match until the row is relinked.
    row->func.len = weedlinear(row->nslots, row->func.data(), row->func.len);
    if (relink) relinkrow(*row);
  }
}

// Removes accumulations of constant partials and then the code that only served them. The constant
// partials must already be in the matrices, because afterwards the derivative programs no longer
// produce them.
void prunederivs(int nneq) {
  for (int r = 0; r <= nneq; ++r) {
    RowProgram* row = rowat(r);
    if (row == nullptr || row->nslots == 0) continue;
    // The test below trusts the links, so they are rebuilt for the current code before any of it
    // is dropped.
    relinkrow(*row);
    const Link* lk = row->derivlinks();
    Instr* code = row->deriv.data();
    int kept = 0;
    for (int k = 0; k < row->deriv.len; ++k) {
      // Links are looked up by the old position k while the code is compacted at kept, which never
      // runs ahead of k.
      if (code[k].opcode == OpAccum && lk[k].l2 == LinkConst) continue;
      code[kept++] = code[k];
    }
    row->deriv.len = kept;
    // Both programs go in as one sequence, so function results that only the derivative program
    // reads are kept.
    ProgSpan spans[2] = {{row->func.data(), &row->func.len}, {row->deriv.data(), &row->deriv.len}};
    eliminatedead(row->nslots, 2, spans);
    relinkrow(*row);
  }
}

// New row i is old row RowOrder(i): the order 3, 1, 2 puts old row 3 first. Row 0 and rows above
// nneq keep their places. Returns -1, with nothing moved, unless the first nneq entries are a
// permutation of 1..nneq.
int permuterows(const Arr<int>& RowOrder, int nneq) {
  CompiledRows& cr = compiledrows();
  if (nneq <= 0) return 0;
  if (static_cast<int>(cr.rows.size()) < nneq + 1 || !RowOrder.allocated() || RowOrder.lb() > 1 ||
      RowOrder.ub() < nneq)
    return -1;
  std::vector<char> seen(static_cast<std::size_t>(nneq) + 1, 0);
  for (int i = 1; i <= nneq; ++i) {
    const int j = RowOrder(i);
    // In range and without repeats, nneq entries must cover every row once; a repeat would move
    // from a row that was already emptied.
    if (j < 1 || j > nneq || seen[static_cast<std::size_t>(j)]) return -1;
    seen[static_cast<std::size_t>(j)] = 1;
  }
  // Moves keep every row's work array in place (FullPrograms points into it).
  std::vector<RowProgram> moved(static_cast<std::size_t>(nneq) + 1);
  moved[0] = std::move(cr.rows[0]);
  for (int i = 1; i <= nneq; ++i)
    moved[static_cast<std::size_t>(i)] = std::move(cr.rows[static_cast<std::size_t>(RowOrder(i))]);
  for (std::size_t r = static_cast<std::size_t>(nneq) + 1; r < cr.rows.size(); ++r)
    moved.push_back(std::move(cr.rows[r]));
  cr.rows.swap(moved);
  return 0;
}

// Translates the variable numbers in both programs to their new positions. It must run once per
// ordering, as a second call would translate the new numbers again.
void renumbervars(const Arr<int>& VarPosition, int nneq) {
  auto pos = [&VarPosition](int v) {
    // Programs count from 0 and VarPosition from 1: with VarPosition(3) = 1, variable 2 becomes 0.
    // Numbers outside the array stay as they are.
    const int k = v + 1;
    if (k < VarPosition.lb() || k > VarPosition.ub()) return v;
    return VarPosition(k) - 1;
  };
  for (int r = 0; r <= nneq; ++r) {
    RowProgram* row = rowat(r);
    if (row == nullptr || row->nslots == 0) continue;
    InstrList* progs[2] = {&row->func, &row->deriv};
    for (InstrList* p : progs) {
      for (int k = 0; k < p->len; ++k) {
        Instr& in = p->code[static_cast<std::size_t>(k)];
        // Variable numbers occur as operand 2 of a load and as destination of an accumulation; the
        // other fields are slots or result indices and must not change.
        if (in.opcode == OpLoad) in.op2 = pos(in.op2);
        else if (in.opcode == OpAccum) in.dest = pos(in.dest);
      }
    }
  }
}

namespace {

// Marks the variables loaded by row r's function program (1-based in mark);
// returns how many distinct ones it marked.
int markloads(int r, std::vector<char>& mark) {
  const RowProgram* row = rowat(r);
  if (row == nullptr || row->nslots == 0) return 0;
  int n = 0;
  for (int k = 0; k < row->func.len; ++k) {
    const Instr& in = row->func.code[static_cast<std::size_t>(k)];
    if (in.opcode != OpLoad) continue;
    const std::size_t v = static_cast<std::size_t>(in.op2) + 1;
    if (in.op2 < 0) continue;
    if (v >= mark.size()) mark.resize(v + 1, 0);
    if (!mark[v]) {
      mark[v] = 1;
      ++n;
    }
  }
  return n;
}

// Visits the pattern entries of rows first..last whose column is loaded, in
// pattern order (increasing columns without a pattern): visit(row, column).
template <class Visit>
void walkpattern(const SparseMatrix* pattern, int first, int last, int ncols, Visit&& visit) {
  std::vector<char> mark(static_cast<std::size_t>(std::max(ncols, compiledrows().nvars)) + 2, 0);
  for (int r = first; r <= last; ++r) {
    markloads(r, mark);
    if (pattern != nullptr && pattern->major == 0 && r >= 1 && r <= pattern->dim[0]) {
      const std::vector<int>& st = pattern->ptr[0];
      const std::vector<int>& ix = pattern->ptr[1];
      // Starts and positions count from 1, hence ix at q - 1: starts 1, 3 give row 1 the entries
      // ix[0] and ix[1].
      for (int q = st[static_cast<std::size_t>(r - 1)]; q < st[static_cast<std::size_t>(r)]; ++q) {
        const std::size_t c = static_cast<std::size_t>(ix[static_cast<std::size_t>(q - 1)]);
        if (c < mark.size() && mark[c]) {
          // Clearing the mark on a visit means a column listed twice in a row is still reported
          // once.
          mark[c] = 0;
          visit(r, static_cast<int>(c));
        }
      }
    } else if (pattern == nullptr) {
      for (std::size_t c = 1; c < mark.size(); ++c) {
        if (mark[c]) {
          mark[c] = 0;
          visit(r, static_cast<int>(c));
        }
      }
    }
    // Loaded columns that the pattern doesn't contain are still marked here; left alone, they
    // would show up in the next row.
    std::fill(mark.begin(), mark.end(), 0);
  }
}

}  // namespace

// Uses the same walk as nlpatternfill, so with equal arguments the result is exactly the number of
// columns that one writes.
int nlpatterncount(const SparseMatrix* pattern, int first, int last, int ncols) {
  int count = 0;
  walkpattern(pattern, first, last, ncols, [&count](int, int) { ++count; });
  return count;
}

// Writes columns and 1-based row starts; starts needs last + 1 elements. With 2, 0 and 1 entries
// in rows 1 to 3, starts becomes 1, 3, 3, 4.
void nlpatternfill(int* columns, int* starts, const SparseMatrix* pattern, int first, int last,
                   int ncols) {
  int count = 0;
  int row = first;
  if (first >= 1) starts[first - 1] = 1;
  walkpattern(pattern, first, last, ncols, [&](int r, int c) {
    // Closes every row before r, including empty ones, before the new entry is counted.
    for (; row < r; ++row) starts[row] = count + 1;
    columns[count++] = c;
  });
  // Closes the last visited row and any empty rows after it.
  for (; row <= last; ++row) starts[row] = count + 1;
}

// Rebuilds the whole problem data from the declarations and returns 0, or -1 as soon as a step
// fails. Matrices built before the failure stay in place, so after -1 the data is only partly
// renewed.
int nlpsetup() {
  NlpData& d = nlpdata();
  closedeclarations();
  const int norig = symcount.n - symcount.naux;

  // Original Jacobian and its column-major copy.
  d.OrigJacobian = buildjacobian(d.OrigJacobian, d.rowlower, d.rowupper, d.rowduals, d.rowlist,
                                 d.nneq, &d.linconst);
  d.norig = norig;
  d.morig = d.OrigJacobian->dim[0];
  d.ne = d.OrigJacobian->nnz;
  d.OrigJacobianCol = spfree(d.OrigJacobianCol);
  d.OrigJacobianCol = sptranspose(d.OrigJacobian, nullptr);
  if (d.OrigJacobianCol == nullptr) return -1;

  // Compiled programs of the objective and the nonlinear rows.
  CompileInput in;
  in.nneq = d.nneq;
  in.norig = norig;
  in.rows.resize(static_cast<std::size_t>(d.nneq) + 1);
  // Row 0 is the objective, and the nonlinear rows follow as 1..nneq, the numbering the loops over
  // compiled rows depend on.
  in.rows[0].tree = objectivetree();
  for (int j = 1; j <= d.nneq; ++j) {
    RowRecord* r = rowbyindex(d.rowlist(j));
    in.rows[static_cast<std::size_t>(j)].tree = r->expression;
    in.rows[static_cast<std::size_t>(j)].name = r->name;
  }
  compiler(in);
  // nonlinearvars reuses allocated arrays without clearing them, so flags from an earlier setup
  // would otherwise remain set.
  d.rowvarflags.release();
  d.objvarflags.release();
  d.rowflags.release();
  nonlinearvars(d.nneq, d.rowvarflags, d.objvarflags, d.rowflags);

  // Orders and positions.
  d.OrderedJacobian = orderjacobian(d.OrigJacobianCol, d.OrderedJacobian, d.rowvarflags,
                                    d.objvarflags, d.rowflags, norig, d.morig, d.VarOrder,
                                    d.RowOrder, d.nnobj, d.nnjac, d.nncon);
  if (d.OrderedJacobian == nullptr) return -1;
  // VarOrder leads from a new place to the original variable, VarPosition back: VarOrder(1) = 3
  // means VarPosition(3) = 1.
  inverseorder(d.VarOrder, norig, d.VarPosition);
  inverseorder(d.RowOrder, d.morig, d.RowPosition);
  d.nlvarflags.release();
  d.nlvarcount = 0;
  unionflags(d.nlvarflags, &d.nlvarcount, norig, {&d.objvarflags, &d.rowvarflags});

  // Derived matrices with the constant partials of the complete programs.
  d.OrderedJacobianRow = spfree(d.OrderedJacobianRow);
  d.OrderedJacobianRow = sptranspose(d.OrderedJacobian, nullptr);
  if (d.OrderedJacobianRow == nullptr) return -1;
  if (entrymaps(d.OrigJacobianCol, d.OrigJacobianColMaps) != 0) return -1;
  if (entrymaps(d.OrderedJacobian, d.OrderedJacobianMaps) != 0) return -1;
  rowconstjac(d.OrderedJacobian->values.data(), *d.OrderedJacobianRow,
              d.OrderedJacobianMaps.map[1].data(), d.VarOrder, d.RowOrder, d.nneq);
  // The row-major copy was made before the constant partials went into the values, so it is
  // transposed again into the same matrix.
  if (sptranspose(d.OrderedJacobian, d.OrderedJacobianRow) == nullptr) return -1;

  d.ObjectiveRow = spfree(d.ObjectiveRow);
  d.ObjectiveRow = buildobjectiverow(objvars(), d.VarPosition, norig);
  {
    const int cnt = d.ObjectiveRow->nnz;
    // The objective row's entries are addressed in their own order, so the entry map is simply 0,
    // 1, 2 and so on.
    std::vector<int> ident(static_cast<std::size_t>(std::max(cnt, 1)));
    for (int k = 0; k < cnt; ++k) ident[static_cast<std::size_t>(k)] = k;
    objconstgrad(cnt, d.ObjectiveRow->values.data(), d.ObjectiveRow->ptr[1].data(), ident.data(),
                 d.VarOrder);
  }
  densecopy(*d.ObjectiveRow, norig, d.ObjectiveDense);

  d.NonlinearBlock = spfree(d.NonlinearBlock);
  d.NonlinearBlock = spextract(d.OrderedJacobian, nullptr, d.nncon, d.nnjac);
  if (d.NonlinearBlock == nullptr) return -1;
  d.NonlinearBlockRow = spfree(d.NonlinearBlockRow);
  d.NonlinearBlockRow = sptranspose(d.NonlinearBlock, nullptr);
  if (d.NonlinearBlockRow == nullptr) return -1;
  if (entrymaps(d.NonlinearBlock, d.NonlinearBlockMaps) != 0) return -1;

  d.StackedJacobian = spfree(d.StackedJacobian);
  d.StackedJacobian = buildstackedjacobian(d.OrderedJacobianRow, d.ObjectiveRow);
  if (d.StackedJacobian == nullptr) return -1;
  d.StackedJacobianCol = spfree(d.StackedJacobianCol);
  d.StackedJacobianCol = sptranspose(d.StackedJacobian, nullptr);
  if (d.StackedJacobianCol == nullptr) return -1;
  if (entrymaps(d.StackedJacobianCol, d.StackedJacobianColMaps) != 0) return -1;

  // Preparation of the programs.
  keepfullprograms(d.nneq);
  // Covers all original rows from 0, so rows above nneq, which have no program, read as 0.
  d.rowconst.assign(d.morig + 1, 0.0, 0);
  // Evaluated while the programs are still complete and in original row order; weeding would
  // remove the constants.
  rowconstants(0, d.nneq, 1, d.rowconst);
  weedrows(0, d.nneq, 1);
  prunederivs(d.nneq);
  // From here on compiled row i is the i-th row of the ordered problem, while rowconst and the
  // kept full programs still use the original numbers.
  if (permuterows(d.RowOrder, d.nneq) != 0) return -1;
  renumbervars(d.VarPosition, d.nneq);

  d.NonlinearPattern = spfree(d.NonlinearPattern);
  {
    // Counts after rows and variables were renumbered, so that loads and the nonlinear block speak
    // of the same rows and columns.
    const int cnt = nlpatterncount(d.NonlinearBlockRow, 1, d.nncon, d.nnjac);
    d.NonlinearPattern = spcreate(nullptr, 0, d.nncon, d.nnjac, cnt);
    if (d.nncon > 0)
      nlpatternfill(d.NonlinearPattern->ptr[1].data(), d.NonlinearPattern->ptr[0].data(),
                    d.NonlinearBlockRow, 1, d.nncon, d.nnjac);
    d.NonlinearPattern->dim[0] = d.nncon;
    d.NonlinearPattern->nnz = cnt;
    // Only the positions matter in this matrix; the ones are placeholder values.
    for (int k = 0; k < cnt; ++k) d.NonlinearPattern->values[static_cast<std::size_t>(k)] = 1.0;
  }

  // The objective's nonlinear variables take the first nnobj places of the order, so the list is
  // just 1..nnobj.
  d.objgradlist.resize(static_cast<std::size_t>(d.nnobj));
  for (int k = 0; k < d.nnobj; ++k) d.objgradlist[static_cast<std::size_t>(k)] = k + 1;

  FrontMatrices& fm = frontmatrices();
  // These are pointers to matrices held by the problem data. A new setup frees and rebuilds them,
  // so they have to be set again each time.
  fm.StackedJacobian = d.StackedJacobian;
  fm.NonlinearPattern = d.NonlinearPattern;
  fm.VarOrder = &d.VarOrder;
  fm.EntryPerm.release();
  buildentryperm(d.StackedJacobian, d.VarOrder, fm.EntryPerm);
  makeentrycycles();

  collectconvexrows(d);
  return 0;
}

}  // namespace tov
