// Runs every model shown in the user reference (the ```tov blocks of the
// pages in docs/) with the real binary and checks the result the page states
// right under the block:
//   Optimum: V                       proven optimal, best value V to the digits shown
//   Result: infeasible               proven infeasible
//   Result: unbounded                proven unbounded
//   Result: stopped, solver status S, model status M
//   Result: exit status N, standard error:   (or standard output:, results file:)
//     followed by a ```text block whose lines must all be in that stream or file
// A block without one of these is a failure: every model shown states its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/searchresults.h"

namespace {

struct Example {
  std::string page;  // file name under docs/
  int line = 0;      // line of the opening fence
  std::string model;
  std::string result;               // the result line
  std::vector<std::string> stream;  // the lines of the ```text block, if any
};

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// The examples of one page, in order.
std::vector<Example> examples(const std::string& page, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(rtrim(l));
  std::vector<Example> out;
  std::size_t i = 0;
  auto skipblank = [&]() {
    while (i < lines.size() && lines[i].empty()) ++i;
  };
  while (i < lines.size()) {
    if (lines[i] != "```tov") {
      ++i;
      continue;
    }
    Example ex;
    ex.page = page;
    ex.line = static_cast<int>(i) + 1;
    for (++i; i < lines.size() && lines[i] != "```"; ++i) ex.model += lines[i] + "\n";
    ++i;
    skipblank();
    if (i < lines.size()) ex.result = lines[i++];
    if (ex.result.rfind("Result: exit status", 0) == 0) {
      skipblank();
      if (i < lines.size() && lines[i] == "```text")
        for (++i; i < lines.size() && lines[i] != "```"; ++i) ex.stream.push_back(lines[i]);
    }
    out.push_back(ex);
  }
  return out;
}

std::vector<Example> allexamples() {
  std::vector<Example> all;
  const std::filesystem::path docs = std::filesystem::path(TOVAK_SOURCE_DIR) / "docs";
  std::vector<std::filesystem::path> pages;
  for (const auto& entry : std::filesystem::directory_iterator(docs))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  for (const auto& p : pages) {
    const std::vector<Example> ex = examples(p.filename().string(), e2e::readfile(p.string()));
    all.insert(all.end(), ex.begin(), ex.end());
  }
  return all;
}

// Half a unit of the last digit the page shows of a stated value.
double statedtolerance(const std::string& text) {
  const std::size_t dot = text.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  return 0.5 * std::pow(10.0, -decimals);
}

// The lines of a stream, trailing blanks dropped, the binary's path written
// as the bare program name the page uses.
std::vector<std::string> streamlines(std::string text) {
  const std::string bin = TOVAK_BIN;
  for (std::size_t p; (p = text.find(bin)) != std::string::npos;) text.replace(p, bin.size(), "tovak");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(rtrim(l));
  return lines;
}

void check(const Example& ex) {
  SCOPED_TRACE("docs/" + ex.page + " line " + std::to_string(ex.line) + ": " + ex.result);
  e2e::Sandbox box;
  box.write("model.tov", ex.model);
  const e2e::Run r = box.run({"model.tov"});
  static const std::regex optimum(R"(Optimum: (-?[0-9]+(\.[0-9]+)?))");
  static const std::regex stopped(R"(Result: stopped, solver status ([0-9]+), model status ([0-9]+))");
  static const std::regex exits(R"(Result: exit status ([0-9]+), (standard error|standard output|results file):)");
  std::smatch m;
  if (std::regex_match(ex.result, m, optimum)) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::timesstatus(r), 1);
    EXPECT_EQ(e2e::modelstatus(r), 1);
    const double stated = std::stod(m[1]);
    EXPECT_NEAR(e2e::bestvalue(r), stated, statedtolerance(m[1]));
  } else if (ex.result == "Result: infeasible" || ex.result == "Result: unbounded") {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::timesstatus(r), 1);
    EXPECT_EQ(e2e::modelstatus(r), ex.result == "Result: infeasible" ? 2 : 3);
  } else if (std::regex_match(ex.result, m, stopped)) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::timesstatus(r), std::stoi(m[1]));
    EXPECT_EQ(e2e::modelstatus(r), std::stoi(m[2]));
  } else if (std::regex_match(ex.result, m, exits)) {
    EXPECT_EQ(r.status, std::stoi(m[1])) << r.err;
    ASSERT_FALSE(ex.stream.empty()) << "no ```text block with the expected lines";
    const std::string text = m[2] == "standard error"    ? r.err
                             : m[2] == "standard output" ? r.out
                                                         : r.file("res.lst");
    const std::vector<std::string> got = streamlines(text);
    for (const std::string& want : ex.stream)
      EXPECT_TRUE(std::find(got.begin(), got.end(), want) != got.end())
          << "missing line: " << want << "\nthe text was:\n" << text;
  } else {
    ADD_FAILURE() << "the model is not followed by a result line the test knows";
  }
}

TEST(Reference, EveryModelShownGivesTheResultStatedUnderIt) {
  const std::vector<Example> all = allexamples();
  ASSERT_FALSE(all.empty()) << "no ```tov block found in docs/";
  for (const Example& ex : all) check(ex);
}

}  // namespace
