// The interrupt (SIGINT, SIGTERM): its flag, its handler, the poll that
// reports it outside signal context, and the hooks through which the front
// end makes the report.
#pragma once

struct sigaction;

namespace tov {

// Makes the report of an interrupt and ends the process (never returns).
// inhandler: called inside a signal handler, where only async-signal-safe
// calls may be made (the texts it writes are kept ready beforehand).
using InterruptReport = void (*)(bool inhandler);
// Run outside signal context at every poll (changed false) and when the
// incumbent changes (true): brings what a report made inside a handler
// writes up to date. Must be cheap at a poll when nothing changed.
using InterruptRefresh = void (*)(bool changed);
void setinterrupthooks(InterruptReport report, InterruptRefresh refresh);
// The incumbent has changed: the refresh hook runs now (outside signal context).
void refreshinterruptreport();

// Installs the interrupt handler for SIGINT and SIGTERM and the watchdog for
// SIGALRM; they stay installed, so that no later signal takes the default
// action.
void installinterrupthandlers();
// Installs handler for sig the way the interrupt handler is installed
// (neither interrupt signal nests in it, interrupted system calls restart);
// the disposition it replaces goes to previous when given.
void installinterruptstyle(int sig, void (*handler)(int), struct sigaction* previous = nullptr);
// The interrupt handler. The first signal raises the flag; where a poll
// follows soon the report is left to it (outside signal context) and a
// watchdog alarm makes it in the handler when no poll has come within a
// second; elsewhere it is made in the handler at once. A second signal while
// the first is still pending reports at once; once the report is under way
// further signals change nothing. A library handler that takes SIGINT over
// for a while calls it too.
void interruptsignal(int sig);

// Polled at the time checks, the progress tick and the LP layer's callbacks:
// set by the interrupt handler when the report is left to the next poll.
bool interruptpending();
// Makes the interrupt report (never returns) when an interrupt is pending; else returns.
void pollinterrupt();
// While polling is on, SIGINT/SIGTERM only raise the pending flag and the report
// is made by the next pollinterrupt(); while it is off the handler reports at once.
// Calls nest: on(true) ... on(false); the outermost off polls at once.
void setinterruptpolling(bool on);
// Makes the report now, outside signal context (never returns).
[[noreturn]] void oninterrupt(int sig);

}  // namespace tov
