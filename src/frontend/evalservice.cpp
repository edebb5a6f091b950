// Evaluation services for the solver.
#include "frontend/evalservice.h"

#include <cmath>
#include <limits>

#include "frontend/compiler.h"
#include "frontend/evaluator.h"
#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/prepare.h"
#include "frontend/run.h"
#include "frontend/symbols.h"

namespace tov {

namespace {

// Row 0 is the objective, so the valid range starts at 0. Null means there is no such row, and
// callers treat it like a row with an empty program.
RowProgram* rowat(int r) {
  CompiledRows& cr = compiledrows();
  if (r < 0 || r >= static_cast<int>(cr.rows.size())) return nullptr;
  return &cr.rows[static_cast<std::size_t>(r)];
}

// Keeps only the sign of the value, so callers use it to replace an infinity by the finite or
// agreed limit NoBound. NaN would come out as -NoBound and must be tested for beforehand.
double signedinf(double v) { return v > 0 ? NoBound : -NoBound; }

// Usable as a Jacobian or gradient entry: finite and below the limit.
bool usable(double v) { return std::fabs(v) < JacobianLimit; }

// Runs the function and then the derivative program of a row with a program.
double runrow(RowProgram& row, const double* x) {
  // Both programs use the same row.ework, function first. The derivatives end up in the shared
  // accumulator at index variable - 1, and the caller must read and zero them before another row
  // is run.
  double* a = compiledrows().accum.data();
  double f[1] = {0.0};
  evaluator(row.func.len, row.func.data(), row.ework, x, a, f);
  evaluator(row.deriv.len, row.deriv.data(), row.ework, x, a, nullptr);
  return f[0];
}

// Adds the constant accumulations of a row's derivative program into a
// (sign +1) or clears their entries (sign 0).
void constaccum(const RowProgram& row, int sign) {
  // Constants are taken straight from ework without running the program, so no point x is needed.
  // Accumulations add up: constants 2 and 3 with the same destination give 5.
  double* a = compiledrows().accum.data();
  const Link* lk = row.derivlinks();
  for (int k = 0; k < row.deriv.len; ++k) {
    const Instr& in = row.deriv.code[static_cast<std::size_t>(k)];
    if (in.opcode != OpAccum || lk[k].l2 != LinkConst) continue;
    if (sign) a[in.dest] += row.ework[in.op2];
    else a[in.dest] = 0.0;
  }
}

// Row i of a row-major matrix: first entry (1-based position) and length.
void rowspan(const SparseMatrix& m, int i, int& first, int& len) {
  // With row starts 1, 4, 6, row 2 gives first = 4 and len = 2. Callers subtract 1 from first to
  // index the entry arrays.
  first = m.ptr[0][static_cast<std::size_t>(i - 1)];
  len = m.ptr[0][static_cast<std::size_t>(i)] - first;
}

}  // namespace

// Returns the row's value and puts the derivative for variable list[k] into g[k]. The list must
// cover every variable the program accumulates, because only listed slots are zeroed and a
// leftover would be added to the next row's derivatives.
double rowgrad(int r, const double* x, int n, double* g, const int* list) {
  RowProgram* row = rowat(r);
  if (row == nullptr || row->nslots == 0) {
    for (int k = 0; k < n; ++k) g[k] = 0.0;
    return 0.0;
  }
  const double f = runrow(*row, x);
  double* a = compiledrows().accum.data();
  for (int k = 0; k < n; ++k) {
    double& s = a[list[k] - 1];
    g[k] = s;
    s = 0.0;
  }
  return f;
}

// Same contract as rowgrad(), but entry k goes to J[positions[k]] with 0-based positions. It
// overwrites rather than adds, so other contributions to those entries must be added afterwards.
double rowgradscatter(int r, const double* x, int n, double* J, const int* list,
                      const int* positions) {
  RowProgram* row = rowat(r);
  if (row == nullptr || row->nslots == 0) {
    for (int k = 0; k < n; ++k) J[positions[k]] = 0.0;
    return 0.0;
  }
  const double f = runrow(*row, x);
  double* a = compiledrows().accum.data();
  for (int k = 0; k < n; ++k) {
    double& s = a[list[k] - 1];
    J[positions[k]] = s;
    s = 0.0;
  }
  return f;
}

// Writes only the part of each derivative that does not depend on x: an entry fed by the constant
// 3 and by a varying term gets 3. VarOrder translates the matrix column into the variable number
// that indexes the accumulator.
void rowconstjac(double* J, const SparseMatrix& M, const int* positions, const Arr<int>& VarOrder,
                 const Arr<int>& rowlist, int count) {
  double* a = compiledrows().accum.data();
  for (int i = 1; i <= count && i <= M.dim[0]; ++i) {
    const RowProgram* row = rowat(rowlist(i));
    const bool prog = row != nullptr && row->nslots != 0;
    if (prog) constaccum(*row, 1);
    int first = 0, len = 0;
    rowspan(M, i, first, len);
    for (int k = first - 1; k < first - 1 + len; ++k) {
      const int v = VarOrder(M.ptr[1][static_cast<std::size_t>(k)]);
      J[positions[k]] = prog ? a[v - 1] : 0.0;
      a[v - 1] = 0.0;
    }
    // Variables of the program outside the row (none in a consistent model)
    // must not leave anything in the shared accumulator.
    if (prog) constaccum(*row, 0);
  }
}

void objconstgrad(int count, double* values, const int* columns, const int* positions,
                  const Arr<int>& VarOrder) {
  double* a = compiledrows().accum.data();
  const RowProgram* row = rowat(0);
  const bool prog = row != nullptr && row->nslots != 0;
  if (prog) constaccum(*row, 1);
  for (int k = 0; k < count; ++k) {
    const int v = VarOrder(columns[k]);
    values[positions[k]] = prog ? a[v - 1] : 0.0;
    a[v - 1] = 0.0;
  }
  // Clears what the constant accumulations left for variables that are not among the given
  // columns.
  if (prog) constaccum(*row, 0);
}

void rowvalue(int r, const double* x, double& out) {
  const NlpData& d = nlpdata();
  // Rows 0 to nneq have a full program that yields the whole value, so no linear part is added
  // here, unlike in nlconseval(). A program without slots counts as 0.
  if (r >= 0 && r <= d.nneq) {
    const std::vector<FullProgram>& full = fullprograms();
    if (r >= static_cast<int>(full.size())) {
      out = std::numeric_limits<double>::quiet_NaN();
      return;
    }
    const FullProgram& fp = full[static_cast<std::size_t>(r)];
    double f[1] = {0.0};
    if (fp.nslots != 0)
      evaluator(fp.func.len, fp.func.data(), fp.e, x, compiledrows().accum.data(), f);
    out = f[0];
    return;
  }
  // The remaining rows are linear and come from the matrix: coefficients 2 and -1 at x values 1
  // and 4 with a constant of 5 give 2 - 4 + 5 = 3. A row number outside both ranges yields NaN.
  if (r > d.nneq && r <= d.morig && d.OrigJacobian != nullptr) {
    const SparseMatrix& m = *d.OrigJacobian;
    int first = 0, len = 0;
    rowspan(m, r, first, len);
    double v = 0.0;
    for (int k = first - 1; k < first - 1 + len; ++k)
      v += m.values[static_cast<std::size_t>(k)] * x[m.ptr[1][static_cast<std::size_t>(k)] - 1];
    if (d.linconst.allocated() && r <= d.linconst.ub()) v += d.linconst(r);
    out = v;
    return;
  }
  out = std::numeric_limits<double>::quiet_NaN();
}

// Stops at the first violated row. One cursor runs through skip, so its entries must be ordered by
// the row that RowOrder maps them to; an entry that matches no later row holds back those behind
// it.
void pointfeasible(const double* x, double ta, double tr, int& feasible, int count,
                   const int* skip) {
  const NlpData& d = nlpdata();
  const double inf = fopt.infinity;
  feasible = 1;
  int next = 0;
  for (int k = 1; k <= d.morig; ++k) {
    if (next < count) {
      const int s = skip[next];
      if (s >= 1 && s <= d.RowOrder.ub() && d.RowOrder(s) == k) {
        ++next;
        continue;
      }
    }
    double v = 0.0;
    rowvalue(k, x, v);
    const double lo = d.rowlower(k);
    const double up = d.rowupper(k);
    // The tolerance is the larger of ta and the bound's magnitude times tr: a lower bound of 1000
    // with both at 1e-6 allows values down to 999.999. NaN counts as infeasible, and infinite
    // bounds are not tested.
    if (std::isnan(v) || (lo > -inf && v < lo - std::fmax(ta, std::fabs(lo) * tr)) ||
        (up < inf && v > up + std::fmax(ta, std::fabs(up) * tr))) {
      feasible = 0;
      return;
    }
  }
}

void objvalue(const double* x, double& value, int& status) {
  status = 0;
  rowvalue(0, x, value);
  // NaN stays in value and is reported through status, while an infinite objective becomes plus or
  // minus NoBound with status 0.
  if (std::isnan(value)) status = -1;
  else if (std::isinf(value)) value = signedinf(value);
}

void objeval(int& mode, int& aux, const double* x, double& f, double* g, int n, double fill) {
  const NlpData& d = nlpdata();
  // mode is both the request and the outcome, so the request is saved before a NaN can turn it
  // into -1.
  const int asked = mode;
  aux = 0;
  if (asked == 0) f = evalrow(0, x);
  else f = rowgrad(0, x, d.nnobj, g, d.objgradlist.data());
  if (std::isnan(f)) mode = -1;
  else if (std::isinf(f)) f = signedinf(f);
  // usable() is false for NaN as well as for large values, so both are replaced by fill. Bad
  // gradient entries do not change mode here.
  if (asked != 0)
    for (int k = 0; k < d.nnobj; ++k)
      if (!usable(g[k])) g[k] = fill;
}

// Each value and derivative is the row program's part plus a linear part from the matrix. For a
// program x^2 with coefficient 2 at x = 3, the value is 9 + 6 = 15 and the derivative 6 + 2 = 8.
void nlconseval(int& mode, int& status, const double* x, double* c, double* J, double fill) {
  const NlpData& d = nlpdata();
  const double fl = fill;
  const int asked = mode;
  status = 0;
  const SparseMatrix& nb = *d.NonlinearBlock;
  const SparseMatrix& nbr = *d.NonlinearBlockRow;
  // Translates an entry's place in the row-ordered block into its place in J, which follows the
  // order of NonlinearBlock.
  const int* pos = d.NonlinearBlockMaps.map[1].data();
  if (asked != 0)
    for (int k = 0; k < nb.nnz; ++k) J[k] = 0.0;
  for (int i = 1; i <= d.nncon; ++i) {
    int first = 0, len = 0;
    rowspan(nbr, i, first, len);
    const int* cols = nbr.ptr[1].data() + (first - 1);
    const double* vals = nbr.values.data() + (first - 1);
    double v = asked == 0 ? evalrow(i, x) : rowgradscatter(i, x, len, J, cols, pos + (first - 1));
    // Stops at the first column above nnjac, so the columns up to nnjac must come first within a
    // row.
    for (int k = 0; k < len && cols[k] <= d.nnjac; ++k) v += vals[k] * x[cols[k] - 1];
    c[i - 1] = v;
  }
  // This has to follow the row loop, because rowgradscatter() overwrites entries and would erase
  // coefficients added earlier.
  if (asked != 0)
    for (int k = 0; k < nb.nnz; ++k) J[k] += nb.values[static_cast<std::size_t>(k)];
  for (int i = 0; i < d.nncon; ++i) {
    if (std::isnan(c[i])) {
      mode = -1;
      c[i] = 0.0;
    } else if (std::isinf(c[i])) {
      c[i] = signedinf(c[i]);
    }
  }
  if (asked != 0)
    for (int k = 0; k < nb.nnz; ++k)
      if (!usable(J[k])) J[k] = fl;
}

void allconseval(int& mode, const double* x, double* c, double* J, double fill) {
  const NlpData& d = nlpdata();
  const double fl = fill;
  const int asked = mode;
  const SparseMatrix& s = *d.StackedJacobian;
  const SparseMatrix& sc = *d.StackedJacobianCol;
  const int* pos = d.StackedJacobianColMaps.map[1].data();
  if (asked != 0)
    for (int k = 0; k < sc.nnz; ++k) J[k] = 0.0;
  for (int i = 1; i <= s.dim[0]; ++i) {
    int first = 0, len = 0;
    rowspan(s, i, first, len);
    const int* cols = s.ptr[1].data() + (first - 1);
    const double* vals = s.values.data() + (first - 1);
    double v = 0.0;
    // Only the first nncon rows have a program part. For later rows the value is the linear sum
    // alone, and their J entries come from the stored coefficients.
    if (i <= d.nncon)
      v = asked == 0 ? evalrow(i, x) : rowgradscatter(i, x, len, J, cols, pos + (first - 1));
    for (int k = 0; k < len; ++k) v += vals[k] * x[cols[k] - 1];
    c[i - 1] = v;
  }
  if (asked != 0)
    for (int k = 0; k < sc.nnz; ++k) J[k] += sc.values[static_cast<std::size_t>(k)];
  for (int i = 0; i < d.nncon; ++i) {
    if (std::isnan(c[i])) {
      mode = -1;
      break;
    }
    if (std::isinf(c[i])) c[i] = signedinf(c[i]);
  }
  if (asked != 0) {
    // In the column-ordered matrix ptr[0] holds the row number of each entry, whereas in the
    // row-ordered one it holds row starts. The test leaves coefficients of purely linear rows as
    // they are.
    const std::vector<int>& rowix = sc.ptr[0];
    for (int k = 0; k < sc.nnz; ++k)
      if (rowix[static_cast<std::size_t>(k)] <= d.nncon && !usable(J[k])) J[k] = fl;
  }
}

// g is packed: g[j] belongs to the j-th entry of row r, not to variable j. There is no fill value
// here, so an infinite result or an unusable derivative sets mode to -1.
void rowgradeval(int& mode, const double* x, double& value, double* g, int r) {
  const NlpData& d = nlpdata();
  const int asked = mode;
  if (d.StackedJacobian == nullptr || r < 1 || r > d.StackedJacobian->dim[0]) {
    mode = -1;
    value = 0.0;
    return;
  }
  const SparseMatrix& s = *d.StackedJacobian;
  int first = 0, len = 0;
  rowspan(s, r, first, len);
  const int* cols = s.ptr[1].data() + (first - 1);
  const double* vals = s.values.data() + (first - 1);
  const bool compiled = r <= d.nneq;
  if (asked != 0) {
    for (int j = 0; j < len; ++j) g[j] = 0.0;
    value = compiled ? rowgrad(r, x, len, g, cols) : 0.0;
  } else {
    value = compiled ? evalrow(r, x) : 0.0;
  }
  for (int j = 0; j < len; ++j) {
    value += vals[j] * x[cols[j] - 1];
    if (asked != 0) g[j] += vals[j];
  }
  if (std::isnan(value)) {
    mode = -1;
    value = 0.0;
  } else if (std::isinf(value)) {
    mode = -1;
    value = signedinf(value);
  }
  if (asked != 0) {
    for (int j = 0; j < len; ++j) {
      if (std::isnan(g[j])) {
        mode = -1;
        g[j] = 0.0;
      } else if (!usable(g[j])) {
        mode = -1;
        // An infinite derivative keeps its sign as plus or minus NoBound, while a finite one
        // beyond the limit becomes 0.
        g[j] = std::isinf(g[j]) ? signedinf(g[j]) : 0.0;
      }
    }
  }
}

void setrowbound(double value, int index) {
  NlpData& d = nlpdata();
  // The sign selects the bound: index 3 sets the upper bound of row 3, and -3 its lower bound.
  // Zero and rows beyond morig are ignored.
  const int i = index >= 1 ? index : -index;
  if (index == 0 || i > d.morig) return;
  // The bound is stored twice, in the row's record and in the arrays that pointfeasible() reads,
  // and both must change together.
  RowRecord* rec = rowbyindex(d.rowlist(i));
  if (index >= 1) {
    if (rec != nullptr) rec->upper = value;
    d.rowupper(i) = value;
  } else {
    if (rec != nullptr) rec->lower = value;
    d.rowlower(i) = value;
  }
}

// Both arrays must hold morig elements, with row i at position i - 1. Record and solver-side
// copies are updated together, as in setrowbound().
void setrowbounds(const double* lower, const double* upper) {
  NlpData& d = nlpdata();
  for (int i = 1; i <= d.morig; ++i) {
    RowRecord* rec = rowbyindex(d.rowlist(i));
    if (rec != nullptr) {
      rec->lower = lower[i - 1];
      rec->upper = upper[i - 1];
    }
    d.rowlower(i) = lower[i - 1];
    d.rowupper(i) = upper[i - 1];
  }
}

}  // namespace tov
