// Jacobians, NLP orders and linear rows of the hand-over.
#include "frontend/jacobian.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frontend/exprnode.h"
#include "frontend/prepare.h"
#include "frontend/reform.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

namespace tov {

namespace {

// The one set of hand-over data, reached through nlpdata() and emptied by resetnlpdata().
NlpData g_nlp;

// Makes a hold at least n elements (at least one) with lower bound lb; an array
// that is already large enough keeps its storage.
template <class T>
void ensure(Arr<T>& a, int n, int lb = 1) {
  n = std::max(n, 1);
  // The lower bound is checked too, since another base would shift every index. A kept array still
  // holds its old contents, so callers that rely on zeros must fill it themselves.
  if (!a.allocated() || a.extent() < n || a.lb() != lb) a.assign(n, lb);
}

// Grows the storage of a record so that it can hold nvec major vectors and
// nent entries in its present orientation.
void growmatrix(SparseMatrix& a, int nvec, int nent) {
  // Only ever enlarges, and resizing keeps existing entries, so it can be used on a matrix that is
  // already filled. One start more than the number of vectors is needed for the end of the last
  // one.
  std::vector<int>& st = a.starts();
  std::vector<int>& ix = a.indices();
  if (static_cast<int>(st.size()) < nvec + 1) st.resize(static_cast<std::size_t>(nvec) + 1, 0);
  const std::size_t ne = static_cast<std::size_t>(std::max(nent, 1));
  if (ix.size() < ne) ix.resize(ne, 0);
  if (a.values.size() < ne) a.values.resize(ne, 0.0);
}

// Moves the contents of src into target and frees src; returns target.
SparseMatrix* takeinto(SparseMatrix* target, SparseMatrix* src) {
  // Without a target the source itself is returned, and without a source the target stays as it
  // was. Otherwise the target keeps its address, so pointers to it held elsewhere see the new
  // contents.
  if (target == nullptr || src == nullptr) return src;
  *target = std::move(*src);
  spfree(src);
  return target;
}

// Auxiliary variables are numbered after the original ones, so this count is also the highest
// original number.
int norigcount() { return symcount.n - symcount.naux; }

// The distinct original variables (1..norig) of a tree, increasing. mark has
// one slot per variable number and is left all zero.
void treevarlist(const ExprNode* tree, int norig, std::vector<int>& mark, std::vector<int>& out) {
  // Uses an explicit stack, so deep trees do not exhaust the call stack. A tree for x3 * x1 + x3
  // gives 1, 3.
  out.clear();
  std::vector<const ExprNode*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const ExprNode* n = pending.back();
    pending.pop_back();
    if (n->kind == 0) continue;  // no variable below
    if (n->arity == 0) {
      const int v = n->var;
      // Auxiliary variables lie above norig and are left out; the test also keeps the index inside
      // mark.
      if (v >= 1 && v <= norig && !mark[static_cast<std::size_t>(v)]) {
        mark[static_cast<std::size_t>(v)] = 1;
        out.push_back(v);
      }
      continue;
    }
    if (n->arity == 2 && n->left != nullptr) pending.push_back(n->left);
    if (n->right != nullptr) pending.push_back(n->right);
  }
  // Clears only the marks that were set, so the cost follows the size of the tree and not the
  // number of variables.
  for (int v : out) mark[static_cast<std::size_t>(v)] = 0;
  std::sort(out.begin(), out.end());
}

}  // namespace

NlpData& nlpdata() { return g_nlp; }

// Other holders of the matrices and of VarOrder are detached first, then the matrices are freed,
// and last the record is replaced so that no freed pointer stays in it.
void resetnlpdata() {
  FrontMatrices& fm = frontmatrices();
  if (fm.StackedJacobian == g_nlp.StackedJacobian) fm.StackedJacobian = nullptr;
  if (fm.NonlinearPattern == g_nlp.NonlinearPattern) fm.NonlinearPattern = nullptr;
  // g_nlp itself stays in place, but its VarOrder is emptied below, so a pointer to it would then
  // lead to an order without entries.
  if (fm.VarOrder == &g_nlp.VarOrder) fm.VarOrder = nullptr;
  fm.EntryPerm.release();
  fm.EntryCycles.release();
  SparseMatrix* mats[] = {g_nlp.OrigJacobian,      g_nlp.OrigJacobianCol,   g_nlp.OrderedJacobian,
                          g_nlp.OrderedJacobianRow, g_nlp.ObjectiveRow,     g_nlp.NonlinearBlock,
                          g_nlp.NonlinearBlockRow, g_nlp.StackedJacobian,  g_nlp.StackedJacobianCol,
                          g_nlp.NonlinearPattern};
  for (SparseMatrix* m : mats) spfree(m);
  g_nlp = NlpData();
  fullprograms().clear();
}

