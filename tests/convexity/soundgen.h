// Random models for the soundness tests of the convexity detection, and
// their check. A model is a few rows "sum of terms <= rhs" and an objective
// sum of terms over x1, x2 (positive boxes) and x3 (across 0); each term
// knows its value and whether it is convex on those boxes. For every model
// called convex, midpoints of sampled feasible pairs are feasible and the
// objective lies below the chord; a model holding a term that is not convex
// in a row or the objective is never called convex. Node boxes drawn inside
// the model's box are checked the same way after the set-up call, with the
// stored state of that call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convexity/cvxfixture.h"

namespace tov::soundgen {

using Point = std::vector<double>;

struct Term {
  std::string text;
  std::function<double(const Point&)> value;
  bool convex = false;  // convex on the boxes below
};

const double kLo[] = {0.2, 0.3, -1.0};
const double kUp[] = {3.0, 2.5, 2.0};

struct Row {
  std::vector<Term> terms;
  double rhs = 0;
  double value(const Point& x) const {
    double s = 0;
    for (const Term& t : terms) s += t.value(x);
    return s;
  }
  std::string text() const {
    std::string s;
    for (std::size_t k = 0; k < terms.size(); ++k) s += (k ? " + " : "") + terms[k].text;
    return s;
  }
};

struct Model {
  std::vector<Row> rows;  // sum <= rhs
  Row obj;
  Term tail;  // added to every objective (it may keep a model with one engine)
  bool nonconvexused = false;
  std::string text() const {
    std::string s = "VARIABLES x1, x2, x3;\nLOWER_BOUNDS { x1: 0.2; x2: 0.3; x3: -1; }\n"
                    "UPPER_BOUNDS { x1: 3; x2: 2.5; x3: 2; }\n";
    if (!rows.empty()) {
      s += "EQUATIONS ";
      for (std::size_t r = 0; r < rows.size(); ++r) s += (r ? ", e" : "e") + std::to_string(r + 1);
      s += ";\n";
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " <= %.6f;\n", rows[r].rhs);
      s += "e" + std::to_string(r + 1) + ": " + rows[r].text() + buf;
    }
    return s + "OBJ: minimize " + obj.text() + " + " + tail.text + ";\n";
  }
  bool feasible(const Point& x, double tol) const {
    for (const Row& r : rows)
      if (!(r.value(x) <= r.rhs + tol)) return false;
    return true;
  }
  double objective(const Point& x) const { return obj.value(x) + tail.value(x); }
};

// How the models are drawn: up to maxrows rows of 1..maxterms terms, each
// drawn by pick with a fresh 'used' list of nused slots per row (pick
// returns a Term without value when it has none to give), and the tail of
// the objective. An empty objective gets the term fallback when it has a
// value.
struct Recipe {
  int maxrows = 2, maxterms = 2, nused = 3;
  int nodeboxes = 0;  // node boxes checked after each set-up call at the model's box
  std::function<Term(std::vector<int>& used)> pick;
  Term tail, fallback;
};

inline Model generate(std::mt19937& rng, const Recipe& rc) {
  std::uniform_int_distribution<int> count(1, rc.maxterms), nrows(0, rc.maxrows);
  Model m;
  m.tail = rc.tail;
  const Point centre = {1.0, 1.0, 0.5};
  const int nr = nrows(rng);
  for (int r = 0; r < nr; ++r) {
    Row row;
    std::vector<int> used(static_cast<std::size_t>(rc.nused), 0);
    for (int k = count(rng); k > 0; --k) {
      Term t = rc.pick(used);
      if (t.value) row.terms.push_back(t);
    }
    if (row.terms.empty()) continue;
    row.rhs = row.value(centre) + 1.0;
    m.rows.push_back(row);
  }
  std::vector<int> used(static_cast<std::size_t>(rc.nused), 0);
  for (int k = count(rng); k > 0; --k) {
    Term t = rc.pick(used);
    if (t.value) m.obj.terms.push_back(t);
  }
  if (m.obj.terms.empty() && rc.fallback.value) m.obj.terms.push_back(rc.fallback);
  for (const Row& r : m.rows)
    for (const Term& t : r.terms) m.nonconvexused = m.nonconvexused || !t.convex;
  for (const Term& t : m.obj.terms) m.nonconvexused = m.nonconvexused || !t.convex;
  return m;
}

// Counts of a run: models tried and models called convex.
struct Tally {
  int models = 0, convex = 0, nodeconvex = 0;
};

