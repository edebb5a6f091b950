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
  double steptime[9] = {0};  // steps 1..8 (element 0 unused)
  double allstepstime = 0;
  double printtimer = 0;  // progress throttle
};
extern RunClock runclock;

double cpusec();   // process user+system CPU seconds, single precision
double wallsec();  // wall seconds since an arbitrary origin, 1/10000 s resolution, never wraps
double cputic(double t);
double cputoc(double t);
double timeleft();
void timeaccount(int code);

}  // namespace tov
