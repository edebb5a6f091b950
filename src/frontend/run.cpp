#include "frontend/run.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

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
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void writefd(const char* text) {
  ssize_t r = write(2, text, std::strlen(text));
  (void)r;
}

// The incumbent in the model's own sense.
double modelsensebest() {
  if (runctl.bestinmodelterms) return runctl.bestobj;  // the solve has converted it already
  const double v = runctl.bestobj + runctl.objconst;
  return fopt.maximize == 1 ? -v : v;
}

// During the solve the solver's own best point, else the front end's copy.
const double* bestpoint() {
  if (runctl.solvepoint != nullptr && runctl.solvepoint->allocated())
    return runctl.solvepoint->base();
  return runctl.xbest.empty() ? nullptr : runctl.xbest.data();
}

void appendformat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendformat(std::string& out, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), static_cast<std::size_t>(n));
}

// The best-solution block of the results file ("" without a point).
std::string bestsoltext(const double* x, double value) {
  std::string t;
  if ((1 - 2 * fopt.maximize) * value > 1e30 || x == nullptr) return t;
  t += "\nThe best solution found is:\n";
  t += "\n  variable\t\txlo\t\t\txbest\t\t\txup";
  const int norig = symcount.n - symcount.naux;
  for (int k = 1; k <= norig; ++k) {
    const VarRecord* v = varbyindex(k);
    if (v == nullptr) continue;  // no symbol tables (a solve set up without a model)
    const double xk = std::abs(x[k]) <= 1e-8 ? 0.0 : x[k];
    if (k <= symcount.numint)
      appendformat(t, "\n  %s\t\t\t%g\t\t\t%.12g\t\t\t%g", v->name.c_str(), v->lower, xk, v->upper);
    else
      appendformat(t, "\n  %s\t\t\t%g\t\t\t%g\t\t\t%g", v->name.c_str(), v->lower, xk, v->upper);
  }
  t += "\n";
  t += objvaluetext(value);
  return t;
}

// Appends text to the results file (created when missing, also for an empty
// text); a file that cannot be written ends the run with its message.
void appendresults(const std::string& text) {
  FILE* f = std::fopen(sopt.resname.c_str(), "a");
  int err = f == nullptr ? errno : 0;
  if (f != nullptr) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
  }
  if (err != 0) resultsfailed(sopt.resname, err);
}

// ---- What an interrupt report made inside a signal handler writes.
//
// There only async-signal-safe calls may be made, so the best-solution
// block and the names of the results and options files are kept ready: made
// again (outside signal context) whenever what they come from changes, at
// the incumbent's updates and at every poll. Two copies: the one the
// handler reads is never written; a new copy is made in the other, which
// then becomes the one read.

constexpr std::size_t kPathMax = 4096;

struct ReportCopy {
  std::string best;            // the best-solution block, sized by the problem
  char resname[kPathMax + 1];  // the results file as it is opened
  char optname[kPathMax + 1];  // the options file this run wrote, "" when none
};
ReportCopy copies[2];
volatile sig_atomic_t readcopy = -1;  // -1: none made yet

// What the copy read now was made from.
struct CopyKey {
  bool valid = false;
  double value = 0;            // the incumbent in the model's sense
  const double* point = nullptr;
  std::vector<double> x;       // the point's values written (1-based)
  int maximize = 0;
  long names = 0;
};
CopyKey copykey;
long namesversion = 0;                        // counts the changes of the file names
std::atomic_flag copying = ATOMIC_FLAG_INIT;  // threaded solver callbacks poll too

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void copyname(const std::string& name, char (&buf)[kPathMax + 1]) {
  std::size_t n = std::min(name.size(), kPathMax);
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
}

// The copy is made again when the incumbent, its point (where it lies or,
// when changed is set, what it holds), the sense or a file name changed.
// The block is written only when its text changes: moving the same point
// to another array costs one comparison of the values.
void refreshreport(bool changed) {
  const double* point = bestpoint();
  const double value = modelsensebest();
  CopyKey& k = copykey;
  const bool same = k.valid && samebits(k.value, value) && k.maximize == fopt.maximize &&
                    k.names == namesversion;
  if (same && !changed && k.point == point) return;
  if (copying.test_and_set()) return;
  const int norig = point == nullptr ? 0 : symcount.n - symcount.naux;
  const bool samepoint =
      (point == nullptr) == k.x.empty() &&
      (point == nullptr || (static_cast<int>(k.x.size()) == norig + 1 &&
                            std::memcmp(k.x.data() + 1, point + 1,
                                        sizeof(double) * static_cast<std::size_t>(norig)) == 0));
  if (!same || !samepoint) {
    const int next = readcopy == 0 ? 1 : 0;
    ReportCopy& c = copies[next];
    c.best = bestsoltext(point, value);
    copyname(sopt.resname, c.resname);
    copyname(runctl.wroteoptions ? sopt.optname : std::string(), c.optname);
    readcopy = next;
    k.valid = true;
    k.value = value;
    k.maximize = fopt.maximize;
    k.names = namesversion;
    if (point == nullptr) k.x.clear();
    else k.x.assign(point, point + norig + 1);
  }
  k.point = point;
  copying.clear();
}

