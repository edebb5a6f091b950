// The progress throttle, the message line to every channel and the compact
// number writers of the solver core's reports.
#include "foundation/progress.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/interrupt.h"
#include "search/searchstate.h"

namespace tov {

// These start null; printall writes to one only when its pointer is set and the matching option is
// positive.
OutputChannels channels;

namespace {

// The flush after each line makes progress visible at once and keeps it if the run stops abruptly.
void putline(FILE* ch, const std::string& line) {
  std::fputs(line.c_str(), ch);
  std::fflush(ch);
}

}  // namespace

// Must run before the tick functions, because it starts the timer they read. Between calls
// printtimer is in its running form; cputoc turns it into elapsed seconds and cputic sets it
// running again, so each path that calls cputoc has to end with cputic.
void progressinit(double prtimefreq, int prlevel) {
  opt.prtimefreq = prtimefreq;
  opt.prlevel = prlevel;
  if (prlevel != 0) tovwriteheader1(stdout);
  runclock.printtimer = 0;
  runclock.printtimer = cputic(runclock.printtimer);
}

void parseprogress(double elapsed) {
  if (opt.prlevel == 0) return;
  RunClock& c = runclock;
  c.printtimer = cputoc(c.printtimer);
  if (c.printtimer >= opt.prtimefreq) {
    // Whole seconds; the clamp keeps the conversion defined for absurd inputs.
    double secs = std::floor(std::fmax(-1e15, std::fmin(elapsed, 1e15)));
    if (std::isnan(secs)) secs = 0;
    putline(stdout, " Parsing and reformulating has thus far taken " +
                        fmtint(static_cast<long long>(secs)) + " secs\n");
    c.printtimer = 0;
  }
  c.printtimer = cputic(c.printtimer);
}

// The interrupt poll comes before the throttle, so it happens on every call, even when nothing is
// due for printing.
void progresstick(int mode) {
  pollinterrupt();
  RunClock& c = runclock;
  c.printtimer = cputoc(c.printtimer);
  if (c.printtimer < opt.prtimefreq) {
    // Resumes from the time gathered so far; restarting at zero here would keep frequent calls
    // from ever reaching prtimefreq.
    c.printtimer = cputic(c.printtimer);
    return;
  }
  const SearchState& s = searchstate;
  switch (mode) {
    case 1:
      tovwrite(logdims.n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
               s.opennodes, -1);
      break;
    case 2:
      tovwrite(logdims.n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
               s.opennodes, 0);
      break;
    case 3:
      printall("Still searching for an IIS");
      break;
    case 4: {
      // Inside a MIP solve: the times record is not rewritten from here.
      int times = opt.times;
      opt.times = 0;
      tovwrite(logdims.n, s.nodememmax, s.zlbest, s.zub, s.zubreduce, s.nodeopt, s.iteration,
               s.opennodes, 0);
      opt.times = times;
      break;
    }
    default:
      break;
  }
  // A fresh interval starts after the output, even for a mode that prints nothing.
  c.printtimer = cputic(0);
}

void printall(const std::string& text) {
  const std::string line = " " + rtrim(text) + "\n";
  if (opt.prlevel > 0) putline(stdout, line);
  // Any message postpones the next periodic report, even when the print level hides it on stdout.
  runclock.printtimer = cputic(0);
  if (opt.summary > 0 && channels.sum) putline(channels.sum, line);
  if (opt.results > 0 && channels.res) putline(channels.res, line);
}

std::size_t inttext(char* buf, long long v) {
  char d[24];
  std::size_t k = 0;
  // Negating in unsigned arithmetic keeps the most negative value defined.
  unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  do {
    d[k++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a > 0);
  std::size_t n = 0;
  if (v < 0) buf[n++] = '-';
  while (k > 0) buf[n++] = d[--k];
  return n;
}

// Decimals are cut off, not rounded: 3.0625 with d = 3 gives z = 1 and m = 62, hence "3.062". No
// terminator is written, so callers must use the returned length.
std::size_t realtext(char* buf, double v, int d) {
  if (std::isnan(v)) {
    buf[0] = 'N';
    buf[1] = 'a';
    buf[2] = 'N';
    return 3;
  }
  std::size_t len = 0;
  if (v < 0) buf[len++] = '-';
  const double a = std::fabs(v);
  const long long i = static_cast<long long>(std::floor(a));
  len += inttext(buf + len, i);
  double f = a - static_cast<double>(i);
  const int n = d < 10 ? d : 10;
  int z = 0;
  bool counting = true;
  for (int k = 1; k <= n; ++k) {
    // Zeros right after the point are counted apart, since the integer m cannot hold them.
    if (f < 0.1 && counting) {
      ++z;
    } else {
      counting = false;
    }
    f = 10 * f;
  }
  // When z equals n, all requested decimals are zero and the point is dropped too.
  if (z < n) {
    long long m = static_cast<long long>(std::floor(f));
    while (m > 0 && m % 10 == 0) m /= 10;
    buf[len++] = '.';
    for (int k = 0; k < z; ++k) buf[len++] = '0';
    len += inttext(buf + len, m);
  }
  return len;
}

std::string writeinttext(long long v) {
  char buf[kNumTextMax];
  std::string s(buf, inttext(buf, v));
  return s + " ";
}

void writeint(FILE* ch, int v) {
  if (ch) std::fputs(writeinttext(v).c_str(), ch);
}

std::string writerealtext(double v, int d) {
  // Large values and infinities take the exponent form, which keeps realtext's integer conversion
  // in range.
  if (!std::isnan(v) && std::fabs(v) >= 1e10) return fmte(v, 18, 12) + " ";
  char buf[kNumTextMax];
  std::string s(buf, realtext(buf, v, d));
  return s + " ";
}

void writereal(FILE* ch, double v, int d) {
  if (ch) std::fputs(writerealtext(v, d).c_str(), ch);
}

int intformat(int v) {
  int w = 1;
  // Must be wider than int: for ten-digit values it reaches 10^10. Negative values yield width 1.
  long long lim = 10;
  while (w < 10 && v >= lim) {
    ++w;
    lim *= 10;
  }
  return w;
}

std::string hourstext(int h) {
  // Three digits up to 999 hours; longer runs show every digit.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", h < 0 ? 0 : h);
  return buf;
}

std::string colontext(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%02d", v < 0 ? 0 : v);
  return buf;
}

// With t = 1e-6 the cutoff is 1e-10; with t = 1e-10 it falls to about 1e-11. Tiny negatives become
// plain 0.0, so no minus sign is printed.
double printzero(double v, double t) {
  return std::fabs(v) <= std::fmin(double(0.1f) * t, 1e-10) ? 0.0 : v;
}

}  // namespace tov
