// What a solve reports: the screen log, the summary file, the results file
// and the times file of whole runs of the tovak binary, line by line. Lines
// with times or dates are matched by pattern, everything else exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// One expected line: the exact text, or a pattern for the whole line.
struct Line {
  // Holds one output line without its newline, or an ECMAScript regular expression when pattern is
  // set.
  std::string text;
  bool pattern = false;
};
using Lines = std::vector<Line>;

// L takes its text literally, so the stars and dots of a message need no escaping. P takes regular
// expression source, so fixed text inside it has to go through quote first.
Line L(const std::string& t) { return {t, false}; }
Line P(const std::string& re) { return {re, true}; }

// The left list is taken by value, so a chain of sums grows a copy and shared blocks such as tail
// stay unchanged. A bare braced list cannot be an operand of +, which is why callers spell out
// Lines{...}.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Blank lines inside the text are kept as empty strings, but a final newline adds no extra entry:
// "a\n\nb\n" gives "a", "", "b". Trailing blanks stay on each line and count in the comparison.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Lines are compared by position, with no attempt to realign: one inserted or missing line shifts
// all that follow it.
void expectlines(const std::string& what, const std::string& text, const Lines& want) {
  const std::vector<std::string> got = split(text);
  // Only positions present in both lists can be indexed. A surplus on either side is left to the
  // size check at the end.
  const std::size_t n = std::min(got.size(), want.size());
  int bad = 0;
  // Stopping after five mismatches keeps a single shifted line from flooding the report.
  for (std::size_t k = 0; k < n && bad < 5; ++k) {
    // regex_match has to cover the whole line, so extra text before or after a pattern fails just
    // as it does for an exact line.
    const bool ok = want[k].pattern ? std::regex_match(got[k], std::regex(want[k].text))
                                    : got[k] == want[k].text;
    if (!ok) {
      ++bad;
      // This failure is not fatal, so later lines and later files of the same test are still
      // compared. Line numbers are reported from 1.
      ADD_FAILURE() << what << " line " << k + 1 << "\n  got:  [" << got[k] << "]\n  want: ["
                    << want[k].text << "]" << (want[k].pattern ? " (pattern)" : "");
    }
  }
  // Catches output that is cut short or runs on after a matching start, and prints the full text
  // since the loop may have found nothing.
  EXPECT_EQ(got.size(), want.size()) << what << ":\n" << text;
}

// Makes fixed text match itself when it is joined with a pattern, so "4.5" becomes "4\.5" and its
// dot no longer matches any character.
std::string quote(const std::string& t) {
  // Static, so the expression is compiled once and not on each call. In the replacement below, $&
  // stands for the matched character and the backslash before it is copied literally.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(t, special, R"(\$&)");
}

// A line with each text starting at its 1-based column, blanks between.
std::string cols(const std::vector<std::pair<int, std::string>>& parts) {
  std::string s;
  for (const auto& p : parts) {
    // Columns count from 1 as in a Fortran record, string positions from 0: column 25 is index 24.
    // A column below 1 would wrap around.
    const std::size_t at = static_cast<std::size_t>(p.first - 1);
    // Grows the line but never shortens it. An empty text therefore still pads: {30, ""} leaves 29
    // characters, so whatever is appended next starts in column 30.
    if (s.size() < at) s.resize(at, ' ');
    // Text that falls on existing characters overwrites them, and the part beyond the end is
    // appended. When the line was just padded up to this column, the replaced length is 0 and the
    // text is simply added.
    s.replace(at, std::min(p.second.size(), s.size() - at), p.second);
  }
  return s;
}

// Regular expression source for hours, minutes and seconds, with exactly three digits for the
// hours. It must reach a line through P, not L.
const std::string kTime = "[0-9]{3}:[0-9]{2}:[0-9]{2}";
// The parentheses matter: braces would build a string of two characters from 75 and '=' instead of
// 75 equal signs.
const std::string kRule(75, '=');

// The solver name is printed in a field of 48 characters, and its trailing blanks are part of the
// exact match: "CLP/CBC" is followed by 41 of them. A longer name would be cut.
std::string pad48(std::string s) {
  s.resize(48, ' ');
  return s;
}

