// Run control of the front end: process entry, the one failure/end routine,
// syntax reports, signal handlers and the writers of the best solution.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/interrupt.h"

namespace tov {

constexpr double NoBound = 1e51;
constexpr double NoStart = -111111.0;

// One instance for the whole process.
struct RunControl {
  FILE* modelstream = nullptr;  // the model file while it is parsed
  std::string progname;         // argv[0], first word of parser messages
  std::string modelname;        // model file name (".tov" appended when needed)
  std::string dumpname;         // name of the numeric dump (".prob")
  double cpustart = 0.0;        // CPU seconds at the start of the run
  double bestobj = NoBound;     // incumbent value handed to and returned by the solve
  bool bestinmodelterms = false;  // bestobj already has the objective constant and sense
  std::vector<double> xbest;    // 1-based (element 0 unused): start point, then best point
  double objconst = 0.0;        // constant term of the objective
  int crashflag = 0;            // set by the first entry into oncrash
  bool wroteoptions = false;    // this run created the options file (named optname)
  const Arr<double>* solvepoint = nullptr;  // the solver's best point while it runs
};
extern RunControl runctl;

int frontmain(int argc, char** argv);

// The run's one failure and end routine. Returns only when status is 0 or skip != 0.
void fatal(int status, int code, const char* message, int skip);

// Syntax report: severity 1 error (ends the run, exit 3), else warning; type 1..9.
void syntaxmsg(int severity, int type);

// Current line of the scanner, quoted by every syntax message.
extern int lineno;

// Installs the interrupt, crash and closed-screen handlers (again after a
// library that may have replaced them).
void setsignals();
void resignal();
[[noreturn]] void oncrash(int sig);
// Around a solve: with the solver's best point (1-based), polling is on and an
// interrupt reports that point; with null, polling ends (a pending interrupt is
// reported) and the front end's copy is reported again.
void reportsolvepoint(const Arr<double>* point);
// The names of the times, results and options files have changed (a model
// option, the options file written or removed): an interrupt report made
// inside a signal handler takes them from here on.
void notereportnames();

// Memory blocks that report "out of memory" on standard error and return null on failure.
void* allocmem(unsigned size);
void* reallocmem(void* block, unsigned size);

// The scanner reads the model from this stream (null releases its buffers);
// the line counter restarts at 1.
void setscannerinput(FILE* stream);
// The next token of the model (0 at the end) and its value: the text of an
// Identifier or STRING, the number of a Constant.
int nexttoken();
const char* tokentext();
double tokennumber();

// x is 1-based by variable number (x[1..n]).
void writebestsol(const double* x, double value);
void writeray(const double* vertex, const double* direction);

}  // namespace tov
