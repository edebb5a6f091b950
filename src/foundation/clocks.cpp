// CPU and wall clocks, the timer pair, the remaining time and the split of the
// CPU time for the final summary.
#include "foundation/clocks.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "foundation/options.h"
#include "frontend/run.h"

namespace tov {

RunClock runclock;

double cpusec() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // Single precision, as every CPU time of the run is kept.
  return static_cast<double>(static_cast<float>(s));
}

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

double timeleft() {
  pollinterrupt();  // the time test is where an interrupt is reported
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  runclock.wallelapsed = wallsec() - runclock.wallstart;
  return opt.maxtime - std::min(runclock.cpuelapsed, runclock.wallelapsed);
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
