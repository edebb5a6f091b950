// Local NLP solver slots. Temporary stand-in: tables and start-up marking only.
#include "local/nlpslots.h"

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

int codeslot(int code) { return code >= 0 && code <= 10 ? nlpslots.codeslot(code) : 0; }

void marklocalsolvers() {
  SolverAvailable(codeslot(10)) = -1;
  SolverAvailable(codeslot(9)) = -1;
  SolverAvailable(codeslot(6)) = 0;
}

void resetnlpslots() {
  nlpslots = loadslots();
  SolverAvailable.assign(6, 0, 0);
}

}  // namespace tov
