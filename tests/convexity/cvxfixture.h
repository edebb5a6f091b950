// Convexity codes of small models: a model text is parsed, handed over and
// set up, and the detection runs on its own box or on a given one.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "convexity/convexity.h"
#include "foundation/options.h"
#include "frontend/symbols.h"
#include "search/searchfixture.h"

namespace tov::cvxtest {

// A loaded model and the box of its variables (auxiliaries unbounded).
struct Loaded {
  Arr<double> lo, up;

  explicit Loaded(const std::string& text) {
    EXPECT_EQ(testmodel::parsefresh(text), 0) << text;
    testmodel::setupfresh();
    testmodel::quietsearchoptions();
    iscvxreset();
    const HandOver& h = handover();
    const int n = dims.n;
    lo.assign(n);
    up.assign(n);
    for (int i = 1; i <= n; ++i) {
      const bool orig = i <= dims.norig;
      lo(i) = orig && i <= h.xlo.ub() ? h.xlo(i) : -1e51;
      up(i) = orig && i <= h.xup.ub() ? h.xup(i) : 1e51;
    }
  }
  ~Loaded() {
    iscvxcleanup();
    testmodel::releasemodel();
  }

  // Model variable number of an original variable by name.
  int var(const std::string& name) const {
    VarRecord* v = findvar(name.c_str());
    return v == nullptr ? 0 : v->index;
  }
  void setbox(const std::string& name, double l, double u) {
    const int j = var(name);
    ASSERT_GT(j, 0) << name;
    lo(j) = l;
    up(j) = u;
  }
  int code(int atnode = 0) { return iscvx(lo, up, atnode); }
};

// The variables and box of the small models below.
inline const char* const kBoxHead =
    "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";

// A model over x1 in [0.2, 3], x2 in [0.3, 2.5], x3 in [-1, 2] with the
// constraint rows given (separated by ";", or none) and the objective,
// minimised unless it starts with "max:".
inline std::string boxmodel(const std::string& rows, std::string obj) {
  std::string s = kBoxHead;
  std::string sense = "minimize ";
  if (obj.rfind("max:", 0) == 0) {
    sense = "maximize ";
    obj = obj.substr(4);
  }
  if (!rows.empty()) {
    std::string names, body;
    int k = 0;
    for (std::size_t at = 0; at <= rows.size();) {
      std::size_t end = rows.find(';', at);
      if (end == std::string::npos) end = rows.size();
      const std::string row = rows.substr(at, end - at);
      at = end + 1;
      if (row.find_first_not_of(' ') == std::string::npos) continue;
      const std::string name = "e" + std::to_string(++k);
      names += (k > 1 ? ", " : "") + name;
      body += name + ": " + row + ";\n";
    }
    s += "EQUATIONS " + names + ";\n" + body;
  }
  return s + "OBJ: " + sense + obj + ";\n";
}

// Code of a model at its own box, from a fresh set-up call.
inline int codeof(const std::string& text) {
  Loaded m(text);
  return m.code(0);
}

// A small model on the box of boxmodel and the code the engines give it.
struct CodeCase {
  const char* name;
  const char* rows;  // constraint rows separated by ";", or empty
  const char* obj;   // minimised unless it starts with "max:"
  int code;
};

template <std::size_t N>
void expectcodes(const CodeCase (&cases)[N]) {
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = boxmodel(c.rows, c.obj);
    EXPECT_EQ(codeof(text), c.code) << text;
  }
}

}  // namespace tov::cvxtest