// Version numbers and the release date are patterns, so a new release does not break the tests,
// while the wording and the order of the lines stay fixed.
Lines banner() {
  return {L(kRule),
          P(R"( TOVAK version [0-9]+\.[0-9]+\.[0-9]+\. Built: LNX-64)"),
          L(""),
          L(" If this software helps your published work, please cite it as:"),
          P(R"(    TOVAK global optimizer, release [0-9]+\.[0-9]+\.[0-9]+ of [0-9]{4}-[0-9]{2}-[0-9]{2},)"),
          L("    a deterministic branch-and-reduce solver for nonconvex"),
          L("    mixed-integer nonlinear programs."),
          L(""),
          L(" Made by the TOVAK developers; see the documentation shipped with it."),
          L(" Parts of its relaxation and domain reduction methods grew out of"),
          L(" academic research on deterministic global optimization."),
          L(kRule)};
}

// Ends with the rule that also opens the options echo, so options() starts with its heading and
// not with a rule of its own.
Lines solvers(const std::string& lp) {
  return {L(" This TOVAK run may utilize the following subsolver(s)"),
          L(" For LP/MIP: " + pad48(lp)), L(kRule)};
}

// The options echo of these linear models; changes by option name.
Lines options(const std::map<std::string, std::string>& changes = {}) {
  // A vector and not a map, because the echo has a fixed order that sorting by name would destroy.
  // Real values carry their own leading blank or minus sign and so are all of one width.
  static const std::vector<std::pair<std::string, std::string>> base = {
      {"maxtime", " 0.5000E+03"}, {"maxiter", "-1"},        {"numsol", "1"},
      {"firstfeas", "-1"},        {"cutoff", " 0.1000E+52"}, {"epsa", " 0.1000E-05"},
      {"epsr", " 0.1000E-03"},    {"deltaterm", "0"},       {"deltaa", " 0.1000E+52"},
      {"deltar", " 0.1000E+01"},  {"deltat", "-0.1000E+03"}, {"boxtol", " 0.1000E-07"},
      {"isoltol", " 0.1000E-03"}, {"absconfeastol", " 0.1000E-04"},
      {"relconfeastol", " 0.0000E+00"}, {"absintfeastol", " 0.1000E-04"},
      {"relintfeastol", " 0.0000E+00"}, {"results", "1"},   {"summary", "1"},
      {"times", "1"},             {"prtimefreq", " 0.3000E+02"}, {"prfreq", "1000000"},
      {"prlevel", "1"},           {"numprint", "2"},        {"numprintdual", "-1"},
      {"bpint", " 0.5000E+01"},   {"fraint", " 0.7000E+00"}, {"minint", " 0.1000E-01"},
      {"lpsol", "8"},             {"nlpsol", "-1"},         {"allowminos", "0"},
      {"allowsnopt", "0"},        {"allowexternal", "0"},   {"allowipopt", "1"},
      {"allowfiltersd", "1"},     {"dolocal", "0"},         {"numloc", "0"},
      {"locres", "0"},            {"pdo", "2"},             {"brvarstra", "0"},
      {"brptstra", "0"},          {"nodesel", "0"},         {"compiis", "0"},
      {"iisint", "1"},            {"iisorig", "1"},         {"iisorder", "-1"},
      {"subpara", "1"}};
  Lines out = {L("    The options used in solving the problem are as follows:")};
  for (const auto& [name, value] : base) {
    auto c = changes.find(name);
    // The value from changes replaces the base one but keeps its place in the echo. A name that
    // base does not list has no effect.
    const std::string v = c == changes.end() ? value : c->second;
    std::string label = name;
    // Names are padded to 15 characters from column 8, which puts the equal sign in column 23
    // whatever the length of the name.
    label.resize(15, ' ');
    // Reals fill columns 25-35, integers are right-aligned in 25-31.
    std::string field = v.find('E') != std::string::npos ? v : std::string(7 - v.size(), ' ') + v;
    // An integer may have at most seven characters, as its blanks are counted as 7 minus its
    // length: "-1" gets five, "1000000" none.
    out.push_back(L(cols({{8, label + "="}, {25, field}})));
  }
  out.push_back(L(kRule));
  return out;
}

Lines logheader() {
  return {L(kRule), L(cols({{1, "  Iteration"}, {16, "Open nodes"}, {33, "Total time"},
                            {47, "Lower bound"}, {64, "Upper bound"}}))};
}

