// CPU and wall clocks, accumulating timers and the remaining time of the run.
#pragma once

namespace tov {

struct RunClock {
  double cpustart = 0, wallstart = 0;
  bool wallstarted = false;
  double cpuelapsed = 0, wallelapsed = 0;
  double parsetime = 0, preptime = 0, navtime = 0;
  double relaxedtime = 0, localsolvetime = 0, tighttime = 0, tighttime2 = 0, margtime = 0,
         probetime = 0, probetime2 = 0, iistime = 0;
  double nlpsubtime = 0;     // local NLP solve attempts ("NLP subsolver time")
  double steptime[9] = {0};  // steps 1..8 (element 0 unused)
  double allstepstime = 0;
  double printtimer = 0;  // progress throttle
  bool limitended = false;  // timelimitreached() ended the limit endedmaxtime
  double endedmaxtime = 0;
};
extern RunClock runclock;

// Process user+system CPU seconds, single precision. Queried from the system
// at most once a millisecond and carried forward by the monotonic clock in
// between; never decreasing.
double cpusec();
// System queries cpusec has made so far.
long cpuqueries();
double wallsec();  // wall seconds since an arbitrary origin, 1/10000 s resolution, never wraps
double cputic(double t);
double cputoc(double t);
// Ends the timed section of timer stop and starts one of timer start on one
// clock reading: stop := cputoc(stop), start := cputic(start).
void cpuswitch(double& stop, double& start);
double timeleft();
// Ends the time limit in force (opt.maxtime as it stands) now: until
// opt.maxtime takes another value, timeleft() reports no time left, as when
// the limit has passed. For a step that finds that the run would reach the
// limit inside it: the run stops now where it would have stopped then.
void timelimitreached();
void timeaccount(int code);

}  // namespace tov
