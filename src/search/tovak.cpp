// Temporary stand-in until the search exists: runs the clock steps of a solve
// and reports status 9 (7 after a failed allocation) without solving.
#include "search/tovak.h"

#include "foundation/clocks.h"
#include "foundation/probdata.h"

namespace tov {

void tovak(Arr<double>&, Arr<double>&, int&, int& solstatus, double&, double&, Arr<double>&,
           Arr<double>&, Arr<double>&, int& rayflag, Arr<double>&, Arr<double>&,
           double& cpuelapsed) {
  rayflag = 0;
  if (solstatus < 0) {
    runclock.parsetime = cpusec() - runclock.cpustart;
  } else {
    runclock.cpustart = cpusec();
    runclock.parsetime = 0;
  }
  runclock.printtimer = cputic(0);
  timeaccount(-1);
  if (solstatus != 7) solstatus = 9;
  freeprobdata();
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  cpuelapsed = runclock.cpuelapsed;
}

}  // namespace tov
