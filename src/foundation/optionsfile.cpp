// The two readers of the options file: getoption (one name, silently, at
// set-up) and setoptions (every line, with range checks and messages, at the
// start of the solve).
//
// A number is read in free format: an optional sign, digits with an optional
// decimal point, an optional exponent introduced by E or D (either case). The
// item ends at a blank, a tab, a comma, a slash or the end of the line, and
// everything in it must belong to the number. When nothing but blanks
// follows the name, the number is taken from the next line that holds one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"

namespace tov {

namespace {

bool blankchar(char c) { return c == ' ' || c == '\t'; }
bool itemend(char c) { return blankchar(c) || c == ',' || c == '/'; }
bool digitchar(char c) { return c >= '0' && c <= '9'; }

// The lines of the options file, or false when it cannot be opened. A
// carriage return ending a line is dropped.
bool readoptionsfile(std::vector<std::string>& lines) {
  std::string name = filenames.optname;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return false;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::string text;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return true;
}

// Parses a whole item as a free-format number.
bool parsenumber(const std::string& item, double& value) {
  const std::size_t n = item.size();
  std::size_t p = 0;
  if (p < n && (item[p] == '+' || item[p] == '-')) ++p;
  std::size_t digits = 0;
  while (p < n && digitchar(item[p])) ++p, ++digits;
  if (p < n && item[p] == '.') {
    ++p;
    while (p < n && digitchar(item[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
  std::string text = item.substr(0, p);
  if (p < n && (item[p] == 'E' || item[p] == 'e' || item[p] == 'D' || item[p] == 'd')) {
    ++p;
    text += 'e';
    const std::size_t s = p;
    if (p < n && (item[p] == '+' || item[p] == '-')) ++p;
    std::size_t expdigits = 0;
    while (p < n && digitchar(item[p])) ++p, ++expdigits;
    if (expdigits == 0) return false;
    text += item.substr(s, p - s);
  }
  if (p != n) return false;
  const double v = std::strtod(text.c_str(), nullptr);
  // A magnitude beyond the double range is an error, not an infinity.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

enum class ReadResult { Ok, Error, EndOfFile };

// Reads one number starting at position pos of line `line`, moving on to the
// following lines while nothing but blanks is left. On return `line` is the
// line where the number (or the faulty item) stood.
ReadResult readvalue(const std::vector<std::string>& lines, std::size_t& line, std::size_t pos,
                     double& value) {
  for (;;) {
    if (line >= lines.size()) return ReadResult::EndOfFile;
    const std::string& s = lines[line];
    while (pos < s.size() && blankchar(s[pos])) ++pos;
    if (pos < s.size()) break;
    ++line;
    pos = 0;
  }
  const std::string& s = lines[line];
  std::size_t end = pos;
  while (end < s.size() && !itemend(s[end])) ++end;
  return parsenumber(s.substr(pos, end - pos), value) ? ReadResult::Ok : ReadResult::Error;
}

void lowernames(std::string& name) {
  lowcase(name, static_cast<int>(name.size()), static_cast<int>(name.size()));
}

}  // namespace

bool getoption(const std::string& name, double& value) {
  const OptionEntry* e = findoption(name);
  if (e == nullptr) return false;
  value = optiondefault(*e);
  std::vector<std::string> lines;
  if (!readoptionsfile(lines)) return false;
  bool given = false;
  std::string key = e->name;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& s = lines[i];
    std::size_t p = 0;
    while (p < s.size() && blankchar(s[p])) ++p;
    if (p == s.size()) {
      ++i;
      continue;
    }
    std::size_t end = p;
    while (end < s.size() && !itemend(s[end])) ++end;
    std::string item = s.substr(p, end - p);
    // A comment or a line without a name item is passed over as a whole.
    if (item.empty() || item[0] == '!' || item[0] == '#' || item[0] == '*') {
      ++i;
      continue;
    }
    // Blanks, or a comma with blanks around it, separate the name and the value.
    p = end;
    while (p < s.size() && blankchar(s[p])) ++p;
    if (p < s.size() && s[p] == ',') {
      ++p;
      while (p < s.size() && blankchar(s[p])) ++p;
    }
    double v = 0;
    const ReadResult r = readvalue(lines, i, p, v);
    if (r == ReadResult::EndOfFile) break;
    if (r == ReadResult::Ok) {
      if (item.size() > 16) item.resize(16);
      lowcase(item, firstblank(item, 16) - 1, 16);
      if (item == key) {
        value = v;
        given = true;
      }
    }
    ++i;
  }
  return given;
}

double quietoption(const std::string& name) {
  double v = 0;
  getoption(name, v);
  checkoption(static_cast<int>(name.size()), name, v, 0);
  return v;
}

void setoptions() {
  // Defaults of every word except the flags and rltvioltyp.
  {
    OptionBlock fresh;
    fresh.citdo = opt.citdo;
    fresh.rbt = opt.rbt;
    fresh.safelp = opt.safelp;
    fresh.prcore = opt.prcore;
    fresh.rtmdo = opt.rtmdo;
    fresh.scalealin = opt.scalealin;
    fresh.mipcall = opt.mipcall;
    fresh.pscdo = opt.pscdo;
    fresh.mipignoreinfeas = opt.mipignoreinfeas;
    fresh.newcvxcuts = opt.newcvxcuts;
    fresh.rltvioltyp = opt.rltvioltyp;
    opt = fresh;
  }

  // The file, line by line.
  bool cutoffgiven = false;
  std::vector<std::string> lines;
  if (readoptionsfile(lines)) {
    std::size_t i = 0;
    while (i < lines.size()) {
      const std::string& s = lines[i];
      const long long lineno = static_cast<long long>(i) + 1;
      if (!s.empty() && (s[0] == '!' || s[0] == '#' || s[0] == '*')) {
        ++i;
        continue;
      }
      std::string name;
      std::size_t p = 0;
      bool readnumber = false;
      bool skipline = false;
      for (; p < s.size(); ++p) {
        const char c = s[p];
        if (blankchar(c)) {
          if (name.empty()) continue;
          readnumber = true;
          break;
        }
        if (c == ':' || c == '=') {
          if (name.empty()) {
            FreeLine().a("option not recognized at line ").i(lineno).write();
            skipline = true;
          } else {
            readnumber = true;
          }
          break;
        }
        if (name.size() == 16) {
          FreeLine().a("option too long at line ").i(lineno).write();
          skipline = true;
          break;
        }
        name += c;
      }
      if (skipline) {
        ++i;
        continue;
      }
      if (!readnumber) {
        if (!name.empty()) FreeLine().a("no option value at line ").i(lineno).write();
        ++i;
        continue;
      }
      double value = 0;
      const ReadResult r = readvalue(lines, i, p + 1, value);
      if (r == ReadResult::EndOfFile) break;
      if (r == ReadResult::Error) {
        FreeLine().a("option value in error at line ").i(static_cast<long long>(i) + 1).write();
        ++i;
        continue;
      }
      lowernames(name);
      checkoption(static_cast<int>(name.size()), name, value, -1);
      const OptionEntry* e = findoption(name);
      if (e != nullptr && e->runtime) {
        if (e->kind == OptKind::Int)
          opt.*e->iword = truncint(value);
        else
          opt.*e->rword = value;
        if (name == "cutoff") cutoffgiven = true;
      } else {
        FreeLine()
            .a(" >>> TOVAK option ")
            .a(name)
            .a(" not recognized. Option will be ignored.")
            .write();
      }
      ++i;
    }
  }

  // The cutoff into internal terms: minimised, without the objective constant.
  if (cutoffgiven) opt.cutoff = (opt.maximize == 1 ? -opt.cutoff : opt.cutoff) - dims.objadd;

  // Remaps of retired and unavailable subsolver codes.
  opt.usave = 0;
  if (opt.douprel == 1) opt.douprel = -9;
  const int lp = opt.lpsol;
  if (lp == 1 || lp == 2 || lp == 4 || lp == 5 || lp == 7) opt.lpsol = 8;
  if (opt.qpsol >= 1 && opt.qpsol <= 4) opt.qpsol = 0;
  if (opt.nlpsol >= 1 && opt.nlpsol <= 6) opt.nlpsol = -1;
  if (opt.lpalg > 3) opt.lpalg = 0;
}

}  // namespace tov
