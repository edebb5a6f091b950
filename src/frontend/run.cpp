#include "frontend/run.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/clocks.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "frontend/call.h"
#include "frontend/dump.h"
#include "frontend/modelopts.h"
#include "frontend/symbols.h"

// Entry of the generated parser.
int yyparse();

namespace tov {

RunControl runctl;
int lineno = 1;

namespace {

// Interrupt state shared with the signal handlers.
// 0 none, 1 an interrupt came (report pending), 2 the report is under way.
volatile sig_atomic_t interruptflag = 0;
volatile sig_atomic_t pollingdepth = 0;   // > 0: a poll follows soon, the handler only flags

// Seconds a pending interrupt waits for a poll before the watchdog reports it.
constexpr int kPollWait = 1;
// Seconds the report may take before the process is ended without it.
constexpr int kReportWait = 5;

// Installed for SIGINT and SIGTERM and kept installed, so that no later signal
// can take the default action. The first signal raises the flag; where a poll
// follows soon the report is left to it (outside signal context) and a
// watchdog alarm makes it here when no poll has come within kPollWait
// seconds; elsewhere it is made here at once. A second signal while the
// first is still pending reports at once; once the report is under way
// further signals change nothing.
void interrupthandler(int sig) {
  if (interruptflag == 2) return;
  const bool again = interruptflag == 1;
  interruptflag = 1;
  if (pollingdepth > 0 && !again) {
    alarm(kPollWait);
    return;
  }
  oninterrupt(sig);
}

// The watchdog: an interrupt still pending is reported now.
void onpollwait(int) {
  if (interruptflag == 1) oninterrupt(SIGALRM);
}

// SIGPIPE: a screen stream (standard output or error) whose reader has gone is
// sent to /dev/null, so the run stops writing there and goes on to finish its
// files and status. Only async-signal-safe calls.
void onclosedpipe(int) {
  for (int fd = 1; fd <= 2; ++fd) {
    struct pollfd p;
    p.fd = fd;
    p.events = POLLOUT;
    p.revents = 0;
    if (poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLHUP)) == 0) continue;
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0) continue;
    dup2(null, fd);
    close(null);
  }
}

void installhandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  if (handler == interrupthandler || handler == onpollwait) {
    // Neither interrupt signal nests in the handler.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
  }
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void writefd(const char* text) {
  ssize_t r = write(2, text, std::strlen(text));
  (void)r;
}

// The incumbent in the model's own sense.
void bestobjtomodelsense() {
  if (runctl.bestinmodelterms) return;  // the solve has converted it already
  runctl.bestobj += runctl.objconst;
  if (fopt.maximize == 1) runctl.bestobj = -runctl.bestobj;
  runctl.bestinmodelterms = true;
}

// During the solve the solver's own best point, else the front end's copy.
const double* bestpoint() {
  if (runctl.solvepoint != nullptr && runctl.solvepoint->allocated())
    return runctl.solvepoint->base();
  return runctl.xbest.empty() ? nullptr : runctl.xbest.data();
}

}  // namespace

void fatal(int status, int code, const char* message, int skip) {
  if (skip != 0) return;
  if (fopt.times != 0 && code != 0)
    aborttimes(symcount.n, runctl.cpustart, code, sopt.proname, sopt.timname);
  if (message != nullptr) std::fprintf(stderr, "TOVAK: %s\n", message);
  // Only a file this run wrote is removed; a file of that name it did not write stays.
  if (runctl.wroteoptions) {
    unlink(sopt.optname.c_str());
    runctl.wroteoptions = false;
  }
  if (status != 0) std::exit(status);
}

void syntaxmsg(int severity, int type) {
  const char* level = severity == 1 ? "ERROR:" : "WARNING:";
  const char* format = nullptr;
  switch (type) {
    case 1: format = "%s Possibly missing `:' in line %d\n"; break;
    case 2: format = "%s Possibly missing `;' in line %d\n"; break;
    case 3: format = "%s Possibly missing `,' in line %d\n"; break;
    case 5: format = "%s Illegal equation in line %d\n"; break;
    case 6: format = "%s Illegal variable in line %d\n"; break;
    case 7: format = "%s Two consecutive operators found in line %d\n"; break;
    case 9: format = "%s Logarithm of a non-positive number in line %d\n"; break;
    case 10: format = "%s Identifier too long in line %d\n"; break;
    case 11: format = "%s Constant is not a finite number in line %d\n"; break;
    default: break;
  }
  if (format != nullptr) std::fprintf(stderr, format, level, lineno);
  if (severity == 1) fatal(3, 2, "Syntax error.  Execution will stop ", 0);
}

