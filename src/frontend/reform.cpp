/*
 * Replaces powers, logarithms, exponentials, products, ratios and linear sums by variables, so
 * that larger expressions can be built from single terms. Each term function takes over its
 * operand lists, looks for a variable that already stands for the same term, and otherwise makes
 * one with newauxvar and records the definition. Linear sums are pushed entry by entry with
 * linidpush and matched by linidfind; a new one becomes a row on the introduced list. A miss in a
 * search table stores the number of the next variable in advance, so the caller must create the
 * auxiliary before any other variable. The state is shared in rs, which resetreform clears.
 */
#include "frontend/reform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/array.h"
#include "foundation/numeric.h"
#include "frontend/actions.h"
#include "frontend/hashtab.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"

namespace tov {

namespace {

// Failed lasts until resetreform: a table that ran out of memory is not searched again.
enum TableState { NotAllocated = 0, Ready = 1, Failed = 2 };

// Find-or-store table of one term kind: operand, key (base or exponent) and result.
struct TermTable {
  int state = NotAllocated;
  // The three vectors run in parallel, one position per term; w is the variable that holds the
  // result.
  std::vector<int> x, w;
  std::vector<double> key;
};

struct ReformState {
  ReformTerms t;
  TermTable logtab, powtab, monotab;
  // Linear identification table: pending entries and the stored forms.
  int linstate = NotAllocated;
  std::vector<int> pendvar;
  std::vector<double> pendcoef;
  // Form f owns entries formstart[f] up to but not including formstart[f + 1], and the sum of its
  // entries equals formrhs[f].
  std::vector<int> formstart;  // start of each stored form's entries; one extra at the end
  std::vector<double> formrhs;
  std::vector<int> entvar;
  std::vector<double> entcoef;
};
ReformState rs;

[[noreturn]] void outofmemory() {
  fatal(1, 1, "Out of Memory", 0);
  std::exit(1);  // fatal returns only when told to skip
}

// Whether a search result names a variable that exists.
bool exists(int k) { return k > 0 && varbyindex(k) != nullptr; }

// The result of the first term of the list at head that match accepts; 0
// when none does.
template <class Term, class Match>
int findinlist(const Term* head, Match match) {
  for (const Term* t = head; t != nullptr; t = t->next)
    if (match(*t)) return t->w;
  return 0;
}

// A new term put at the head of a list of count terms.
template <class Term>
Term* pushterm(Term*& head, int& count) {
  auto* t = new (std::nothrow) Term;
  if (t == nullptr) outofmemory();
  t->next = head;
  head = t;
  count += 1;
  return t;
}

// linidfind takes any variable number above this count for an auxiliary, which relies on
// auxiliaries being numbered after the model's own variables.
int norigcount() { return symcount.n - symcount.naux; }

bool ensuretable(TermTable& tab) {
  if (tab.state == Failed) return false;
  if (tab.state == NotAllocated) {
    try {
      tab.x.reserve(10);
      tab.w.reserve(10);
      tab.key.reserve(10);
    } catch (const std::bad_alloc&) {
      tab.state = Failed;
      return false;
    }
    tab.state = Ready;
  }
  return true;
}

// Scans the stored entries from the first; stores (x, key, n + 1) on a miss.
int termidfind(TermTable& tab, int x, double key, bool keyed, int n, int& found) {
  found = 0;
  if (!ensuretable(tab)) {
    // -1 means the search is unavailable. The term functions treat it like a miss, since exists
    // rejects it, and the model only loses the reuse.
    found = -1;
    return found;
  }
  for (std::size_t i = 0; i < tab.x.size(); ++i) {
    // Keys match within 1e-6 here, while the list search used when the option is off compares them
    // exactly.
    if (tab.x[i] == x && (!keyed || std::fabs(key - tab.key[i]) <= 1e-6)) {
      found = tab.w[i];
      return found;
    }
  }
  // The entry names n + 1 before that variable exists. If the caller created another variable
  // first, later searches would return the wrong one. The key is stored for logarithms too, to
  // keep the vectors in step.
  try {
    tab.x.push_back(x);
    tab.key.push_back(key);
    tab.w.push_back(n + 1);
  } catch (const std::bad_alloc&) {
    tab.state = Failed;
    found = -1;
  }
  return found;
}

bool ensurelintable() {
  if (rs.linstate == Failed) return false;
  if (rs.linstate == NotAllocated) {
    try {
      rs.pendvar.reserve(5);
      rs.pendcoef.reserve(5);
      rs.formstart.reserve(21);
      rs.formrhs.reserve(20);
      rs.entvar.reserve(100);
      rs.entcoef.reserve(100);
      // The leading 0 lets formstart[f + 1] close every form, the first included.
      rs.formstart.push_back(0);
    } catch (const std::bad_alloc&) {
      rs.linstate = Failed;
      return false;
    }
    rs.linstate = Ready;
  }
  return true;
}

// Drops the pending entries as well, so that half a sum is not mixed into the next one.
void failtable() {
  rs.linstate = Failed;
  rs.pendvar.clear();
  rs.pendcoef.clear();
}

}  // namespace

const ReformTerms& reformterms() { return rs.t; }
void setformcount(int nforms) { rs.t.nforms = nforms; }

// The introduced and linear lists link through the same next field, so a form may be on only one
// of them at a time. The last form pushed is the first popped.
void pushintroduced(LinearForm* f) {
  f->next = rs.t.introduced;
  rs.t.introduced = f;
}

LinearForm* popintroduced() {
  LinearForm* f = rs.t.introduced;
  if (f != nullptr) {
    rs.t.introduced = f->next;
    f->next = nullptr;
  }
  return f;
}

void pushlinear(LinearForm* f) {
  f->next = rs.t.linear;
  rs.t.linear = f;
}

// The forms own their term lists, so those are freed with them. The next pointer is read before
// each delete.
void resetreform() {
  for (LogTerm* p = rs.t.logs; p != nullptr;) { LogTerm* q = p->next; delete p; p = q; }
  for (PowTerm* p = rs.t.pows; p != nullptr;) { PowTerm* q = p->next; delete p; p = q; }
  for (MonoTerm* p = rs.t.monos; p != nullptr;) { MonoTerm* q = p->next; delete p; p = q; }
  for (BilTerm* p = rs.t.bils; p != nullptr;) { BilTerm* q = p->next; delete p; p = q; }
  LinearForm* lists[] = {rs.t.introduced, rs.t.linear};
  for (LinearForm* f : lists) {
    while (f != nullptr) {
      LinearForm* next = f->next;
      termfree(f->list);
      delete f;
      f = next;
    }
  }
  rs = ReformState();
}

// ---------------------------------------------------------------- auxiliaries

int newauxvar() {
  // naux goes up first, so the first auxiliary gets number 1 in its name.
  symcount.naux += 1;
  VarRecord* v = addvar(auxname("tov_var", symcount.naux).c_str());
  v->lower = -1e51;
  v->upper = 1e51;
  return v->index;
}

// ---------------------------------------------------------------- search tables

int logidfind(int x, int n, int& found) { return termidfind(rs.logtab, x, 0.0, false, n, found); }
int powidfind(int x, double base, int n, int& found) { return termidfind(rs.powtab, x, base, true, n, found); }
int monoidfind(int x, double p, int n, int& found) { return termidfind(rs.monotab, x, p, true, n, found); }

// Adds one entry to the pending sum. Failure is reported by writing -1 into var, so callers pass a
// copy of the variable number. Numbers below 1 are ignored.
void linidpush(double coef, int& var) {
  if (!ensurelintable()) {
    var = -1;
    return;
  }
  if (var < 1) return;
  try {
    rs.pendvar.push_back(var);
    rs.pendcoef.push_back(coef);
  } catch (const std::bad_alloc&) {
    failtable();
    var = -1;
  }
}

// Looks for a variable v with sum(pending) + c0 = u * v among the stored forms. A negative mode
// skips the search and only stores the pending entries as an equation with right side c0. On
// return found is the variable, 0 for none or -1 for a failed table, and the pending entries are
// used up.
void linidfind(double c0, int mode, double& u, int& found, int n, int norig) {
  found = 0;
  u = 1.0;
  if (!ensurelintable()) {
    found = -1;
    rs.pendvar.clear();
    rs.pendcoef.clear();
    return;
  }
  int m = static_cast<int>(rs.pendvar.size());
  if (m == 0) return;
  if (m == 1 && mode < 0) {
    // Single-variable equality rows are not stored.
    rs.pendvar.clear();
    rs.pendcoef.clear();
    return;
  }
  // Merge entries of the same variable: adjacent in increasing variable order,
  // added into the first of them; the survivors keep the order of pushing.
  if (m > 1) {
    // perm brings equal variables together without moving the entries themselves. Pending
    // variables 4, 7, 4 with coefficients 2, 1, 3 become 4, 7 with 5, 1.
    Arr<int> keys(m), perm(m);
    for (int k = 1; k <= m; ++k) {
      keys(k) = rs.pendvar[k - 1];
      perm(k) = k;
    }
    int err = 0;
    qsortintcopy(keys, perm, m, err);
    if (err != 0) {
      failtable();
      found = -1;
      return;
    }
    std::vector<char> removed(static_cast<std::size_t>(m), 0);
    int head = perm(1) - 1;
    for (int k = 2; k <= m; ++k) {
      int e = perm(k) - 1;
      if (rs.pendvar[e] == rs.pendvar[head]) {
        rs.pendcoef[head] += rs.pendcoef[e];
        removed[e] = 1;
      } else {
        head = e;
      }
    }
    int kept = 0;
    for (int e = 0; e < m; ++e) {
      if (removed[e]) continue;
      rs.pendvar[kept] = rs.pendvar[e];
      rs.pendcoef[kept] = rs.pendcoef[e];
      ++kept;
    }
    rs.pendvar.resize(kept);
    rs.pendcoef.resize(kept);
    m = kept;
  }
  const std::vector<int>& q = rs.pendvar;
  const std::vector<double>& c = rs.pendcoef;

  // Suppose w = x + y + 3 is stored as x + y - w = -3 and the query is 2x + 2y + 6. The scale uu
  // is 2, the constants cancel as 2 * (-3) + 6 = 0, and the result is w with factor -2 * (-1) = 2.
  // Variables are compared position by position, so a query in the order y, x does not match this
  // form.
  if (mode >= 0) {
    int nstored = static_cast<int>(rs.formrhs.size());
    for (int f = 0; f < nstored && found == 0; ++f) {
      int start = rs.formstart[f];
      // A usable form has exactly one variable more than the query: the one to solve for.
      if (rs.formstart[f + 1] - start != m + 1) continue;
      const int* uv = &rs.entvar[start];
      const double* ua = &rs.entcoef[start];
      // The distinguished position: the defined auxiliary when the form ends
      // with one, else the first position whose variable differs.
      int s = m;
      if (uv[m] <= norig) {
        for (int p = 0; p < m; ++p) {
          if (uv[p] != q[p]) {
            s = p;
            break;
          }
        }
      }
      double uu = 1.0;
      bool ok = true;
      int j = 0;
      for (int p = 0; p <= m && ok; ++p) {
        if (p == s) continue;
        if (uv[p] != q[j]) {
          ok = false;
          break;
        }
        double a = ua[p];
        // The first pair sets the scale. It stays 1 when the coefficients already agree or when
        // either is nearly zero, which avoids dividing by a tiny number.
        if (j == 0 && std::fabs(c[j] - uu * a) > 1e-6 && std::fabs(a) > 1e-10 && std::fabs(c[j]) > 1e-10) {
          uu = c[j] / a;
        }
        // Every pair, the first included, must scale by the same factor.
        if (std::fabs(c[j] - uu * a) > 1e-6) ok = false;
        ++j;
      }
      if (ok && std::fabs(uu * rs.formrhs[f] + c0) <= 1e-6) {
        // A factor the caller cannot use does not end the search.
        double factor = -uu * ua[s];
        if (mode == LinPositiveFactor && !(factor > 0)) continue;
        if (mode == LinUnitFactor && factor != 1.0) continue;
        found = uv[s];
        u = factor;
      }
    }
  }

  if (found == 0 || mode < 0) {
    try {
      // q and c refer to the pending vectors, so those may be cleared only after this copy.
      for (int e = 0; e < m; ++e) {
        rs.entvar.push_back(q[e]);
        rs.entcoef.push_back(c[e]);
      }
      if (mode < 0) {
        rs.formrhs.push_back(c0);
      } else {
        // The definition sum(c*q) + c0 = w of the auxiliary the caller makes next.
        rs.entvar.push_back(n + 1);
        rs.entcoef.push_back(-1.0);
        rs.formrhs.push_back(-c0);
      }
      rs.formstart.push_back(static_cast<int>(rs.entvar.size()));
    } catch (const std::bad_alloc&) {
      failtable();
      found = -1;
      return;
    }
  }
  rs.pendvar.clear();
  rs.pendcoef.clear();
}

// ---------------------------------------------------------------- guarded power

int expvalslope(double& value, double& slope, double base, double p, double a, double cap) {
  double t = p * std::log(base);
  if (t > 50) {
    value = slope = a < 0 ? -cap : cap;
    return 1;
  }
  if (t > -50) {
    value = a * std::pow(base, p);
    slope = std::log(base) * value;
    return 0;
  }
  value = slope = 0.0;  // t <= -50, or not a number
  return 0;
}

// ---------------------------------------------------------------- elementary terms

TermList monoterm(TermList l) {
  if (l->kind == 0) return l;
  int x = l->var;
  double p = l->exponent;
  double c = l->coef;
  int w = 0;
  if (fopt.domid == 0) {
    w = findinlist(rs.t.monos, [&](const MonoTerm& m) { return m.x == x && m.p == p; });
  } else {
    monoidfind(x, p, symcount.n, w);
  }
  if (!exists(w)) {
    w = newauxvar();
    MonoTerm* m = pushterm(rs.t.monos, rs.t.mmono);
    m->x = x;
    m->w = w;
    m->p = p;
  }
  termfree(l);
  TermList r = termvar(w);
  r->coef = c;
  r->cls = 3;
  return r;
}

TermList logterm(TermList l) {
  int x = l->var;
  int w = 0;
  if (fopt.dologid == 0) {
    w = findinlist(rs.t.logs, [&](const LogTerm& g) { return g.x == x; });
  } else {
    logidfind(x, symcount.n, w);
  }
  if (!exists(w)) {
    w = newauxvar();
    VarRecord* xv = varbyindex(x);
    // The logarithm needs a nonnegative argument, so a negative lower bound of x is raised to 0.
    // When the term is reused this was already done.
    if (xv != nullptr && xv->lower < 0) xv->lower = 0;
    LogTerm* g = pushterm(rs.t.logs, rs.t.mlog);
    g->x = x;
    g->w = w;
  }
  termfree(l);
  return termvar(w);
}

TermList powterm(double a, TermList l) {
  int x = l->var;
  double c = l->coef;
  double base = a;
  // The coefficient is folded into the base where possible: 2^(3x) becomes 8^x. If a^c overflows
  // or nearly vanishes, as 10^(-12) does, c*x gets its own variable and the base stays a.
  if (c != 1.0) {
    double v = 0, slope = 0;
    int overflow = expvalslope(v, slope, a, c, 1.0, 1e51);
    if (overflow != 0 || (std::fabs(v) <= 1e-10 && std::fabs(a) >= 1e-10)) {
      // a^(c*x) = a^u with u = c*x; a reused u must equal c*x exactly.
      l = linearaux(l, LinUnitFactor);
      x = l->var;
    } else {
      base = v;  // a^(c*x) = (a^c)^x
    }
  }
  int w = 0;
  if (fopt.dopid == 0) {
    w = findinlist(rs.t.pows, [&](const PowTerm& pt) { return pt.x == x && pt.a == base; });
  } else {
    // symcount.n must be read here, after linearaux, which may have added a variable.
    powidfind(x, base, symcount.n, w);
  }
  if (!exists(w)) {
    w = newauxvar();
    PowTerm* pt = pushterm(rs.t.pows, rs.t.mpow);
    pt->a = base;
    pt->x = x;
    pt->w = w;
  }
  termfree(l);
  TermList r = termvar(w);
  r->cls = 3;
  return r;
}

// Records w = x * y under three keys. The ordered pair makes x*y and y*x the same product; the
// pairs (w, x) and (w, y) let ratioterm find w/x and w/y. The keys live in the term itself because
// the hash tables keep pointers to them.
void addbilterm(int x, int y, int w) {
  BilTerm* b = pushterm(rs.t.bils, rs.t.mbil);
  std::int64_t lo = std::min(x, y), hi = std::max(x, y);
  b->prodkey[0] = lo;
  b->prodkey[1] = hi;
  b->cross1[0] = w;
  b->cross1[1] = lo;
  b->cross2[0] = w;
  b->cross2[1] = hi;
  b->x = x;
  b->y = y;
  b->w = w;
  hinsert(producttable(), b->prodkey, sizeof b->prodkey, b);
  hinsert(crosstable(), b->cross1, sizeof b->cross1, b);
  hinsert(crosstable(), b->cross2, sizeof b->cross2, b);
}

TermList bilinearterm(TermList a, TermList b) {
  // Powers become variables first, so x^2 * y is recorded as a product of two variables.
  // Coefficients stay outside: 2x * 3y gives 6w with w = x*y.
  if (a->exponent != 1.0) a = monoterm(a);
  if (b->exponent != 1.0) b = monoterm(b);
  double coef = a->coef * b->coef;
  int cls = std::min(a->cls + b->cls, 3);
  int x = a->var, y = b->var;
  if (x == y) {
    // Both operands came to the same variable: a square, not a product of two.
    a->exponent = 2.0;
    a->coef = coef;
    a->cls = 3;
    termfree(b);
    return a;
  }
  int i = std::min(x, y), j = std::max(x, y);
  int w = 0;
  if (fopt.dobid == 0) {
    w = findinlist(rs.t.bils, [&](const BilTerm& t) {
      return (t.x == i && t.y == j) || (t.x == j && t.y == i);
    });
  } else {
    std::int64_t key[2] = {i, j};
    if (hfind(producttable(), key, sizeof key)) w = static_cast<BilTerm*>(hvalue(producttable()))->w;
  }
  if (!exists(w)) {
    w = newauxvar();
    addbilterm(x, y, w);
  }
  termfree(a);
  termfree(b);
  TermList r = termvar(w);
  r->coef = coef;
  r->cls = static_cast<unsigned char>(cls);
  return r;
}

// Writes a/b as a variable z with x = z * y, so a ratio is stored as a product. If x was itself
// made as y * v, the search returns v and no variable is added.
TermList ratioterm(TermList a, TermList b) {
  if (a->exponent != 1.0 || b->exponent != 1.0) {
    if (a->exponent != 1.0) a = monoterm(a);
    if (b->exponent != 1.0) b = monoterm(b);
    TermList r = ratioterm(a, b);
    r->cls = 3;
    return r;
  }
  double coef;
  // A zero divisor coefficient gives a huge finite value with the sign of the numerator instead of
  // an infinity.
  if (b->coef == 0) {
    coef = a->coef >= 0 ? 1e51 : -1e51;
  } else {
    coef = a->coef / b->coef;
  }
  int x = a->var, y = b->var;
  if (x == y) {
    // Both operands came to the same variable: x/x = x^0.
    a->exponent = 0.0;
    a->coef = coef;
    a->kind = 1;
    a->cls = 3;
    termfree(b);
    return a;
  }
  int z = 0;
  if (fopt.dobid == 0) {
    for (BilTerm* t = rs.t.bils; t != nullptr; t = t->next) {
      if (t->w == x && (t->x == y || t->y == y)) {
        z = t->x == y ? t->y : t->x;
        break;
      }
    }
  } else {
    // The order matters here, unlike in the product key: the product comes first, then the factor
    // to divide by.
    std::int64_t key[2] = {x, y};
    if (hfind(crosstable(), key, sizeof key)) {
      auto* t = static_cast<BilTerm*>(hvalue(crosstable()));
      if (t->x == y) {
        z = t->y;
      } else if (t->y == y) {
        z = t->x;
      } else {
        std::printf("Problem in cross bilinear hfind\n");
      }
    }
  }
  if (!exists(z)) {
    z = newauxvar();
    addbilterm(z, y, x);  // x = z*y
  }
  termfree(a);
  termfree(b);
  TermList r = termvar(z);
  r->coef = coef;
  r->cls = 3;
  return r;
}

// ---------------------------------------------------------------- linear forms

TermList linearaux(TermList l, int mode) {
  if (fopt.dolid != 0) {
    double c0 = 0.0;
    bool failed = false;
    for (TermList p = l; p != nullptr; p = p->next) {
      if (p->exponent == 0.0) {
        c0 += p->coef;
      } else if (p->exponent == 1.0) {
        int v = p->var;
        linidpush(p->coef, v);
        if (v == -1) {
          failed = true;
          break;
        }
      }
    }
    if (!failed) {
      double u = 1.0;
      int found = 0;
      linidfind(c0, mode, u, found, symcount.n, norigcount());
      bool accept = mode == LinAnyFactor || (mode == LinPositiveFactor && u > 0) ||
                    (mode == LinUnitFactor && u == 1.0);
      if (found > 0 && exists(found) && accept) {
        termfree(l);
        TermList r = termvar(found);
        r->coef = u;
        return r;
      }
    }
  }
  // Must directly follow linidfind, which on a miss has stored this variable's number in the new
  // form.
  int w = newauxvar();
  TermList minusw = termvar(w);
  minusw->coef = -1.0;
  TermList d = termadd(l, minusw);  // L - w
  addauxrow(d, w, 4, 0.0, 0.0);
  return termvar(w);
}

void addauxrow(TermList l, int v, int type, double lower, double upper) {
  while (l->kind != 0 && l->exponent != 1.0) {
    l = monoterm(l);
    v = l->var;
  }
  // The form keeps l, so the caller must not free it.
  LinearForm* f = buildlinearform(l, type, lower, upper);
  pushintroduced(f);
  f->defvar = v;
}

// Builds a row from l, adding up repeated variables and collecting the constants: x + 2 + 3x gives
// the entry 4x and constant 2. Terms with exponents other than 0 and 1 stay in the list but get no
// entry.
LinearForm* buildlinearform(TermList l, int type, double lower, double upper) {
  auto* f = new (std::nothrow) LinearForm;
  if (f == nullptr) outofmemory();
  f->list = l;
  f->lower = lower;
  f->upper = upper;
  f->type = type;
  f->pstate = 0;
  rs.t.nforms += 1;

  std::size_t nodes = 0;
  for (TermList p = l; p != nullptr; p = p->next) ++nodes;
  try {
    // Room for every node up front: the merge table keys point into var.
    f->var.reserve(nodes);
    f->coef.reserve(nodes);
  } catch (const std::bad_alloc&) {
    outofmemory();
  }
  HashTable* merge = hcreate(8);
  for (TermList p = l; p != nullptr; p = p->next) {
    if (p->exponent == 1.0 && p->kind != 0) {
      std::int64_t key = p->var;
      if (hfind(merge, &key, sizeof key)) {
        // The table holds positions counted from 1, so the stored pointer is not null for the
        // first entry.
        auto at = reinterpret_cast<std::uintptr_t>(hvalue(merge)) - 1;
        f->coef[at] += p->coef;
      } else {
        f->var.push_back(p->var);
        f->coef.push_back(p->coef);
        hinsert(merge, &f->var.back(), sizeof(std::int64_t),
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(f->var.size())));
      }
    } else if (p->exponent == 0.0) {
      f->constant += p->coef;
    }
  }
  while (merge->count > 0) hremove(merge);
  hdestroy(merge);
  // A coefficient or constant that overflowed or is not a number (x/0) is refused.
  for (double c : f->coef) finiteconstant(c);
  finiteconstant(f->constant);
  f->entries = static_cast<int>(f->var.size());
  // Shrinking may move var, so it waits until the table that points into it is gone.
  f->var.shrink_to_fit();
  f->coef.shrink_to_fit();

  // Rows of type 4 are left out because linearaux has already stored their definition through
  // linidfind.
  if (fopt.dolid >= 2 && type != 4 && std::fabs(lower - upper) < 1e-6) {
    // An equality row of the model: later linear auxiliaries may reuse it.
    for (TermList p = l; p != nullptr; p = p->next) {
      if (p->exponent == 1.0 && p->kind != 0) {
        int v = p->var;
        linidpush(p->coef, v);
        if (v == -1) outofmemory();
      }
    }
    double u = 1.0;
    int found = 0;
    // The constant moves to the right side: x + y + 2 = 5 is stored as x + y = 3, and a later sum
    // 3 - x then comes back as y with factor 1.
    linidfind(lower - f->constant, -1, u, found, symcount.n, norigcount());
    if (found == -1) outofmemory();
  }
  return f;
}

}  // namespace tov
