// One whole run of tovak on a model of tests/models for the convexity tests:
// its output, its closing times and bounds, its best objective value, and
// whether the preprocessing's local solution settled it (the model was
// shown convex).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace e2e {

struct ConvexityRun {
  Run run;
  TimesBounds bounds;
  double best = 1e300;   // objective value of the best solution (1e300: none)
  bool settled = false;  // "Problem solved during preprocessing"
  bool ok = false;       // exit status 0 and a readable closing record
};

inline ConvexityRun runconvexity(const std::string& model) {
  ConvexityRun c;
  Sandbox sb;
  sb.copymodel(model);
  c.run = sb.run({model});
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  c.bounds = timesbounds(c.run);
  EXPECT_TRUE(c.bounds.ok) << c.run.out;
  c.best = bestvalue(c.run);
  c.ok = c.run.status == 0 && c.bounds.ok;
  c.settled = c.run.out.find("\n Problem solved during preprocessing\n") != std::string::npos;
  return c;
}

}  // namespace e2e
