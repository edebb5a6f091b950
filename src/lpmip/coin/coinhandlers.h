// The three small classes through which the COIN-OR backend plugs into the
// libraries, and the MIP stop state they share with the Cbc driver:
// - TovEventHandler: branch-and-cut events; stops the search on an interrupt
//   or when the caller's gap is reached, and keeps the progress line going;
// - MyEventHandler4: simplex events of the MIP's LPs; stops a running Clp
//   solve once an interrupt has come or the solve's deadline has passed;
// - DerivedHandler: a message handler that prints nothing;
// - LpClockHandler: simplex events of the LP slots; reports a pending
//   interrupt and stops an LP solve once the CPU clock passes the solve's
//   deadline.
#pragma once

#include <csignal>
#include <limits>

#include <CbcEventHandler.hpp>
#include <ClpEventHandler.hpp>
#include <CoinMessageHandler.hpp>

namespace tov {

// Shared by the Cbc driver, the event handlers and the SIGINT handler; reset
// at the start of every MIP solve.
struct CoinMipState {
  double relgap = 0;  // stop when the relative gap falls below it (strictly)
  double absgap = 0;  // stop when the absolute gap falls below it (strictly)
  // 1 once the gap stop was decided, 2 once the work limit was passed, 3
  // once the clock stopped an LP of the search (its bound then proves nothing).
  int stopflag = 0;
  // Simplex work of the MIP solve so far: every iteration of every LP the
  // branch-and-cut solver runs (root, cuts, heuristics, strong branching and
  // its sub-searches, whose nodes its node limit does not count) adds the
  // rows plus columns of that LP. A count, so the same input stops at the
  // same place.
  double work = 0;
  double worklimit = -1;  // stop at the next node once work passes it; < 0: none
  // CPU-clock deadline of the solve (cpusec seconds): a simplex iteration
  // past it stops the LP and the search (stopflag 3); +infinity: none.
  double deadline = std::numeric_limits<double>::infinity();
  // Bit 0: the simplex has still to be told; bit 1: an interrupt came.
  // Written by the SIGINT handler (3) and reduced to 2 by TovEventHandler.
  volatile std::sig_atomic_t interrupt = 0;
  // 0 not installed, 1 installed by this backend, 2 previous one restored.
  int sigstate = 0;
  struct sigaction previous {};
};
extern CoinMipState coinmip;

// Resets the stop state for a new MIP solve.
void coinmipreset(double relgap, double absgap);
// The backend's SIGINT handler: sets the interrupt flag to 3 and passes the
// signal to the run's interrupt handler (interruptsignal), which arms the
// watchdog and reports a second SIGINT while the first is pending at once.
void coinsigint(int sig);
// Installs coinsigint for SIGINT, keeping the previous handler (state 1).
void coininstallsigint();
// Puts the previous SIGINT handler back (state 2).
void coinrestoresigint();
// The gap stop for incumbent u and best bound v: relgap > (u - v)/(|v| + 1e-6)
// or absgap > |u - v|, both strict.
bool coingapreached(double u, double v);

class TovEventHandler : public CbcEventHandler {
 public:
  explicit TovEventHandler(CbcModel* model = nullptr);
  TovEventHandler(const TovEventHandler& rhs);
  TovEventHandler& operator=(const TovEventHandler& rhs);
  CbcAction event(CbcEvent whichevent) override;
  CbcEventHandler* clone() const override;
  ~TovEventHandler() override;
};

class MyEventHandler4 : public ClpEventHandler {
 public:
  explicit MyEventHandler4(ClpSimplex* model = nullptr);
  MyEventHandler4(const MyEventHandler4& rhs);
  MyEventHandler4& operator=(const MyEventHandler4& rhs);
  int event(Event whichevent) override;
  ~MyEventHandler4() override;
  ClpEventHandler* clone() const override;
};

// CPU-clock deadline of the running LP solve (cpusec seconds); +infinity
// when no LP solve runs or it has no time limit.
extern double coinlpdeadline;

class LpClockHandler : public ClpEventHandler {
 public:
  explicit LpClockHandler(ClpSimplex* model = nullptr);
  LpClockHandler(const LpClockHandler& rhs);
  LpClockHandler& operator=(const LpClockHandler& rhs);
  // Reports a pending interrupt (pollinterrupt, no return); 5 (stop) after
  // an iteration or a factorization past the deadline, else -1.
  int event(Event whichevent) override;
  ~LpClockHandler() override;
  ClpEventHandler* clone() const override;
};

class DerivedHandler : public CoinMessageHandler {
 public:
  DerivedHandler();
  DerivedHandler(const DerivedHandler& rhs);
  DerivedHandler& operator=(const DerivedHandler& rhs);
  int print() override;
  ~DerivedHandler() override;
  // A copy stays silent.
  CoinMessageHandler* clone() const override;
};

// The one silent handler every solver and model of the backend is given; it
// lives for the process, so no model outlives it.
DerivedHandler* silenthandler();

}  // namespace tov