// Builds the row-major Jacobian of the original variables with the nonlinear rows first, as rows
// 1..nneq, and the kept linear rows after them. rowlist leads from a matrix row back to the row
// index. If rows 2 and 4 of four are nonlinear, row 1 is linear and row 3 was removed, rowlist
// becomes 2, 4, 1 and nneq is 2. The first two loops only choose rows and count entries, so that
// storage is sized before anything is written.
SparseMatrix* buildjacobian(SparseMatrix* reuse, Arr<double>& lower, Arr<double>& upper,
                            Arr<double>& duals, Arr<int>& rowlist, int& nneq,
                            Arr<double>* linconst) {
  closedeclarations();
  const int nrows = symcount.nrows;
  const int norig = norigcount();
  std::vector<int> mark(static_cast<std::size_t>(norig) + 1, 0);
  std::vector<int> vars;

  // Pass 1: the nonlinear rows with their count of original variables.
  std::vector<int> list;
  list.reserve(static_cast<std::size_t>(std::max(nrows, 0)));
  long long count = 0;
  int nonlinear = 0;
  for (int k = 1; k <= nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || r->linear == 1) continue;
    list.push_back(k);
    ++nonlinear;
    treevarlist(r->expression, norig, mark, vars);
    count += static_cast<long long>(vars.size());
  }
  // Pass 2: the linear rows that presolve kept.
  for (int k = 1; k <= nrows; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || r->linear != 1) continue;
    if (r->form == nullptr || r->form->pstate >= 2) continue;
    list.push_back(k);
    count += r->form->entries;
  }
  const int m = static_cast<int>(list.size());
  const int cap = static_cast<int>(count);

  SparseMatrix* a = reuse;
  if (a != nullptr) {
    // The orientation is set before growing, because growmatrix picks the start and index arrays
    // by it.
    a->major = 0;
    growmatrix(*a, std::max(nrows, m), cap);
    spcreate(a, 0, nrows, norig, cap);
  } else {
    a = spcreate(nullptr, 0, std::max(nrows, m), norig, cap);
  }
  a->dim[1] = norig;

  // Sized for all rows of the model, although only the first m elements are written below.
  ensure(lower, nrows);
  ensure(upper, nrows);
  ensure(duals, nrows);
  ensure(rowlist, nrows);
  if (linconst != nullptr) ensure(*linconst, nrows);

  std::vector<int>& st = a->ptr[0];
  std::vector<int>& ix = a->ptr[1];
  int p = 0;
  for (int i = 1; i <= m; ++i) {
    const int k = list[static_cast<std::size_t>(i - 1)];
    RowRecord* r = rowbyindex(k);
    lower(i) = r->lower;
    upper(i) = r->upper;
    duals(i) = 0.0;
    rowlist(i) = k;
    double c = 0.0;
    if (r->linear != 1) {
      // Must collect the same variables as the counting pass, or the reserved storage would not
      // fit. The value 1.0 only marks the position; a nonlinear row has no fixed coefficient.
      treevarlist(r->expression, norig, mark, vars);
      for (int v : vars) {
        ix[static_cast<std::size_t>(p)] = v;
        a->values[static_cast<std::size_t>(p)] = 1.0;
        ++p;
      }
    } else {
      const LinearForm* f = r->form;
      for (int q = 0; q < f->entries; ++q) {
        ix[static_cast<std::size_t>(p)] = static_cast<int>(f->var[static_cast<std::size_t>(q)]);
        a->values[static_cast<std::size_t>(p)] = f->coef[static_cast<std::size_t>(q)];
        ++p;
      }
      // The bounds were copied unshifted, so the constant has to be reported separately through
      // linconst.
      c = f->constant;
    }
    if (linconst != nullptr) (*linconst)(i) = c;
    // p counts from 0 and starts count from 1, so p + 1 is where the next row begins. Rows of 2
    // and 3 entries give starts 1, 3, 6; the first one is left to spcreate.
    st[static_cast<std::size_t>(i)] = p + 1;
  }
  a->dim[0] = m;
  a->nnz = p;
  nneq = nonlinear;
  return a;
}

