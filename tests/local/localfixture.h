// A model text parsed by the real front end, handed over and set up, with the
// local NLP solve's slots at their start-up state and quiet options.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "local/nlphooks.h"
#include "local/nlpslots.h"
#include "local/nlpsolve.h"
#include "search/searchfixture.h"
#include "search/searchstate.h"

namespace tov::testlocal {

class LocalModel : public ::testing::Test {
 protected:
  void TearDown() override {
    nlpfinalsolve = 0;
    testmodel::releasemodel();
  }

  // Parses and sets up text; the box and start are the model's own.
  void load(const std::string& text) {
    ASSERT_EQ(testmodel::parsefresh(text), 0);
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    opt.maxtime = 100;
    marklocalsolvers();
    n = dims.n;
    const HandOver& h = handover();
    lo = h.xlo;
    up = h.xup;
    start = h.xbest;
  }

  // Position of a model variable by name order: the model's variables come
  // first, in the order the VARIABLES lists give them.
  Arr<double> point(const std::vector<double>& v) {
    Arr<double> a(n, 0.0);
    for (int i = 1; i <= static_cast<int>(v.size()); ++i) a(i) = v[i - 1];
    return a;
  }

  int n = 0;
  Arr<double> lo, up, start;
};

// A constrained model with a known local optimum 17.0140173.
inline const char* const kHs071 =
    "VARIABLES x1, x2, x3, x4;\n"
    "LOWER_BOUNDS { x1: 1; x2: 1; x3: 1; x4: 1; }\n"
    "UPPER_BOUNDS { x1: 5; x2: 5; x3: 5; x4: 5; }\n"
    "EQUATIONS prod, sq;\n"
    "prod: x1*x2*x3*x4 >= 25;\n"
    "sq: x1^2 + x2^2 + x3^2 + x4^2 == 40;\n"
    "OBJ: minimize x1*x4*(x1 + x2 + x3) + x3;\n"
    "STARTING_POINT { x1: 1; x2: 5; x3: 5; x4: 1; }\n";

// A loaded model plus one local NLP solve over lo/up, its results kept.
class NlpSolveModel : public LocalModel {
 protected:
  // tovnlps from x with the given cutoff and probe; returns inform.
  int solve(Arr<double>& x, double zub = 1e51, int pvarmode = 0, int pvar = 0,
            double pvarval = 0) {
    rc = Arr<double>(n, 0.0);
    rowmult = Arr<double>(std::max(dims.morig, 1), 0.0);
    NlpsArgs a;
    a.zub = zub;
    a.m = dims.mstack;
    a.n = n;
    a.ne = dims.nestack;
    a.xlo = &lo;
    a.xup = &up;
    a.x = &x;
    a.rc = &rc;
    a.obj = &obj;
    a.objcert = &objcert;
    a.inform = &inform;
    a.pvarmode = pvarmode;
    a.pvar = pvar;
    a.pvarval = pvarval;
    a.nnobj = dims.nnobj;
    a.nncon = dims.nncon;
    a.nnjac = dims.nnjac;
    a.nejac = dims.neblock;
    a.rowmult = &rowmult;
    tovnlps(a);
    return inform;
  }

  Arr<double> rc, rowmult;
  double obj = -7, objcert = -7;
  int inform = -7;
};

}  // namespace tov::testlocal