// A log line; lo and up are the G14.6 fields with their column.
Line logline(const std::string& star, int it, int open, const std::string& lo, int locol,
             const std::string& up, int upcol) {
  std::string itf = std::to_string(it), opf = std::to_string(open);
  const std::string head = cols({{1, star}, {12 - static_cast<int>(itf.size()), itf},
                                 {26 - static_cast<int>(opf.size()), opf}, {34, ""}});
  const std::string tail = cols({{45, ""}, {locol, lo}, {upcol, up}}).substr(42);
  return P(quote(head) + kTime + quote(tail));
}

// The time starts in column 30 whatever the label's length. The " +" before the seconds accepts
// one or more blanks, so the width of the number does not matter.
Line timeline(int col, const std::string& label) {
  return P(quote(cols({{col, label}, {30, ""}})) + kTime + ",    in seconds: +[0-9]+\\.[0-9]{2}");
}

// The final summary after the message row: optional lines, the times, the
// counters and the cut statistics.
Lines finalsummary(const std::string& message, const Lines& notes, int iterations, int nodeopt,
                   int nodes) {
  Lines out = {L(""), L(cols({{15, message}})), L("")};
  // Notes go between the message and the times, and bring their own closing blank line. An empty
  // list leaves no gap.
  out = out + notes;
  for (const char* t : {"LP  subsolver time:", "MIP subsolver time:", "NLP subsolver time:",
                        "Cutting time:", "All other time:"})
    out.push_back(timeline(3, t));
  out.push_back(L(""));
  out.push_back(timeline(3, "Wall clock time:"));
  out.push_back(timeline(3, "Total CPU time used:"));
  // These labels are indented to column 8, below the CPU total that starts in column 3.
  for (const char* t : {"on parsing:", "on preprocessing:", "on navigating:", "on relaxed:",
                        "on local:", "on tightening:", "on marginals:", "on probing:",
                        "on IIS detection:"})
    out.push_back(timeline(8, t));
  // Counters are right-aligned in eight characters: -1 gets six blanks before it and 0 gets seven.
  // A value of more than eight characters would make the blank count wrap.
  auto counter = [](const std::string& label, int v) {
    std::string f = std::to_string(v);
    return L(label + std::string(8 - f.size(), ' ') + f);
  };
  out = out + Lines{L(""),
                    counter("  Total no. of ToV iterations:", iterations),
                    counter("  Best solution found at node:", nodeopt),
                    counter("  Max. no. of nodes in memory:", nodes),
                    L(""),
                    L("  Cut generation statistics (number of cuts / CPU sec)")};
  // Family names are padded to 16 characters, so each 0 lands in column 38. Count and time are
  // matched exactly, unlike the other times, because these runs are expected to generate no cuts.
  for (const char* family : {"    Bilinear    ", "    LD-Envelopes", "    Multilinears",
                             "    Convexity   ", "    Integrality "})
    out.push_back(L(std::string(family) + std::string(21, ' ') + "0         0.00"));
  out = out + Lines{L(""), L(" All done"), L(kRule)};
  return out;
}

// Kept apart from finalsummary because runs that are stopped by an error or by the time limit
// print the summary without it.
Lines cleaningup() { return {L(""), L(" Cleaning up")}; }

// The results file shows the final message alone, without the times and counters that follow it on
// the screen and in the summary file.
Lines resultsmessage(const std::string& message) {
  return {L(""), L(""), L(cols({{15, message}})), L(""), L("")};
}

// The objective value line and the solution block of the results file.
Lines solutionblock(const std::string& value, const std::vector<std::string>& x) {
  // value and the entries of x are already formatted texts, with their padding, since they are
  // compared character by character.
  Lines out = {L(cols({{1, " >>> Objective value is:"}, {35, value}})),
               L(" >>> Corresponding solution vector is:"),
               L(" >>> Variable no.              Value")};
  // Entries are numbered from 1 in the order of x, with the number left-aligned in column 12 and
  // the value starting in column 25.
  for (std::size_t i = 0; i < x.size(); ++i)
    out.push_back(L(cols({{1, " >>> "}, {12, std::to_string(i + 1)}, {25, x[i]}})));
  out.push_back(L(""));
  return out;
}