// Derives the NLP order from the flags and returns the matrix in that order. Variables flagged for
// the objective come first, then those flagged only for rows, then the rest, each group in
// increasing number; flagged rows come before the others. With four variables, objective flag on 3
// and row flags on 1 and 3, VarOrder is 3, 1, 2, 4, nnobj is 1 and nnjac is 2. nnjac thus includes
// the objective's variables. A size mismatch returns null and leaves the outputs unchanged.
SparseMatrix* orderjacobian(const SparseMatrix* origcol, SparseMatrix* prev,
                            const Arr<int>& rowvarflags, const Arr<int>& objvarflags,
                            const Arr<int>& rowflags, int norig, int morig, Arr<int>& VarOrder,
                            Arr<int>& RowOrder, int& nnobj, int& nnjac, int& nncon) {
  if (origcol == nullptr || origcol->dim[0] != morig || origcol->dim[1] != norig) return nullptr;
  // An array that is not allocated or does not reach i counts as not flagged.
  auto flag = [](const Arr<int>& a, int i) {
    return a.allocated() && i >= a.lb() && i <= a.ub() && a(i) == 1;
  };
  ensure(VarOrder, norig);
  ensure(RowOrder, morig);

  int p = 0;
  for (int v = 1; v <= norig; ++v)
    if (flag(objvarflags, v)) VarOrder(++p) = v;
  nnobj = p;
  for (int v = 1; v <= norig; ++v)
    if (!flag(objvarflags, v) && flag(rowvarflags, v)) VarOrder(++p) = v;
  nnjac = p;
  for (int v = 1; v <= norig; ++v)
    if (!flag(objvarflags, v) && !flag(rowvarflags, v)) VarOrder(++p) = v;

  int q = 0;
  for (int r = 1; r <= morig; ++r)
    if (flag(rowflags, r)) RowOrder(++q) = r;
  nncon = q;
  for (int r = 1; r <= morig; ++r)
    if (!flag(rowflags, r)) RowOrder(++q) = r;

  // When both orders are the identity, a plain copy replaces the permutation.
  bool rowid = true, colid = true;
  for (int r = 1; r <= morig; ++r) rowid = rowid && RowOrder(r) == r;
  for (int v = 1; v <= norig; ++v) colid = colid && VarOrder(v) == v;

  SparseMatrix* result;
  if (!rowid || !colid) {
    // sppermute reads exactly rows x columns entries of the permutations.
    Arr<int> ro(std::max(morig, 0)), vo(std::max(norig, 0));
    for (int r = 1; r <= morig; ++r) ro(r) = RowOrder(r);
    for (int v = 1; v <= norig; ++v) vo(v) = VarOrder(v);
    result = sppermute(ro, vo, origcol);
    // Renumbered rows need their indices sorted again; a change of the column order alone skips
    // this.
    if (result != nullptr && !rowid) spsort(result);
  } else {
    result = spcopy(origcol, nullptr);
  }
  return takeinto(prev, result);
}

// Turns a list of numbers by position into positions by number: order 3, 1, 2 gives position(3) =
// 1, position(1) = 2 and position(2) = 3. Numbers that do not occur keep position 0.
void inverseorder(const Arr<int>& order, int count, Arr<int>& position) {
  ensure(position, count);
  position.fill(0);
  for (int i = 1; i <= count; ++i) {
    const int v = order(i);
    if (v >= 1 && v <= count) position(v) = i;
  }
}

