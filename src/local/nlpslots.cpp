// Local NLP solver slots, the automatic choice and the per-attempt budget
// (see nlpslots.h).
#include "local/nlpslots.h"

#include <algorithm>
#include <cmath>

#include "foundation/clocks.h"

namespace tov {

namespace {

NlpSolverSlots loadslots() {
  NlpSolverSlots s;
  s.slotcode.assign(5);
  const int codes[5] = {4, 6, 2, 10, 9};
  for (int k = 1; k <= 5; ++k) s.slotcode(k) = codes[k - 1];
  s.codeslot.assign(11, 0, 0);
  for (int k = 1; k <= 5; ++k) s.codeslot(codes[k - 1]) = k;
  s.slotperiod.assign(5, 1, 1);
  s.slotperiod(5) = 100;
  s.slotsuccess.assign(5, 1, 0);
  s.slotrun.assign(5, 1, 0);
  return s;
}

}  // namespace

NlpSolverSlots nlpslots = loadslots();
Arr<int> SolverAvailable(6, 0, 0);
NlpSolveState nlpstate;
bool convexnodesearch = false;

int codeslot(int code) { return code >= 0 && code <= 10 ? nlpslots.codeslot(code) : 0; }

void marklocalsolvers() {
  SolverAvailable(codeslot(10)) = -1;
  SolverAvailable(codeslot(9)) = -1;
  SolverAvailable(codeslot(6)) = 0;
}

void resetnlpslots() {
  nlpslots = loadslots();
  SolverAvailable.assign(6, 0, 0);
  nlpstate = NlpSolveState();
  convexnodesearch = false;
}

double nlptimeleft() { return nlpstate.timelimit - (cpusec() - nlpstate.starttime); }

double nlpsolvetime(int, int, int, int, int) {
  // An attempt is limited by its iteration and evaluation limits; the
  // run's time limit alone stops it early, so that the same input gives
  // the same search.
  return timeleft();
}

namespace {

// Four times the most any successful attempt of the solver needed, within
// [lo, hi]: a cap that stops attempts cycling far beyond what solves need.
int fourfoldcap(long long best, long long lo, long long hi) {
  return static_cast<int>(std::min(hi, std::max(lo, 4 * best)));
}

}  // namespace

int ipoptiterlimit() { return fourfoldcap(nlpstate.ipoptgooditer, 400, 32000); }

int filterevallimit() { return fourfoldcap(nlpstate.filtergoodevals, 50000, 1000000000); }

long long filterchecklimit(int size) {
  const long long lo = std::max(200000LL, 200LL * size);
  return std::min(2000000000LL, std::max(lo, 4 * nlpstate.filtergoodchecks));
}

int nlpevallimit(int nnobj, int nnjac) { return (nnobj + nnjac) * 1000; }

int nlpautochoice(const int usable[6], int callcount) {
  const NlpSolverSlots& S = nlpslots;
  int best = 0;
  for (int s = 1; s <= 5; ++s)
    if ((usable[s] & 1) && (best == 0 || S.slotperiod(s) < S.slotperiod(best))) best = s;
  if (best == 0) return 0;
  int chosen = 0;
  if (S.slotperiod(best) != 1000) {
    for (int s = 1; s <= 5 && chosen == 0; ++s)
      if ((usable[s] & 1) && callcount % S.slotperiod(s) == 0) chosen = s;
    if (chosen == 0) chosen = best;
  } else {
    for (int s = 1; s <= 5; ++s)
      if ((usable[s] & 1) && (chosen == 0 || S.slotsuccess(s) > S.slotsuccess(chosen)))
        chosen = s;
  }
  return S.slotcode(chosen);
}

void nlpslotupdate(int s, bool success) {
  NlpSolverSlots& S = nlpslots;
  if (s < 1 || s > 5) return;
  if (success) {
    S.slotrun(s) = std::max(S.slotrun(s), 0) + 1;
    S.slotsuccess(s) += 1;
    if (S.slotrun(s) % 3 == 0) {
      S.slotperiod(s) = std::max(S.slotperiod(s) / 2, 1);
      S.slotrun(s) = 0;
    }
  } else {
    S.slotrun(s) = std::min(S.slotrun(s), 0) - 1;
    if (S.slotrun(s) % 3 == 0) {
      S.slotperiod(s) = std::min(2 * S.slotperiod(s), 1000);
      S.slotrun(s) = 0;
    }
  }
}

}  // namespace tov