void* allocmem(unsigned size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) std::fputs("out of memory", stderr);
  return p;
}

void* reallocmem(void* block, unsigned size) {
  void* p = std::realloc(block, size != 0 ? size : 1);
  if (p == nullptr) std::fputs("out of memory", stderr);
  return p;
}

void setsignals() {
  installhandler(SIGINT, interrupthandler, SA_RESTART);
  installhandler(SIGTERM, interrupthandler, SA_RESTART);
  installhandler(SIGALRM, onpollwait, SA_RESTART);
  // A crash handler is one-shot and not blocked while it runs.
  installhandler(SIGSEGV, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGABRT, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGBUS, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGPIPE, onclosedpipe, SA_RESTART);
  mallopt(M_CHECK_ACTION, 2);  // abort without a message of its own on a corrupted heap
}

void resignal() { setsignals(); }

bool interruptpending() { return interruptflag != 0; }

void pollinterrupt() {
  if (interruptflag != 1) return;  // none, or the report is under way
  // From here no signal starts a report of its own.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGALRM);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  oninterrupt(SIGINT);
}

void setinterruptpolling(bool on) {
  if (on) {
    pollingdepth = pollingdepth + 1;
    return;
  }
  if (pollingdepth > 0) pollingdepth = pollingdepth - 1;
  if (pollingdepth == 0) pollinterrupt();  // no poll follows any more
}

void reportsolvepoint(const Arr<double>* point) {
  if (point != nullptr) {
    runctl.solvepoint = point;
    setinterruptpolling(true);
    return;
  }
  setinterruptpolling(false);
  runctl.solvepoint = nullptr;
}

void oninterrupt(int sig) {
  interruptflag = 2;  // one report only, whichever signal comes next
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  // A report made inside a signal handler can block on a lock the
  // interrupted code holds (the allocator's, a stream's), and any report on
  // a file that does not take its writes: past a few seconds the alarm's
  // default action ends the process instead of leaving it hung. Ignoring
  // the alarm first drops one the watchdog left pending; the alarm is
  // blocked here (inside the watchdog, or by the poll), so it is let through.
  signal(SIGALRM, SIG_IGN);
  alarm(kReportWait);
  signal(SIGALRM, SIG_DFL);
  sigset_t alrm;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alrm, nullptr);
  pollingdepth = 0;
  // With times switched off by the model no times file of this run exists.
  if (fopt.times != 0) interrupttimes();
  bestobjtomodelsense();
  ctrlcabort();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(130);
}

void ctrlcabort() {
  if (fopt.results == 1) writebestsol(bestpoint(), runctl.bestobj);
  fatal(0, 0, "Cntrl-C Abort", 0);
  if (runctl.modelstream != nullptr) {
    std::fclose(runctl.modelstream);
    runctl.modelstream = nullptr;
  }
}

void oncrash(int sig) {
  signal(SIGABRT, SIG_DFL);  // abort() below must end the process, not come back here
  if (runctl.crashflag != 0) abort();
  runctl.crashflag = 1;
  writefd(" \n");
  writefd("*** A potentially catastrophic access violation just took place \n");
  writefd("*** The search will be terminated by TOVAK after returning the best known solution \n");
  writefd("*** Please report this problem to the TOVAK developers \n");
  writefd(" \n");
  sleep(5);
  // Best effort: the heap may be damaged, but the best point is worth the try;
  // a second crash during the report aborts at once through the flag above.
  bestobjtomodelsense();
  if (fopt.results == 1) writebestsol(bestpoint(), runctl.bestobj);
  abort();
}

