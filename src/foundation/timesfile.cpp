// The times file record, the solver core's file names, the objective line of
// the results file and the release record.
#include "foundation/timesfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  double cpu = 0, wall = 0;  // the run's CPU and wall seconds
};

// The record line; it ends in the run's CPU and wall seconds.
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
  s += writerealtext(r.cpu, 2);
  s += writerealtext(r.wall, 2);
  s += "\n";
  return s;
}

// ---- The file on disk.
//
// The record is rewritten in place from the start of the file, through a
// descriptor kept open for the run, and padded with blanks to a fixed length:
// truncating the file and writing it again at every log line makes ext4 wait
// for the disk when the file is closed, time that no CPU clock shows. The
// blanks go at the end of the record line, where trailing blanks carry no
// meaning, so the file holds exactly one record (and the second line of an
// intermediate one) whatever the length of the record it replaces.
// putrecord uses only system calls and fixed buffers: the interrupt handler
// runs it in signal context.

constexpr std::size_t kFileLength = 320;  // length of the times file; a longer record extends it
constexpr std::size_t kTextMax = 1024;    // room of a record and its second line

// Writes the record (its first line ends in '\n') at the start of fd, padded
// to the file's length, and cuts a file that was longer to that length, never
// to empty. Returns 0 or the error number.
int putrecord(int fd, const char* text, std::size_t len, off_t oldsize) {
  std::size_t eol = 0;
  while (eol < len && text[eol] != '\n') ++eol;
  const std::size_t size = len > kFileLength ? len : kFileLength;
  char out[kTextMax];
  std::memcpy(out, text, eol);
  std::memset(out + eol, ' ', size - len);
  std::memcpy(out + eol + (size - len), text + eol, len - eol);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = pwrite(fd, out + done, size - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    done += static_cast<std::size_t>(w);
  }
  if (oldsize > static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)
    return errno;
  return 0;
}

// The file's name as it is opened (trailing blanks dropped) in buf.
void openname(const std::string& name, char (&buf)[kNameMax + 1]) {
  const std::size_t cap = static_cast<std::size_t>(kNameMax);
  std::size_t n = name.size() < cap ? name.size() : cap;
  while (n > 0 && name[n - 1] == ' ') --n;
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
}

// The interrupted form (status 6 and the intermediate line) of the last
// record this run wrote, or, before its first, of the no-bounds record of a
// run stopped early, and the name of the file it goes to: kept ready in
// fixed buffers, so that the interrupt writes this run's record even from a
// signal handler, whatever the file holds. A new record goes to the slot the
// interrupt does not read, which then becomes the one read.
struct InterruptSlot {
  char path[kNameMax + 1];
  char text[kTextMax];
  std::size_t len;
};
InterruptSlot slots[2];
volatile sig_atomic_t readslot = -1;  // -1: no record kept, the interrupt writes none
bool ownrecord = false;              // this run has written a record of its own
double earlycpustart = 0;            // CPU seconds at the start of the run

void keepinterrupted(Record r, const std::string& name) {
  r.status = 6;
  const std::string text = recordtext(r) + kIntermediate;
  const int next = readslot == 0 ? 1 : 0;
  InterruptSlot& s = slots[next];
  openname(name, s.path);
  s.len = std::min(text.size(), kTextMax);
  std::memcpy(s.text, text.data(), s.len);
  readslot = next;
}

// The descriptor kept for the times file of the run, and the name it was
// opened under. A file removed meanwhile is created again.
struct KeptFile {
  int fd = -1;
  std::string name;
};
KeptFile kept;

int timesdescriptor(const std::string& name, off_t& size) {
  struct stat st;
  if (kept.fd >= 0 && kept.name == name && fstat(kept.fd, &st) == 0 && st.st_nlink > 0) {
    size = st.st_size;
    return kept.fd;
  }
  if (kept.fd >= 0) close(kept.fd);
  kept.name = name;
  kept.fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  size = kept.fd >= 0 && fstat(kept.fd, &st) == 0 ? st.st_size : 0;
  return kept.fd;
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

namespace {

// The record of the search state and the caller's codes, with the run's
// times as they stand in the run clock.
Record makerecord(int n, int norig, int mref, int morig, double lower, double upper, int status,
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
  r.cpu = runclock.cpuelapsed;
  r.wall = runclock.wallelapsed;
  return r;
}

// The record of a run that the front end stops early: no bounds, no search.
Record earlyrecord(int n, int status) {
  return makerecord(n, -1, -1, -1, -kNoBound, kNoBound, status, -3, -3, 0);
}

}  // namespace

void writetimes(int n, int norig, int mref, int morig, double lower, double upper, int status,
                int iteration, int nodeopt, int nodememmax) {
  const Record r =
      makerecord(n, norig, mref, morig, lower, upper, status, iteration, nodeopt, nodememmax);
  std::string text = recordtext(r);
  if (status == 9) text += kIntermediate;

  // The record is the run's result for the tools that collect it: a file that
  // cannot be written ends the run.
  const std::string name = opennamed(filenames.timname);
  keepinterrupted(r, name);
  ownrecord = true;
  off_t size = 0;
  const int fd = timesdescriptor(name, size);
  const int err = fd < 0 ? errno : putrecord(fd, text.data(), std::min(text.size(), kTextMax), size);
  if (err != 0) {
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

void starttimes(double cpustart, const std::string& proname, const std::string& timname) {
  ownrecord = false;
  earlycpustart = cpustart;
  renametimes(0, proname, timname);
}

void renametimes(int n, const std::string& proname, const std::string& timname) {
  if (ownrecord) return;
  filenames.proname = cutname(proname);
  filenames.timname = cutname(timname);
  Record r = earlyrecord(n, 9);
  r.cpu = cpusec() - earlycpustart;
  r.wall = wallsec() - runclock.wallstart;
  keepinterrupted(r, opennamed(filenames.timname));
}

// Signal context: only system calls and the kept buffers.
void interrupttimes() {
  const int k = readslot;
  if (k < 0 || slots[k].path[0] == '\0') return;
  const InterruptSlot& s = slots[k];
  // Not blocking on a file that takes no writes (a pipe with no reader).
  const int fd = open(s.path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct stat st;
  putrecord(fd, s.text, s.len, fstat(fd, &st) == 0 ? st.st_size : 0);
  close(fd);
}

void resultsfailed(const std::string& name, int err) {
  std::fprintf(stderr, "TOVAK: cannot write the results file %s: %s\n", opennamed(name).c_str(),
               std::strerror(err));
  std::exit(1);
}

std::string objvaluetext(double value) {
  return "\nThe above solution has an objective value of: " + fmte(value, 30, 23, 3) + "\n";
}

void appendobjvalue(FILE* ch, double value) { std::fputs(objvaluetext(value).c_str(), ch); }

void releaseinfo(int& year, int& month, int& day, int& major, int& minor, int& patch) {
  year = 2026;
  month = 12;
  day = 16;
  major = 0;
  minor = 1;
  patch = 0;
}

}  // namespace tov
