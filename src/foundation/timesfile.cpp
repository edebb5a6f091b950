// The times file record, the solver core's file names, the objective line of
// the results file and the release record.
#include "foundation/timesfile.h"

#include <fcntl.h>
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
  s += writerealtext(runclock.cpuelapsed, 2);
  s += writerealtext(runclock.wallelapsed, 2);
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
// intermediate one) whatever the length of the record it replaces. The
// helpers up to the interrupt rewrite use only system calls and fixed
// buffers: the interrupt handler runs them in signal context.

constexpr std::size_t kFileLength = 320;  // length of the times file; a longer record extends it
constexpr std::size_t kTextMax = 1024;    // room of a record and its second line

// A text in a fixed buffer; what does not fit is dropped.
struct TextBuf {
  char text[kTextMax];
  std::size_t len = 0;
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && len < kTextMax; ++i) text[len++] = s[i];
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void blanks(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(" ", 1);
  }
  // An integer in the fewest digits and its blank (as writeinttext).
  void putint(long long v) {
    char d[kNumTextMax];
    put(d, inttext(d, v));
    put(" ", 1);
  }
  // A compact real with at most two decimals and its blank (as writerealtext
  // below 1e10; larger values, beyond any run's seconds, as whole numbers).
  void putseconds(double v) {
    char d[kNumTextMax];
    put(d, realtext(d, std::fabs(v) > 9e18 ? std::copysign(9e18, v) : v, 2));
    put(" ", 1);
  }
};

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

// A token of the record (a pointer into the line and its length).
struct Token {
  const char* s = nullptr;
  std::size_t n = 0;
};

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Free-format reads of the interrupt rewrite.
bool readinteger(const Token& t, long long& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.n && (t.s[i] == '+' || t.s[i] == '-')) neg = t.s[i++] == '-';
  if (i == t.n) return false;
  unsigned long long a = 0;
  for (; i < t.n; ++i) {
    if (!isdigitchar(t.s[i]) || a > 922337203685477580ULL) return false;
    a = 10 * a + static_cast<unsigned long long>(t.s[i] - '0');
  }
  v = neg ? -static_cast<long long>(a) : static_cast<long long>(a);
  return true;
}

bool sametext(const Token& t, const char* word) {
  const std::size_t n = std::strlen(word);
  return t.n == n && std::memcmp(t.s, word, n) == 0;
}

// Digits with an optional point, an exponent with E or D or, for three-digit
// exponents, the letterless form "0.1+100"; also the words of the
// non-finite values.
bool readreal(const Token& t, double& v) {
  const char* const words[] = {"NaN", "Infinity", "+Infinity", "-Infinity", "Inf", "-Inf"};
  const double wordvalues[] = {std::nan(""), HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
  for (int k = 0; k < 6; ++k) {
    if (sametext(t, words[k])) {
      v = wordvalues[k];
      return true;
    }
  }
  std::size_t i = 0;
  bool neg = false;
  if (i < t.n && (t.s[i] == '+' || t.s[i] == '-')) neg = t.s[i++] == '-';
  double m = 0;
  int scale = 0, digits = 0;
  for (; i < t.n && isdigitchar(t.s[i]); ++i, ++digits) m = 10 * m + (t.s[i] - '0');
  if (i < t.n && t.s[i] == '.') {
    for (++i; i < t.n && isdigitchar(t.s[i]); ++i, ++digits, --scale) m = 10 * m + (t.s[i] - '0');
  }
  if (digits == 0) return false;
  if (i < t.n) {
    const char c = t.s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') ++i;
    else if (c != '+' && c != '-') return false;
    long long e = 0;
    if (!readinteger(Token{t.s + i, t.n - i}, e) || e > 400 || e < -400) return false;
    scale += static_cast<int>(e);
  }
  v = scale >= 0 ? m * std::pow(10.0, scale) : m / std::pow(10.0, -scale);
  if (neg) v = -v;
  return true;
}

// The tokens of a line: separated by blanks, tabs, commas and carriage returns.
int splitfree(const char* line, std::size_t n, Token* out, int max) {
  int k = 0;
  std::size_t i = 0;
  while (i < n && k < max) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == '\r')) ++i;
    const std::size_t b = i;
    while (i < n && !(line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == '\r')) ++i;
    if (i > b) out[k++] = Token{line + b, i - b};
  }
  return k;
}

