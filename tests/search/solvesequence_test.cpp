// Different models solved one after another in one process: each solve
// starts with every option word at its default and every module as at load,
// so it repeats its own run alone: the status, the log lines (the solutions
// found in preprocessing and at the nodes), the node counts and the cut
// counts of the summary. The runs alone are made in child processes forked
// before this process solves anything.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "foundation/timesfile.h"
#include "frontend/call.h"
#include "frontend/jacobian.h"
#include "frontend/modelbuilder.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/terms.h"
#include "reduction/nodereduce.h"
#include "reduction/reducefixture.h"
#include "search/polish.h"

namespace tov {
namespace {

std::string readfile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The summary file without its times: lines that report seconds go, the
// clock field of the log lines becomes T, and the cut rows keep their counts
// (the seconds column cut off).
std::vector<std::string> withouttimes(const std::string& summary) {
  static const std::regex clock("[0-9]+:[0-9][0-9]:[0-9][0-9]");
  std::vector<std::string> lines;
  std::istringstream in(summary);
  for (std::string line; std::getline(in, line);) {
    if (line.find("seconds") != std::string::npos) continue;
    if (line.rfind("    ", 0) == 0 && line.size() > 38 && line[4] != ' ') line.resize(38);
    lines.push_back(std::regex_replace(line, clock, "T"));
  }
  return lines;
}

// The lines in which two summaries differ, side by side.
std::string differences(const std::vector<std::string>& got,
                        const std::vector<std::string>& want) {
  std::string out;
  const std::size_t n = std::max(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string g = i < got.size() ? got[i] : "(none)";
    const std::string w = i < want.size() ? want[i] : "(none)";
    if (g != w) out += "  in sequence: [" + g + "]\n  alone:       [" + w + "]\n";
  }
  return out;
}

class SolveSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/tovak_seqXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    for (const char* f : {"options", "sum.lst", "res.lst", "alone.lst"})
      std::remove(path(f).c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // One model solved through the front end's hand-over, as the binary does,
  // with no reset of the solver between solves: only the front end starts
  // afresh for the parse. The options file holds the model's options and
  // quiet output settings. Returns the status and the summary's lines.
  std::vector<std::string> solve(const std::string& model) {
    resetnlpdata();
    fopt = FrontOptions();
    fopt.times = 0;
    fopt.prlevel = 0;
    fopt.results = 0;
    stringdefaults();
    sopt.sumname = path("sum.lst");
    sopt.resname = path("res.lst");
    setoptionlist(nullptr);
    resetfrontend();
    EXPECT_EQ(testmodel::parsetext(readfile(model)), 0) << model;
    fopt.results = 0;
    {
      std::ofstream f(path("options"));
      for (const OptionRecord* r = optionlist(); r != nullptr; r = r->next) {
        if (r->type == 1)
          f << r->name << " " << r->ivalue << "\n";
        else
          f << r->name << " " << r->rvalue << "\n";
      }
      f << "prlevel 0\nsummary 1\nresults 0\ntimes 0\nlpsol 8\n"
        << (fopt.maximize == 1 ? "maximize 1\n" : "");
    }
    std::remove(path("sum.lst").c_str());
    handoverbuild("problem", path("options"), path("sum.lst"), path("res.lst"),
                  "/nonexistent/tim");
    runctl.cpustart = cpusec();
    handoversetup();
    handoversolve();
    const int status = handover().solstatus;
    handoverrelease();
    std::vector<std::string> lines = withouttimes(readfile(path("sum.lst")));
    lines.insert(lines.begin(), "status " + std::to_string(status));
    return lines;
  }

  // The model solved alone in a child process (this process has solved
  // nothing yet), its lines handed back through a file.
  std::vector<std::string> alone(const std::string& model) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      std::ofstream out(path("alone.lst"));
      for (const std::string& l : solve(model)) out << l << "\n";
      out.close();
      _exit(0);
    }
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::vector<std::string> lines;
    std::ifstream in(path("alone.lst"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string dir_;
};

// Each model leaves state that changed the next one's solve:
// - a convex quadratic without integers clears the flags of the MIP calls
//   and lowers the filter solver's factor bound (a small model), and its
//   solutions kept the log's last value;
// - an integer quadratic that needs MIP calls and convexity cuts at its
//   nodes, and searches (node bounding schedules, relaxation LP epochs);
// - a nonlinear model whose preprocessing keeps multipliers and points;
// - a product model searched over its envelopes;
// - a linear model with integers, whose polish leaves the final-solve mark;
// - a model whose preprocessing finds its solution by local search.
TEST_F(SolveSequence, EachSolveRepeatsItsRunAlone) {
  const std::string dir = TOVAK_MODELS;
  const std::vector<std::string> models = {
      dir + "/convexity_quad_psd.tov", dir + "/qp_i8.tov",       dir + "/local_hs071.tov",
      dir + "/env_products.tov",       dir + "/milp_fixedcharge.tov", dir + "/sound_mu_logint.tov"};
  std::vector<std::vector<std::string>> single;
  for (const std::string& m : models) single.push_back(alone(m));
  for (std::size_t k = 0; k < models.size(); ++k) {
    const std::vector<std::string> lines = solve(models[k]);
    ASSERT_GE(single[k].size(), 20u) << models[k];  // a whole summary
    EXPECT_TRUE(lines == single[k]) << models[k] << " as solve " << k + 1 << ":\n"
                                    << differences(lines, single[k]);
  }
}

// Probing reads once a solve whether the model set its deep period (ppdo):
// a period the model set is kept, the default one doubles after five futile
// deep runs. The final release forgets what the solve read, so that the next
// solve, whose options leave ppdo out, stretches its period again. The model:
// a binary x1 and a continuous x2 under the objective row 2 x1 + x2 <= zub.
TEST(ReleaseOfProbing, TheNextSolveReadsThePeriodAgain) {
  const std::string file = ::testing::TempDir() + "tovak_seq_ppdo_" + std::to_string(getpid());
  const std::string savedname = filenames.optname;
  filenames.optname = file;
  auto model = [] {
    opt = OptionBlock();
    opt.ppdo = 19;
    dims = ProblemDims();
    dims.n = dims.norig = 2;
    dims.numint = 1;
    dims.mlin = 1;
    ProblemData& pd = probdata();
    using reducetest::ints;
    using reducetest::reals;
    pd.alin = reals({2, 1});
    pd.jalin = ints({1, 2});
    pd.ialin = ints({1, 3});
    pd.lrlin = reals({0, 0});
    pd.urlin = reals({0, 0});
    pd.termcodes = ints({-29, 0});
    pd.varkinds = ints({1, 0});
    for (Arr<double>* w : {&pd.lc0, &pd.uc0, &pd.lc1, &pd.uc1}) w->assign(2);
    pd.rootfixedvars.assign(2);
  };
  // -1 when the run at this level did not probe.
  auto probe = [](int level) {
    Arr<double> lo(2, 0.0), up(2, 0.0), ends(2, 0.0);
    up(1) = 1;
    up(2) = 5;
    int success = -1;
    tovpcr(lo, up, 2, 1, success, ends, ends, level, 0, 100);
    return success;
  };

  // A solve whose model set ppdo: level 19 is probed however futile.
  std::ofstream(file) << "ppdo         19\n";
  model();
  EXPECT_NE(probe(0), -1);
  for (int k = 0; k < 6; ++k) EXPECT_NE(probe(19), -1) << k;
  releaseall();

  // The next solve leaves ppdo to its default: after five futile runs at
  // level 19 the period doubles.
  std::ofstream(file) << "\n";
  model();
  EXPECT_NE(probe(0), -1);
  for (int k = 0; k < 5; ++k) EXPECT_NE(probe(19), -1) << k;
  EXPECT_EQ(probe(19), -1);
  releaseall();

  std::remove(file.c_str());
  filenames.optname = savedname;
  opt = OptionBlock();
  dims = ProblemDims();
}

}  // namespace
}  // namespace tov