// marg has one entry for each variable and price one for each constraint.
Lines dualblock(const std::vector<std::string>& marg, const std::vector<std::string>& price) {
  Lines out = {L(" >>> Corresponding dual solution vector is:"),
               L(" >>> Variable no.              Marginal")};
  for (std::size_t i = 0; i < marg.size(); ++i)
    out.push_back(L(cols({{1, " >>> "}, {12, std::to_string(i + 1)}, {25, marg[i]}})));
  out.push_back(L(" >>> Constraint no.            Price"));
  // Numbering starts again at 1 for the constraints.
  for (std::size_t i = 0; i < price.size(); ++i)
    out.push_back(L(cols({{1, " >>> "}, {12, std::to_string(i + 1)}, {25, price[i]}})));
  out.push_back(L(""));
  return out;
}

// The preprocessing's line for a point it found, with the G-field value.
Line prepline(const std::string& value) {
  // The field brings its own blanks, so a value like " 4.50000000000     " leaves two blanks after
  // the word "value" and five at the end of the line.
  return L(" Preprocessing found feasible solution with value " + value);
}

// The results-file block of a point found in preprocessing: the solution,
// then the duals or, for a point without them, zeros for nvars and nrows.
Lines prepblock(const std::string& value, const std::vector<std::string>& x, const Lines& duals) {
  // duals comes from dualblock or noduals. Either one closes the block with a blank line, so
  // blocks can be joined directly.
  return Lines{L(" >>> Preprocessing found feasible solution")} + solutionblock(value, x) + duals;
}
// Has the layout of dualblock with a different first line: the tables are still printed, filled
// with zeros. The zeros are therefore placeholders and not computed marginals.
Lines noduals(int nvars, int nrows) {
  Lines out = {L(" >>> No dual information is available"),
               L(" >>> Variable no.              Marginal")};
  for (int i = 1; i <= nvars; ++i)
    out.push_back(L(cols({{1, " >>> "}, {12, std::to_string(i)}, {25, " 0.0000000000000000000000     "}})));
  out.push_back(L(" >>> Constraint no.            Price"));
  for (int i = 1; i <= nrows; ++i)
    out.push_back(L(cols({{1, " >>> "}, {12, std::to_string(i)}, {25, " 0.0000000000000000000000     "}})));
  out.push_back(L(""));
  return out;
}

// The times record: the fields up to the status codes exactly, the CPU and
// wall seconds by pattern, then blanks only (the record is padded to the
// file's length); a second line for an intermediate result.
Lines timesrecord(const std::string& fields, bool intermediate) {
  // Quoting keeps the dots and signs of the fixed fields exact. The final " +" demands at least
  // one blank of padding after the wall seconds.
  Lines out = {P(quote(fields) + " [0-9.]+ [0-9.]+ +")};
  if (intermediate) out.push_back(L("         Intermediate result: solution may not be optimal."));
  return out;
}

// G30.23E3 texts of the values in these runs.
const std::string kG0 = " 0.0000000000000000000000     ";
// The five blanks at the end take the place of the exponent, which this format leaves out for
// values of moderate size. They have to be kept when a constant is copied.
const std::string kG1 = " 1.0000000000000000000000     ";
const std::string kG2 = " 2.0000000000000000000000     ";
const std::string kG3 = " 3.0000000000000000000000     ";


// The model is copied first because the run is given only its bare file name.
e2e::Run solve(const e2e::Sandbox& sb, const std::string& model) {
  sb.copymodel(model);
  return sb.run({model});
}

