// The IIS finder's sets (see iissets.h).
#include "iis/iissets.h"

#include <algorithm>

#include "foundation/growable.h"
#include "foundation/numeric.h"

namespace tov {

namespace {

// Holds the marks and candidate lists that one run works on, and converts between the two forms.
// Marks are arrays indexed by row or variable number, with nonzero meaning in force; lists are
// filled from position 1 and carry a separate count. Allocation sizes both, iismarkmode turns
// lists into the marks of the next test, iisbuildlists turns marks back into lists, and
// iissortresult orders the finished set. Routines that run short of memory only return -1, so the
// caller must record the status.
IisSets sets;

int sizegroup(IisGroup& g, int m, int norig) {
  if (ensureint(g.locon, m) != 0 || ensureint(g.upcon, m) != 0 || ensureint(g.lo, norig) != 0 ||
      ensureint(g.up, norig) != 0)
    return -1;
  g.clear();
  return 0;
}

void freegroup(IisGroup& g) {
  for (Arr<int>* a : {&g.locon, &g.upcon, &g.lo, &g.up}) a->release();
  g.clear();
}

// Storage grows only when count exceeds the target's extent, so a copy between lists of equal
// extents cannot fail.
int copylist(Arr<int>& to, const Arr<int>& from, int count) {
  if (count > to.extent() && ensureint(to, count) != 0) return -1;
  for (int k = 1; k <= count; ++k) to(k) = from(k);
  return 0;
}

// Counts first so that the list can be sized before it is filled; scanning the marks upwards is
// what makes the result ascending.
int collect(Arr<int>& list, int& count, const Arr<int>& marks, int n) {
  count = 0;
  for (int i = 1; i <= n; ++i)
    if (marks(i) != 0) ++count;
  if (count > list.extent() && ensureint(list, count) != 0) return -1;
  int k = 0;
  for (int i = 1; i <= n; ++i)
    if (marks(i) != 0) list(++k) = i;
  return 0;
}

void marklist(Arr<int>& marks, const Arr<int>& list, int count) {
  for (int k = 1; k <= count; ++k) marks(list(k)) = -1;
}

int sortlist(Arr<int>& list, int count, Arr<int>& perm, Arr<int>& keys) {
  if (count <= 1) return 0;
  for (int k = 1; k <= count; ++k) {
    perm(k) = k;
    keys(k) = list(k);
  }
  int err = 0;
  // The sort reorders perm and leaves keys in place: for 7, 3, 5 perm becomes 2, 3, 1, and reading
  // keys through it gives 3, 5, 7.
  qsortintcopy(keys, perm, count, err);
  if (err != 0) return -1;
  for (int k = 1; k <= count; ++k) list(k) = keys(perm(k));
  return 0;
}

}  // namespace

IisSets& iissets() { return sets; }

long long iisaddlimit(long long n) { return n * (n - 1); }

int iisallocate(IisSets& s, int m, int norig) {
  s.m = m;
  s.norig = norig;
  const int w = std::max({m, norig, 1});
  for (Arr<int>* a : {&s.locon, &s.upcon})
    if (ensurelogical(*a, m) != 0) return -1;
  for (Arr<int>* a : {&s.lovar, &s.upvar})
    if (ensurelogical(*a, norig) != 0) return -1;
  for (Arr<int>* a : {&s.locon, &s.upcon, &s.lovar, &s.upvar}) a->fill(0);
  if (sizegroup(s.I, m, norig) != 0 || sizegroup(s.S, m, norig) != 0 ||
      sizegroup(s.T, m, norig) != 0)
    return -1;
  if (ensureint(s.perm, w) != 0 || ensureint(s.keys, w) != 0) return -1;
  return 0;
}

void iisfree(IisSets& s) {
  for (Arr<int>* a : {&s.locon, &s.upcon, &s.lovar, &s.upvar, &s.perm, &s.keys}) a->release();
  for (IisGroup* g : {&s.I, &s.S, &s.T, &s.S0}) freegroup(*g);
}

int iiscopygroup(IisGroup& to, const IisGroup& from) {
  if (copylist(to.locon, from.locon, from.nlocon) != 0 ||
      copylist(to.upcon, from.upcon, from.nupcon) != 0 ||
      copylist(to.lo, from.lo, from.nlo) != 0 || copylist(to.up, from.up, from.nup) != 0)
    return -1;
  // The counts change only after all four copies succeed, so a failure leaves the target's old
  // counts.
  to.nlocon = from.nlocon;
  to.nupcon = from.nupcon;
  to.nlo = from.nlo;
  to.nup = from.nup;
  return 0;
}

int iisbuildlists(IisSets& s) {
  IisGroup& g = s.S0;
  if (collect(g.locon, g.nlocon, s.locon, s.m) != 0 ||
      collect(g.upcon, g.nupcon, s.upcon, s.m) != 0 ||
      collect(g.lo, g.nlo, s.lovar, s.norig) != 0 || collect(g.up, g.nup, s.upvar, s.norig) != 0)
    return -1;
  return 0;
}

void iismarkmode(IisSets& s, IisMode mode) {
  for (Arr<int>* a : {&s.locon, &s.upcon, &s.lovar, &s.upvar}) a->fill(0);
  for (int j = 1; s.kinds != nullptr && j <= std::min(s.numint, s.norig); ++j) {
    const bool keep = s.iisint == 0 || (*s.kinds)(j) == 1;
    s.lovar(j) = s.upvar(j) = keep ? -1 : 0;
  }
  const IisGroup& g = mode == IisMode::TestAlone ? s.T : s.I;
  marklist(s.locon, g.locon, g.nlocon);
  marklist(s.upcon, g.upcon, g.nupcon);
  marklist(s.lovar, g.lo, g.nlo);
  marklist(s.upvar, g.up, g.nup);
  if (mode == IisMode::IisPlusRows) {
    marklist(s.locon, s.S.locon, s.S.nlocon);
    marklist(s.upcon, s.S.upcon, s.S.nupcon);
    // testlot1 is where the second part begins: with 5 lower rows split at 3, only entries 1 and 2
    // are marked.
    marklist(s.locon, s.T.locon, s.testlot1 - 1);
    marklist(s.upcon, s.T.upcon, s.testupt1 - 1);
  }
}

int iissortresult(IisSets& s) {
  IisGroup& g = s.I;
  if (sortlist(g.locon, g.nlocon, s.perm, s.keys) != 0 ||
      sortlist(g.upcon, g.nupcon, s.perm, s.keys) != 0 ||
      sortlist(g.lo, g.nlo, s.perm, s.keys) != 0 || sortlist(g.up, g.nup, s.perm, s.keys) != 0)
    return -1;
  return 0;
}

}  // namespace tov