// Finds how entries move between the two orientations by sending their own indices through a
// transposition as values. map[m] gives, for each entry of the transposed matrix, its index in a,
// and map[1 - m] the reverse. For a row-major matrix with entries (1,1), (1,2), (1,3), (2,1),
// map[m] is 0, 3, 1, 2 and map[1 - m] is 0, 2, 3, 1. Returns 0, or -1 on failure.
int entrymaps(SparseMatrix* a, EntryMaps& maps) {
  if (a == nullptr) return -1;
  const int nnz = a->nnz;
  const unsigned m = a->major;
  std::vector<double> saved(a->values.begin(), a->values.begin() + nnz);
  for (int k = 0; k < nnz; ++k) a->values[static_cast<std::size_t>(k)] = k;
  SparseMatrix* other = sptranspose(a, nullptr);
  // The real values return before the result is tested, so a keeps them even when the
  // transposition fails.
  std::copy(saved.begin(), saved.end(), a->values.begin());
  if (other == nullptr) return -1;
  maps.map[m].assign(static_cast<std::size_t>(std::max(nnz, 1)), 0);
  for (int k = 0; k < nnz; ++k)
    maps.map[m][static_cast<std::size_t>(k)] =
        static_cast<int>(std::floor(other->values[static_cast<std::size_t>(k)] + 0.5));
  spfree(other);
  // The inverse map. (Rebuilding the first orientation from the numbered other
  // one would number a's entries in sorted order, which is a's storage order
  // only when its vectors are sorted.)
  maps.map[1 - m].assign(static_cast<std::size_t>(std::max(nnz, 1)), 0);
  for (int k = 0; k < nnz; ++k) {
    const int at = maps.map[m][static_cast<std::size_t>(k)];
    if (at < 0 || at >= nnz) return -1;
    maps.map[1 - m][static_cast<std::size_t>(at)] = k;
  }
  return 0;
}

// Makes a one-row matrix holding the pattern of the objective's variables, with columns in NLP
// positions and all values 0. Numbers outside 1..norig are skipped, by the same test in the
// counting and the filling loop.
SparseMatrix* buildobjectiverow(const std::vector<int>& objvars, const Arr<int>& VarPosition,
                                int norig) {
  int count = 0;
  for (int v : objvars)
    if (v >= 1 && v <= norig) ++count;
  SparseMatrix* row = spcreate(nullptr, 0, 1, norig, count);
  int p = 0;
  for (int v : objvars) {
    if (v < 1 || v > norig) continue;
    row->ptr[1][static_cast<std::size_t>(p)] = VarPosition(v);
    row->values[static_cast<std::size_t>(p)] = 0.0;
    ++p;
  }
  row->ptr[0][1] = p + 1;
  row->dim[0] = 1;
  row->nnz = p;
  // The positions follow the order of objvars and not their own, so the row is sorted at the end.
  spsort(row);
  return row;
}

// Expands the first row into an array with one element per column. A matrix that is not row-major
// or has no row gives all zeros, and of repeated columns the last value stays.
void densecopy(const SparseMatrix& row, int norig, Arr<double>& dense) {
  ensure(dense, norig);
  dense.fill(0.0);
  if (row.major != 0 || row.dim[0] < 1) return;
  for (int q = row.ptr[0][0]; q < row.ptr[0][1]; ++q) {
    const int c = row.ptr[1][static_cast<std::size_t>(q - 1)];
    if (c >= 1 && c <= norig) dense(c) = row.values[static_cast<std::size_t>(q - 1)];
  }
}

// Places the objective's row below the ordered rows, so those keep their NLP row numbers. Either
// part may be null and then counts as empty.
SparseMatrix* buildstackedjacobian(const SparseMatrix* ordered, const SparseMatrix* objrow) {
  const int rows = (ordered ? ordered->dim[0] : 0) + (objrow ? objrow->dim[0] : 0);
  const int cols = ordered ? ordered->dim[1] : (objrow ? objrow->dim[1] : 0);
  const int nnz = (ordered ? ordered->nnz : 0) + (objrow ? objrow->nnz : 0);
  SparseMatrix* s = spcreate(nullptr, 0, rows, cols, nnz);
  if (spappend(s, {ordered, objrow}) != 0) return spfree(s);
  return s;
}

