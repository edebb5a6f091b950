// The option words of the solver core, the by-name option table with the
// ranges of the run-time options, the range check and the small helpers of
// the option readers.
#include "foundation/options.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tov {

// Maps option names to members of OptionBlock through one table of member pointers, so that
// lookup, defaults and range checks need no code per option. findoption turns a name into a table
// entry, and optiondefault and checkoption use that entry to reach the word or its range. The live
// values sit in the global opt, while a second, constant block keeps the defaults. Flags differ:
// their by-name default is the live value, so resetoptionflags has to run before a new solve asks
// for it. checkoption corrects the caller's value, not opt, and reports through FreeLine.
OptionBlock opt;

namespace {

// The range is held in doubles for integer options too, because checkoption compares the value as
// a double before it is stored anywhere.
constexpr OptionEntry runint(const char* name, int OptionBlock::*w, double lo, double hi) {
  return {name, OptKind::Int, w, nullptr, true, lo, hi};
}
// Fills rword and leaves iword null. The kind tells readers which of the two pointers may be
// dereferenced, so kind and pointer must agree in every entry.
constexpr OptionEntry runreal(const char* name, double OptionBlock::*w, double lo, double hi) {
  return {name, OptKind::Real, nullptr, w, true, lo, hi};
}
// With runtime false, checkoption returns before it looks at lo and hi, so the zeros here are not
// a range that admits only 0.
constexpr OptionEntry intword(const char* name, int OptionBlock::*w) {
  return {name, OptKind::Int, w, nullptr, false, 0, 0};
}
constexpr OptionEntry realword(const char* name, double OptionBlock::*w) {
  return {name, OptKind::Real, nullptr, w, false, 0, 0};
}
// Shares iword with the integer options, since a flag is stored in an int. The separate kind is
// what makes resetoptionflags restore it and optiondefault read it from opt.
constexpr OptionEntry flagword(const char* name, int OptionBlock::*w) {
  return {name, OptKind::Flag, w, nullptr, false, 0, 0};
}
// Both pointers are null, so the name is known to findoption but has no word behind it. Code that
// walks the table must test the kind before using a pointer.
constexpr OptionEntry noword(const char* name) {
  return {name, OptKind::NoWord, nullptr, nullptr, false, 0, 0};
}

// The 72 run-time options first, then every other name getoption knows.
// douprel has a word but no name here: nothing reads it by name.
const OptionEntry kTable[] = {
    runint("almcall", &OptionBlock::almcall, 0, 1),
    runreal("epsa", &OptionBlock::epsa, 1e-12, 1e51),
    runreal("epsr", &OptionBlock::epsr, 0, 1e51),
    runint("deltaterm", &OptionBlock::deltaterm, 0, 1),
    runreal("deltat", &OptionBlock::deltat, -1e51, 1e51),
    runreal("deltaa", &OptionBlock::deltaa, 1e-12, 1e51),
    runreal("deltar", &OptionBlock::deltar, 1e-12, 1e51),
    runreal("cutoff", &OptionBlock::cutoff, -1e99, 1e99),
    runreal("absconfeastol", &OptionBlock::absconfeastol, 1e-12, 1e51),
    runreal("relconfeastol", &OptionBlock::relconfeastol, 0, 0.1),
    runreal("absintfeastol", &OptionBlock::absintfeastol, 1e-12, 0.5),
    runreal("relintfeastol", &OptionBlock::relintfeastol, 0, 0.1),
    runreal("boxtol", &OptionBlock::boxtol, 1e-12, 1e30),
    runint("firstfeas", &OptionBlock::firstfeas, 0, 1),
    runint("maxiter", &OptionBlock::maxiter, -1, 1e9),
    runreal("maxtime", &OptionBlock::maxtime, -1, 1e51),
    runint("numsol", &OptionBlock::numsol, -1, 1e9),
    runreal("isoltol", &OptionBlock::isoltol, 1e-12, 10),
    runint("nouter1", &OptionBlock::nouter1, 0, 100),
    runint("noutpervar", &OptionBlock::noutpervar, 0, 100),
    runint("noutiter", &OptionBlock::noutiter, 0, 100),
    runint("outgrid", &OptionBlock::outgrid, 1, 100000),
    runint("tdo", &OptionBlock::tdo, 0, 1),
    runint("mdo", &OptionBlock::mdo, 0, 1),
    runint("lbttdo", &OptionBlock::lbttdo, 0, 1),
    runint("obttdo", &OptionBlock::obttdo, 0, 1),
    runint("pdo", &OptionBlock::pdo, -2, 1e9),
    runint("brvarstra", &OptionBlock::brvarstra, 0, 10),
    runint("brptstra", &OptionBlock::brptstra, 0, 10),
    runint("nodesel", &OptionBlock::nodesel, 0, 10),
    runint("dolocal", &OptionBlock::dolocal, 0, 1),
    runint("numloc", &OptionBlock::numloc, -2, 1e9),
    runint("prfreq", &OptionBlock::prfreq, 0, 1e9),
    runreal("prtimefreq", &OptionBlock::prtimefreq, 0, 1e51),
    runint("prlevel", &OptionBlock::prlevel, 0, 1e9),
    runint("locres", &OptionBlock::locres, 0, 1),
    runint("results", &OptionBlock::results, 0, 1),
    runint("summary", &OptionBlock::summary, 0, 1),
    runint("times", &OptionBlock::times, 0, 1),
    runint("maximize", &OptionBlock::maximize, 0, 1),
    runint("lpsol", &OptionBlock::lpsol, 0, 8),
    runint("lpalg", &OptionBlock::lpalg, 0, 5),
    runint("qpsol", &OptionBlock::qpsol, 0, 4),
    runint("nlpsol", &OptionBlock::nlpsol, -1, 10),
    runint("allowsnopt", &OptionBlock::allowsnopt, 0, 1),
    runint("allowminos", &OptionBlock::allowminos, 0, 1),
    runint("allowipopt", &OptionBlock::allowipopt, 0, 1),
    runint("allowfiltersd", &OptionBlock::allowfiltersd, 0, 1),
    runint("allowexternal", &OptionBlock::allowexternal, 0, 1),
    runint("sdpsol", &OptionBlock::sdpsol, 6, 6),
    runint("lpsolopt", &OptionBlock::lpsolopt, 0, 1),
    runint("qpsolopt", &OptionBlock::qpsolopt, 0, 1),
    runint("nlpsolopt", &OptionBlock::nlpsolopt, 0, 1),
    runint("sdpsolopt", &OptionBlock::sdpsolopt, 0, 1),
    runint("maxiphdives", &OptionBlock::maxiphdives, -1, 1e9),
    runint("maxnumblks", &OptionBlock::maxnumblks, 0, 1e9),
    runreal("blksize", &OptionBlock::blksize, 0, 16000),
    runint("compiis", &OptionBlock::compiis, -5, 5),
    runint("iisint", &OptionBlock::iisint, 0, 1),
    runint("iisorig", &OptionBlock::iisorig, 0, 1),
    runint("iisorder", &OptionBlock::iisorder, -1e9, 1e9),
    runint("subpara", &OptionBlock::subpara, 1, 1e9),
    runint("intopt1", &OptionBlock::intopt1, -1e9, 1e9),
    runint("intopt2", &OptionBlock::intopt2, -1e9, 1e9),
    runint("intopt3", &OptionBlock::intopt3, -1e9, 1e9),
    runint("intopt4", &OptionBlock::intopt4, -1e9, 1e9),
    runint("intopt5", &OptionBlock::intopt5, -1e9, 1e9),
    runreal("realopt1", &OptionBlock::realopt1, -1e51, 1e51),
    runreal("realopt2", &OptionBlock::realopt2, -1e51, 1e51),
    runreal("realopt3", &OptionBlock::realopt3, -1e51, 1e51),
    runreal("realopt4", &OptionBlock::realopt4, -1e51, 1e51),
    runreal("realopt5", &OptionBlock::realopt5, -1e51, 1e51),
    intword("numstore", &OptionBlock::numstore),
    intword("redbranch", &OptionBlock::redbranch),
    intword("numbranch", &OptionBlock::numbranch),
    intword("numleftopen", &OptionBlock::numleftopen),
    intword("numrightopen", &OptionBlock::numrightopen),
    intword("everymip", &OptionBlock::everymip),
    intword("mipmaxfreq", &OptionBlock::mipmaxfreq),
    intword("manymip", &OptionBlock::manymip),
    intword("every6", &OptionBlock::every6),
    intword("many6", &OptionBlock::many6),
    intword("levels6", &OptionBlock::levels6),
    intword("initmilp", &OptionBlock::initmilp),
    intword("maxheur", &OptionBlock::maxheur),
    intword("dopostpone", &OptionBlock::dopostpone),
    intword("maxnodepass", &OptionBlock::maxnodepass),
    intword("maxredpass", &OptionBlock::maxredpass),
    intword("many1", &OptionBlock::many1),
    intword("maxpppass", &OptionBlock::maxpppass),
    intword("writebranch", &OptionBlock::writebranch),
    intword("modbrpt", &OptionBlock::modbrpt),
    intword("xtrmdo", &OptionBlock::xtrmdo),
    intword("domtdo", &OptionBlock::domtdo),
    intword("epsred", &OptionBlock::epsred),
    intword("presolvedo", &OptionBlock::presolvedo),
    intword("agglbttdo", &OptionBlock::agglbttdo),
    intword("arootlbttdo", &OptionBlock::arootlbttdo),
    intword("gclbttdo", &OptionBlock::gclbttdo),
    intword("lclbttdo", &OptionBlock::lclbttdo),
    intword("intromultdo", &OptionBlock::intromultdo),
    intword("cvxbt", &OptionBlock::cvxbt),
    intword("logbt", &OptionBlock::logbt),
    intword("powbt", &OptionBlock::powbt),
    intword("monobt", &OptionBlock::monobt),
    intword("bbt", &OptionBlock::bbt),
    intword("crdo", &OptionBlock::crdo),
    intword("clqdo", &OptionBlock::clqdo),
    intword("flowdo", &OptionBlock::flowdo),
    intword("gubcovdo", &OptionBlock::gubcovdo),
    intword("implsdo", &OptionBlock::implsdo),
    intword("knapdo", &OptionBlock::knapdo),
    intword("ppdo", &OptionBlock::ppdo),
    intword("ppcdo", &OptionBlock::ppcdo),
    intword("manypro", &OptionBlock::manypro),
    intword("manyprobes", &OptionBlock::manyprobes),
    intword("pmdo", &OptionBlock::pmdo),
    intword("pstart", &OptionBlock::pstart),
    intword("pend", &OptionBlock::pend),
    intword("pfreq", &OptionBlock::pfreq),
    intword("pxdo", &OptionBlock::pxdo),
    intword("pbin", &OptionBlock::pbin),
    intword("twoways", &OptionBlock::twoways),
    intword("numprint", &OptionBlock::numprint),
    intword("numprintdual", &OptionBlock::numprintdual),
    intword("writerelax", &OptionBlock::writerelax),
    intword("writelocallp", &OptionBlock::writelocallp),
    intword("debug", &OptionBlock::debug),
    intword("lpsoldebug", &OptionBlock::lpsoldebug),
    intword("nlpsoldebug", &OptionBlock::nlpsoldebug),
    intword("dout", &OptionBlock::dout),
    intword("morvelan", &OptionBlock::morvelan),
    intword("usave", &OptionBlock::usave),
    intword("manyunsafelps", &OptionBlock::manyunsafelps),
    intword("autobounds", &OptionBlock::autobounds),
    intword("locbounds", &OptionBlock::locbounds),
    intword("missbounds", &OptionBlock::missbounds),
    intword("conlpdual", &OptionBlock::conlpdual),
    intword("barrier", &OptionBlock::barrier),
    intword("maxipoptcalls", &OptionBlock::maxipoptcalls),
    intword("dolid", &OptionBlock::dolid),
    intword("intlengthlimit", &OptionBlock::intlengthlimit),
    intword("logiclengthlimit", &OptionBlock::logiclengthlimit),
    intword("reallengthlimit", &OptionBlock::reallengthlimit),
    intword("multrel", &OptionBlock::multrel),
    intword("multmsize", &OptionBlock::multmsize),
    intword("edgerel", &OptionBlock::edgerel),
    intword("cvxrel", &OptionBlock::cvxrel),
    runint("iscvxdo", &OptionBlock::iscvxdo, 0, 1),  // read from the file: the detection can be switched off
    intword("cvxuniq", &OptionBlock::cvxuniq),
    intword("tripletsdo", &OptionBlock::tripletsdo),
    intword("cvxmultiq", &OptionBlock::cvxmultiq),
    intword("cvxequad", &OptionBlock::cvxequad),
    intword("cvxstatq", &OptionBlock::cvxstatq),
    intword("cvxmultiqcut", &OptionBlock::cvxmultiqcut),
    intword("ldenv", &OptionBlock::ldenv),
    intword("cvxinitoa", &OptionBlock::cvxinitoa),
    intword("bilrel", &OptionBlock::bilrel),
    intword("rltrel", &OptionBlock::rltrel),
    intword("maxrltcuts", &OptionBlock::maxrltcuts),
    intword("miprel", &OptionBlock::miprel),
    intword("nlpfixpermip", &OptionBlock::nlpfixpermip),
    intword("mipmaxnodes", &OptionBlock::mipmaxnodes),
    intword("mipmaxnodethresh", &OptionBlock::mipmaxnodethresh),
    intword("mipminnodes", &OptionBlock::mipminnodes),
    intword("mipnoutiter", &OptionBlock::mipnoutiter),
    intword("nlpdolin", &OptionBlock::nlpdolin),
    intword("diagonalize", &OptionBlock::diagonalize),
    intword("qplin", &OptionBlock::qplin),
    intword("baskp", &OptionBlock::baskp),
    intword("baslen", &OptionBlock::baslen),
    intword("prelpdo", &OptionBlock::prelpdo),
    intword("presdpdo", &OptionBlock::presdpdo),
    intword("dorip", &OptionBlock::dorip),
    intword("doviola", &OptionBlock::doviola),
    intword("dolifo", &OptionBlock::dolifo),
    intword("docomp", &OptionBlock::docomp),
    realword("contol", &OptionBlock::contol),
    realword("inttol", &OptionBlock::inttol),
    realword("maxpretime", &OptionBlock::maxpretime),
    realword("hreltol", &OptionBlock::hreltol),
    realword("habstol", &OptionBlock::habstol),
    realword("postreltol", &OptionBlock::postreltol),
    realword("postabstol", &OptionBlock::postabstol),
    realword("redreltol", &OptionBlock::redreltol),
    realword("redabstol", &OptionBlock::redabstol),
    realword("convexratio", &OptionBlock::convexratio),
    realword("bpint", &OptionBlock::bpint),
    realword("fraint", &OptionBlock::fraint),
    realword("minint", &OptionBlock::minint),
    realword("profra", &OptionBlock::profra),
    realword("prowinratio", &OptionBlock::prowinratio),
    realword("mipabsgap", &OptionBlock::mipabsgap),
    realword("miprelgap", &OptionBlock::miprelgap),
    realword("mipgapratio", &OptionBlock::mipgapratio),
    realword("basfra", &OptionBlock::basfra),
    realword("zero", &OptionBlock::zero),
    realword("infinity", &OptionBlock::infinity),
    flagword("citdo", &OptionBlock::citdo),
    flagword("rbt", &OptionBlock::rbt),
    flagword("safelp", &OptionBlock::safelp),
    flagword("prcore", &OptionBlock::prcore),
    flagword("rtmdo", &OptionBlock::rtmdo),
    flagword("scalealin", &OptionBlock::scalealin),
    flagword("mipcall", &OptionBlock::mipcall),
    flagword("pscdo", &OptionBlock::pscdo),
    flagword("mipignoreinfeas", &OptionBlock::mipignoreinfeas),
    flagword("newcvxcuts", &OptionBlock::newcvxcuts),
    noword("dobid"),
    noword("dopid"),
    noword("domid"),
    noword("dologid"),
    noword("rltvioltyp"),
};

// Keeps the initial values from the member initialisers of OptionBlock. It must stay constant and
// apart from opt, whose words change at run time.
const OptionBlock kDefaults;

// Strips blanks only; tabs and leading blanks stay and make a later name comparison fail.
std::string rtrimblanks(const std::string& s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  // Text made of blanks alone brings e down to 0 and gives an empty string.
  return s.substr(0, e);
}

}  // namespace

