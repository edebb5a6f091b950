// Edit-descriptor style numeric fields and the line builder (see fmt.h).
#include "foundation/fmt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tov {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

std::string padleft(const std::string& s, int w) {
  if (w <= 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// printf of one double with one precision argument; the format is a literal of
// this file, never caller text.
std::string cfmt(const char* f, int prec, double v) {
  char small[128];
  int len = std::snprintf(small, sizeof small, f, prec, v);
  if (len < 0) return std::string();
  if (len < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(len));
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(&big[0], big.size(), f, prec, v);
  big.resize(static_cast<std::size_t>(len));
  return big;
}

std::string nonfinite(double v, int w) {
  std::string txt;
  if (std::isnan(v)) {
    txt = "NaN";
  } else if (v < 0) {
    txt = (w <= 0 || w >= 9) ? "-Infinity" : "-Inf";
  } else {
    txt = (w <= 0 || w >= 8) ? "Infinity" : "Inf";
  }
  return padleft(txt, w);
}

// Drops the optional zero of "0.ddd" / "-0.ddd" when the text is one column too wide.
void dropzero(std::string& s, int w) {
  if (w <= 0 || static_cast<int>(s.size()) <= w) return;
  if (s.compare(0, 2, "0.") == 0) {
    s.erase(0, 1);
  } else if (s.compare(0, 3, "-0.") == 0) {
    s.erase(1, 1);
  }
}

// Decimal digits of |v| rounded to d significant digits and the exponent x with
// |v| ~ D.DDD * 10^x. v must be finite and nonzero, d >= 1.
void sigdigits(double v, int d, std::string& digits, int& x) {
  std::string s = cfmt("%.*e", d - 1, std::fabs(v));
  std::size_t epos = s.find('e');
  digits.clear();
  for (std::size_t k = 0; k < epos; ++k) {
    if (s[k] != '.') digits += s[k];
  }
  x = std::atoi(s.c_str() + epos + 1);
}

}  // namespace

std::string fmtint(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

std::string rtrim(const std::string& s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string fmti(long long v, int w) { return padleft(fmtint(v), w); }

std::string fmtf(double v, int w, int d) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 0) d = 0;
  std::string s = cfmt("%.*f", d, v);
  if (d == 0) s += '.';
  dropzero(s, w);
  return padleft(s, w);
}

std::string fmte(double v, int w, int d, int e) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 1) d = 1;
  std::string digits;
  int x10 = 0;  // exponent of the 0.ddd form
  if (v == 0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    int x = 0;
    sigdigits(v, d, digits, x);
    x10 = x + 1;
  }
  int ax = std::abs(x10);
  char sign = x10 < 0 ? '-' : '+';
  std::string ex;
  char buf[32];
  if (e <= 0) {
    if (ax <= 99) {
      std::snprintf(buf, sizeof buf, "E%c%02d", sign, ax);
    } else if (ax <= 999) {
      std::snprintf(buf, sizeof buf, "%c%03d", sign, ax);
    } else {
      return stars(w);
    }
    ex = buf;
  } else {
    long long lim = 1;
    for (int k = 0; k < e && lim <= 1000000000LL; ++k) lim *= 10;
    if (ax >= lim) return stars(w);
    std::string digits10 = fmtint(ax);
    ex = std::string("E") + sign + std::string(static_cast<std::size_t>(e) - digits10.size(), '0') +
         digits10;
  }
  std::string s = std::signbit(v) ? "-0." : "0.";
  s += digits;
  s += ex;
  dropzero(s, w);
  return padleft(s, w);
}

std::string fmtg(double v, int w, int d, int e) {
  if (!std::isfinite(v)) return nonfinite(v, w);
  if (d < 1) d = 1;
  int n = e <= 0 ? 4 : e + 2;
  std::string blanks(static_cast<std::size_t>(n), ' ');
  if (v == 0) return fmtf(v, w - n, d - 1) + blanks;
  std::string digits;
  int x = 0;
  sigdigits(v, d, digits, x);
  int k = x + 1;  // digits before the decimal point of the rounded value
  if (k >= 0 && k <= d) return fmtf(v, w - n, d - k) + blanks;
  return fmte(v, w, d, e);
}

FmtLine& FmtLine::put(const std::string& s) {
  if (pos_ > buf_.size()) buf_.append(pos_ - buf_.size(), ' ');
  std::size_t over = std::min(s.size(), buf_.size() - pos_);
  buf_.replace(pos_, over, s);
  pos_ += s.size();
  return *this;
}

}  // namespace tov
