// Fixed-column numeric text in the edit-descriptor style of the solver's
// reports: Iw, Fw.d, Ew.d[Ee], Gw.d[Ee], text, blanks and tabs to a column.
// Every report line of the solver core is built here, so the column layout
// of the log, the summary, the results and the times file is decided in one
// place. No caller text is ever used as a format.
//
// Common rules of the numeric fields:
// - a value is right-justified in w columns;
// - a value that does not fit prints as w asterisks;
// - a negative value of magnitude below 1 drops the optional zero before the
//   decimal point when the field is otherwise one column short;
// - infinities print as "Infinity"/"-Infinity" (or "Inf"/"-Inf" in narrow
//   fields) and NaN as "NaN", right-justified.
#pragma once

#include <string>

namespace tov {

// Iw: the integer right-justified in w columns.
std::string fmti(long long v, int w);
// Fw.d: fixed form with d decimals, rounded to nearest.
std::string fmtf(double v, int w, int d);
// Ew.d (e = 0) or Ew.dEe: "0." and d digits, then the exponent. With e = 0 the
// exponent is "E" with sign and two digits, or sign and three digits without the
// letter when it needs three; with e > 0 it is "E", sign and e digits.
std::string fmte(double v, int w, int d, int e = 0);
// Gw.d (e = 0) or Gw.dEe: for 0.1 <= |v| < 10^d after rounding to d significant
// digits, and for zero, the fixed form with d significant digits in w - n
// columns followed by n blanks (n = 4, or e + 2); otherwise Ew.d[Ee].
std::string fmtg(double v, int w, int d, int e = 0);
// The integer in its fewest digits, with a leading "-" when negative.
std::string fmtint(long long v);
// The text with its trailing blanks removed.
std::string rtrim(const std::string& s);

// Builds one output line field by field. Columns are 1-based; t() may move
// left, and later fields then overwrite what stands there. Positions skipped
// by x() or t() become blanks only when something is written after them, so a
// line never ends in blanks that no field wrote.
class FmtLine {
 public:
  FmtLine& i(long long v, int w) { return put(fmti(v, w)); }
  FmtLine& f(double v, int w, int d) { return put(fmtf(v, w, d)); }
  FmtLine& e(double v, int w, int d, int ed = 0) { return put(fmte(v, w, d, ed)); }
  FmtLine& g(double v, int w, int d, int ed = 0) { return put(fmtg(v, w, d, ed)); }
  FmtLine& a(const std::string& text) { return put(text); }
  FmtLine& x(int n) {
    pos_ += n > 0 ? n : 0;
    return *this;
  }
  FmtLine& t(int col) {
    pos_ = col > 1 ? col - 1 : 0;
    return *this;
  }
  // Column at which the next field starts.
  int column() const { return static_cast<int>(pos_) + 1; }
  const std::string& str() const { return buf_; }

 private:
  FmtLine& put(const std::string& s);
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace tov
