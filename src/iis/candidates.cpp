// The IIS candidates and their order (see candidates.h).
#include "iis/candidates.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric.h"

namespace tov {

namespace {

// Binary variables are never candidates, and general integers only when iisint is 1. Indices above
// numint are continuous and always qualify. iissetbounds keeps the saved bounds of the discrete
// variables refused here, since their marks stay 0.
bool admitted(const IisModelView& v, int j) {
  if (j <= v.numint) return (*v.kinds)(j) != 1 && v.iisint == 1;
  return true;
}

// Mark and list entry are written together, so the two stay in step. An infinite side gets
// neither. The marks are only ever set here, so the caller must have zeroed them first.
void addvariable(IisSets& s, const IisModelView& v, int j) {
  if ((*v.xlorig)(j) > -kIisFinite) {
    s.lovar(j) = -1;
    s.S.lo(++s.S.nlo) = j;
  }
  if ((*v.xuporig)(j) < kIisFinite) {
    s.upvar(j) = -1;
    s.S.up(++s.S.nup) = j;
  }
}

// Row i's entry count in its linear image; a row without an image counts as length 0.
int rowlength(const IisModelView& v, int i) {
  const int p = (*v.linrow)(i);
  if (p < 1 || p > v.mlin) return 0;
  return (*v.ia)(p + 1) - (*v.ia)(p);
}

int sortrows(IisSets& s, const IisModelView& v, Arr<int>& list, int count, bool longestfirst) {
  if (count <= 1) return 0;
  for (int k = 1; k <= count; ++k) {
    s.perm(k) = k;
    s.keys(k) = rowlength(v, list(k));
  }
  int err = 0;
  if (longestfirst)
    qsortint(s.keys, s.perm, count, err);
  else
    qsortintcopy(s.keys, s.perm, count, err);
  // The list has not been touched yet, so a failed sort leaves the old order intact.
  if (err != 0) return -1;
  // The keys are free again: they carry the old list while it is rewritten.
  for (int k = 1; k <= count; ++k) s.keys(k) = list(k);
  // perm(k) is the old position of the entry that moves to place k: old list 4, 7, 9 with perm 3,
  // 1, 2 becomes 9, 4, 7.
  for (int k = 1; k <= count; ++k) list(k) = s.keys(s.perm(k));
  return 0;
}

}  // namespace

void iisbuildcandidates(IisSets& s, const IisModelView& v) {
  s.S.clear();
  for (int i = 1; i <= s.m; ++i) {
    s.locon(i) = (*v.lrorig)(i) > -kIisFinite ? -1 : 0;
    if (s.locon(i) != 0) s.S.locon(++s.S.nlocon) = i;
    s.upcon(i) = (*v.urorig)(i) < kIisFinite ? -1 : 0;
    if (s.upcon(i) != 0) s.S.upcon(++s.S.nupcon) = i;
  }
  s.lovar.fill(0);
  s.upvar.fill(0);
  for (int j = 1; j <= s.norig; ++j)
    if (admitted(v, j)) addvariable(s, v, j);
}

int iisorderfor(int iisorder, int method) {
  if (iisorder != -1) return iisorder;
  if (method <= 2) return 3;
  if (method <= 4) return 2;
  return 1;
}

int iisordercandidates(IisSets& s, const IisModelView& v, int order) {
  if (order == 2 || order == 3) {
    if (sortrows(s, v, s.S.locon, s.S.nlocon, order == 3) != 0) return -1;
    return sortrows(s, v, s.S.upcon, s.S.nupcon, order == 3);
  }
  if (order >= 4) {
    IisRandom rng(order, order);
    iisshuffle(s.S.locon, s.S.nlocon, rng);
    iisshuffle(s.S.upcon, s.S.nupcon, rng);
  }
  return 0;
}

IisRandom::IisRandom(long long seed1, long long seed2) {
  // The two states must lie in 1..m1-1 and 1..m2-1.
  s1_ = 1 + std::llabs(seed1) % 2147483562LL;
  s2_ = 1 + std::llabs(seed2) % 2147483398LL;
}

double IisRandom::next() {
  s1_ = (40014LL * s1_) % 2147483563LL;
  s2_ = (40692LL * s2_) % 2147483399LL;
  // The difference can be zero or negative. The shift brings z into 1..2147483562, so the quotient
  // stays strictly between 0 and 1.
  long long z = s1_ - s2_;
  if (z < 1) z += 2147483562LL;
  return static_cast<double>(z) / 2147483563.0;
}

void iisshuffle(Arr<int>& list, int count, IisRandom& rng) {
  for (int i = 1; i <= count; ++i) {
    // With i = 4 and u = 0.6, j = 1 + floor(2.4) = 3. The min keeps j within 1..i should the
    // product round up to i.
    const int j = std::min(i, 1 + static_cast<int>(std::floor(rng.next() * i)));
    std::swap(list(i), list(j));
  }
}

void iisblatantset(IisSets& s, const IisModelView& v, int r) {
  for (Arr<int>* a : {&s.locon, &s.upcon, &s.lovar, &s.upvar}) a->fill(0);
  s.S.clear();
  if ((*v.lrorig)(r) > -kIisFinite) {
    s.S.locon(++s.S.nlocon) = r;
    s.locon(r) = -1;
  }
  if ((*v.urorig)(r) < kIisFinite) {
    s.S.upcon(++s.S.nupcon) = r;
    s.upcon(r) = -1;
  }
  const int p = (*v.linrow)(r);
  if (p < 1 || p > v.mlin) return;
  for (int k = (*v.ia)(p); k < (*v.ia)(p + 1); ++k) {
    const int j = (*v.ja)(k);
    // Auxiliary variables have no saved bounds; a variable listed twice once.
    if (j < 1 || j > s.norig || !admitted(v, j)) continue;
    // A variable with two infinite sides keeps both marks at 0 and passes this test again when
    // repeated, but addvariable then adds nothing.
    if (s.lovar(j) != 0 || s.upvar(j) != 0) continue;
    addvariable(s, v, j);
  }
}

}  // namespace tov
