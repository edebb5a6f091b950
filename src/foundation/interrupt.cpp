// The interrupt flag, its handler and watchdog, the poll and the report hooks.
#include "foundation/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace tov {

namespace {

// 0 none, 1 an interrupt came (report pending), 2 the report is under way.
volatile sig_atomic_t interruptflag = 0;
volatile sig_atomic_t pollingdepth = 0;  // > 0: a poll follows soon, the handler only flags

// Seconds a pending interrupt waits for a poll before the watchdog reports it.
constexpr int kPollWait = 1;
// Seconds a report made inside a handler may take before the process is ended
// without it (a file that takes no writes and blocks them anyway).
constexpr int kReportWait = 5;

InterruptReport reporthook = nullptr;
InterruptRefresh refreshhook = nullptr;

// Without a front end (unit tests of the lower layers) the report is the
// message and the exit status alone.
[[noreturn]] void report(bool inhandler) {
  if (reporthook != nullptr) reporthook(inhandler);
  const char text[] = "TOVAK: Cntrl-C Abort\n";
  ssize_t r = write(2, text, sizeof text - 1);
  (void)r;
  _exit(130);
}

// The report made inside a handler. Past kReportWait seconds the alarm's
// default action ends the process instead of leaving it hung. Ignoring the
// alarm first drops one the watchdog left pending; the alarm is blocked
// here (inside the watchdog), so it is let through.
[[noreturn]] void reportinhandler() {
  interruptflag = 2;  // one report only, whichever signal comes next
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGALRM, SIG_IGN);
  alarm(kReportWait);
  signal(SIGALRM, SIG_DFL);
  sigset_t alrm;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alrm, nullptr);
  pollingdepth = 0;
  report(true);
}

// The watchdog: an interrupt still pending is reported now.
void onpollwait(int) {
  if (interruptflag == 1) reportinhandler();
}

}  // namespace

void setinterrupthooks(InterruptReport reportfn, InterruptRefresh refreshfn) {
  reporthook = reportfn;
  refreshhook = refreshfn;
}

void installinterruptstyle(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, previous);
}

void installinterrupthandlers() {
  installinterruptstyle(SIGINT, interruptsignal);
  installinterruptstyle(SIGTERM, interruptsignal);
  installinterruptstyle(SIGALRM, onpollwait);
}

void interruptsignal(int) {
  if (interruptflag == 2) return;
  const bool again = interruptflag == 1;
  interruptflag = 1;
  if (pollingdepth > 0 && !again) {
    alarm(kPollWait);
    return;
  }
  reportinhandler();
}

void refreshinterruptreport() {
  if (interruptflag == 0 && refreshhook != nullptr) refreshhook(true);
}

bool interruptpending() { return interruptflag != 0; }

void pollinterrupt() {
  if (interruptflag == 1) oninterrupt(SIGINT);
  if (interruptflag == 0 && refreshhook != nullptr) refreshhook(false);
}

void setinterruptpolling(bool on) {
  if (on) {
    pollingdepth = pollingdepth + 1;
    return;
  }
  if (pollingdepth > 0) pollingdepth = pollingdepth - 1;
  if (pollingdepth == 0) pollinterrupt();  // no poll follows any more
}

void oninterrupt(int) {
  // From here no signal starts a report of its own, and the watchdog's
  // alarm, should it be pending, never comes.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGALRM);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  alarm(0);
  interruptflag = 2;
  pollingdepth = 0;
  report(false);
}

}  // namespace tov
