// The hand-over and the start of a solve through the real binary: the
// parse-phase time checks after the relaxation set-ups, the option messages
// at the start of the solve, and a run through the stand-in search.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// handover_small.tov: x, y, binary b; rows x*y + b >= 1 and x + y + 3 <= 7;
// objective x + 2y + log(x + 1). Reformulated: 3 original variables, 3
// auxiliaries.
const char* const Model = "handover_small.tov";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> recordfields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(0, text.find('\n')));
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The screen lines after the banner, which the parse prints with the first
// expression of the model (everything the solve itself wrote).
std::vector<std::string> afterbanner(const std::string& out) {
  std::vector<std::string> l = lines(out);
  std::size_t last = 0;
  int rules = 0;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i].rfind("=====", 0) == 0 && ++rules == 2) last = i + 1;
  return std::vector<std::string>(l.begin() + static_cast<long>(last), l.end());
}

// The first k lines (the solve's own report follows the option messages).
std::vector<std::string> leading(std::vector<std::string> l, std::size_t k) {
  if (l.size() > k) l.resize(k);
  return l;
}

std::string withoptions(const std::string& options) {
  return "OPTIONS {\n" + options + "}\n" + e2e::readfile(std::string(TOVAK_MODELS) + "/" + Model);
}

// A limit of 0 CPU seconds stops the run at the first time check after the
// set-ups; the checks run whether or not their set-up does.
TEST(HandOverRun, ParsePhaseLimitStopsAfterTheSetups) {
  const std::vector<std::string> options = {
      "  maxtime: 0;\n",
      "  maxtime: 0; cvxrel: 0; multrel: 0; ldenv: 0; bilrel: 0; miprel: 0;\n"};
  for (const std::string& o : options) {
    e2e::Sandbox sb;
    sb.write("m.tov", withoptions(o));
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 1) << o;
    EXPECT_EQ(r.err, "TOVAK: Time limit exceeded in parsing phase\n") << o;
    // The solve never started.
    EXPECT_EQ(r.out.find("CPLEX"), std::string::npos) << o;
    EXPECT_FALSE(r.exists("options")) << o;
    EXPECT_FALSE(r.exists("res.lst")) << o;
    const std::string tim = r.file("tim.lst");
    auto f = recordfields(tim);
    ASSERT_EQ(f.size(), 15u) << tim;
    EXPECT_EQ(f[0], "problem");
    EXPECT_EQ(f[1], "-1");
    EXPECT_EQ(f[2], "-1");
    EXPECT_EQ(f[3], "-1");
    EXPECT_EQ(f[4], "6");  // all variables, auxiliaries included
    EXPECT_EQ(f[7], "4");  // parse-phase time limit
    EXPECT_EQ(f[8], "5");  // no feasible point
    EXPECT_EQ(tim.find("Intermediate"), std::string::npos);
  }
}

// The options file is read at the start of the solve: range messages, remaps
// and unknown names, then the CPLEX start-up, then the option adjustment.
TEST(HandOverRun, OptionMessagesAtTheStartOfTheSolve) {
  {
    e2e::Sandbox sb;
    sb.write("m.tov", withoptions("  epsa: 1e-20;\n  lpsol: 1;\n  foo: 3;\n  nlpsol: 4;\n"
                                  "  numsol: 0;\n  maxiter: 0;\n"));
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {
        " Supplied value of epsa is below allowable minimum",
        " Setting epsa to 1.00000000000000E-06 and continuing.",
        " Supplied value of lpsol is unacceptable",
        " Setting lpsol to 8 and continuing.",
        "  >>> TOVAK option foo not recognized. Option will be ignored.",
        " Supplied value of nlpsol is unacceptable",
        " Setting nlpsol to -1 and continuing.",
        " numsol cannot be 0.",
        " Setting numsol to 1."};
    EXPECT_EQ(leading(afterbanner(r.out), expected.size()), expected) << r.out;
    EXPECT_FALSE(r.exists("options"));
  }
  {
    // With lpsol 3 the named CPLEX library is tried after the options file.
    e2e::Sandbox sb;
    sb.write("m.tov", withoptions("  bar: 1;\n  cplexlibname: \"no_such_cplex_library.so\";\n"
                                  "  maxiter: 0;\n"));
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {
        "  >>> TOVAK option bar not recognized. Option will be ignored.",
        " Unable to find/open CPLEX.",
        " Changing option LPSol to 8 (CLP) and continuing."};
    EXPECT_EQ(leading(afterbanner(r.out), expected.size()), expected) << r.out;
  }
}

// A complete run stopped at the iteration limit: exit 0, the times record
// (status 3, nothing found), no options file and no best solution. The model
// has no integer point, which neither the preprocessing nor bound tightening
// can tell from its relaxation.
TEST(HandOverRun, SolveStoppedAtTheIterationLimit) {
  e2e::Sandbox sb;
  sb.write("m.tov",
           "OPTIONS {\n  proname: \"hand\";\n  timname: \"t.out\";\n  epsr: 0.001;\n"
           "  maxiter: 0;\n}\n"
           "INTEGER_VARIABLES x, y, z;\n"
           "LOWER_BOUNDS { x: 0; y: 0; z: 0; }\n"
           "UPPER_BOUNDS { x: 10; y: 10; z: 10; }\n"
           "EQUATIONS e1;\n"
           "e1: 2*x + 2*y + 2*z == 5;\n"
           "OBJ: minimize x + y*z;\n");
  auto r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.exists("options"));
  EXPECT_FALSE(r.exists("tim.lst"));
  const std::string tim = r.file("t.out");
  auto f = recordfields(tim);
  ASSERT_EQ(f.size(), 15u) << tim;
  EXPECT_EQ(f[0], "hand");
  EXPECT_EQ(f[1], "1");  // model rows
  EXPECT_EQ(f[2], "3");  // original variables
  EXPECT_GE(std::stoi(f[3]), 3);  // room of the relaxation: at least the 3 linear rows
  EXPECT_EQ(f[4], "4");  // all variables
  EXPECT_EQ(f[6], "0.100000000000E+52");
  EXPECT_EQ(f[7], "3");  // iteration limit
  EXPECT_EQ(f[8], "5");  // not finished, no feasible point
  EXPECT_EQ(f[11], "-3");  // no point found
  EXPECT_EQ(r.file("res.lst").find("The best solution found is:"), std::string::npos);
}

}  // namespace
