// The CPLEX start-up of a solve, through the real binary: with the default
// library name the run falls back to the COIN-OR path with its two lines; with
// `cplexlibname` naming a library that serves the entry points, it loads it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace {

const char* kFallback =
    " Unable to find/open CPLEX.\n Changing option LPSol to 8 (CLP) and continuing.\n";

std::string doublepath(const std::string& name) {
  std::string bin = TOVAK_BIN;
  return bin.substr(0, bin.rfind('/')) + "/tests/lpmip/cplexdouble/" + name;
}

std::string model(const std::string& options) {
  // An empty OPTIONS section is a syntax error, so none is written without options.
  std::string head = options.empty() ? "" : "OPTIONS {" + options + "}\n";
  return head + "VARIABLES x;\nEQUATIONS e;\nUPPER_BOUNDS { x: 3; }\n"
         "e: x*x >= 1;\nOBJ: minimize x;\n";
}

TEST(CplexStartup, FallsBackOrLoadsByName) {
  struct Case {
    std::string options;
    bool fallback;
  } cases[] = {
      {"", true},
      {"cplexlibname: \"no-such-library.so\";", true},
      {"cplexlibname: \"" + doublepath("libcplexdouble_missing.so") + "\";", true},
      {"cplexlibname: \"" + doublepath("libcplexdouble.so") + "\";", false},
      {"lpsol: 8;", false},
  };
  for (const Case& c : cases) {
    e2e::Sandbox sb;
    sb.write("m.tov", model(c.options));
    e2e::Run r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 0) << c.options << "\n" << r.err;
    EXPECT_EQ(r.out.find(kFallback) != std::string::npos, c.fallback) << c.options << "\n" << r.out;
  }
}

}  // namespace