// Copies from kDefaults and not through optiondefault, which for a flag returns the current word
// and would restore nothing.
void resetoptionflags() {
  for (const OptionEntry& e : kTable)
    if (e.kind == OptKind::Flag) opt.*e.iword = kDefaults.*e.iword;
  // Needs its own line: the table lists this name without a word, so the loop above cannot reach
  // it.
  opt.rltvioltyp = kDefaults.rltvioltyp;
}

// The pointer refers to static storage and stays valid for the whole run; the caller must not free
// it.
const OptionEntry* optiontable(std::size_t& count) {
  // Taken from the array itself, so adding or removing a table line needs no change here.
  count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

// Scans the table from the top and returns the first match, so a name entered twice would be found
// only at its earlier place. The comparison is case-sensitive, which is why callers pass lower
// case.
const OptionEntry* findoption(const std::string& name) {
  const std::string key = rtrimblanks(name);
  for (const OptionEntry& e : kTable)
    if (key == e.name) return &e;
  return nullptr;
}

// Returns every kind as a double, so that readers handle one value type. The switch on the kind
// comes first because it decides which member pointer is set.
double optiondefault(const OptionEntry& e) {
  switch (e.kind) {
    case OptKind::Int:
      return kDefaults.*e.iword;
    case OptKind::Real:
      return kDefaults.*e.rword;
    case OptKind::Flag:
      // Reads opt and not kDefaults: a flag cleared during a solve reports 0.0 here until
      // resetoptionflags has run. logtoreal turns the stored -1 into 1.0.
      return logtoreal(opt.*e.iword);
    case OptKind::NoWord:
      break;
  }
  return 0.0;
}

// Works on value in place and may replace it twice over: first the solver codes that are refused,
// then the range. It returns nothing, so a caller learns of a replacement only by comparing the
// value or from the screen lines.
void checkoption(int length, const std::string& name, double& value, int printflag) {
  if (length <= 0) return;
  const std::size_t len = static_cast<std::size_t>(length);
  // substr shortens the count when name has fewer than length characters, so a length that is too
  // large does no harm.
  const std::string shown = name.substr(0, len);
  // The longest table names have 16 characters, so a longer name is looked up by its first 16,
  // while the messages still show it as given.
  const OptionEntry* e = findoption(shown.substr(0, 16));
  // An unknown name and a name without the run-time mark end here silently, with value as it came.
  if (e == nullptr || !e->runtime) return;
  const bool print = (printflag & 1) != 0;
  // Prints, if asked, and then stores repl. asint changes only how the number is written: 8
  // appears as "8" in the integer form and as "8.00000000000000" in the real form. The replacement
  // happens even when printing is off.
  auto replace = [&](const char* why, bool asint, double repl) {
    if (print) {
      FreeLine().a("Supplied value of ").a(shown).a(why).write();
      FreeLine line;
      line.a("Setting ").a(shown).a(" to");
      if (asint)
        line.i(static_cast<long long>(repl));
      else
        line.r(repl);
      line.a(" and continuing.").write();
    }
    // Stands outside the print test so that quiet and printing calls end with the same value.
    value = repl;
  };
  const std::string key = e->name;
  // These codes lie inside the range 0 to 8, so the range check alone would let them pass. For
  // example, lpsol = 5 becomes 8 here, while lpsol = 9 is left to the range check and becomes the
  // default 3. The substitutes 8 and -1 are themselves in range and pass the checks below.
  if (key == "lpsol" && (value == 1 || value == 2 || value == 4 || value == 5 || value == 7))
    replace(" is unacceptable", true, 8);
  else if (key == "nlpsol" && value >= 1 && value <= 8 && value == std::trunc(value))
    replace(" is unacceptable", true, -1);
  // Each run-time option is an Int or Real entry, so this default comes from kDefaults and does
  // not depend on what opt holds now.
  const double def = optiondefault(*e);
  // A NaN is never within the range: it counts as below the minimum.
  if (!(value >= e->lo)) replace(" is below allowable minimum", false, def);
  // Sees the value after the lower check. The defaults lie inside their own ranges, so a value
  // replaced there is not reported a second time here.
  if (value > e->hi) replace(" is above allowable maximum", false, def);
}

// Tests one bit instead of comparing with -1: both -1 and 1 give 1.0, whereas 2 gives 0.0.
double logtoreal(int flag) { return (flag & 1) != 0 ? 1.0 : 0.0; }

// The first test is written as a negation so that NaN, which fails every comparison, also gives 0.
// Negative values can leave there too, since none of them rounds to 1.
int realtolog(double x) {
  // x + 0.5 (or x - 0.5) truncated equals 1 exactly when the sum lies in [1, 2).
  if (!(x >= 0)) return 0;
  // For x = 0.5 the sum is 1.0 and the result true; for x = 1.5 it is 2.0 and the result false. A
  // value such as 2 is therefore not true.
  const double y = x + 0.5;
  return y >= 1.0 && y < 2.0 ? -1 : 0;
}

// The result less 1 is the length of the leading word: "ab cd" with n = 5 gives 3, and "ab" with n
// = 2 gives 3 as well, by the final return.
int firstblank(const std::string& text, int n) {
  if (n <= 0) return 1;
  for (int k = 0; k < n; ++k) {
    const std::size_t at = static_cast<std::size_t>(k);
    // The size test comes before the access, so n may exceed the length of text: "ab" with n = 5
    // also gives 3.
    const char c = at < text.size() ? text[at] : ' ';
    if (c == ' ') return k + 1;
  }
  return n + 1;
}

// Changes text in place and never lengthens it. With "ABC ", n = 2 and len = 4, the trimmed length
// is 3, the limit is 2 and the text becomes "abC ".
void lowcase(std::string& text, int n, int len) {
  int trimmed = len;
  while (trimmed > 0) {
    const std::size_t k = static_cast<std::size_t>(trimmed - 1);
    // Stops at the last character that exists and is not a blank; positions past the end of text
    // are skipped as if they were blanks.
    if (k < text.size() && text[k] != ' ') break;
    --trimmed;
  }
  // A negative n makes the limit negative, and the loop below then does nothing.
  int lim = n < trimmed ? n : trimmed;
  if (lim > static_cast<int>(text.size())) lim = static_cast<int>(text.size());
  for (int k = 0; k < lim; ++k) {
    char& c = text[static_cast<std::size_t>(k)];
    // Plain character arithmetic on A to Z, so the result does not depend on the locale and other
    // characters stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The three tests must come before the cast, because converting NaN or a double outside the int
// range is undefined in C++. Both infinities are caught by the clamps.
int truncint(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Formats first in exponent form, reads the decimal exponent back from that text and reformats in
// fixed form when it is small enough.
std::string freereal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Catches negative zero as well, which compares equal to 0 and so loses its sign.
  if (v == 0) return "0.000000000000000";
  std::snprintf(buf, sizeof buf, "%.14E", v);
  // The exponent after rounding to 15 significant digits decides the form.
  const char* ep = std::strchr(buf, 'E');
  // Taken from the printed text and not from a logarithm, because rounding can raise the exponent:
  // a value just below 10 may print as 1.00000000000000E+01.
  const int ex = ep != nullptr ? std::atoi(ep + 1) : 0;
  // ex + 1 digits before the point and 14 - ex after it make 15. For 123.456, ex is 2 and 12
  // decimals give 123.456000000000; for 0.5, ex is -1 and 15 decimals follow the leading 0. At ex
  // = 14 no decimals and no point are written.
  if (ex >= -1 && ex <= 14) std::snprintf(buf, sizeof buf, "%.*f", 14 - ex, v);
  return buf;
}

// back() needs a non-empty string. That holds because buf_ starts as one blank and the methods
// only append to it; the same blank keeps a number at the start of a line from getting a second
// one.
void FreeLine::sep() {
  if (buf_.back() != ' ') buf_ += ' ';
}

// Adds no separator, so text that follows a number has to bring its own leading blank, as " and
// continuing." does in checkoption.
FreeLine& FreeLine::a(const std::string& text) {
  buf_ += text;
  return *this;
}

// Separates before the number only: a("to").i(8) gives " to 8", and a following text joins
// directly to the 8.
FreeLine& FreeLine::i(long long v) {
  sep();
  buf_ += std::to_string(v);
  return *this;
}

FreeLine& FreeLine::r(double v) {
  sep();
  buf_ += freereal(v);
  return *this;
}

// Leaves the buffer as it is, so a second call writes the same line again and later pieces extend
// it.
void FreeLine::write() const {
  std::fputs(buf_.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushes at once so that the line is handed on even if the process ends abruptly or stdout is
  // fully buffered.
  std::fflush(stdout);
}

}  // namespace tov
