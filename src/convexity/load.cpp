// Model load of the convexity module: the rows that hold an auxiliary
// variable, the definition rows and the objective row, the term lists and
// the term codes; with rows used only by the relaxation, only what the model
// rows and the objective depend on.
#include <algorithm>

#include "convexity/engines.h"
#include "convexity/general.h"
#include "convexity/module.h"
#include "foundation/growable.h"

namespace tov {

namespace {

// Builds the convexity module's own copy of the model in one shared instance, cm, which the
// methods here fill, shrink and empty. A load first counts the rows to keep so that the arrays can
// be sized, then copies rows, term codes and term lists in model order. If a kept row other than
// the objective is neither a plain model row nor a definition row, a marking pass walks from the
// roots down through terms and definition rows, and whatever stays unmarked is squeezed out by
// renumbering in place. Engines may rely on the module only after a load that ended with status 1.
ConvexityModule cm;

// Kinds of the model's rows.
constexpr int kKindModel = 0;
// A row of this kind makes the load run reduce, and there it serves as a root like a plain model
// row.
constexpr int kKindConvex = 2;
// The load keeps such a row unconditionally, but reduce keeps it only when the walk reaches the
// auxiliary it defines.
constexpr int kKindDefinesAux = 4;

// Reads an optional input array: a null pointer or an index outside its bounds gives the fallback,
// so callers need no checks of their own.
template <class T>
T get(const Arr<T>* a, int i, T fallback = T()) {
  return (a != nullptr && i >= a->lb() && i <= a->ub()) ? (*a)(i) : fallback;
}

// The ensure calls return 0 on success; after the first refusal ok stays false and the && skips
// the remaining requests. Monomials and bilinear terms get one slot more than they need, which
// cvxmmonocap and cvxmbilcap count as well.
bool sizeall(int n, int mrowcap, int nnzcap, const TermArrays& t) {
  ConvexityModule& m = cm;
  bool ok = true;
  ok = ok && ensureint(m.ialin, mrowcap + 1) == 0;
  ok = ok && ensurereal(m.alinlo, mrowcap) == 0 && ensurereal(m.alinup, mrowcap) == 0;
  ok = ok && ensureint(m.alinkind, mrowcap) == 0;
  ok = ok && ensurereal(m.alin, nnzcap) == 0 && ensureint(m.jalin, nnzcap) == 0;
  ok = ok && ensureint(m.monox, t.mmono + 1) == 0 && ensureint(m.monoy, t.mmono + 1) == 0 &&
       ensurereal(m.monop, t.mmono + 1) == 0;
  ok = ok && ensureint(m.powx, t.mpow) == 0 && ensureint(m.powy, t.mpow) == 0 &&
       ensurereal(m.powp, t.mpow) == 0;
  ok = ok && ensureint(m.logx, t.mlog) == 0 && ensureint(m.logy, t.mlog) == 0;
  ok = ok && ensureint(m.bilx, t.mbil + 1) == 0 && ensureint(m.bily, t.mbil + 1) == 0 &&
       ensureint(m.bilw, t.mbil + 1) == 0;
  ok = ok && ensureint(m.nlinvar, n) == 0 && ensureint(m.cvxkeep, n) == 0 &&
       ensureint(m.inlinrow, n) == 0;
  return ok;
}

// Marks of the reduction: what the model rows and the objective reach.
struct Marks {
  // One mark per old number, 0 or 1. The marks last through all roots of reduce, so a part shared
  // by several rows is walked once.
  Arr<int> var, row, log, pow, mono, bil;
};

// Marks v and queues it when it is an auxiliary.
void markvar(Marks& k, int v, Arr<int>& queue, int& tail) {
  // The mark is set before queueing, so a variable enters the queue at most once and a queue of
  // cvxnvar slots cannot overflow. Numbers outside 1..cvxnvar are ignored.
  if (v < 1 || v > cm.cvxnvar || k.var(v) != 0) return;
  k.var(v) = 1;
  if (v > cm.cvxnorig) queue(++tail) = v;
}

// Walks from the queued auxiliaries down to everything they are made of.
void walk(Marks& k, Arr<int>& queue, int& tail) {
  // Breadth-first: tail grows while the loop runs, because markvar appends the auxiliaries found
  // below u.
  for (int head = 1; head <= tail; ++head) {
    const int u = queue(head), code = cm.nlinvar(u);
    // A negative code names no term, so there is nothing below this auxiliary.
    if (code < 0) continue;
    const int t = cvxterm(code);
    switch (cvxkind(code)) {
      case CvxLinear:
        if (t >= 1 && t <= cm.cvxmrow && k.row(t) == 0) {
          k.row(t) = 1;
          // Stops before the last entry, which is the variable the row defines and is already
          // marked.
          for (int e = cm.ialin(t); e < cm.ialin(t + 1) - 1; ++e)
            markvar(k, cm.jalin(e), queue, tail);
        }
        break;
      case CvxLog:
        if (k.log(t) == 0) {
          k.log(t) = 1;
          markvar(k, cm.logx(t), queue, tail);
        }
        break;
      case CvxPow:
        if (k.pow(t) == 0) {
          k.pow(t) = 1;
          markvar(k, cm.powx(t), queue, tail);
        }
        break;
      case CvxMono:
        if (k.mono(t) == 0) {
          k.mono(t) = 1;
          markvar(k, cm.monox(t), queue, tail);
        }
        break;
      // All three variables are marked, not just the factors: the code of an auxiliary may name a
      // term in which it is a factor, as for a quotient q = bilw / bily, and then bilw is what
      // still has to be reached.
      case CvxBil:
        if (k.bil(t) == 0) {
          k.bil(t) = 1;
          markvar(k, cm.bilx(t), queue, tail);
          markvar(k, cm.bily(t), queue, tail);
          markvar(k, cm.bilw(t), queue, tail);
        }
        break;
      default:
        break;
    }
  }
}

// New numbers of the marked items 1..count (0 for an unmarked one); returns
// how many are marked.
int renumber(const Arr<int>& mark, int count, Arr<int>& newnum) {
  // Order is preserved and a new number never exceeds the old one, which lets reduce overwrite its
  // arrays in ascending order. Marks 1, 0, 1 give the numbers 1, 0, 2 and the result 2.
  newnum.assign(std::max(count, 1));
  int k = 0;
  for (int i = 1; i <= count; ++i) newnum(i) = mark(i) != 0 ? ++k : 0;
  return k;
}

// Keeps only what the model rows and the objective reach: unmarked terms,
// rows and variables leave the module, which is renumbered. Returns false
// on a refused allocation.
bool reduce() {
  ConvexityModule& m = cm;
  Marks k;
  if (ensureint(k.var, m.cvxnvar) != 0 || ensureint(k.row, m.cvxmrow) != 0 ||
      ensureint(k.log, m.cvxmlog) != 0 || ensureint(k.pow, m.cvxmpow) != 0 ||
      ensureint(k.mono, m.cvxmmono) != 0 || ensureint(k.bil, m.cvxmbil) != 0)
    return false;
  for (Arr<int>* a : {&k.var, &k.row, &k.log, &k.pow, &k.mono, &k.bil}) a->fill(0);
  Arr<int> queue;
  if (ensureint(queue, m.cvxnvar) != 0) return false;

  // Roots: model rows, rows declared convex (model rows too) and the objective.
  for (int i = 1; i <= m.cvxmrow; ++i) {
    const int kind = m.alinkind(i);
    // The objective is recognised by its position as the last row, whatever its kind. Definition
    // rows are no roots; they survive only if the walk gets to them.
    if (i != m.cvxmrow && kind != kKindModel && kind != kKindConvex) continue;
    k.row(i) = 1;
    int tail = 0;
    for (int e = m.ialin(i); e < m.ialin(i + 1); ++e) markvar(k, m.jalin(e), queue, tail);
    walk(k, queue, tail);
  }

  Arr<int> nv, nr, nl, np, nm, nb;
  const int nvar = renumber(k.var, m.cvxnvar, nv);
  const int nrow = renumber(k.row, m.cvxmrow, nr);
  const int nlog = renumber(k.log, m.cvxmlog, nl);
  const int npow = renumber(k.pow, m.cvxmpow, np);
  const int nmono = renumber(k.mono, m.cvxmmono, nm);
  const int nbil = renumber(k.bil, m.cvxmbil, nb);
  // Translates an old variable number, giving 0 for one that is dropped or out of range. It tests
  // against the old cvxnvar, so it must not be used once the counts are replaced below.
  auto var = [&](int v) { return v >= 1 && v <= m.cvxnvar ? nv(v) : 0; };

  // Rows, closing up in place (new numbers never exceed old ones).
  int e2 = 0;
  for (int i = 1; i <= m.cvxmrow; ++i) {
    if (nr(i) == 0) continue;
    // Both ends are read before ialin(r) is written, since r may equal i. The start of row i + 1
    // is still the old one, because r never exceeds i.
    const int r = nr(i), first = m.ialin(i), last = m.ialin(i + 1);
    m.ialin(r) = e2 + 1;
    for (int e = first; e < last; ++e) {
      ++e2;
      m.jalin(e2) = var(m.jalin(e));
      m.alin(e2) = m.alin(e);
    }
    m.alinlo(r) = m.alinlo(i);
    m.alinup(r) = m.alinup(i);
    m.alinkind(r) = m.alinkind(i);
  }
  // Closes the last kept row; the loop writes row starts only.
  m.ialin(nrow + 1) = e2 + 1;

  // Terms.
  for (int t = 1; t <= m.cvxmlog; ++t)
    if (nl(t) != 0) {
      m.logx(nl(t)) = var(m.logx(t));
      m.logy(nl(t)) = var(m.logy(t));
    }
  for (int t = 1; t <= m.cvxmpow; ++t)
    if (np(t) != 0) {
      m.powx(np(t)) = var(m.powx(t));
      m.powy(np(t)) = var(m.powy(t));
      m.powp(np(t)) = m.powp(t);
    }
  for (int t = 1; t <= m.cvxmmono; ++t)
    if (nm(t) != 0) {
      m.monox(nm(t)) = var(m.monox(t));
      m.monoy(nm(t)) = var(m.monoy(t));
      m.monop(nm(t)) = m.monop(t);
    }
  for (int t = 1; t <= m.cvxmbil; ++t)
    if (nb(t) != 0) {
      m.bilx(nb(t)) = var(m.bilx(t));
      m.bily(nb(t)) = var(m.bily(t));
      m.bilw(nb(t)) = var(m.bilw(t));
    }

  // Codes: terms and definition rows take their new numbers; an original
  // variable no longer an operand of anything reads 0.
  int norig = 0;
  for (int v = 1; v <= m.cvxnvar; ++v) {
    if (nv(v) == 0) continue;
    int code = m.nlinvar(v);
    // Only term codes of auxiliaries carry a number to translate. Code 73, monomial 7, becomes 43
    // when that monomial is now number 4; a term or row that was dropped gives -13. Negative codes
    // and those of original variables pass unchanged.
    if (v > m.cvxnorig && code >= 0) {
      const int t = cvxterm(code);
      switch (cvxkind(code)) {
        case CvxLinear: code = t >= 1 && t <= m.cvxmrow && nr(t) != 0 ? 10 * nr(t) : -13; break;
        case CvxLog: code = nl(t) != 0 ? 10 * nl(t) + CvxLog : -13; break;
        case CvxPow: code = np(t) != 0 ? 10 * np(t) + CvxPow : -13; break;
        case CvxMono: code = nm(t) != 0 ? 10 * nm(t) + CvxMono : -13; break;
        case CvxBil: code = nb(t) != 0 ? 10 * nb(t) + CvxBil : -13; break;
        default: break;
      }
    }
    // Original variables come first and the order is kept, so the survivors are exactly the new
    // numbers 1..norig.
    if (v <= m.cvxnorig) ++norig;
    m.nlinvar(nv(v)) = code;
    m.inlinrow(nv(v)) = m.inlinrow(v);
  }
  // Stays indexed by the old variable numbers, so it has to be filled while cvxnvar still holds
  // the old count.
  for (int v = 1; v <= m.cvxkeep.ub(); ++v) m.cvxkeep(v) = v <= m.cvxnvar ? k.var(v) : 0;
  // The counts change only now, because the loops above run over the old numbers. Everything below
  // reads the new numbering.
  m.cvxnvar = nvar;
  m.cvxnorig = norig;
  m.cvxmrow = nrow;
  m.cvxmlog = nlog;
  m.cvxmpow = npow;
  m.cvxmmono = nmono;
  m.cvxmbil = nbil;

  // An original variable left as an operand of nothing reads 0.
  Arr<int> operand;
  // A refusal here comes after the module was rewritten, so false can leave it partly converted.
  if (ensureint(operand, std::max(norig, 1)) != 0) return false;
  operand.fill(0);
  auto op = [&](int v) {
    if (v >= 1 && v <= norig) operand(v) = 1;
  };
  for (int t = 1; t <= m.cvxmlog; ++t) op(m.logx(t));
  for (int t = 1; t <= m.cvxmpow; ++t) op(m.powx(t));
  for (int t = 1; t <= m.cvxmmono; ++t) op(m.monox(t));
  for (int t = 1; t <= m.cvxmbil; ++t) {
    op(m.bilx(t));
    op(m.bily(t));
    op(m.bilw(t));
  }
  // Definition rows are found through the codes of the auxiliaries; the last entry is again left
  // out, being the defined variable and no operand.
  for (int v = norig + 1; v <= m.cvxnvar; ++v) {
    const int code = m.nlinvar(v);
    if (code < 0 || cvxkind(code) != CvxLinear) continue;
    const int t = cvxterm(code);
    for (int e = m.ialin(t); e < m.ialin(t + 1) - 1; ++e) op(m.jalin(e));
  }
  // Code -19 was given for the whole model; if the terms and definition rows that used the
  // variable are gone, it no longer holds. Other codes, such as -29, are left alone.
  for (int v = 1; v <= norig; ++v)
    if (m.nlinvar(v) == -19 && operand(v) == 0) m.nlinvar(v) = 0;

  m.cvxnvarcap = m.cvxnvar;
  m.cvxmrowcap = m.cvxmrow;
  m.cvxnnzcap = m.ialin(m.cvxmrow + 1) - 1;
  m.cvxmlogcap = m.cvxmlog;
  m.cvxmpowcap = m.cvxmpow;
  m.cvxmmonocap = m.cvxmmono + 1;
  m.cvxmbilcap = m.cvxmbil + 1;
  return true;
}

}  // namespace

ConvexityModule& convexitymodule() { return cm; }

// Status stays 0 on each early return and becomes 1 at the very end; after a 0 the module may be
// half filled and must not be used.
void iscvxload(const CvxModelInput& in, int& status) {
  status = 0;
  ConvexityModule& m = cm;
  const int n = in.n, norig = in.norig, r = in.objrow;
  const TermArrays& t = in.terms;
  auto rowkind = [&](int i) { return get(in.rowkinds, i, kKindModel); };
  auto first = [&](int i) { return get(in.ia, i, 1); };
  // A missing end falls back to the row's start, so such a row reads as empty.
  auto after = [&](int i) { return get(in.ia, i + 1, first(i)); };

  // Row choice: rows that hold an auxiliary (their last entry is one), the
  // definition rows and the objective row.
  int keptrows = 0, nnz = 0;
  auto kept = [&](int i) {
    if (rowkind(i) == kKindDefinesAux) return true;
    // Testing one entry is enough because entries lie in increasing variable order: if the last is
    // not above norig, none is.
    return after(i) > first(i) && get(in.ja, after(i) - 1) > norig;
  };
  for (int i = 1; i <= in.m - 1; ++i)
    if (kept(i)) {
      ++keptrows;
      nnz += after(i) - first(i);
    }
  nnz += after(r) - first(r);
  const int mrowcap = keptrows + 1;
  if (!sizeall(n, mrowcap, nnz, t)) return;

  // All n model variables enter under their model numbers, so jalin and the term lists are copied
  // without translation; only reduce renumbers variables.
  m.cvxnvar = m.cvxnvarcap = n;
  m.cvxnorig = norig;
  m.cvxmrowcap = mrowcap;
  m.cvxnnzcap = std::max(nnz, 1);
  m.cvxkeep.fill(1);
  m.ialin(1) = 1;
  int row = 0, e2 = 0;
  int dropped = 0;  // model rows dropped so far
  Arr<int> droppedbefore;
  if (ensureint(droppedbefore, std::max(in.m, 1)) != 0) return;
  auto copyrow = [&](int i, int kind) {
    ++row;
    for (int e = first(i); e < after(i); ++e) {
      ++e2;
      m.jalin(e2) = get(in.ja, e);
      m.alin(e2) = get(in.a, e);
    }
    m.ialin(row + 1) = e2 + 1;
    m.alinlo(row) = get(in.rowlo, i, -kCvxNoBound);
    m.alinup(row) = get(in.rowup, i, kCvxNoBound);
    m.alinkind(row) = kind;
  };
  m.inlinrow.fill(0);
  for (int i = 1; i <= in.m - 1; ++i) {
    // Stored before row i itself is judged, so it counts the dropped rows strictly before i.
    droppedbefore(i) = dropped;
    if (kept(i)) {
      copyrow(i, rowkind(i));
      continue;
    }
    // A dropped row leaves only this trace in the module: its variables are flagged in inlinrow.
    ++dropped;
    for (int e = first(i); e < after(i); ++e) {
      const int v = get(in.ja, e);
      if (v >= 1 && v <= n) m.inlinrow(v) = 1;
    }
  }
  // The contents come from row objrow but the kind from slot in.m. The copy must come after the
  // loop, since the objective has to be the last module row.
  copyrow(r, rowkind(in.m));
  m.cvxmrow = row;

  // Codes; a definition row's number follows the dropped rows.
  for (int v = 1; v <= n; ++v) {
    int code = get(in.termcodes, v);
    if (v > norig && code > 0 && cvxkind(code) == CvxLinear) {
      const int def = cvxterm(code);
      // If rows 2 and 4 were dropped, a definition in model row 5 is now module row 3, and code 50
      // becomes 30. Codes of the other kinds need no shift, as the term lists are copied in full
      // and in order.
      code = def >= 1 && def <= in.m - 1 ? 10 * (def - droppedbefore(def)) : -13;
    }
    m.nlinvar(v) = code;
  }

  m.cvxmlog = m.cvxmlogcap = t.mlog;
  m.cvxmpow = m.cvxmpowcap = t.mpow;
  m.cvxmmono = t.mmono;
  m.cvxmmonocap = t.mmono + 1;
  m.cvxmbil = t.mbil;
  m.cvxmbilcap = t.mbil + 1;
  for (int k = 1; k <= t.mlog; ++k) {
    m.logx(k) = get(t.logx, k);
    m.logy(k) = get(t.logw, k);
  }
  for (int k = 1; k <= t.mpow; ++k) {
    m.powx(k) = get(t.powx, k);
    m.powy(k) = get(t.poww, k);
    m.powp(k) = get(t.powa, k);
  }
  for (int k = 1; k <= t.mmono; ++k) {
    m.monox(k) = get(t.monox, k);
    m.monoy(k) = get(t.monow, k);
    m.monop(k) = get(t.monop, k);
  }
  for (int k = 1; k <= t.mbil; ++k) {
    m.bilx(k) = get(t.bilx, k);
    m.bily(k) = get(t.bily, k);
    m.bilw(k) = get(t.bilw, k);
  }

  bool onlymodelrows = true;
  // Leaves out the objective row, whose kind does not matter here. With plain and definition rows
  // alone the module stays unreduced, even if some auxiliary is reached by no model row.
  for (int i = 1; i < m.cvxmrow; ++i)
    if (m.alinkind(i) != kKindModel && m.alinkind(i) != kKindDefinesAux) onlymodelrows = false;
  if (!onlymodelrows && !reduce()) return;
  status = 1;
}

// Counts such as cvxnvar and cvxmrow are not reset here, so they describe nothing until the next
// load.
void iscvxfree() {
  ConvexityModule& m = cm;
  for (Arr<int>* a :
       {&m.ialin, &m.jalin, &m.alinkind, &m.nlinvar, &m.cvxkeep, &m.inlinrow, &m.monox, &m.monoy, &m.bilx,
        &m.bily, &m.bilw, &m.powx, &m.powy, &m.logx, &m.logy, &m.linrowdef, &m.nondiff,
        &m.rowlist, &m.fixnow, &m.fixperm, &m.badorig, &m.signreq, &m.signpos, &m.signneg,
        &m.chainqueue, &m.mustfix, &m.rowclass, &m.varcurv, &m.varmono, &m.vararg,
        &m.nodecurv, &m.nodemono, &m.entrystat, &m.bilskip, &m.slackvar, &m.slackdir,
        &m.rowstat, &m.conelist, &m.formstat, &m.formvar})
    a->release();
  for (Arr<double>* a : {&m.alin, &m.alinlo, &m.alinup, &m.monop, &m.powp, &m.cvxxlo,
                         &m.cvxxup, &m.prodcoef, &m.storedlo, &m.storedup})
    a->release();
  m.prodlist.release();
  m.cvxnslack = 0;
  m.cvxncone = 0;
  // Makes the driver set the module up again at its next call, as the stored verdicts are gone.
  m.cvxclassified = 0;
  iscvxquadfree();
  cvxgenrelease();
}

}  // namespace tov