void writebestsol(const double* x, double value) {
  FILE* f = std::fopen(sopt.resname.c_str(), "a");
  if (f == nullptr) return;
  if ((1 - 2 * fopt.maximize) * value > 1e30 || x == nullptr) {
    std::fclose(f);
    return;
  }
  std::fprintf(f, "\nThe best solution found is:");
  std::fprintf(f, "\n");
  std::fprintf(f, "\n  variable\t\txlo\t\t\txbest\t\t\txup");
  const int norig = symcount.n - symcount.naux;
  for (int k = 1; k <= norig; ++k) {
    const VarRecord* v = varbyindex(k);
    double xk = std::abs(x[k]) <= 1e-8 ? 0.0 : x[k];
    const char* format = k <= symcount.numint ? "\n  %s\t\t\t%g\t\t\t%.12g\t\t\t%g"
                                              : "\n  %s\t\t\t%g\t\t\t%g\t\t\t%g";
    std::fprintf(f, format, v->name.c_str(), v->lower, xk, v->upper);
  }
  std::fprintf(f, "\n");
  appendobjvalue(f, value);  // through the same opening of the file
  std::fclose(f);
}

void writeray(const double* vertex, const double* direction) {
  FILE* f = std::fopen(sopt.resname.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "\nThe above solution was found along the following unbounded ray:");
  std::fprintf(f, "\n");
  std::fprintf(f, "\n  variable\t\tVertex\t\t\tDirection");
  const int norig = symcount.n - symcount.naux;
  for (int k = 1; k <= norig; ++k)
    std::fprintf(f, "\n  %s\t\t\t%g\t\t\t%g", varbyindex(k)->name.c_str(), vertex[k],
                 direction[k]);
  std::fprintf(f, "\n");
  std::fclose(f);
}

int frontmain(int argc, char** argv) {
  setsignals();
  runctl.cpustart = cpusec();
  wallsec();  // fixes the wall-clock origin of the run
  runctl.progname = argc > 0 ? argv[0] : "tovak";

  bool dumpmode = false;
  std::string name;
  if (argc == 3 && std::strcmp(argv[1], "-f") == 0) {
    dumpmode = true;
    name = argv[2];
  } else if (argc == 2) {
    name = argv[1];
  } else {
    std::printf(" Usage : %s [-f] input(.tov)", runctl.progname.c_str());
    std::printf("\n Usage Contd. : The -f option prints the files\n");
    return 1;
  }

  // The string options get their defaults before the first possible times record,
  // so that an early stop is recorded under the default problem and file names.
  stringdefaults();
  if (name.size() > 256) fatal(1, 2, "Input filename too long", 0);

  runctl.modelname = name;
  if (name.find(".tov") != std::string::npos) {
    runctl.dumpname = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  } else {
    runctl.dumpname = name;
    if (FILE* probe = std::fopen(name.c_str(), "r"))
      std::fclose(probe);
    else
      runctl.modelname += ".tov";
  }
  runctl.dumpname += ".prob";

  runctl.modelstream = std::fopen(runctl.modelname.c_str(), "r");
  if (runctl.modelstream == nullptr) {
    std::printf("File not found : %s\n", runctl.modelname.c_str());
    return 1;
  }

  stringdefaults();
  createsymboltables();

  setscannerinput(runctl.modelstream);
  setinterruptpolling(true);  // the scanner polls at every token
  yyparse();
  setinterruptpolling(false);
  pollinterrupt();  // an interrupt that came with the last token
  std::fclose(runctl.modelstream);
  runctl.modelstream = nullptr;
  setscannerinput(nullptr);

  parseprogress(cpusec() - runctl.cpustart);
  fopt.results = 1;
  const int mode = fopt.alg == 100 ? 1 : (dumpmode ? 0 : 1);
  // The options file and the record that this run wrote it come into being
  // together: an interrupt meanwhile is reported right after.
  setinterruptpolling(true);
  writeoptionsfile();
  setinterruptpolling(false);

  if (mode == 0) {
    std::printf("\n Options in file %s ", sopt.optname.c_str());
    if (fopt.alg == -9999) {
      if (writedump(runctl.dumpname) == 0)
        std::printf("\n Output in file %s \n", runctl.dumpname.c_str());
    }
    fatal(3, 2, "Syntax error", 0);
  }
  if (fopt.alg != 100) fatal(3, 2, "Syntax error", 0);
  // A solve that could not get its memory has reported it and written its
  // record; the run still must not look like a success.
  const int solved = tovnlpsolver(sopt.proname, sopt.optname, sopt.sumname, sopt.resname,
                                  sopt.timname);
  const int status = solved == kStatusNoMemory ? 1 : 0;
  fatal(status, 0, nullptr, 0);
  return status;
}

}  // namespace tov
