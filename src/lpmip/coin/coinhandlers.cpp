// Event and message handlers of the COIN-OR backend, and its SIGINT handler.
#include "lpmip/coin/coinhandlers.h"

#include <cmath>
#include <limits>
#include <cstring>

#include <CbcModel.hpp>
#include <OsiSolverInterface.hpp>

#include "foundation/clocks.h"
#include "foundation/interrupt.h"
#include "foundation/progress.h"

namespace tov {

CoinMipState coinmip;

namespace {

// Whether the event ends an iteration or a factorization past the deadline
// (CPU seconds of the run's clock).
bool pastdeadline(ClpEventHandler::Event whichevent, double deadline) {
  return (whichevent == ClpEventHandler::endOfIteration ||
          whichevent == ClpEventHandler::endOfFactorization) &&
         cpusec() >= deadline;
}

}  // namespace

void coinmipreset(double relgap, double absgap) {
  coinmip.relgap = relgap;
  coinmip.absgap = absgap;
  coinmip.stopflag = 0;
  coinmip.work = 0;
  coinmip.worklimit = -1;
  coinmip.deadline = std::numeric_limits<double>::infinity();
  coinmip.interrupt = 0;
  coinmip.sigstate = 0;
  std::memset(&coinmip.previous, 0, sizeof coinmip.previous);
  coinmip.previous.sa_handler = SIG_DFL;
}

void coinsigint(int sig) {
  coinmip.interrupt = 3;  // the driver's events stop the solve
  interruptsignal(sig);   // flag, watchdog and second-signal report as the run's own handler
}

void coininstallsigint() {
  installinterruptstyle(SIGINT, coinsigint, &coinmip.previous);
  coinmip.sigstate = 1;
}

void coinrestoresigint() {
  sigaction(SIGINT, &coinmip.previous, nullptr);
  coinmip.sigstate = 2;
}

bool coingapreached(double u, double v) {
  return coinmip.relgap > (u - v) / (std::fabs(v) + 1e-6) || coinmip.absgap > std::fabs(u - v);
}

// ---- TovEventHandler

TovEventHandler::TovEventHandler(CbcModel* model) : CbcEventHandler(model) {}
TovEventHandler::TovEventHandler(const TovEventHandler& rhs) : CbcEventHandler(rhs) {}
TovEventHandler& TovEventHandler::operator=(const TovEventHandler& rhs) {
  if (this != &rhs) CbcEventHandler::operator=(rhs);
  return *this;
}
TovEventHandler::~TovEventHandler() = default;
CbcEventHandler* TovEventHandler::clone() const { return new TovEventHandler(*this); }

CbcEventHandler::CbcAction TovEventHandler::event(CbcEvent whichevent) {
  pollinterrupt();
  if (coinmip.sigstate == 0) coininstallsigint();
  if ((coinmip.interrupt & 2) != 0) {
    coinmip.interrupt = 2;  // the simplex need not be told any more
    return stop;
  }
  progresstick(4);
  if (coinmip.stopflag != 0) return stop;
  // The work limit stops the search at a node, where the solver's bound
  // holds (a stop inside an LP solve would leave a node half done).
  if (whichevent == node && coinmip.worklimit >= 0 && coinmip.work > coinmip.worklimit) {
    coinmip.stopflag = 2;
    return stop;
  }
  if (model_ == nullptr || model_->parentModel() != nullptr) return noAction;
  if (whichevent == endSearch && coinmip.sigstate == 1) coinrestoresigint();
  if (model_->bestSolution() == nullptr) return noAction;
  const double v = model_->getBestPossibleObjValue();
  const double u = model_->getObjValue();  // best objective times the solver's sense
  if (coingapreached(u, v)) {
    coinmip.stopflag = 1;
    return stop;
  }
  return noAction;
}

// ---- MyEventHandler4

MyEventHandler4::MyEventHandler4(ClpSimplex* model) : ClpEventHandler(model) {}
MyEventHandler4::MyEventHandler4(const MyEventHandler4& rhs) : ClpEventHandler(rhs) {}
MyEventHandler4& MyEventHandler4::operator=(const MyEventHandler4& rhs) {
  if (this != &rhs) ClpEventHandler::operator=(rhs);
  return *this;
}
MyEventHandler4::~MyEventHandler4() = default;
ClpEventHandler* MyEventHandler4::clone() const { return new MyEventHandler4(*this); }

int MyEventHandler4::event(Event whichevent) {
  if (whichevent == endOfIteration && model_ != nullptr)
    coinmip.work += model_->numberRows() + model_->numberColumns();
  pollinterrupt();
  if ((coinmip.interrupt & 1) != 0) return 5;
  if (pastdeadline(whichevent, coinmip.deadline)) {
    coinmip.stopflag = 3;
    return 5;
  }
  return -1;
}

// ---- LpClockHandler

double coinlpdeadline = std::numeric_limits<double>::infinity();

LpClockHandler::LpClockHandler(ClpSimplex* model) : ClpEventHandler(model) {}
LpClockHandler::LpClockHandler(const LpClockHandler& rhs) : ClpEventHandler(rhs) {}
LpClockHandler& LpClockHandler::operator=(const LpClockHandler& rhs) {
  if (this != &rhs) ClpEventHandler::operator=(rhs);
  return *this;
}
LpClockHandler::~LpClockHandler() = default;
ClpEventHandler* LpClockHandler::clone() const { return new LpClockHandler(*this); }

// Clp's own time limit queries the process clock at every iteration; the
// run's clock is cheap to read (see cpusec).
int LpClockHandler::event(Event whichevent) {
  pollinterrupt();
  return pastdeadline(whichevent, coinlpdeadline) ? 5 : -1;
}

// ---- DerivedHandler

DerivedHandler::DerivedHandler() { setLogLevel(0); }
DerivedHandler::DerivedHandler(const DerivedHandler& rhs) : CoinMessageHandler(rhs) {}
DerivedHandler& DerivedHandler::operator=(const DerivedHandler& rhs) {
  if (this != &rhs) CoinMessageHandler::operator=(rhs);
  return *this;
}
DerivedHandler::~DerivedHandler() = default;
int DerivedHandler::print() { return 0; }
CoinMessageHandler* DerivedHandler::clone() const { return new DerivedHandler(*this); }

DerivedHandler* silenthandler() {
  static DerivedHandler* handler = new DerivedHandler();  // never deleted: models may outlive statics
  return handler;
}

}  // namespace tov