// The bounding LP of the preprocessing meets the point it checks: solved
// before the search, after a corner of the box was taken first.
TEST(SearchOutput, SmallLpSolvedDuringPreprocessing) {
  // Both models must give the same output apart from the echoed maxiter: the problem is solved
  // before the search starts, so a limit of 0 iterations is never felt.
  for (const char* model : {"search_lp.tov", "search_maxiter0.tov"}) {
    e2e::Sandbox sb;
    e2e::Run r = solve(sb, model);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Messages are centred in a field of 48 characters, so the trailing blanks are needed for a
    // match.
    const std::string msg = "           *** Normal completion ***            ";
    const std::map<std::string, std::string> opts =
        std::string(model) == "search_lp.tov" ? std::map<std::string, std::string>{}
                                              : std::map<std::string, std::string>{{"maxiter", "0"}};
    // The line about solving is a parameter because the summary and results files put " >>>"
    // before it and the screen does not. The rest shows the order of events: corner point 50,
    // bounding LP, its point 4.5, then an equal lower bound that closes the gap.
    auto prep = [](const std::string& solved) {
      return Lines{prepline(" 50.0000000000     "), L(" Solving bounding LP"),
                   prepline(" 4.50000000000     "), L(solved),
                   L(" Lower bound is  4.50000000000     ")};
    };
    // No search takes place, so the iteration count and the best node stay at -1 and no node is
    // held in memory. The same -1, -1, 0 end the times record below.
    const Lines tail = cleaningup() + finalsummary(msg, {}, -1, -1, 0);
    // The screen gets no options echo; the summary and results files do.
    expectlines("screen", r.out,
                banner() + solvers("CLP/CBC") + prep(" Problem solved during preprocessing") + tail);
    expectlines("summary", r.file("sum.lst"),
                banner() + solvers("CLP/CBC") + options(opts) +
                    prep(" >>> Problem solved during preprocessing") + tail);

    // With 23 significant digits, 0.5 needs one more decimal than 1.5 and uses up the leading
    // blank. The price -0.5 below also drops the zero before its point to make room for the sign.
    const std::string x1 = " 1.5000000000000000000000     ", x2 = "0.50000000000000000000000     ";
    const std::string v = " 4.5000000000000000000000     ";
    // Both variables lie strictly between their bounds 0 and 10 at the optimum, so their marginals
    // are zero and only the two constraints have prices.
    const Lines duals = dualblock({kG0, kG0}, {" 2.5000000000000000000000     ",
                                               "-.50000000000000000000000     "});
    const std::string x10 = " 10.000000000000000000000     ";
    // The optimum appears three times: as the LP's point without duals, again with duals once the
    // problem counts as solved, and after the final message. The closing table prints shorter,
    // tab-separated numbers, and its objective 0.45E+001 is 4.5 again.
    expectlines("results", r.file("res.lst"),
                banner() + solvers("CLP/CBC") + options(opts) +
                    prepblock(" 50.000000000000000000000     ", {x10, x10}, noduals(2, 2)) +
                    Lines{L(" Solving bounding LP")} + prepblock(v, {x1, x2}, noduals(2, 2)) +
                    Lines{L(" >>> Problem solved during preprocessing"),
                          L(" Lower bound is  4.50000000000     ")} +
                    prepblock(v, {x1, x2}, duals) + resultsmessage(msg) +
                    solutionblock(v, {x1, x2}) + duals +
                    Lines{L(""), L("The best solution found is:"), L(""),
                          L("  variable\t\txlo\t\t\txbest\t\t\txup"),
                          L("  x\t\t\t0\t\t\t1.5\t\t\t10"), L("  y\t\t\t0\t\t\t0.5\t\t\t10"), L(""),
                          L("The above solution has an objective value of: "
                            "0.45000000000000000000000E+001")});
    // The two equal reals are the lower and upper bound. The next two fields are the termination
    // status, 1, and the model status, also 1 for optimal.
    expectlines("times", r.file("tim.lst"),
                timesrecord("problem    2 2 3 2  4.50000000000      4.50000000000     1 1 0 -1 -1 0",
                            false));
  }
}