// Gives, for the entries sorted by original variable within each row, their 1-based place in the
// stacked matrix. Each entry carries its number as its value through the sort. With VarOrder 3, 1,
// 2 and one full row, the columns become 3, 1, 2 with numbers 1, 2, 3, and sorting leaves perm as
// 2, 3, 1. The work is done on a copy, so the stacked matrix keeps its values.
void buildentryperm(const SparseMatrix* stacked, const Arr<int>& VarOrder, Arr<int>& perm) {
  if (stacked == nullptr) return;
  SparseMatrix* c = spcopy(stacked, nullptr);
  const int nnz = c->nnz;
  std::vector<int>& ix = c->indices();
  for (int k = 0; k < nnz; ++k) {
    c->values[static_cast<std::size_t>(k)] = k + 1;
    ix[static_cast<std::size_t>(k)] = VarOrder(ix[static_cast<std::size_t>(k)]);
  }
  spsort(c);
  ensure(perm, nnz);
  for (int k = 0; k < nnz; ++k)
    perm(k + 1) = static_cast<int>(std::floor(c->values[static_cast<std::size_t>(k)] + 0.5));
  spfree(c);
}

// Collects each form once whether or not the two lists are joined. The order of the result sets
// the row numbers in buildlinrows.
std::vector<LinearForm*> joinedforms() {
  const ReformTerms& t = reformterms();
  std::vector<LinearForm*> out;
  // The introduced forms follow the linear ones; when the hand-over has joined
  // the lists the walk of the linear list reaches them and stops there.
  for (LinearForm* f = t.linear; f != nullptr && f != t.introduced; f = f->next) out.push_back(f);
  for (LinearForm* f = t.introduced; f != nullptr; f = f->next) out.push_back(f);
  return out;
}

// Writes the forms that presolve kept as rows of a matrix over all variables, auxiliary ones
// included, and notes in AuxDefRow which row defines a variable. It also changes the forms: their
// constants move into their bounds.
SparseMatrix* buildlinrows(int withobj, int extrarows, int extraentries, Arr<int>& AuxDefRow) {
  const int n = symcount.n;
  const std::vector<LinearForm*> forms = joinedforms();
  const Arr<double>& oc = objcoefs();
  auto coefof = [&oc](int j) { return j >= oc.lb() && j <= oc.ub() ? oc(j) : 0.0; };

  long long count = 0;
  int kept = 0;
  for (const LinearForm* f : forms) {
    if (f->pstate >= 2) continue;
    ++kept;
    count += f->entries;
  }
  if (oc.allocated())
    for (int j = 1; j <= n; ++j)
      if (std::fabs(coefof(j)) > 0) ++count;

  // Room for the objective's row and entries is reserved even when withobj is 0.
  SparseMatrix* a = spcreate(nullptr, 0, std::max(extrarows, 0) + kept + 1, n,
                             std::max(extraentries, 0) + static_cast<int>(count));
  if (!AuxDefRow.allocated() || AuxDefRow.extent() < n) AuxDefRow.assign(std::max(n, 1));
  std::vector<int>& st = a->ptr[0];
  std::vector<int>& ix = a->ptr[1];
  int r = 0, p = 0;
  for (LinearForm* f : forms) {
    if (f->pstate >= 2) continue;
    ++r;
    // Only variables with a kept defining form are written; other elements of AuxDefRow are left
    // as they are.
    if (f->defvar >= 1 && f->defvar <= n) AuxDefRow(f->defvar) = r;
    for (int q = 0; q < f->entries; ++q) {
      ix[static_cast<std::size_t>(p)] = static_cast<int>(f->var[static_cast<std::size_t>(q)]);
      a->values[static_cast<std::size_t>(p)] = f->coef[static_cast<std::size_t>(q)];
      ++p;
    }
    st[static_cast<std::size_t>(r)] = p + 1;
    // The constant goes into the bounds once: the form then states the same
    // row with constant 0, and a later call (the hand-over builds the matrix
    // twice) leaves its bounds alone.
    f->lower -= f->constant;
    f->upper -= f->constant;
    f->constant = 0.0;
  }
  a->dim[0] = r;
  a->nnz = p;
  // Added before the sort, so the objective's row is ordered along with the others.
  if (withobj) addobjrow(a);
  spsort(a);
  return a;
}