// Async-signal-safe: appends the kept best-solution block to the results
// file (created when missing). A file that takes no writes (a pipe nobody
// reads) is given up at once instead of blocking.
void writekeptbest() {
  const int k = readcopy;
  if (k < 0 || copies[k].resname[0] == '\0') return;
  const ReportCopy& c = copies[k];
  const int fd = open(c.resname, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  const char* p = c.best.data();
  std::size_t left = c.best.size();
  while (left > 0) {
    const ssize_t w = write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  close(fd);
}

// The report of an interrupt (never returns): the times record turned into
// an interrupted one, the best point appended to the results file, the
// message, the options file this run wrote removed, exit status 130. Inside
// a signal handler only async-signal-safe calls on the kept texts; at a poll
// the texts are made anew first, and the streams are flushed, so that both
// write the same.
[[noreturn]] void interruptreport(bool inhandler) {
  if (!inhandler) {
    notereportnames();
    std::fflush(stdout);
    for (FILE** f : {&channels.sum, &channels.res, &runctl.modelstream}) {
      if (*f == nullptr) continue;
      std::fclose(*f);
      *f = nullptr;
    }
  }
  // With times switched off by the model no times file of this run exists.
  if (fopt.times != 0) interrupttimes();
  if (fopt.results == 1) writekeptbest();
  writefd("TOVAK: Cntrl-C Abort\n");
  const int k = readcopy;
  if (k >= 0 && copies[k].optname[0] != '\0') unlink(copies[k].optname);
  _exit(130);
}

// Only a file this run wrote is removed; a file of that name it did not write stays.
void removeoptionsfile() {
  if (!runctl.wroteoptions) return;
  unlink(sopt.optname.c_str());
  runctl.wroteoptions = false;
  notereportnames();
}

}  // namespace

void notereportnames() {
  ++namesversion;
  renametimes(symcount.n, sopt.proname, sopt.timname);
  refreshreport(true);
}

void fatal(int status, int code, const char* message, int skip) {
  if (skip != 0) return;
  if (fopt.times != 0 && code != 0)
    aborttimes(symcount.n, runctl.cpustart, code, sopt.proname, sopt.timname);
  if (message != nullptr) std::fprintf(stderr, "TOVAK: %s\n", message);
  removeoptionsfile();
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
  setinterrupthooks(interruptreport, refreshreport);
  installinterrupthandlers();
  // A crash handler is one-shot and not blocked while it runs.
  installhandler(SIGSEGV, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGABRT, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGBUS, oncrash, SA_RESETHAND | SA_NODEFER);
  installhandler(SIGPIPE, onclosedpipe, SA_RESTART);
  mallopt(M_CHECK_ACTION, 2);  // abort without a message of its own on a corrupted heap
}

void resignal() { setsignals(); }

void reportsolvepoint(const Arr<double>* point) {
  if (point != nullptr) {
    runctl.solvepoint = point;
    setinterruptpolling(true);
    return;
  }
  setinterruptpolling(false);
  runctl.solvepoint = nullptr;
  refreshreport(false);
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
  // The heap may be damaged: the best point as it was kept, with no
  // allocation; a second crash during the report aborts at once through the
  // flag above.
  if (fopt.results == 1) writekeptbest();
  abort();
}

void writebestsol(const double* x, double value) { appendresults(bestsoltext(x, value)); }

void writeray(const double* vertex, const double* direction) {
  std::string t = "\nThe above solution was found along the following unbounded ray:\n";
  t += "\n  variable\t\tVertex\t\t\tDirection";
  const int norig = symcount.n - symcount.naux;
  for (int k = 1; k <= norig; ++k)
    appendformat(t, "\n  %s\t\t\t%g\t\t\t%g", varbyindex(k)->name.c_str(), vertex[k],
                 direction[k]);
  t += "\n";
  appendresults(t);
}

int frontmain(int argc, char** argv) {
  runctl.cpustart = cpusec();
  wallsec();  // fixes the wall-clock origin of the run
  runctl.progname = argc > 0 ? argv[0] : "tovak";
  // From the start an interrupt reports this run: its no-bounds record under
  // the default names until the model names its files, never a record left
  // by an earlier run.
  stringdefaults();
  starttimes(runctl.cpustart, sopt.proname, sopt.timname);
  notereportnames();
  // A run that ends by exit() from any layer removes the options file it wrote.
  std::atexit(removeoptionsfile);
  setsignals();
  // A run started with the interrupts blocked (a pending one among them)
  // takes them from here.
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);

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
