// The IIS report (see report.h).
#include "iis/report.h"

#include <cstdio>

#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "frontend/diagnostics.h"

namespace tov {

namespace {

void putline(FILE* ch, const std::string& text) {
  if (ch == nullptr) return;
  std::fputs((text + "\n").c_str(), ch);
  std::fflush(ch);
}

// The member lines go through the front end's own stream on the results
// file: the solver core's channel is closed meanwhile and opened again for
// appending, so that later results lines follow the members.
void writemembers(const Arr<int>& rows, const Arr<int>& rowsides, const Arr<int>& cols,
                  const Arr<int>& colsides, int nr, int nv) {
  std::fclose(channels.res);
  channels.res = nullptr;
  openresfile();
  printiisbounds(rows, rowsides, cols, colsides, nr, nv, 1);
  closeresfile();
  // Append mode keeps the member lines just written; if reopening fails the channel stays null,
  // which putline skips.
  channels.res = std::fopen(filenames.resname.c_str(), "a");
}

}  // namespace

std::string iislinetext(int nr, int nv, bool resultsfile, bool finished) {
  std::string t = finished ? " IIS contains " : " Infeasible set, possibly not irreducible, contains ";
  t += writeinttext(nr) + (nr == 1 ? "row" : "rows") + " and ";
  t += writeinttext(nv) + (nv == 1 ? "column" : "columns") + " ";
  t += resultsfile ? "as follows:" : " ";
  return t;
}

// Merges two ascending lists, using side code 0 for lower, 1 for upper and 2 for both. Lower 2, 5
// and upper 5, 9 give 2, 5, 9 with sides 0, 2, 1, and the result is 3.
int iismergesides(const Arr<int>& lo, int nlo, const Arr<int>& up, int nup, Arr<int>& list,
                  Arr<int>& sides) {
  int a = 1, b = 1, k = 0;
  while (a <= nlo || b <= nup) {
    ++k;
    // The exhaustion checks come before the comparison, so neither list is read past its count.
    if (b > nup || (a <= nlo && lo(a) < up(b))) {
      list(k) = lo(a++);
      sides(k) = 0;
    } else if (a > nlo || up(b) < lo(a)) {
      list(k) = up(b++);
      sides(k) = 1;
    } else {
      list(k) = lo(a++);
      ++b;
      sides(k) = 2;
    }
  }
  return k;
}

void iisnomemory() {
  std::fputs(" Not enough memory for IIS structures\n", stdout);
  std::fflush(stdout);
}

void iisreport(IisSets& s, bool finished) {
  const IisGroup& g = s.I;
  Arr<int> rows, rowsides, cols, colsides;
  // The sum of both counts covers the worst case, where no index has both sides.
  if (ensureint(rows, g.nlocon + g.nupcon) != 0 || ensureint(rowsides, g.nlocon + g.nupcon) != 0 ||
      ensureint(cols, g.nlo + g.nup) != 0 || ensureint(colsides, g.nlo + g.nup) != 0) {
    iisnomemory();
    s.iisdone = false;
    s.iisstatus = 7;
    return;
  }
  const int nr = iismergesides(g.locon, g.nlocon, g.upcon, g.nupcon, rows, rowsides);
  const int nv = iismergesides(g.lo, g.nlo, g.up, g.nup, cols, colsides);
  if (opt.prlevel > 0) putline(stdout, iislinetext(nr, nv, false, finished));
  if (opt.summary > 0) putline(channels.sum, iislinetext(nr, nv, false, finished));
  if (opt.results != 0 && channels.res != nullptr) {
    putline(channels.res, iislinetext(nr, nv, true, finished));
    writemembers(rows, rowsides, cols, colsides, nr, nv);
  }
}

}  // namespace tov
