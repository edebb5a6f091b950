// A node for the envelope cut round: one group over a box, the round's row
// set, and the check that a row holds at a point.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "local/baserel.h"
#include "relax/bilinear/envcuts.h"
#include "relax/bilinear/envrows.h"
#include "relax/bilinear/envsetup.h"

namespace envtest {

using tov::Arr;

// Variables 1..n with their box and the relaxation point.
struct Node {
  Arr<double> lo, up, pt;
  explicit Node(int n) {
    lo.assign(n, 1, 0.0);
    up.assign(n, 1, 0.0);
    pt.assign(n, 1, 0.0);
  }
  void set(int j, double l, double u, double s) {
    lo(j) = l;
    up(j) = u;
    pt(j) = s;
  }
};

// Runs the round over the groups installed at the node's box and point,
// appending to rows.
inline void roundat(const Node& node, tov::RoundRowSet& rows) {
  tov::RoundCutContext at;
  at.xlo = &node.lo;
  at.xup = &node.up;
  at.ylevel = &node.pt;
  tov::ldenvcuts(rows, at);
}

// Runs the round with the given groups installed; returns the rows.
inline tov::RoundRowSet runround(const std::vector<tov::LdenvGroup>& groups, const Node& node) {
  tov::LdenvModule& L = tov::ldenvmodule();
  L.groups = groups;
  L.count = static_cast<int>(groups.size());
  L.violmin = 0;
  tov::RoundRowSet rows;
  tov::roundsetclear(rows);
  roundat(node, rows);
  return rows;
}

// The amount by which row r of rows is violated at the point v (indexed by
// variable), relative to the size of the row's terms; <= 0 when it holds.
inline double rowexcess(const tov::RoundRowSet& rows, int r, const std::vector<double>& v) {
  double act = 0, scale = 1;
  for (int k = rows.start(r); k < rows.start(r + 1); ++k) {
    const double t = rows.val(k) * v[static_cast<std::size_t>(rows.col(k))];
    act += t;
    scale = std::fmax(scale, std::fabs(t));
  }
  double e = 0;
  if (rows.upper(r) < 1e50) {
    scale = std::fmax(scale, std::fabs(rows.upper(r)));
    e = std::fmax(e, act - rows.upper(r));
  }
  if (rows.lower(r) > -1e50) {
    scale = std::fmax(scale, std::fabs(rows.lower(r)));
    e = std::fmax(e, rows.lower(r) - act);
  }
  return e / scale;
}

inline tov::LdenvGroup productgroup(int code1, double p1, int code2, double p2, int cuttype = 2) {
  tov::LdenvGroup g;
  g.kind = 1;
  g.cuttype = cuttype;
  g.indices[0] = 1;
  g.indices[1] = 2;
  g.indices[2] = 3;
  g.functions[0] = code1;
  g.functions[1] = code2;
  g.exponents[0] = p1;
  g.exponents[1] = p2;
  return g;
}

}  // namespace envtest