// Checks a convex verdict over the box lo, up: midpoints of up to
// maxpoints sampled feasible points are feasible, and the objective lies
// below the chord.
inline void checkchords(const Model& m, const Point& lo, const Point& up, std::mt19937& rng,
                        int maxpoints, const std::string& text) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::vector<Point> pts;
  for (int s = 0; s < 400 && static_cast<int>(pts.size()) < maxpoints; ++s) {
    Point x(3);
    for (int i = 0; i < 3; ++i) x[i] = lo[i] + (up[i] - lo[i]) * u01(rng);
    if (m.feasible(x, 0.0)) pts.push_back(x);
  }
  for (std::size_t p = 0; p < pts.size(); ++p)
    for (std::size_t q = p + 1; q < pts.size(); ++q) {
      Point mid(3);
      for (int i = 0; i < 3; ++i) mid[i] = 0.5 * (pts[p][i] + pts[q][i]);
      ASSERT_TRUE(m.feasible(mid, 1e-9)) << text;
      const double chord = 0.5 * (m.objective(pts[p]) + m.objective(pts[q]));
      ASSERT_LE(m.objective(mid), chord + 1e-9) << text;
    }
}

// A box inside the model's: each variable keeps a random part of its
// range, and is fixed at a random value one time in four.
inline void drawbox(std::mt19937& rng, Point& lo, Point& up) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  lo.assign(3, 0.0);
  up.assign(3, 0.0);
  for (int i = 0; i < 3; ++i) {
    double a = kLo[i] + (kUp[i] - kLo[i]) * u01(rng), b = kLo[i] + (kUp[i] - kLo[i]) * u01(rng);
    if (u01(rng) < 0.25) b = a;
    lo[static_cast<std::size_t>(i)] = std::min(a, b);
    up[static_cast<std::size_t>(i)] = std::max(a, b);
  }
}

// Code of the model on the box lo, up from a set-up call on that box.
inline int codealone(const std::string& text, const Point& lo, const Point& up) {
  const char* const names[] = {"x1", "x2", "x3"};
  tov::cvxtest::Loaded l(text);
  for (int i = 0; i < 3; ++i) l.setbox(names[i], lo[static_cast<std::size_t>(i)], up[static_cast<std::size_t>(i)]);
  return l.code(1);
}

// Detects the model's code and checks it on up to maxpoints feasible points
// sampled from the box; then, when the model's box does not settle the
// detection, the codes of nodeboxes node boxes after that set-up call. The
// stored state of the set-up call must prove at least what a set-up call
// on the node box proves.
inline void check(const Model& m, std::mt19937& rng, int maxpoints, Tally& tally, int nodeboxes = 0) {
  const std::string text = m.text();
  std::vector<Point> los, ups;
  std::vector<int> codes;
  int code = 0;
  {
    tov::cvxtest::Loaded l(text);
    code = l.code(0);
    const char* const names[] = {"x1", "x2", "x3"};
    for (int k = 0; k < nodeboxes && code == 0; ++k) {
      Point blo, bup;
      drawbox(rng, blo, bup);
      for (int i = 0; i < 3; ++i)
        l.setbox(names[i], blo[static_cast<std::size_t>(i)], bup[static_cast<std::size_t>(i)]);
      codes.push_back(l.code(1));
      los.push_back(blo);
      ups.push_back(bup);
    }
  }
  ++tally.models;
  if (m.nonconvexused) {
    EXPECT_LE(code, 0) << text;
  }
  if (code >= 1) {
    ++tally.convex;
    checkchords(m, Point(kLo, kLo + 3), Point(kUp, kUp + 3), rng, maxpoints, text);
  }
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codealone(text, los[k], ups[k]) >= 1) {
      EXPECT_GE(codes[k], 1) << text << " on a node box";
    }
    if (codes[k] < 1) continue;
    ++tally.nodeconvex;
    checkchords(m, los[k], ups[k], rng, maxpoints, text + " on a node box");
  }
}

// Draws and checks 'trials' models of the recipe; the run must reach both
// verdicts for the check to mean anything.
inline void run(std::mt19937& rng, const Recipe& rc, int trials, int maxpoints) {
  Tally tally;
  for (int trial = 0; trial < trials; ++trial) check(generate(rng, rc), rng, maxpoints, tally, rc.nodeboxes);
  EXPECT_GT(tally.convex, 10);
  EXPECT_LT(tally.convex, tally.models);
  if (rc.nodeboxes > 0) {
    EXPECT_GT(tally.nodeconvex, 10);
  }
}

}  // namespace tov::soundgen
