// Shared words, messages, time test and callback routing of the filter solver.
#include "filter/fsdstate.h"

#include <cstdio>

#include "foundation/interrupt.h"
#include "local/nlpslots.h"

namespace tov {

// Keeps the words the solver's routines share, prints messages, meters the remaining time and
// forwards function and gradient evaluations. Messages take their level and stream from fsd, so
// both must be set there before the first one is due. Evaluations go to an installed callback when
// there is one and to the binding's evaluator otherwise, decided separately for functions and
// gradients.
FsdShared fsd;

// The work counter fsdwork and the callback hooks lie outside FsdShared, so they keep their values
// here.
void fsdresetshared() { fsd = FsdShared(); }

static std::FILE* outstream() { return fsd.outunit == 6 ? stdout : stderr; }

void fsdmessage(int minlevel, const char* text) {
  if (fsd.printlevel <= 0 || fsd.printlevel < minlevel) return;
  std::fprintf(outstream(), "%s\n", text);
}

void fsdmessage(int minlevel, const char* text, double value) {
  if (fsd.printlevel <= 0 || fsd.printlevel < minlevel) return;
  std::fprintf(outstream(), "%s %.15g\n", text, value);
}

void fsdmessage(int minlevel, const char* text, int value) {
  if (fsd.printlevel <= 0 || fsd.printlevel < minlevel) return;
  std::fprintf(outstream(), "%s %d\n", text, value);
}

FsdWork fsdwork;

double fsdtimeleft() {
  // A pending interrupt makes its report here (the call does not return).
  pollinterrupt();
  // Each call counts as one check: with cap 3 and checks at 0, the fourth call returns 0, which
  // the main iteration takes as time up.
  if (++fsdwork.checks > fsdwork.cap) return 0;
  return nlptimeleft();
}

namespace {
FsdFunctionsFn functionshook = nullptr;
FsdGradientsFn gradientshook = nullptr;
}  // namespace

// The binding's evaluators (filterbind.cpp).
void fsdbindfunctions(int n, int m, const double* x, double& f, double* c, double* ws, int* lws,
                      int& failcode);
void fsdbindgradients(int n, int m, const double* x, double* a, double* ws, int* lws,
                      int& failcode);

// Passing null for either one hands that evaluation back to the binding.
void fsdsetcallbacks(FsdFunctionsFn functions, FsdGradientsFn gradients) {
  functionshook = functions;
  gradientshook = gradients;
}

void fsdfunctions(int n, int m, const double* x, double& f, double* c, double* ws, int* lws,
                  int& failcode) {
  if (functionshook)
    functionshook(n, m, x, f, c, ws, lws, failcode);
  else
    fsdbindfunctions(n, m, x, f, c, ws, lws, failcode);
}

void fsdgradients(int n, int m, const double* x, double* a, double* ws, int* lws, int& failcode) {
  if (gradientshook)
    gradientshook(n, m, x, a, ws, lws, failcode);
  else
    fsdbindgradients(n, m, x, a, ws, lws, failcode);
}

}  // namespace tov