// A bound as the record writes it (general real of width 18): the fixed form
// right-justified in 14 characters and 4 blanks, the exponent form in 18.
void putbound(TextBuf& out, const Token& t) {
  if (t.n <= 14) {
    out.blanks(14 - t.n);
    out.put(t.s, t.n);
    out.blanks(4);
  } else {
    out.blanks(t.n < 18 ? 18 - t.n : 0);
    out.put(t.s, t.n);
  }
  out.put(" ", 1);
}

// The file's name as it is opened (trailing blanks dropped) in buf.
void openname(const std::string& name, char (&buf)[kNameMax + 1]) {
  const std::size_t cap = static_cast<std::size_t>(kNameMax);
  std::size_t n = name.size() < cap ? name.size() : cap;
  while (n > 0 && name[n - 1] == ' ') --n;
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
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

  std::string text = recordtext(r);
  if (status == 9) text += kIntermediate;

  // The record is the run's result for the tools that collect it: a file that
  // cannot be written ends the run.
  const std::string name = opennamed(filenames.timname);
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

namespace {

// Rewrites the times file's record as the record of an interrupted run.
// Signal context: only system calls and fixed buffers.
void rewriteinterrupted() {
  char path[kNameMax + 1];
  openname(filenames.timname, path);
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  char in[kTextMax];
  std::size_t got = 0;
  while (got < kTextMax) {
    const ssize_t r = pread(fd, in + got, kTextMax - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  std::size_t eol = 0;
  while (eol < got && in[eol] != '\n') ++eol;

  // The name: the line's first 10 characters when there is a line.
  TextBuf out;
  std::string& pro = filenames.proname;
  if (got > 0) {
    if (pro.size() < 10) pro.resize(10, ' ');  // within the string's own room
    for (std::size_t i = 0; i < 10; ++i) pro[i] = i < eol ? in[i] : ' ';
  }
  for (std::size_t i = 0; i < 10; ++i) out.put(i < pro.size() ? &pro[i] : " ", 1);
  out.put(" ", 1);

  // Fields 2 to 15, read in order up to the first that cannot be read.
  Token tok[16];
  const int ntok = got > 0 && eol > 10 ? splitfree(in + 10, eol - 10, tok, 16) : 0;
  long long ints[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // fields 2-5 and 8-13
  Token bounds[2];
  bool reading = true;
  int k = 0;
  for (int i = 0; i < 4; ++i) reading = reading && k < ntok && readinteger(tok[k++], ints[i]);
  for (Token& b : bounds) {
    double v = 0;
    reading = reading && k < ntok && readreal(tok[k], v);
    if (reading) b = tok[k++];
  }
  for (int i = 4; i < 10; ++i) reading = reading && k < ntok && readinteger(tok[k++], ints[i]);
  // The times of the last record are kept as they were written.
  Token cpu, wall;
  if (reading && k < ntok && readreal(tok[k], runclock.cpuelapsed)) {
    cpu = tok[k++];
    if (k < ntok && readreal(tok[k], runclock.wallelapsed)) wall = tok[k];
  }

  const Token zero{" 0.00000000000", 14};
  for (int i = 0; i < 4; ++i) out.putint(ints[i]);
  for (const Token& b : bounds) putbound(out, b.n > 0 ? b : zero);
  out.putint(6);
  for (int i = 5; i < 10; ++i) out.putint(ints[i]);
  if (cpu.n > 0) {
    out.put(cpu.s, cpu.n);
    out.put(" ", 1);
  } else {
    out.putseconds(runclock.cpuelapsed);
  }
  if (wall.n > 0) {
    out.put(wall.s, wall.n);
    out.put(" ", 1);
  } else {
    out.putseconds(runclock.wallelapsed);
  }
  out.put("\n", 1);
  out.put(kIntermediate);

  struct stat st;
  putrecord(fd, out.text, out.len, fstat(fd, &st) == 0 ? st.st_size : 0);
  close(fd);
}

}  // namespace

// Signal context. The record is written first: closing a channel there can
// block on the stream's lock, and the record must not wait behind it.
void interrupttimes() {
  rewriteinterrupted();
  if (channels.sum) {
    std::fclose(channels.sum);
    channels.sum = nullptr;
  }
  if (channels.res) {
    std::fclose(channels.res);
    channels.res = nullptr;
  }
}

void appendobjvalue(FILE* ch, double value) {
  std::string text = "\nThe above solution has an objective value of: ";
  text += fmte(value, 30, 23, 3);
  text += "\n";
  std::fputs(text.c_str(), ch);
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