// Proving infeasibility counts as a normal completion: the exit code is 0 and the termination
// status 1, and only the model status changes, to 2.
TEST(SearchOutput, InfeasibleLp) {
  e2e::Sandbox sb;
  e2e::Run r = solve(sb, "search_infeasible.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string msg = "           *** Normal completion ***            ";
  // No point is found, so there are no feasible solution lines. The bound 0.1E+052, which is 1e51,
  // serves as plus infinity for a minimization.
  auto prep = [](const std::string& solved) {
    return Lines{L(solved), L(" Lower bound is 0.100000000000E+052"), L(" Problem is infeasible")};
  };
  // The note about infeasibility carries its own blank line. The best node is -3 here, not the -1
  // of a run solved in preprocessing.
  const Lines tail = cleaningup() + finalsummary(msg,
                                                 {L(cols({{24, "*** Problem is infeasible ***"}})),
                                                  L("")},
                                                 -1, -3, 0);
  expectlines("screen", r.out,
              banner() + solvers("CLP/CBC") + prep(" Problem solved during preprocessing") + tail);
  expectlines("summary", r.file("sum.lst"),
              banner() + solvers("CLP/CBC") + options() +
                  prep(" >>> Problem solved during preprocessing") + tail);
  // The results file ends with the message, since there is no point to list.
  expectlines("results", r.file("res.lst"),
              banner() + solvers("CLP/CBC") + options() +
                  prep(" >>> Problem solved during preprocessing") + resultsmessage(msg));
  // Both bounds are plus infinity. This record writes the exponent with two digits, E+52, where
  // the bound line has three, E+052.
  expectlines("times", r.file("tim.lst"),
              timesrecord("problem    2 2 3 2 0.100000000000E+52 0.100000000000E+52 1 2 0 -1 -3 0",
                          false));
}

TEST(SearchOutput, MaximizationTurnsBoundsAndDuals) {
  e2e::Sandbox sb;
  e2e::Run r = solve(sb, "search_max.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string msg = "           *** Normal completion ***            ";
  // For a maximization the bound is announced as an upper bound. The first point is the corner x =
  // y = 0, so its value 1 is the constant term of the linear objective.
  auto prep = [](const std::string& solved) {
    return Lines{prepline(" 1.00000000000     "), L(" Solving bounding LP"),
                 prepline(" 12.0000000000     "), L(solved),
                 L(" Upper bound is  12.0000000000     ")};
  };
  const Lines tail = cleaningup() + finalsummary(msg, {}, -1, -1, 0);
  expectlines("screen", r.out,
              banner() + solvers("CLP/CBC") + prep(" Problem solved during preprocessing") + tail);
  expectlines("summary", r.file("sum.lst"),
              banner() + solvers("CLP/CBC") + options() +
                  prep(" >>> Problem solved during preprocessing") + tail);
  const std::string v = " 12.000000000000000000000     ";
  // x sits at its upper bound 3 and has marginal 1, while y = 1 lies inside [0, 10] and has
  // marginal 0. The single constraint has price 2.
  const Lines duals = dualblock({kG1, kG0}, {kG2});
  // The model has one constraint, so the blocks without duals are built with noduals(2, 1).
  expectlines("results", r.file("res.lst"),
              banner() + solvers("CLP/CBC") + options() +
                  prepblock(kG1, {kG0, kG0}, noduals(2, 1)) + Lines{L(" Solving bounding LP")} +
                  prepblock(v, {kG3, kG1}, noduals(2, 1)) +
                  Lines{L(" >>> Problem solved during preprocessing"),
                        L(" Upper bound is  12.0000000000     ")} +
                  prepblock(v, {kG3, kG1}, duals) + resultsmessage(msg) +
                  solutionblock(v, {kG3, kG1}) + duals +
                  Lines{L(""), L("The best solution found is:"), L(""),
                        L("  variable\t\txlo\t\t\txbest\t\t\txup"), L("  x\t\t\t0\t\t\t3\t\t\t3"),
                        L("  y\t\t\t0\t\t\t1\t\t\t10"), L(""),
                        L("The above solution has an objective value of: "
                          "0.12000000000000000000000E+002")});
  // The times record gives the bounds of the maximization.
  expectlines("times", r.file("tim.lst"),
              timesrecord("problem    1 2 2 2  12.0000000000      12.0000000000     1 1 0 -1 -1 0",
                          false));
}

// A stop right after the preprocessing keeps the corner of the box that it
// found: reported as the best solution of an unfinished run.
Lines cornersolution() {
  // Both variables are at their upper bound 10. No LP was solved at this point, so the duals are
  // the zero placeholders.
  const std::string x10 = " 10.000000000000000000000     ";
  return solutionblock(" 50.000000000000000000000     ", {x10, x10}) + noduals(2, 2) +
         Lines{L(""), L("The best solution found is:"), L(""),
               L("  variable\t\txlo\t\t\txbest\t\t\txup"), L("  x\t\t\t0\t\t\t10\t\t\t10"),
               L("  y\t\t\t0\t\t\t10\t\t\t10"), L(""),
               L("The above solution has an objective value of: "
                 "0.50000000000000000000000E+002")};
}

// The failure shows in the termination status and the message, not in the exit code, which stays
// 0.
TEST(SearchOutput, LpLayerAbortReportsStatusNine) {
  e2e::Sandbox sb;
  e2e::Run r = solve(sb, "search_lpsol6.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string msg = "       *** Search terminated by TOVAK ***       ";
  // The corner needs no LP, so it is found before the unavailable solver is called.
  const Line found = prepline(" 50.0000000000     ");
  const Line bound = L(" Lower bound is  0.00000000000     ");
  // No "Cleaning up" for status 9.
  const Lines tail = finalsummary(msg, {}, -1, -1, 0);
  // The two lines about the solver selection are expected on the screen only; the summary and
  // results files go straight from the point to the bound.
  expectlines("screen", r.out,
              banner() + solvers("CONOPT") +
                  Lines{found, L("this LP solver selection is not available"),
                        L("change lpsol option and resubmit"), bound} +
                  tail);
  expectlines("summary", r.file("sum.lst"),
              banner() + solvers("CONOPT") + options({{"lpsol", "6"}}) + Lines{found, bound} + tail);
  const std::string x10 = " 10.000000000000000000000     ";
  expectlines("results", r.file("res.lst"),
              banner() + solvers("CONOPT") + options({{"lpsol", "6"}}) +
                  prepblock(" 50.000000000000000000000     ", {x10, x10}, noduals(2, 2)) +
                  Lines{bound} + resultsmessage(msg) + cornersolution());
  // The lower bound in this record is still minus infinity, although the bound line prints 0. The
  // upper bound is the corner's value 50, and status 9 brings the second line about an
  // intermediate result.
  expectlines("times", r.file("tim.lst"),
              timesrecord("problem    2 2 3 2 -.100000000000E+52  50.0000000000     9 4 -1 -1 -1 0",
                          true));
}

// A time limit that leaves no time at all (accepted down to -0.5) stops the
// run as soon as the preprocessing's first time test comes.
TEST(SearchOutput, TimeLimitStopsTheRun) {
  e2e::Sandbox sb;
  e2e::Run r = solve(sb, "search_maxtime.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string msg = "    *** Max. allowable CPU time exceeded ***    ";
  const Line found = prepline(" 50.0000000000     ");
  const Line bound = L(" Lower bound is  0.00000000000     ");
  // Like the LP failure, this stop prints no "Cleaning up".
  const Lines tail = finalsummary(msg, {}, -1, -1, 0);
  // "Solving bounding LP" is missing because the run stops between finding the corner and solving
  // that LP.
  expectlines("screen", r.out, banner() + solvers("CLP/CBC") + Lines{found, bound} + tail);
  expectlines("summary", r.file("sum.lst"),
              banner() + solvers("CLP/CBC") + options({{"maxtime", "-0.2500E+00"}}) +
                  Lines{found, bound} + tail);
  const std::string x10 = " 10.000000000000000000000     ";
  expectlines("results", r.file("res.lst"),
              banner() + solvers("CLP/CBC") + options({{"maxtime", "-0.2500E+00"}}) +
                  prepblock(" 50.000000000000000000000     ", {x10, x10}, noduals(2, 2)) +
                  Lines{bound} + resultsmessage(msg) + cornersolution());
  // Same bounds as after the LP failure, but the termination status is 4 and no line about an
  // intermediate result follows.
  expectlines("times", r.file("tim.lst"),
              timesrecord("problem    2 2 3 2 -.100000000000E+52  50.0000000000     4 4 -1 -1 -1 0",
                          false));
}

// An infeasible maximization reports both bounds as -infinity, in the
// preprocessing's line and in the times record alike.
TEST(SearchOutput, InfeasibleMaximizationReportsMinusInfinity) {
  e2e::Sandbox sb;
  e2e::Run r = solve(sb, "search_infeasible_max.tov");
  EXPECT_EQ(r.status, 0) << r.err;
  // The search text starts with a newline and spans three lines, so they must be adjacent and
  // complete. The rest of the screen output is not compared here.
  EXPECT_NE(r.out.find("\n Problem solved during preprocessing\n"
                       " Upper bound is -.100000000000E+052\n"
                       " Problem is infeasible\n"),
            std::string::npos)
      << r.out;
  // Termination status 1 and model status 2 match the infeasible minimization; only the sign of
  // the two bounds differs.
  expectlines("times", r.file("tim.lst"),
              timesrecord("problem    2 2 3 2 -.100000000000E+52 -.100000000000E+52 1 2 0 -1 -3 0",
                          false));
}

}  // namespace
