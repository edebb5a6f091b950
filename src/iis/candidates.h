// The IIS candidates: the finite saved bounds that may be relaxed in a trial,
// their examination order, and the small set of one row that its bounds
// alone make infeasible.
#pragma once

#include "foundation/array.h"
#include "iis/iissets.h"

namespace tov {

// A bound is a candidate when it is finite by these thresholds.
constexpr double kIisFinite = 1e30;

// What candidate building reads: the saved bounds, the discrete variables
// 1..numint with their kinds (1 binary, 2 general integer), option iisint,
// and the linear row set with the model-row map (for row lengths and the
// variables of a row).
struct IisModelView {
  const Arr<double>* lrorig = nullptr;
  const Arr<double>* urorig = nullptr;
  const Arr<double>* xlorig = nullptr;
  const Arr<double>* xuporig = nullptr;
  const Arr<int>* kinds = nullptr;
  int numint = 0;
  int iisint = 1;
  const Arr<int>* ia = nullptr;
  const Arr<int>* ja = nullptr;
  const Arr<int>* linrow = nullptr;
  int mlin = 0;
};

// S := every candidate, each class in ascending order; the marks of S's
// members true, every other mark false.
void iisbuildcandidates(IisSets& s, const IisModelView& v);

// The order option iisorder resolves to for a method (1..5): -1 picks the
// method's default (3 for methods 1 and 2, 2 for 3 and 4, 1 for 5).
int iisorderfor(int iisorder, int method);

// Puts S's two row lists in the order `order` asks for: 2 shortest row first,
// 3 longest first, 4 and above shuffled with the generator seeded by order,
// anything else unchanged. Returns 0, or -1 when the sort's scratch memory is
// short.
int iisordercandidates(IisSets& s, const IisModelView& v, int order);

// L'Ecuyer's combined multiplicative generator: doubles in (0, 1).
class IisRandom {
 public:
  IisRandom(long long seed1, long long seed2);
  double next();

 private:
  long long s1_, s2_;
};

// Permutes list(1..count) in place: for i = 1..count, swap list(i) with
// list(j), j = 1 + floor(u * i).
void iisshuffle(Arr<int>& list, int count, IisRandom& rng);

// S := model row r's own bounds and the candidate bounds of the variables in
// its linear image; only their marks are true.
void iisblatantset(IisSets& s, const IisModelView& v, int r);

}  // namespace tov
