// What the multilinear end-to-end tests read of a run: the bounds of the
// root in the iteration log and the rows counted in the final summary.
#pragma once

#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace e2e {

// Lower and upper bound of the iteration log's second line: the root node
// after its relaxation rounds (found false when the log has no such line).
struct RootBounds {
  bool found = false;
  double lower = 0, upper = 0;
};
inline RootBounds rootbounds(const Run& r) {
  std::istringstream in(iterationlog(r.out));
  std::string line;
  std::getline(in, line);  // the header
  RootBounds b;
  for (int seen = 0; std::getline(in, line);) {
    std::istringstream w(line);
    std::string it, open, time;
    double lower = 0, upper = 0;
    if (!(w >> it >> open >> time >> lower >> upper)) continue;
    if (++seen == 2) {
      b.found = true;
      b.lower = lower;
      b.upper = upper;
      return b;
    }
  }
  return b;
}

// Rows counted in the "Multilinears" row of the final summary (-1 when the
// row is missing).
inline long long multilinearrows(const Run& r) { return countafter(r.out, "Multilinears"); }

}  // namespace e2e
