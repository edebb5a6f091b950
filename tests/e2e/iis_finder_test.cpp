// The IIS finder in whole runs of the tovak binary: the set each method
// reports for small infeasible models (screen, summary file, results file,
// times record), the candidate set of compiis -1, crossed variable bounds, a
// large model, and a finder stopped by the time limit.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/batch.h"
#include "e2e/harness.h"
#include "e2e/searchresults.h"
#include "e2e/signalreport.h"

namespace {

std::string modeltext(const std::string& name, int compiis) {
  std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/" + name);
  const std::string key = "compiis: 2;";
  const std::size_t p = text.find(key);
  EXPECT_NE(p, std::string::npos) << name;
  if (p != std::string::npos) text.replace(p, key.size(), "compiis: " + std::to_string(compiis) + ";");
  return text;
}

// The member lines that follow the summary line in the results file.
std::vector<std::string> members(const std::string& res) {
  std::vector<std::string> out;
  std::istringstream in(res);
  bool on = false;
  for (std::string l; std::getline(in, l);) {
    if (on && (l.empty() || l[0] != ' ' || l.rfind("  ", 0) != 0)) break;
    if (on) out.push_back(l);
    if (l.find("as follows:") != std::string::npos && l.find("contains") != std::string::npos)
      on = true;
  }
  return out;
}

bool hasline(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

struct Expect {
  const char* model;
  int compiis;
  std::string line;  // the summary line on the screen and in the summary file
  std::vector<std::string> members;
};

const std::vector<std::string> kLinear = {"  r1   Lower", "  r3   Upper"};
const std::vector<std::string> kDisk = {"  c1   Upper", "  c2   Lower"};
const std::vector<std::string> kRowBounds = {"  g   Lower", "  x   Upper", "  y   Upper"};
const std::vector<std::string> kTightened = {"  r1   Lower", "  r2   Upper", "  y   Upper",
                                             "  z   Lower"};

const std::vector<std::string> kPresolve = {"  r1   Lower", "  r2   Upper", "  y   Lower"};
const std::vector<std::string> kIntBounds = {"  i   Both"};
const std::vector<std::string> kBinWide = {"  r   Upper", "  i   Lower", "  y   Lower"};

std::vector<Expect> cases() {
  std::vector<Expect> v;
  for (int c = 2; c <= 5; ++c) {
    v.push_back({"iis_linear.tov", c, " IIS contains 2 rows and 0 columns  ", kLinear});
    v.push_back({"iis_disk.tov", c, " IIS contains 2 rows and 0 columns  ", kDisk});
    v.push_back({"iis_rowbounds.tov", c, " IIS contains 1 row and 2 columns  ", kRowBounds});
    v.push_back({"iis_tightened.tov", c, " IIS contains 2 rows and 2 columns  ", kTightened});
  }
  for (int c : {2, 3, 4, 5, -2, -3, -4, -5}) {
    // The bounds of one integer variable alone: no row belongs to the set,
    // whichever method runs, also when the search reads them as a binary's.
    v.push_back({"iis_intbounds.tov", c, " IIS contains 0 rows and 1 column  ", kIntBounds});
    v.push_back({"iis_binrange.tov", c, " IIS contains 0 rows and 1 column  ", kIntBounds});
  }
  // Relaxed, the lower bound of such a variable lets it go below 0.
  v.push_back({"iis_binwide.tov", 2, " IIS contains 1 row and 2 columns  ", kBinWide});
  // The presolve would fold r1 into the bounds of x: with an IIS asked for it
  // does not run.
  v.push_back({"iis_presolve.tov", 2, " IIS contains 2 rows and 1 column  ", kPresolve});
  // The preprocessor's set is not shown irreducible: method 1 says so,
  // unless its row check hands the set to the deletion filter.
  const std::string unproven = " Infeasible set, possibly not irreducible, contains ";
  v.push_back({"iis_linear.tov", 1, unproven + "2 rows and 0 columns  ", kLinear});
  v.push_back({"iis_disk.tov", 1, unproven + "2 rows and 0 columns  ", kDisk});
  v.push_back({"iis_rowbounds.tov", 1, " IIS contains 1 row and 2 columns  ", kRowBounds});
  v.push_back({"iis_tightened.tov", 1, unproven + "2 rows and 2 columns  ", kTightened});
  v.push_back({"iis_intbounds.tov", 1, unproven + "0 rows and 1 column  ", kIntBounds});
  v.push_back({"iis_linear.tov", -2, " IIS contains 2 rows and 0 columns  ", kLinear});
  // Without screening or tests the candidates themselves are reported, as a
  // set that may not be irreducible.
  v.push_back({"iis_linear.tov", -1,
               " Infeasible set, possibly not irreducible, contains 5 rows and 3 columns  ",
               {"  r1   Lower", "  r2   Upper", "  r3   Upper", "  r4   Lower", "  r5   Upper",
                "  x   Both", "  y   Both", "  z   Both"}});
  // Crossed bounds are irreducible by themselves, found before any method.
  for (int c : {2, -1})
    v.push_back({"iis_crossed.tov", c, " IIS contains 0 rows and 1 column  ", {"  x   Both"}});
  return v;
}

void PrintTo(const Expect& e, std::ostream* os) { *os << e.model << " compiis " << e.compiis; }

class IisMethodRuns : public ::testing::TestWithParam<Expect> {};

TEST_P(IisMethodRuns, ReportTheSetOnEveryChannel) {
  const Expect& e = GetParam();
  e2e::Sandbox sb;
  sb.write("m.tov", modeltext(e.model, e.compiis));
  const e2e::Run r = sb.run({"m.tov"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(hasline(r.out, " Calculating an IIS")) << r.out;
  EXPECT_TRUE(hasline(r.out, e.line)) << r.out;
  const std::string sum = r.file("sum.lst");
  EXPECT_TRUE(hasline(sum, " Calculating an IIS"));
  EXPECT_TRUE(hasline(sum, e.line)) << sum;
  const std::string res = r.file("res.lst");
  std::string resline = e.line;
  resline.replace(resline.size() - 1, 1, "as follows:");
  EXPECT_TRUE(hasline(res, resline)) << res;
  EXPECT_EQ(members(res), e.members) << res;
  // The run ends as the search left it: normal completion, infeasible.
  EXPECT_EQ(e2e::timesstatus(r), 1);
  EXPECT_EQ(e2e::modelstatus(r), 2);
  EXPECT_NE(r.out.find("Problem is infeasible"), std::string::npos);
}

std::string name(const ::testing::TestParamInfo<Expect>& info) {
  std::string m = info.param.model;
  m = m.substr(4, m.size() - 8);
  const int c = info.param.compiis;
  return m + (c < 0 ? "_minus" : "_") + std::to_string(c < 0 ? -c : c);
}

INSTANTIATE_TEST_SUITE_P(Models, IisMethodRuns, ::testing::ValuesIn(cases()), name);

// The presolve gives way to the IIS finder, and says so; without an IIS
// asked for it runs.
TEST(IisPresolve, SkippedOnlyWhenAnIisIsAskedFor) {
  for (int compiis : {2, 0}) {
    SCOPED_TRACE("compiis " + std::to_string(compiis));
    e2e::Sandbox sb;
    sb.write("m.tov", modeltext("iis_presolve.tov", compiis));
    const e2e::Run r = sb.run({"m.tov"});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool skipped =
        hasline(r.out, " Presolve skipped: compiis asks for an IIS of the model as written");
    EXPECT_EQ(skipped, compiis != 0) << r.out;
    EXPECT_EQ(r.out.find("TOVAK Presolve(1st pass)") != std::string::npos, compiis == 0) << r.out;
    EXPECT_EQ(e2e::modelstatus(r), 2);
  }
}

// A few hundred rows: the finder ends within the time limit with the chain
// of three rows, or says that its set may not be irreducible.
TEST(IisLargeModel, FinishesOrSaysTheSetMayNotBeIrreducible) {
  for (int compiis : {2, -2, 5}) {
    SCOPED_TRACE("compiis " + std::to_string(compiis));
    e2e::Sandbox sb;
    std::string text = modeltext("iis_large.tov", compiis);
    text.replace(text.find("OPTIONS {"), 9, "OPTIONS {\n  maxtime: 60;");
    sb.write("m.tov", text);
    const e2e::Run r = sb.run({"m.tov"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int status = e2e::timesstatus(r);
    if (status == 1) {
      EXPECT_TRUE(hasline(r.out, " IIS contains 3 rows and 0 columns  ")) << r.out;
      EXPECT_EQ(members(r.file("res.lst")),
                (std::vector<std::string>{"  c1   Lower", "  c2   Upper", "  c3   Upper"}));
    } else {
      EXPECT_EQ(status, 4);
      EXPECT_NE(r.out.find("possibly not irreducible"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(" IIS contains"), std::string::npos);
    }
  }
}

// The time limit stops the finder in a trial: the run ends with status 4 and
// reports the set it has as possibly not irreducible, never as an IIS. The
// search's verdict stands: the model is infeasible.
TEST(IisTimeLimit, StopsTheFinderAndReportsAnUnfinishedSet) {
  e2e::Sandbox sb;
  sb.copymodel("iis_freeint.tov");
  const e2e::Run r = sb.run({"iis_freeint.tov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::timesstatus(r), 4);
  EXPECT_EQ(e2e::modelstatus(r), 2);
  EXPECT_NE(r.out.find("*** Max. allowable CPU time exceeded ***"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("*** Problem is infeasible ***"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No feasible solution was found"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" IIS contains"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(" Infeasible set, possibly not irreducible, contains \\d+ rows? and")))
      << r.out;
  const std::vector<std::string> m = members(r.file("res.lst"));
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0], "  p1   Both");
}

// A signal during the finder's trials ends the run with the interrupt's
// report, as during the search itself, and the verdict stands.
TEST(IisInterrupt, SignalEndsTheFinder) {
  e2e::Sandbox sb;
  const std::string text = e2e::readfile(std::string(TOVAK_MODELS) + "/iis_freeint.tov");
  sb.write("m.tov", e2e::withoptions(text, {{"maxtime", "600"}}));
  e2e::RunSetup setup;
  setup.sig = SIGTERM;
  setup.delay_ms = 500;
  setup.waitfile = "sum.lst";
  setup.waittext = "Calculating an IIS";
  setup.endwithin_ms = 20000;
  const e2e::Run r = sb.run({"m.tov"}, setup);
  e2e::expectreport(r);
  EXPECT_NE(r.out.find("Calculating an IIS"), std::string::npos) << r.out;
  // The report keeps the search's verdict: the model is infeasible.
  EXPECT_EQ(e2e::modelstatus(r), 2) << r.file("tim.lst");
}

}  // namespace
