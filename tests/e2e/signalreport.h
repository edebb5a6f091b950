// A model and the checks of the interrupt report shared by the signal tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// n nonlinear rows over n variables: 400000 take seconds to parse, a few
// thousand keep the first local solve busy for seconds.
inline std::string nonlinearrows(int n) {
  std::ostringstream m;
  m << "VARIABLES x0";
  for (int i = 1; i < n; ++i) m << ", x" << i;
  m << ";\nEQUATIONS e0";
  for (int i = 1; i < n; ++i) m << ", e" << i;
  m << ";\n";
  for (int i = 0; i < n; ++i)
    m << "e" << i << ": x" << i << "*x" << (i + 1) % n << " + exp(x" << i << ") - log(x"
      << (i + 7) % n << " + 2) <= " << i << ";\n";
  m << "OBJ: minimize x0;\n";
  return m.str();
}

// Fields of the first line of a file.
inline std::vector<std::string> recordfields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(0, text.find('\n')));
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The report of an interrupt: the run ended (not killed after a bound on its
// wait), exit 130, the message last on standard error, the options file gone
// and the times record turned into status 6.
inline void expectreport(const Run& r) {
  ASSERT_NE(r.status, -2) << "the run did not end after the signal";
  EXPECT_EQ(r.status, 130) << r.err;
  const std::string tail = "TOVAK: Cntrl-C Abort\n";
  EXPECT_TRUE(r.err.size() >= tail.size() && r.err.substr(r.err.size() - tail.size()) == tail)
      << r.err;
  EXPECT_EQ(r.err.find("catastrophic"), std::string::npos);
  EXPECT_FALSE(r.exists("options"));
  const std::string tim = r.file("tim.lst");
  auto f = recordfields(tim);
  ASSERT_GE(f.size(), 9u) << tim;
  EXPECT_EQ(f[7], "6");
  EXPECT_NE(tim.find("\n         Intermediate result: solution may not be optimal."),
            std::string::npos);
}

// The objective value of the one solution in the results file; NaN (with a
// failure) when there is none or more than one.
inline double reportedvalue(const Run& r) {
  const std::string res = r.file("res.lst");
  const std::string valueline = "The above solution has an objective value of:";
  const std::size_t at = res.find(valueline);
  if (at == std::string::npos || res.find(valueline, at + 1) != std::string::npos) {
    ADD_FAILURE() << "not one solution reported: " << res;
    return std::nan("");
  }
  return std::strtod(res.c_str() + at + valueline.size(), nullptr);
}

}  // namespace e2e