// Appends the nonzero objective coefficients as one more row at the end. Without allocated
// coefficients no row is added, so the row count may stay the same; with coefficients that are all
// zero an empty row is added.
void addobjrow(SparseMatrix* a) {
  if (a == nullptr) return;
  if (a->major != 0) fatal(9, 3, "addobjrow: jacobian not row major", 0);
  const Arr<double>& oc = objcoefs();
  if (!oc.allocated()) return;
  const int n = a->dim[1];
  int count = 0;
  for (int j = 1; j <= n && j <= oc.ub(); ++j)
    if (std::fabs(oc(j)) > 0) ++count;
  if (sproom(*a, 1, count) != 0) growmatrix(*a, a->dim[0] + 1, a->nnz + count);
  std::vector<int>& st = a->ptr[0];
  std::vector<int>& ix = a->ptr[1];
  int p = a->nnz;
  for (int j = 1; j <= n && j <= oc.ub(); ++j) {
    // Written as a negated comparison so that NaN is skipped here too, in step with the count
    // above.
    if (!(std::fabs(oc(j)) > 0)) continue;
    ix[static_cast<std::size_t>(p)] = j;
    a->values[static_cast<std::size_t>(p)] = oc(j);
    ++p;
  }
  a->dim[0] += 1;
  a->nnz = p;
  // The row count was raised first, so this start marks the end of the new row.
  st[static_cast<std::size_t>(a->dim[0])] = p + 1;
}

// Converts in place from row to column order by counting, with all starts and indices 1-based. The
// caller supplies work arrays of ne entries and n + 1 starts, and starts itself must hold n + 1
// elements as well as m + 1. Values 5, 6, 7 with columns 2, 1, 2 and starts 1, 2, 4 become 6, 5, 7
// with rows 2, 1, 2 and starts 1, 2, 4.
void tovrowtocol(double* values, int* starts, int* indices, int m, int n, int ne, double* wvalues,
                 int* windices, int* wstarts) {
  // wstarts[c-1] counts column c, then holds the 1-based position of its last entry.
  for (int c = 0; c <= n; ++c) wstarts[c] = 0;
  for (int p = 0; p < ne; ++p) ++wstarts[indices[p] - 1];
  // Running sums turn the counts into last positions: counts 1, 2 become 1, 3.
  for (int c = 1; c < n; ++c) wstarts[c] += wstarts[c - 1];
  // Backwards over rows and entries: each column fills from its end, so the
  // row indices come out increasing.
  for (int i = m; i >= 1; --i) {
    for (int q = starts[i] - 1; q >= starts[i - 1]; --q) {
      const int c = indices[q - 1];
      const int pos = wstarts[c - 1]--;
      wvalues[pos - 1] = values[q - 1];
      windices[pos - 1] = i;
    }
  }
  // Every start is now the 0-based position of its first entry.
  for (int c = 0; c < n; ++c) wstarts[c] += 1;
  wstarts[n] = ne + 1;
  for (int p = 0; p < ne; ++p) {
    values[p] = wvalues[p];
    indices[p] = windices[p];
  }
  for (int c = 0; c <= n; ++c) starts[c] = wstarts[c];
}

// Lists the NLP positions of rows of type 2 or 3 in ConvexRows and those of type 3 also in
// ConvexRelaxRows. Both lists follow the row index and not the position, so the positions in them
// need not increase.
void collectconvexrows(NlpData& d) {
  const int morig = d.morig;
  // Row-index position -> OrigJacobian row.
  int maxpos = 0;
  for (int j = 1; j <= morig; ++j) maxpos = std::max(maxpos, d.rowlist(j));
  // Inverts rowlist; 0 means the row has no Jacobian row. The size covers both the largest rowlist
  // value and every k tested below.
  std::vector<int> jrow(static_cast<std::size_t>(std::max(maxpos, morig)) + 1, 0);
  for (int j = 1; j <= morig; ++j) jrow[static_cast<std::size_t>(d.rowlist(j))] = j;

  ensure(d.ConvexRows, morig);
  ensure(d.ConvexRelaxRows, morig);
  d.nconvex = d.nconvexrelax = 0;
  for (int k = 1; k <= morig; ++k) {
    RowRecord* r = rowbyindex(k);
    if (r == nullptr || (r->type != 2 && r->type != 3)) continue;
    const int j = jrow[static_cast<std::size_t>(k)];
    if (j == 0) continue;
    const int pos = d.RowPosition(j);
    d.ConvexRows(++d.nconvex) = pos;
    if (r->type == 3) d.ConvexRelaxRows(++d.nconvexrelax) = pos;
  }
}

}  // namespace tov
