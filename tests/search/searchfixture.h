// Loading a model text for a test: parse it into a fresh front end, hand it
// over and set up the problem for a fresh search.
#pragma once

#include <string>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/terms.h"
#include "local/nlpslots.h"
#include "search/searchstate.h"

namespace tov::testmodel {

// Two integers whose relaxation optimum x + y = 1.5 is not integral; the
// integer optimum is 2.
inline const char* const kFractionalIp =
    "INTEGER_VARIABLES x, y;\n"
    "LOWER_BOUNDS { x: 0; y: 0; }\n"
    "UPPER_BOUNDS { x: 10; y: 10; }\n"
    "EQUATIONS e1;\n"
    "e1: 2*x + 2*y >= 3;\n"
    "OBJ: minimize x + y;\n";

// Releases a loaded model: its hand-over, the core's problem data and the
// NLP data.
inline void releasemodel() {
  handoverrelease();
  freeprobdata();
  resetnlpdata();
}

// Releases an earlier model, starts a fresh front end with default options
// (no times records, no progress lines) and parses text; returns what the
// parser returns.
inline int parsefresh(const std::string& text) {
  releasemodel();
  fopt = FrontOptions();
  fopt.times = 0;
  fopt.prlevel = 0;
  stringdefaults();
  setoptionlist(nullptr);
  resetfrontend();
  return parsetext(text);
}

// Hands the parsed model over with these options, summary, results and times
// files (by default names that do not exist: the core reads its defaults)
// and sets up the problem with a fresh search state and start clock.
inline void setupfresh(const std::string& options = "/nonexistent/options",
                       const std::string& summary = "/nonexistent/sum",
                       const std::string& results = "/nonexistent/res",
                       const std::string& times = "/nonexistent/tim") {
  handoverbuild("problem", options, summary, results, times);
  searchstate = SearchState();
  resetnlpslots();
  runctl.cpustart = cpusec();
  handoversetup();
}

// Default search options, quiet, with the built-in LP solver.
inline void quietsearchoptions() {
  opt = OptionBlock();
  opt.lpsol = 8;
  opt.prlevel = 0;
}

}  // namespace tov::testmodel
