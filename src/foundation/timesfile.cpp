// The times file record, the solver core's file names, the objective line of
// the results file and the release record.
#include "foundation/timesfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/progress.h"
#include "search/searchstate.h"
#include "search/termination.h"

namespace tov {

FileNames filenames;

namespace {

constexpr int kNameMax = 1000;
constexpr double kNoBound = 1e51;
const char* const kIntermediate =
    "         Intermediate result: solution may not be optimal.\n";

std::string cutname(const std::string& name) {
  std::string buf;
  int k = cstrcopy(name.c_str(), static_cast<int>(std::min<std::size_t>(name.size(), kNameMax)), buf);
  return buf.substr(0, static_cast<std::size_t>(k));
}

// A file name as it is opened: trailing blanks are not part of it.
std::string opennamed(const std::string& name) { return rtrim(name); }

std::string first10(const std::string& name) {
  std::string s = name.substr(0, 10);
  s.resize(10, ' ');
  return s;
}

struct Record {
  std::string name10;
  long long morig = 0, norig = 0, mref = 0, n = 0;
  double lower = 0, upper = 0;
  long long status = 0, code = 0, missing = 0, iteration = 0, nodeopt = 0, nodememmax = 0;
  std::string cputext, walltext;  // compact reals, each with its trailing blank
};

std::string recordtext(const Record& r) {
  std::string s = r.name10 + " ";
  s += writeinttext(r.morig);
  s += writeinttext(r.norig);
  s += writeinttext(r.mref);
  s += writeinttext(r.n);
  s += fmtg(r.lower, 18, 12) + " ";
  s += fmtg(r.upper, 18, 12) + " ";
  s += writeinttext(r.status);
  s += writeinttext(r.code);
  s += writeinttext(r.missing);
  s += writeinttext(r.iteration);
  s += writeinttext(r.nodeopt);
  s += writeinttext(r.nodememmax);
  s += r.cputext;
  s += r.walltext;
  s += "\n";
  return s;
}

// Free-format reads of the interrupt path.
bool readinteger(const std::string& tok, long long& v) {
  if (tok.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(tok.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  v = x;
  return true;
}

// Accepts the exponent letters E and D and the letterless form "0.1+100" of
// three-digit exponents.
bool readreal(const std::string& tok, double& v) {
  if (tok.empty()) return false;
  std::string t = tok;
  for (char& ch : t) {
    if (ch == 'd' || ch == 'D') ch = 'E';
  }
  std::size_t sign = t.find_first_of("+-", 1);
  if (sign != std::string::npos && t.find_first_of("eE") == std::string::npos) {
    t.insert(sign, 1, 'E');
  }
  errno = 0;
  char* end = nullptr;
  double x = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0') return false;
  v = x;
  return true;
}

std::vector<std::string> splitfree(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : line) {
    if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

int cstrcopy(const char* text, int n, std::string& buf) {
  if (!text || n <= 0) return 0;
  int k = 0;
  while (k < n && text[k] != '\0') ++k;
  if (static_cast<int>(buf.size()) < k) buf.resize(static_cast<std::size_t>(k));
  buf.replace(0, static_cast<std::size_t>(k), text, static_cast<std::size_t>(k));
  return k;
}

void setfilenames(const std::string& proname, const std::string& optname,
                  const std::string& sumname, const std::string& resname,
                  const std::string& timname) {
  filenames.proname = cutname(proname);
  filenames.optname = cutname(optname);
  filenames.sumname = cutname(sumname);
  filenames.resname = cutname(resname);
  filenames.timname = cutname(timname);
  // The tolerances that the row scaling and the relaxation set-ups read before
  // the solve takes its options from the file.
  opt.absconfeastol = quietoption("absconfeastol");
  opt.absintfeastol = quietoption("absintfeastol");
  opt.epsa = quietoption("epsa");
}

void writetimes(int n, int norig, int mref, int morig, double lower, double upper, int status) {
  const SearchState& s = searchstate;
  writetimes(n, norig, mref, morig, lower, upper, status, s.iteration, s.nodeopt, s.nodememmax);
}

void writetimes(int n, int norig, int mref, int morig, double lower, double upper, int status,
                int iteration, int nodeopt, int nodememmax) {
  const SearchState& s = searchstate;
  bool g = gapclosed(s.alowerbound, upper, opt.cutoff, opt.epsa, opt.epsr);
  // A limit that stops the IIS finder leaves the search's verdict standing.
  bool closed = (status == 1 || provedinfeasible(nodeopt)) && (s.missboundcount <= 0 || g);

  Record r;
  if (closed) {
    r.missing = 0;
    r.lower = lower;
    r.upper = upper;
    if (nodeopt <= -3) {
      r.code = 2;
    } else if (upper <= -opt.infinity || s.isunbounded) {
      r.code = 3;
    } else {
      r.code = 1;
    }
  } else {
    r.missing = s.missboundcount;
    r.upper = upper;
    r.lower = s.missboundcount != 0 ? std::fmin(s.alowerbound, upper) : lower;
    r.code = nodeopt <= -3 ? 5 : 4;
  }
  if (opt.maximize == 1) {
    double lo = r.lower;
    r.lower = -r.upper;
    r.upper = -lo;
  }
  r.name10 = first10(filenames.proname);
  r.morig = morig;
  r.norig = norig;
  r.mref = mref;
  r.n = n;
  r.status = status;
  r.iteration = iteration;
  r.nodeopt = nodeopt;
  r.nodememmax = nodememmax;
  r.cputext = writerealtext(runclock.cpuelapsed, 2);
  r.walltext = writerealtext(runclock.wallelapsed, 2);

  std::string text = recordtext(r);
  if (status == 9) text += kIntermediate;

  // The record is the run's result for the tools that collect it: a file that
  // cannot be written ends the run.
  const std::string name = opennamed(filenames.timname);
  FILE* f = std::fopen(name.c_str(), "w");
  bool ok = f != nullptr;
  int err = errno;
  if (ok) {
    ok = std::fputs(text.c_str(), f) >= 0;
    if (!ok) err = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "TOVAK: cannot write the times file %s: %s\n", name.c_str(),
                 std::strerror(err));
    std::exit(1);
  }
}

void writetimesnone(int n, int norig, int mref, int morig, int status) {
  writetimes(n, norig, mref, morig, -kNoBound, kNoBound, status, -3, -3, 0);
}

void aborttimes(int n, double cpustart, int kind, const std::string& proname,
                const std::string& timname) {
  filenames.proname = cutname(proname);
  filenames.timname = cutname(timname);
  RunClock& c = runclock;
  c.cpustart = cpustart;
  c.cpuelapsed = cpusec() - c.cpustart;
  c.parsetime = c.cpuelapsed;
  c.wallelapsed = wallsec() - c.wallstart;
  int status = kind == 1 ? 4 : kind == 2 ? 10 : 9;
  searchstate.objadd = 0;
  writetimesnone(n, -1, -1, -1, status);
}

void interrupttimes() {
  if (channels.sum) {
    std::fclose(channels.sum);
    channels.sum = nullptr;
  }
  if (channels.res) {
    std::fclose(channels.res);
    channels.res = nullptr;
  }

  const std::string name = opennamed(filenames.timname);
  FILE* f = std::fopen(name.c_str(), "r");
  if (!f) return;
  std::string line;
  bool gotline = false;
  int ch;
  while ((ch = std::fgetc(f)) != EOF) {
    gotline = true;
    if (ch == '\n') break;
    line += static_cast<char>(ch);
  }
  std::fclose(f);

  Record r;
  r.cputext.clear();
  r.walltext.clear();
  if (gotline) {
    std::string name10 = first10(line);
    std::string p = filenames.proname;
    if (p.size() < 10) p.resize(10, ' ');
    p.replace(0, 10, name10);
    filenames.proname = p;

    std::vector<std::string> tok = splitfree(line.size() > 10 ? line.substr(10) : std::string());
    long long* ints1[] = {&r.morig, &r.norig, &r.mref, &r.n};
    long long* ints2[] = {&r.status, &r.code, &r.missing, &r.iteration, &r.nodeopt, &r.nodememmax};
    std::size_t k = 0;
    bool reading = true;
    for (long long* p1 : ints1) {
      reading = reading && k < tok.size() && readinteger(tok[k++], *p1);
    }
    reading = reading && k < tok.size() && readreal(tok[k++], r.lower);
    reading = reading && k < tok.size() && readreal(tok[k++], r.upper);
    for (long long* p2 : ints2) {
      reading = reading && k < tok.size() && readinteger(tok[k++], *p2);
    }
    // The times of the last record are kept as they were written.
    if (reading && k < tok.size() && readreal(tok[k], runclock.cpuelapsed)) {
      r.cputext = tok[k++] + " ";
      if (k < tok.size() && readreal(tok[k], runclock.wallelapsed)) r.walltext = tok[k] + " ";
    }
  }
  if (r.cputext.empty()) r.cputext = writerealtext(runclock.cpuelapsed, 2);
  if (r.walltext.empty()) r.walltext = writerealtext(runclock.wallelapsed, 2);
  r.name10 = first10(filenames.proname);
  r.status = 6;

  // Reopened for writing, so a shorter record leaves nothing of the old one behind.
  f = std::fopen(name.c_str(), "w");
  if (!f) return;
  std::fputs(recordtext(r).c_str(), f);
  std::fputs(kIntermediate, f);
  std::fclose(f);
}

void appendobjvalue(const std::string& resname, double value) {
  FILE* f = std::fopen(opennamed(cutname(resname)).c_str(), "a");
  if (!f) return;
  std::string text = "\nThe above solution has an objective value of: ";
  text += fmte(value, 30, 23, 3);
  text += "\n";
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void releaseinfo(int& year, int& month, int& day, int& major, int& minor, int& patch) {
  year = 2026;
  month = 12;
  day = 16;
  major = 0;
  minor = 1;
  patch = 0;
}

}  // namespace tov
