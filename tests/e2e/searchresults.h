// What a solve left in its files: the times record, the best value and the
// solutions listed at the end of the results file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// The fields of the times record.
inline std::vector<std::string> timesrecord(const Run& r) { return words(r.file("tim.lst")); }

// A model's text with lines added to its OPTIONS section (a section of its
// own in front when it has none).
inline std::string withoptionlines(std::string text, const std::string& lines) {
  const std::size_t p = text.find("OPTIONS {");
  if (p == std::string::npos) return "OPTIONS {\n" + lines + "}\n" + text;
  return text.insert(p + 9, "\n" + lines);
}

// Runs a model of tests/models in sb (which keeps the run's files), written
// there as m.tov with lines added to its OPTIONS section.
inline Run solvewith(const Sandbox& sb, const std::string& model, const std::string& lines = "") {
  sb.write("m.tov", withoptionlines(readfile(std::string(TOVAK_MODELS) + "/" + model), lines));
  return sb.run({"m.tov"});
}

// The number after the last occurrence of key in text, such as a row count
// of the final summary (-1 when key is missing).
inline long long countafter(const std::string& text, const std::string& key) {
  const std::size_t p = text.rfind(key);
  if (p == std::string::npos) return -1;
  return std::stoll(text.substr(p + key.size()));
}

// The number of nodes of the times record (-1 when it cannot be read).
inline int timesnodes(const Run& r) {
  const std::vector<std::string> w = timesrecord(r);
  return w.size() > 10 ? std::stoi(w[10]) : -1;
}

// The iteration log of a run's screen output (header to the first blank
// line after it), every time of day masked.
inline std::string iterationlog(const std::string& out) {
  const std::size_t p = out.find("  Iteration    Open nodes");
  if (p == std::string::npos) return "";
  std::size_t e = out.find("\n\n", p);
  if (e == std::string::npos) e = out.size();
  static const std::regex clock("[0-9]+:[0-9][0-9]:[0-9][0-9]");
  return std::regex_replace(out.substr(p, e - p), clock, "--:--:--");
}

// The termination status of the times record.
inline int timesstatus(const Run& r) {
  const std::vector<std::string> w = timesrecord(r);
  return w.size() > 7 ? std::stoi(w[7]) : -1;
}

// The model status of the times record (1 optimal, 2 infeasible, ...; -1
// when the record is short).
inline int modelstatus(const Run& r) {
  const std::vector<std::string> w = timesrecord(r);
  return w.size() > 8 ? std::stoi(w[8]) : -1;
}

// Lower and upper bound and termination status of the times record; ok is
// false when the record is missing or short.
struct TimesBounds {
  bool ok = false;
  double lower = 0, upper = 0;
  int status = -1;
};
inline TimesBounds timesbounds(const Run& r) {
  const std::vector<std::string> w = timesrecord(r);
  TimesBounds b;
  if (w.size() <= 7) return b;
  b.ok = true;
  b.lower = std::stod(w[5]);
  b.upper = std::stod(w[6]);
  b.status = std::stoi(w[7]);
  return b;
}

// Solves the named model in a fresh sandbox and reads its times record into
// b; fails when the run exits non-zero or leaves no full record (call it
// under ASSERT_NO_FATAL_FAILURE).
inline void solvebounds(const std::string& model, TimesBounds& b) {
  Sandbox box;
  box.copymodel(model);
  const Run r = box.run({model});
  ASSERT_EQ(r.status, 0) << model << "\n" << r.err;
  b = timesbounds(r);
  ASSERT_TRUE(b.ok) << model;
}

// The objective value of the best solution from the results file (1e300
// when there is none).
inline double bestvalue(const Run& r) {
  const std::string res = r.file("res.lst");
  const std::string key = "The above solution has an objective value of:";
  const std::size_t p = res.find(key);
  if (p == std::string::npos) return 1e300;
  return std::stod(res.substr(p + key.size()));
}

// Objective values of the solutions listed after the final message, in order.
inline std::vector<double> listedvalues(const Run& r) {
  const std::string res = r.file("res.lst");
  std::vector<double> v;
  std::size_t p = res.find("*** Normal completion ***");
  const std::string key = ">>> Objective value is:";
  while (p != std::string::npos && (p = res.find(key, p)) != std::string::npos) {
    p += key.size();
    v.push_back(std::stod(res.substr(p)));
  }
  return v;
}

// Vertex and direction of each variable from the unbounded ray listed in the
// results file (empty when none is listed).
struct RayEntry {
  double vertex = 0, direction = 0;
};
inline std::map<std::string, RayEntry> unboundedray(const Run& r) {
  const std::string res = r.file("res.lst");
  std::map<std::string, RayEntry> ray;
  std::size_t p = res.find("Vertex\t\t\tDirection");
  if (p == std::string::npos) return ray;
  std::istringstream in(res.substr(p));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words(line);
    if (w.size() != 3) break;
    ray[w[0]] = RayEntry{std::stod(w[1]), std::stod(w[2])};
  }
  return ray;
}

}  // namespace e2e
