// CPU and wall clocks, the timer pair, the remaining time and the split of the
// CPU time for the final summary.
#include "foundation/clocks.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "foundation/options.h"
#include "foundation/interrupt.h"

namespace tov {

RunClock runclock;

namespace {

// The process CPU clock is a resource-usage query, a system call; the node
// loop reads the clock a dozen times per node. Between two such queries the
// CPU clock is carried forward by the monotonic clock (read without a system
// call), and it is queried again once kCpuRefresh seconds have passed. The
// clock never goes back: a query below the carried value (the process did
// not run all the time) holds it until the process time catches up, so every
// timed section stays non-negative and the sections still add up to the
// process time at each query.
constexpr double kCpuRefresh = 1e-3;

struct CpuCarry {
  bool valid = false;
  double queried = 0;  // CPU seconds at the last query
  double mono = 0;     // monotonic seconds at the last query
  double last = 0;     // the last value handed out
  long queries = 0;
};
// Per thread: callbacks of a threaded MIP solve may read the clock too.
thread_local CpuCarry carry;

double monosec() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processcpu() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

double cpusec() {
  CpuCarry& k = carry;
  const double m = monosec();
  double s;
  if (!k.valid || m - k.mono >= kCpuRefresh || m < k.mono) {
    k.queried = processcpu();
    k.mono = m;
    k.valid = true;
    ++k.queries;
    s = k.queried;
  } else {
    s = k.queried + (m - k.mono);
  }
  s = std::max(s, k.last);
  k.last = s;
  // Single precision, as every CPU time of the run is kept.
  return static_cast<double>(static_cast<float>(s));
}

long cpuqueries() { return carry.queries; }

double wallsec() {
  // Monotonic ticks of 1/10000 s in 64 bits: the elapsed wall time neither
  // wraps nor jumps when the system clock is set.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::int64_t ticks = static_cast<std::int64_t>(ts.tv_sec) * 10000 + ts.tv_nsec / 100000;
  double w = static_cast<double>(ticks) / 10000.0;
  if (!runclock.wallstarted) {
    runclock.wallstart = w;
    runclock.wallstarted = true;
  }
  return w;
}

double cputic(double t) { return t - cpusec(); }

double cputoc(double t) { return t + cpusec(); }

void cpuswitch(double& stop, double& start) {
  const double now = cpusec();
  stop += now;
  start -= now;
}

double timeleft() {
  pollinterrupt();  // the time test is where an interrupt is reported
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  runclock.wallelapsed = wallsec() - runclock.wallstart;
  const double left = opt.maxtime - std::min(runclock.cpuelapsed, runclock.wallelapsed);
  if (runclock.limitended && runclock.endedmaxtime == opt.maxtime) return std::min(left, 0.0);
  return left;
}

void timelimitreached() {
  runclock.limitended = true;
  runclock.endedmaxtime = opt.maxtime;
}

void timeaccount(int code) {
  RunClock& c = runclock;
  if (code < 0) c.preptime = 0;
  c.cpuelapsed = cpusec() - c.cpustart;
  c.wallelapsed = wallsec() - c.wallstart;
  double r = c.cpuelapsed;
  r -= c.parsetime;
  r -= c.preptime;
  r -= c.relaxedtime;
  r -= c.localsolvetime;
  r -= c.tighttime;
  r -= c.tighttime2;
  r -= c.probetime2;
  r -= c.margtime;
  r -= c.probetime;
  r -= c.iistime;
  if (code < 0) {
    c.preptime = r;
    c.navtime = 0;
  } else {
    c.navtime = r;
  }
  double all = 0;
  for (int k = 1; k <= 8; ++k) all += c.steptime[k];
  c.allstepstime = all;
}

}  // namespace tov
