// A model text parsed by the real front end, handed over and set up, with the
// local NLP solve's slots at their start-up state and quiet options.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "frontend/call.h"
#include "local/nlphooks.h"
#include "local/nlpslots.h"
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

}  // namespace tov::testlocal
