// The CPLEX binding against a stand-in library (built from
// tests/lpmip/cplexdouble on Clp and Cbc): loading and the fall-back to CLP,
// the failure paths of the environment and of problem creation, LP and MIP
// solves through the LP layer compared with the COIN backend, the status
// mapping and re-solve rules, parameter failures, the information callback's
// stop rules, and that nothing calls into the library once it is closed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/array.h"
#include "foundation/clocks.h"
#include "foundation/options.h"
#include "lpmip/cplex/cplexbackend.h"
#include "lpmip/cplex/cplexbind.h"
#include "lpmip/cplexload.h"
#include "lpmip/lplayer.h"

#ifndef CPXDOUBLE_DIR
#error "CPXDOUBLE_DIR must name the folder of the CPLEX test doubles"
#endif

namespace tov {
namespace {

// The directory comes from the CPXDOUBLE_DIR macro and the suffix is fixed, so callers pass the
// bare name: lib("libcplexdouble") gives the directory, a slash and libcplexdouble.so.
std::string lib(const std::string& name) { return std::string(CPXDOUBLE_DIR) + "/" + name + ".so"; }
const std::string kDouble = lib("libcplexdouble");

// The test controls of the double, reached through a handle of our own while
// the binding has the library open.
struct Ctl {
  // Stays null when the library is not mapped, and then every function pointer below stays null
  // too. Tests therefore check h before they call through any of them.
  void* h = nullptr;
  void (*reset)() = nullptr;
  void (*fail)(const char*, int) = nullptr;
  void (*push)(const char*, int) = nullptr;
  const char* (*log)() = nullptr;
  long (*calls)() = nullptr;
  int (*envs)() = nullptr;
  int (*probs)() = nullptr;
  int (*intparam)(int) = nullptr;
  double (*dblparam)(int) = nullptr;
  void* (*fakecb)(int, int, double, double, double) = nullptr;

  // RTLD_NOLOAD never maps the library; it only hands out a further reference to one that is
  // already mapped. So a Ctl has to be made after cplexload, and while it lives the library stays
  // mapped even if the binding closes its own handle.
  explicit Ctl(const std::string& path = kDouble) {
    h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return;
    reset = reinterpret_cast<decltype(reset)>(dlsym(h, "cpxdouble_reset"));
    fail = reinterpret_cast<decltype(fail)>(dlsym(h, "cpxdouble_fail"));
    push = reinterpret_cast<decltype(push)>(dlsym(h, "cpxdouble_push"));
    log = reinterpret_cast<decltype(log)>(dlsym(h, "cpxdouble_log"));
    calls = reinterpret_cast<decltype(calls)>(dlsym(h, "cpxdouble_calls"));
    envs = reinterpret_cast<decltype(envs)>(dlsym(h, "cpxdouble_envs"));
    probs = reinterpret_cast<decltype(probs)>(dlsym(h, "cpxdouble_probs"));
    intparam = reinterpret_cast<decltype(intparam)>(dlsym(h, "cpxdouble_intparam"));
    dblparam = reinterpret_cast<decltype(dblparam)>(dlsym(h, "cpxdouble_dblparam"));
    fakecb = reinterpret_cast<decltype(fakecb)>(dlsym(h, "cpxdouble_fakecb"));
  }
  // Gives back the one reference taken in the constructor. If no other handle is left, the library
  // can be unmapped here and the function pointers become useless.
  ~Ctl() {
    if (h) dlclose(h);
  }
  // A copy would call dlclose a second time for a single reference, which could take the library
  // away from the binding.
  Ctl(const Ctl&) = delete;
  Ctl& operator=(const Ctl&) = delete;
};

// Asks the loader without loading anything. A successful probe adds a reference, so it is dropped
// at once; otherwise asking would itself keep the library mapped and every later answer would be
// true.
bool mapped(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// ---- Small problems in the solver core's form.

struct Row {
  std::vector<std::pair<int, double>> a;  // 1-based columns
  // The sides of the row. A side beyond 1e29 in size counts as absent in the checks below, an
  // equality row has lo equal to up, and a free row has both sides infinite.
  double lo, up;
};

struct Problem {
  std::vector<double> c, lo, up;
  std::vector<Row> rows;
  std::vector<int> types;  // 0 continuous, 1 binary, 2 integer (MIPs)
  int n() const { return static_cast<int>(c.size()); }
  int m() const { return static_cast<int>(rows.size()); }
};

// Stands for "no bound" in the test problems and for "no cutoff" in the solve helpers. It lies far
// above the 1e29 at which farkasproves and isray take a bound as infinite.
constexpr double kInf = 1e51;

// Shifts a 0-based vector to the 1-based arrays of the layer. At least one element is allocated,
// so an empty vector still gives an array that can be passed on.
Arr<double> arr(const std::vector<double>& v) {
  Arr<double> a(std::max<int>(static_cast<int>(v.size()), 1));
  for (size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// Row-major arrays of a list of rows, 1-based.
struct RowArrays {
  // Row i owns the entries start(i) to start(i + 1) - 1 of col and val. For the five rows of
  // mixedlp, with 3, 2, 2, 2 and 2 entries, start becomes 1, 4, 6, 8, 10, 12 and nz is 11.
  Arr<double> lo, up, val;
  Arr<int> start, col;
  int nz = 0;
  explicit RowArrays(const std::vector<Row>& rows) {
    const int k = static_cast<int>(rows.size());
    // The entries are counted first because val and col must have their full length before the
    // second loop fills them.
    for (const Row& r : rows) nz += static_cast<int>(r.a.size());
    lo.assign(std::max(k, 1));
    up.assign(std::max(k, 1));
    val.assign(std::max(nz, 1));
    col.assign(std::max(nz, 1));
    // One entry more than there are rows, so that the end of the last row can be found the same
    // way as that of the others. With no rows it still holds one entry.
    start.assign(k + 1);
    int p = 1;
    for (int i = 0; i < k; ++i) {
      lo(i + 1) = rows[i].lo;
      up(i + 1) = rows[i].up;
      start(i + 1) = p;
      for (auto [j, v] : rows[i].a) {
        col(p) = j;
        val(p) = v;
        ++p;
      }
    }
    // Closes the last row: p now points one past the last entry, that is nz + 1.
    start(k + 1) = p;
  }
};

void load(LpIndex lp, const Problem& P) {
  RowArrays r(P.rows);
  lpload(lp, P.n(), arr(P.c), arr(P.lo), arr(P.up), P.m(), r.nz, r.lo, r.up, r.val, r.start,
         r.col);
}

void addrows(LpIndex lp, const std::vector<Row>& rows) {
  RowArrays r(rows);
  lpaddrows(lp, static_cast<int>(rows.size()), r.nz, r.lo, r.up, r.val, r.start, r.col);
}

struct LpResult {
  // Starts at 19, the status the tests expect when a solve gives no usable result, so a status
  // that was never written cannot pass for success (0).
  LpStatus status = 19;
  double obj = 0;
  int dualflag = 0;
  std::vector<double> x, rc, duals;
};

// Solves slot lp and copies the 1-based results into 0-based vectors. n and m must match the sizes
// the slot has at that moment, added and deleted rows included. The 100.0 is the time limit, which
// the parameter test finds again in the call log as dbl(1039,100), and cutoff arrives there as
// parameter 2007.
LpResult solve(LpIndex lp, int n, int m, double cutoff = kInf) {
  Arr<double> x(std::max(n, 1)), rc(std::max(n, 1)), y(std::max(m, 1));
  LpResult r;
  r.status = 19;
  lpsolvelp(lp, x, rc, 100.0, r.status, r.obj, r.dualflag, y, cutoff);
  for (int j = 1; j <= n; ++j) {
    r.x.push_back(x(j));
    r.rc.push_back(rc(j));
  }
  for (int i = 1; i <= m; ++i) r.duals.push_back(y(i));
  return r;
}

// The Farkas test of the relaxation LP solve: y proves infeasibility when
// t - 1e-8 > s.
bool farkasproves(const Problem& P, const std::vector<double>& y) {
  // For a feasible x, a positive y takes the row's lower side and a negative one its upper side,
  // so the weighted rows add up to w·x <= s. The second loop finds t, the least value of w·x
  // within the column bounds; t above s leaves no feasible x. For infeasiblelp and y = (1, -1), s
  // is -5 + 3 = -2, w is zero and t is 0, which proves it.
  double s = 0;
  std::vector<double> w(P.n(), 0.0);
  for (int i = 0; i < P.m(); ++i) {
    // Rows with a zero multiplier must be passed over before the bound test, or a free row that
    // takes no part in the proof would spoil it.
    if (y[i] == 0) continue;
    const double b = y[i] > 0 ? P.rows[i].lo : P.rows[i].up;
    // A multiplier on a missing side yields no valid inequality, so such a vector proves nothing.
    if (std::fabs(b) > 1e29) return false;
    s -= y[i] * b;
    for (auto [j, v] : P.rows[i].a) w[j - 1] -= y[i] * v;
  }
  double t = 0;
  for (int j = 0; j < P.n(); ++j) {
    if (w[j] == 0) continue;
    // The smallest value of w·x takes each column at its lower bound for a positive weight and at
    // its upper bound for a negative one. An infinite bound there would make the minimum
    // unbounded, hence the refusal below.
    const double b = w[j] > 0 ? P.lo[j] : P.up[j];
    if (std::fabs(b) > 1e29) return false;
    t += w[j] * b;
  }
  return t - 1e-8 > s;
}

// A primal ray: an improving direction that keeps every finite bound.
bool isray(const Problem& P, const std::vector<double>& d) {
  const double tol = 1e-7;
  double cd = 0, norm = 0;
  // A ray is followed without end, so a column may not move towards a finite bound at all, however
  // far away that bound is. For unboundedlp the direction (1, 1) passes: the objective falls by 1
  // and the row activity stays 0. The direction (1, 0) fails, since it raises the activity of a
  // row with upper side 1.
  for (int j = 0; j < P.n(); ++j) {
    cd += P.c[j] * d[j];
    norm += std::fabs(d[j]);
    if (P.lo[j] > -1e29 && d[j] < -tol) return false;
    if (P.up[j] < 1e29 && d[j] > tol) return false;
  }
  for (const Row& r : P.rows) {
    double ad = 0;
    for (auto [j, v] : r.a) ad += v * d[j - 1];
    if (r.lo > -1e29 && ad < -tol) return false;
    if (r.up < 1e29 && ad > tol) return false;
  }
  // The problems are minimised, so an improving direction has a negative cost.
  return norm > 0 && cd < -tol;
}

// Rows of every kind: "L", "G", "R", "E" and a free row.
Problem mixedlp() {
  // The best point is x = (4/3, 10/3, 5/6) with value -91/12, about -7.583. Rows 2, 3 and 4 are
  // tight there: x1 - x2 = -2, x2 + 2 x3 = 5 and x1 - x3 = 0.5. Tests rely on x1 lying above 1 at
  // this point.
  Problem P;
  P.c = {-1, -2, 0.5};
  P.lo = {0, 0, -1};
  P.up = {4, kInf, 3};
  P.rows = {{{{1, 1}, {2, 1}, {3, 1}}, -kInf, 6},
            {{{1, 1}, {2, -1}}, -2, kInf},
            {{{2, 1}, {3, 2}}, 1, 5},
            {{{1, 1}, {3, -1}}, 0.5, 0.5},
            {{{1, 3}, {2, 7}}, -kInf, kInf}};
  return P;
}

Problem infeasiblelp() {
  // Each row can be met alone, but the same sum cannot be at least 5 and at most 3. The conflict
  // lies wholly between the rows, so a certificate needs multipliers of opposite sign and no help
  // from the column bounds.
  Problem P;
  P.c = {1, 1};
  P.lo = {0, 0};
  P.up = {10, 10};
  P.rows = {{{{1, 1}, {2, 1}}, 5, kInf}, {{{1, 1}, {2, 1}}, -kInf, 3}};
  return P;
}

Problem unboundedlp() {
  // Column 1 earns 1 per unit but may exceed column 2 by at most 1, so both have to grow together.
  // A ray must therefore move the column without cost as well, as (1, 1) does.
  Problem P;
  P.c = {-1, 0};
  P.lo = {0, 0};
  P.up = {kInf, kInf};
  P.rows = {{{{1, 1}, {2, -1}}, -kInf, 1}};
  return P;
}

// max 5a + 4b + 3c over three knapsack rows, integers: optimum 13 at (2, 0, 1).
Problem knapsackmip() {
  // At (2, 0, 1) the rows reach 5 of 5, 10 of 11 and 8 of 8. Weights 1, 0 and 1 on the rows give
  // 5·1 + 8·1 = 13 as a ceiling for the relaxation too, so this MIP can be settled without
  // branching; branchingmip is the one for tests that need a search.
  Problem P;
  P.c = {-5, -4, -3};
  P.lo = {0, 0, 0};
  P.up = {10, 10, 10};
  P.rows = {{{{1, 2}, {2, 3}, {3, 1}}, -kInf, 5},
            {{{1, 4}, {2, 1}, {3, 2}}, -kInf, 11},
            {{{1, 3}, {2, 4}, {3, 2}}, -kInf, 8}};
  P.types = {2, 2, 2};
  return P;
}

// A MIP whose relaxation is fractional, so that the search visits nodes.
Problem branchingmip() {
  // Twelve yes-or-no items with a weight limit of 265 and at most seven items chosen. The values
  // enter negated because the layer minimises, so a better selection has a lower objective.
  Problem P;
  const int n = 12;
  const double w[n] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 71, 47};
  const double v[n] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 65, 51};
  Row cap{{}, -kInf, 265};
  Row two{{}, -kInf, 7};
  for (int j = 0; j < n; ++j) {
    P.c.push_back(-v[j]);
    P.lo.push_back(0);
    P.up.push_back(1);
    P.types.push_back(1);
    cap.a.push_back({j + 1, w[j]});
    two.a.push_back({j + 1, 1});
  }
  P.rows = {cap, two};
  return P;
}

struct MipResult {
  LpStatus status = 19;
  double bound = 0, incumbent = 0;
  int nstored = 0;
  std::vector<double> x;
};

// Runs the MIP solve on a slot that already has its problem and column types. The defaults set no
// cutoff and no node limit (-1), and a node threshold of 0.
MipResult solvemipslot(LpIndex lp, const Problem& P, int nodethresh = 0, int nodelimit = -1,
                       double cutoff = kInf, double relgap = 1e-4, double absgap = 1e-6,
                       double timelimit = 100.0, int firstsol = 0) {
  // The test problems have lower bounds of 0, so no solution can contain -7. An x that still holds
  // -7 afterwards shows that no point was fetched.
  Arr<double> start(P.n(), 0.0), x(P.n(), -7.0);
  MipResult r;
  r.status = 19;
  lpmipopt(lp, start, x, timelimit, r.status, r.bound, r.incumbent, cutoff, nodethresh,
           nodelimit, relgap, absgap, firstsol, r.nstored);
  for (int j = 1; j <= P.n(); ++j) r.x.push_back(x(j));
  return r;
}

// Needs a problem with one type per column, so it suits knapsackmip and branchingmip but not the
// LPs, whose types are empty. It goes after load, once the columns exist.
void settypes(LpIndex lp, const Problem& P) {
  Arr<int> t(P.n());
  for (int j = 0; j < P.n(); ++j) t(j + 1) = P.types[j];
  lpsetctype(lp, P.n(), t);
}

// ---- Fixture: a clean option block and an open layer on the chosen backend.

class CplexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options, run clock and library name are shared by the whole program, so each test starts by
    // setting them anew. Globals not set here, such as lpdualtol, have to be put back by the test
    // that changes them.
    opt = OptionBlock();
    opt.prtimefreq = 1e9;  // no progress lines from the callback
    runclock.cpustart = cpusec();
    runclock.wallstart = wallsec();
    setcplexlibname(kDouble);
  }
  void TearDown() override {
    // The test's own handle goes first so that it does not keep the library mapped beyond the
    // binding's close. The layer is closed next, and cplexclose follows only for a binding that is
    // still there. lpclose also runs when a test chose CLP but never opened the layer.
    ctl.reset();
    if (opt.lpsol == 8 || cplexbound()) lpclose();
    if (cplexbound()) cplexclose();
  }

  // Binds the double and opens the layer with nslots slots.
  void opencplex(int nslots = 2, int threads = 1) {
    // The order matters: cplexload maps the library, lpopen opens the environment, and only then
    // can Ctl find the mapped library. The final reset drops the calls made while opening, so a
    // test's log starts with its own first operation. A failed ASSERT here leaves this helper
    // only, not the test that called it.
    opt.lpsol = 3;
    ASSERT_EQ(cplexload(), 0);
    lpopen(nslots, threads);
    ctl = std::make_unique<Ctl>();
    ASSERT_NE(ctl->h, nullptr);
    ctl->reset();
  }
  void opencoin(int nslots = 2) {
    opt.lpsol = 8;
    lpopen(nslots, 1);
  }
  // Closes whichever backend is open; the double's handle goes first so that
  // the binding's close really unloads it.
  void closeall() {
    ctl.reset();
    lpclose();
  }
  // Copies the log at the moment of the call, so later library calls cannot change a saved result.
  // It needs ctl, which opencplex sets.
  std::string calllog() { return ctl->log(); }

  std::unique_ptr<Ctl> ctl;
};

// ---- Loading and start-up

TEST_F(CplexTest, StartupBindsTheNamedLibraryAndServesLpsol3) {
  opt.lpsol = 3;
  testing::internal::CaptureStdout();
  cplexstartup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.lpsol, 3);
  EXPECT_TRUE(cplexbound());
  for (int e = 0; e < cpx::kEntryCount; ++e)
    EXPECT_NE(cplexentry(static_cast<cpx::Entry>(e)), nullptr) << cplexentryname(static_cast<cpx::Entry>(e));
  EXPECT_STREQ(cplexentryname(cpx::k_CPXaddchannel), "CPXaddchannel");
  EXPECT_STREQ(cplexentryname(cpx::k_CPXqconstrslackfromx), "CPXqconstrslackfromx");
  // This test does not go through opencplex, so the log was never reset and still holds the calls
  // made while loading. rfind with position 0 matches only at the start of the string, which makes
  // it a prefix test.
  Ctl c;
  ASSERT_NE(c.h, nullptr);
  EXPECT_EQ(std::string(c.log()).rfind("CPXinitialize", 0), 0u);  // called once on loading
}

TEST_F(CplexTest, UnusableLibraryFallsBackToClpWithTwoScreenLines) {
  // Three ways to be unusable: a library that opens but lacks a needed name, a path that does not
  // exist, and a bare file name. dlopen looks up a bare name on the loader's search path, so the
  // last case counts on a machine where no CPLEX library can be found that way.
  const std::string missing = lib("libcplexdouble_missing");
  for (const std::string& name : {missing, lib("no_such_library"), std::string("libcplex.so")}) {
    SCOPED_TRACE(name);
    // Has to be set in each pass, because the fall-back of the pass before changed it to 8 and
    // start-up acts only on 3.
    opt.lpsol = 3;
    setcplexlibname(name);
    testing::internal::CaptureStdout();
    cplexstartup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Unable to find/open CPLEX.\n Changing option LPSol to 8 (CLP) and continuing.\n");
    EXPECT_EQ(opt.lpsol, 8);
    EXPECT_FALSE(cplexbound());
    EXPECT_EQ(cplexentry(cpx::k_CPXinitialize), nullptr);
  }
  // The library that lacks a name was closed again.
  EXPECT_FALSE(mapped(missing));
  // The run goes on with the COIN backend.
  lpopen(2, 1);
  tovlpinitlp(0);
  Problem P = mixedlp();
  load(0, P);
  EXPECT_EQ(solve(0, P.n(), P.m()).status, 0);
}

TEST_F(CplexTest, StartupDoesNothingUnlessLpsolIs3) {
  opt.lpsol = 8;
  // The name is unusable on purpose: any attempt to load it would print the two fall-back lines
  // and the output would not be empty.
  setcplexlibname(lib("no_such_library"));
  testing::internal::CaptureStdout();
  cplexstartup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.lpsol, 8);
  EXPECT_FALSE(cplexbound());
}

// A plain TEST and not one on the fixture, because SetUp names the double and would do so in the
// child as well. The threadsafe style starts the test program again for the child, which prints
// the name to stderr, where EXPECT_EXIT matches it.
TEST(CplexLoad, DefaultLibraryNameIsLibcplex) {
  // Other tests change it; a fresh process starts from the option's default.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fputs(cplexlibname().c_str(), stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^libcplex\\.so$");
}

// EXPECT_EXIT takes a regular expression, in which the full stops of a message would match any
// character. A backslash goes before each special character, so "library." becomes "library\." and
// the message is matched literally.
std::string quoted(const std::string& s) {
  std::string r;
  for (char ch : s) {
    if (std::string("\\.^$|()[]{}*+?").find(ch) != std::string::npos) r += '\\';
    r += ch;
  }
  return r;
}

TEST_F(CplexTest, EnvironmentThatCannotOpenEndsTheRun) {
  // The name must be set before cplexload, since a library that is already bound is kept. Loading
  // succeeds with this one; the failure comes when the environment is opened. EXPECT_EXIT runs
  // that step in a child process, so the exit does not end the test program.
  setcplexlibname(lib("libcplexdouble_noenv"));
  opt.lpsol = 3;
  ASSERT_EQ(cplexload(), 0);
  EXPECT_EXIT(lpopen(2, 1), ::testing::ExitedWithCode(1),
              "^" + quoted("Could not open CPLEX environment.\n"
                           "CPLEX Error 32201: No license found for this library.\n"
                           "Execution will now stop.\n"
                           "Choose another LP solver or get a valid CPLEX license and resubmit.\n") +
                  "$");
}

TEST_F(CplexTest, ProblemThatCannotBeCreatedEndsTheRun) {
  setcplexlibname(lib("libcplexdouble_noprob"));
  opt.lpsol = 3;
  ASSERT_EQ(cplexload(), 0);
  // Opening works in the test process itself; only the creation of the problem, which ends the
  // program, runs in the child.
  lpopen(2, 1);
  EXPECT_EXIT(tovlpinitlp(0), ::testing::ExitedWithCode(1),
              "^" + quoted("Failed to create CPLEX problem.\n") + "$");
}

TEST_F(CplexTest, OpeningHandsTheLayerTheLpInfinityWhileTimeIsLeft) {
  struct Case {
    double maxtime;
    double expected;
  } cases[] = {{500, 1e20}, {-1, 123.0}};
  for (const Case& k : cases) {
    opt.maxtime = k.maxtime;
    // A value the layer would not choose itself, set again in each pass. With maxtime 500 it is
    // replaced by 1e20; with -1 the time is already spent and 123 must survive.
    lpinfinity = 123.0;
    opencplex();
    EXPECT_EQ(lpinfinity, k.expected) << k.maxtime;
    closeall();
  }
}

// ---- LP solves compared with the COIN backend

struct Solved {
  LpResult r;
  Problem P;
};

// Builds the mixed LP in steps (load, added rows with a range, row, bound,
// coefficient and objective changes, deleted rows) and solves after each step.
std::vector<LpResult> scenario() {
  std::vector<LpResult> out;
  Problem P = mixedlp();
  Problem head = P;
  // The first load takes only the "L", "G" and "R" rows. The equality, the free row and a new
  // range row follow through lpaddrows, so those kinds are tested as added rows too.
  head.rows.resize(3);
  tovlpinitlp(0);
  load(0, head);
  out.push_back(solve(0, head.n(), head.m()));
  addrows(0, {P.rows[3], P.rows[4], {{{1, 1}, {2, 1}}, 1, 2.5}});
  out.push_back(solve(0, 3, 6));
  // Both changes alter the kind of a row: row 6 goes from the range 1 to 2.5 to an upper side
  // only, and row 1 from an upper side only to the range 2 to 5.5.
  lpchgrows(0, 6, -kInf, 1.5);
  lpchgrows(0, 1, 2, 5.5);
  out.push_back(solve(0, 3, 6));
  // The vector call must undo this single change. Rows 1 and 6 ask for x1 + x2 + x3 >= 2 and x1 +
  // x2 <= 1.5, hence x3 >= 0.5. If the upper bound 0.25 stayed in force, the next solve would be
  // infeasible.
  lpchgbd(0, 3, 0, 0.25);
  Arr<double> lo = arr({0, 0.5, -1}), up = arr({3, 2, 3});
  lpchgbds(0, 3, lo, up);
  out.push_back(solve(0, 3, 6));
  lpchgcoef(0, 2, 2, -2);
  lpchgobj(0, 3, arr({-1, -1, 1}));
  out.push_back(solve(0, 3, 6));
  lpdelrows(0, 5, 6);
  out.push_back(solve(0, 3, 4));
  // The nonzero count travels in the status field of one last entry without vectors, so readers
  // must treat that entry apart. Rows 1 to 4 remain with 3 + 2 + 2 + 2 = 9 nonzeros, as the
  // changed coefficient was nonzero before.
  int nz = -1;
  lpnumnz(0, nz);
  out.push_back(LpResult{nz, 0, 0, {}, {}, {}});
  return out;
}

TEST_F(CplexTest, LpOperationsGiveTheSameResultsAsCoin) {
  opencoin();
  // COIN runs once as the reference, and every CPLEX algorithm is then held against the same
  // results. Points and duals are compared one by one, so a new step should have a single optimal
  // point and a single dual solution; with ties two right answers could differ.
  std::vector<LpResult> coin = scenario();
  closeall();
  for (int alg : {1, 2, 3, 4}) {
    SCOPED_TRACE("lpalg " + std::to_string(alg));
    opt.lpalg = alg;
    opencplex();
    std::vector<LpResult> cpx = scenario();
    ASSERT_EQ(cpx.size(), coin.size());
    // Stops one short of the end because the last entry holds the nonzero count and no solution.
    for (size_t s = 0; s + 1 < cpx.size(); ++s) {
      SCOPED_TRACE("step " + std::to_string(s));
      ASSERT_EQ(cpx[s].status, 0);
      EXPECT_EQ(coin[s].status, 0);
      EXPECT_NEAR(cpx[s].obj, coin[s].obj, 1e-7);
      EXPECT_EQ(cpx[s].dualflag, 1);
      for (size_t j = 0; j < cpx[s].x.size(); ++j) EXPECT_NEAR(cpx[s].x[j], coin[s].x[j], 1e-7);
      for (size_t i = 0; i < cpx[s].duals.size(); ++i)
        EXPECT_NEAR(cpx[s].duals[i], coin[s].duals[i], 1e-7);
    }
    EXPECT_EQ(cpx.back().status, coin.back().status);  // the nonzero counts
    closeall();
  }
}

TEST_F(CplexTest, AlgorithmCodeChoosesTheOptimizer) {
  // Codes 4 and 5 appear twice so that their parameters and their optimizer call are looked for
  // separately. For these two the presolver (1030) and the aggregator (1003) are switched off.
  // Code 3 is expected to follow the barrier with the dual simplex.
  struct Case {
    int a;
    const char* calls;
  } cases[] = {{1, "CPXprimopt"},
               {2, "CPXdualopt"},
               {3, "CPXbaropt,CPXdualopt"},
               {4, "int(1030,0),int(1003,0),dbl(1014,1e-06)"},
               {4, "CPXhybnetopt(1)"},
               {5, "int(1030,0),int(1003,0),dbl(1014,1e-06)"},
               {5, "CPXhybnetopt(2)"}};
  Problem P = mixedlp();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.a);
    opencplex();
    tovlpinitlp(0);
    load(0, P);
    ctl->reset();
    std::vector<double> x(3), d(3), y(5);
    int status = 19, flag = 0;
    double obj = 0;
    // Calls the binding directly with plain 0-based arrays, which lets the test choose the
    // algorithm code without going through opt.lpalg.
    cplexsolvelp(0, k.a, x.data(), d.data(), 50, status, obj, 1e-6, 1e-6, flag, y.data(), 1e75);
    EXPECT_EQ(status, 0);
    EXPECT_NE(calllog().find(k.calls), std::string::npos) << calllog();
    closeall();
  }
}

TEST_F(CplexTest, LpParametersAreSetInOrderBeforeTheSolve) {
  opencplex();
  tovlpinitlp(0);
  Problem P = mixedlp();
  load(0, P);
  // Differs from the feasibility tolerance so that the two can be told apart in the log: 1014
  // receives 1e-07 and 1016 receives 1e-06.
  lpdualtol = 1e-7;
  ctl->reset();
  solve(0, P.n(), P.m(), 42.5);
  // The fixture does not restore this global, so the test puts it back before the assertion.
  lpdualtol = 1e-6;
  EXPECT_EQ(calllog(),
            "CPXgetnumcols,CPXgetnumrows,"
            "int(1035,0),int(1067,1),int(1030,1),int(1003,1),dbl(1014,1e-07),"
            "dbl(1016,1e-06),dbl(1039,100),dbl(2007,42.5),int(1001,1),"
            "CPXdualopt,CPXgetstat,CPXsolninfo,CPXsolution(x),CPXsolution(pidj)");
}

TEST_F(CplexTest, UnusableAlgorithmCodeRunsNoOptimizer) {
  opencplex();
  tovlpinitlp(0);
  Problem P = mixedlp();
  load(0, P);
  ctl->reset();
  // Every output starts with a value that the assertions can recognise. The status must change
  // from 0 to 19, while x and obj must keep -5 and 77.
  std::vector<double> x(3, -5), d(3), y(5);
  int status = 0, flag = 0;
  double obj = 77;
  cplexsolvelp(0, 7, x.data(), d.data(), 50, status, obj, 1e-6, 1e-6, flag, y.data(), 1e75);
  EXPECT_EQ(status, 19);
  EXPECT_EQ(obj, 77);
  EXPECT_EQ(x[0], -5);
  // "opt" occurs in the name of each optimizer call seen here, such as CPXprimopt, CPXdualopt,
  // CPXbaropt and CPXhybnetopt, so one search rules them all out.
  EXPECT_EQ(calllog().find("opt"), std::string::npos) << calllog();
}

TEST_F(CplexTest, InfeasibleLpByDualSimplexReturnsAFarkasCertificate) {
  Problem P = infeasiblelp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  ctl->reset();
  // opt.lpalg keeps its default here, which runs CPXdualopt. The certificate comes back in the
  // array for the duals, and farkasproves checks it against the problem itself, so any valid
  // scaling is accepted.
  LpResult r = solve(0, P.n(), P.m());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.dualflag, 1);
  EXPECT_TRUE(farkasproves(P, r.duals)) << r.duals[0] << " " << r.duals[1];
  EXPECT_NE(calllog().find("CPXdualfarkas()"), std::string::npos) << calllog();
  closeall();

  // The COIN backend finds the same infeasibility.
  opencoin();
  tovlpinitlp(0);
  load(0, P);
  EXPECT_EQ(solve(0, P.n(), P.m()).status, 1);
}

TEST_F(CplexTest, InfeasibleLpByBarrierOrNetworkFetchesNoCertificate) {
  Problem P = infeasiblelp();
  for (int alg : {3, 4}) {
    opt.lpalg = alg;
    opencplex();
    tovlpinitlp(0);
    load(0, P);
    ctl->reset();
    LpResult r = solve(0, P.n(), P.m());
    EXPECT_EQ(r.status, 1);
    // Neither source of a certificate may be asked, neither the Farkas call of the dual simplex
    // nor the duals (CPXgetpi) used after a primal re-solve. The status must still be 1.
    EXPECT_EQ(calllog().find("CPXdualfarkas"), std::string::npos) << calllog();
    EXPECT_EQ(calllog().find("CPXgetpi"), std::string::npos) << calllog();
    closeall();
  }
}

TEST_F(CplexTest, InfeasibleOrUnboundedIsSolvedAgainByPrimalWithoutReductions) {
  Problem P = infeasiblelp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  ctl->reset();
  // Makes the first solve leave it open whether the LP is infeasible or unbounded. Parameter 1057
  // is then set to 0 for the second solve and to 3 after it.
  ctl->push("inforunbd", 1);
  LpResult r = solve(0, P.n(), P.m());
  EXPECT_EQ(r.status, 1);
  // Status 4 the first time; then primal simplex, and its duals (CPXgetpi)
  // are the certificate.
  EXPECT_NE(calllog().find("CPXdualopt,CPXgetstat,CPXsolninfo,int(1057,0),CPXprimopt,CPXgetstat,"
                           "int(1057,3),int(1029,0),CPXsolninfo"),
            std::string::npos)
      << calllog();
  EXPECT_NE(calllog().find("CPXgetpi(0,1)"), std::string::npos) << calllog();
  EXPECT_EQ(r.dualflag, 1);
  // The switch must be back at 3, or later solves in this environment would go on without
  // reductions.
  EXPECT_EQ(ctl->intparam(1057), 3);
}

TEST_F(CplexTest, UnboundedLpIsSolvedAgainAndReturnsItsRayInTheReducedCosts) {
  Problem P = unboundedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  ctl->reset();
  LpResult r = solve(0, P.n(), P.m());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(calllog().find("CPXdualopt,CPXgetstat,CPXsolninfo,int(1057,0),CPXprimopt"),
            std::string::npos)
      << calllog();
  EXPECT_NE(calllog().find("CPXgetray,CPXsolution(x)"), std::string::npos) << calllog();
  // For status 2 the reduced-cost array holds a direction instead of reduced costs. It is tested
  // for what a ray must do and not for exact numbers, because any positive multiple is as good.
  EXPECT_TRUE(isray(P, r.rc)) << r.rc[0] << " " << r.rc[1];
  closeall();

  opencoin();
  tovlpinitlp(0);
  load(0, P);
  LpResult c = solve(0, P.n(), P.m());
  EXPECT_EQ(c.status, 2);
}

TEST_F(CplexTest, WrongUnboundedOrInfeasibleResultsAreMendedOrRefused) {
  // The layer reads the LP back from the library and checks the result on it.
  struct Case {
    const char* what;
    Problem P;
    const char* fault;  // a failure switched on in the library, or ""
    int forced;         // a status forced on the first solve, or 0
    LpStatus expected;
  };
  // The ray (1, 1) reversed would move both columns below their lower bound 0, so status 2 cannot
  // stand and 19 is expected. A forced claim of infeasibility on the unbounded LP has to end as 2.
  // When the objective cannot be read back there is nothing to check against, and the claimed
  // status is kept.
  const std::vector<Case> cases = {
      {"true ray kept", unboundedlp(), "", 0, 2},
      {"reversed ray refused", unboundedlp(), "ray:reversed", 0, 19},
      {"claimed infeasible, proven unbounded", unboundedlp(), "", 3, 2},
      {"infeasible without certificate still proven", infeasiblelp(), "CPXdualfarkas", 0, 1},
      {"LP read-back failing leaves the result as given", infeasiblelp(), "CPXgetobj", 0, 1},
  };
  opencplex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tovlpinitlp(0);
    load(0, c.P);
    // The order matters: reset first clears the fault and the forced status of the case before,
    // then this case sets its own.
    ctl->reset();
    if (*c.fault) ctl->fail(c.fault, 1);
    if (c.forced) ctl->push("lpstat", c.forced);
    LpResult r = solve(0, c.P.n(), c.P.m());
    EXPECT_EQ(r.status, c.expected) << calllog();
    if (r.status == 2) {
      EXPECT_TRUE(isray(c.P, r.rc)) << r.rc[0] << " " << r.rc[1];
    }
  }
}

TEST_F(CplexTest, NoSolutionAfterTheFirstSolveKeepsTheAlgorithmForTheSecond) {
  Problem P = mixedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  ctl->reset();
  // The first solve reports that it has no solution, though the LP is sound. Unlike the infeasible
  // or unbounded case, the second solve must run CPXdualopt again and not change to the primal
  // simplex.
  ctl->push("lptype", 0);
  LpResult r = solve(0, P.n(), P.m());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(calllog().find("CPXdualopt,CPXgetstat,CPXsolninfo,int(1057,0),CPXdualopt"),
            std::string::npos)
      << calllog();
}

TEST_F(CplexTest, LpStatusMapping) {
  struct Case {
    int cpxstat;
    LpStatus expected;
    bool values;  // values fetched
  } cases[] = {{1, 0, true},   {5, 0, true},   {6, 0, true},
               // Infeasibility claimed for this feasible LP: refused by the layer.
               {3, 19, true},
               {11, 19, false}, {10, 19, true}, {12, 19, true}, {13, 19, true}};
  Problem P = mixedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cpxstat);
    ctl->reset();
    ctl->push("lpstat", k.cpxstat);
    LpResult r = solve(0, P.n(), P.m());
    EXPECT_EQ(r.status, k.expected);
    // "CPXsolution" is not part of "CPXsolninfo", so the search finds only real fetches of values.
    // Status 3 shows that they are fetched even when the layer then refuses the result.
    EXPECT_EQ(calllog().find("CPXsolution") != std::string::npos, k.values) << calllog();
  }
}

TEST_F(CplexTest, LpParameterFailuresEndTheSolveWithTheirMessage) {
  struct Case {
    int param;
    const char* msg;
    bool resolve;  // fails only on the re-solve path
  } cases[] = {
      {1035, "Failure to turn on/off theDisplay to screen, error 1013.", false},
      {1067, "Failure to turn on/off thethreads, error 1013.", false},
      {1030, "Failure to turn on/off thepresolver, error 1013.", false},
      {1003, "Failure to turn on/off theaggregator, error 1013.", false},
      {1014, "Failure to change optimality, error 1013.", false},
      {1016, "Failure to change feasibility, error 1013.", false},
      {1039, "Failure to change Time Limit, error 1013.", false},
      {2007, "Failure to change cutoff, error 1013.", false},
      {1001, "Failure to turn on/off theadvBasis, error 1013.", false},
      {1057, "Failure to turn on/off theno reductions, error 1013.", true},
      {1029, "Failure to turn on/off theauto pricing , error 1013.", true},
  };
  // An unbounded LP is needed to reach parameters 1057 and 1029, which are touched only when the
  // LP is solved a second time. There an optimizer has already run when the failure comes; with
  // the other parameters the solve ends before any optimizer is called.
  Problem P = unboundedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.param);
    ctl->reset();
    ctl->fail(("param:" + std::to_string(k.param)).c_str(), 1);
    testing::internal::CaptureStderr();
    LpResult r = solve(0, P.n(), P.m());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(k.msg) + "\n");
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.dualflag, 0);
    EXPECT_EQ(calllog().find("opt") != std::string::npos, k.resolve) << calllog();
  }
}

TEST_F(CplexTest, SolutionInformationAndSolutionFailures) {
  Problem P = mixedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  // Without solution information the solve ends with status 19 although the optimizer has run. The
  // failed fetch further down comes later, once the status is known.
  ctl->fail("CPXsolninfo", 1);
  testing::internal::CaptureStderr();
  LpResult r = solve(0, P.n(), P.m());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to obtain solution information\n");
  EXPECT_EQ(r.status, 19);
  ctl->reset();

  // A failed fetch of the duals keeps the mapped status but no dual flag.
  ctl->fail("CPXsolution", 1);
  testing::internal::CaptureStderr();
  r = solve(0, P.n(), P.m());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to obtain solution.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.dualflag, 0);
}

TEST_F(CplexTest, BasisIterationCountAndClone) {
  Problem P = mixedlp();
  opencplex();
  tovlpinitlp(0);
  load(0, P);
  Arr<int> cs(3), rs(5);
  // A value other than 0 or 1, so the check shows that the call itself wrote 0. Before the later
  // call the flag is set to 0 for the same reason.
  int flag = 7;
  lpgetbase(0, cs, rs, flag);
  EXPECT_EQ(flag, 0);  // no solution yet
  int it = -1;
  lpitcnt(0, it);
  EXPECT_EQ(it, 0);
  LpResult first = solve(0, 3, 5);
  ASSERT_EQ(first.status, 0);
  lpitcnt(0, it);
  EXPECT_GT(it, 0);
  flag = 0;
  lpgetbase(0, cs, rs, flag);
  EXPECT_EQ(flag, 1);
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(cs(j) >= 0 && cs(j) <= 3);

  // The clone solves to the same point; the optimal basis put back into a
  // changed-and-restored problem needs no further iterations.
  lpclone(0, 1);
  LpResult c = solve(1, 3, 5);
  EXPECT_EQ(c.status, 0);
  EXPECT_NEAR(c.obj, first.obj, 1e-9);
  // The optimum has x1 = 4/3, so an upper bound of 1 cuts it off and the solver must move to
  // another basis. Zero iterations after the bound is restored can then be credited to lpsetbase
  // and not to a basis left over from before.
  lpchgbd(0, 1, 0, 1);
  LpResult moved = solve(0, 3, 5);
  ASSERT_EQ(moved.status, 0);
  lpchgbd(0, 1, 0, 4);
  lpsetbase(0, cs, rs);
  LpResult back = solve(0, 3, 5);
  EXPECT_NEAR(back.obj, first.obj, 1e-9);
  lpitcnt(0, it);
  EXPECT_EQ(it, 0);
  lpfree(1);
  EXPECT_EQ(cplexproblem(1), nullptr);
  EXPECT_EQ(ctl->probs(), 1);
}

TEST_F(CplexTest, StrongBranchingMatchesCoin) {
  // Fractional optimum: x1 = 1.5, x2 = 2.5.
  Problem P;
  // By hand, x1 <= 1 gives -3.5 and x2 <= 2 gives x1 = 1.25 and -3.25. x1 >= 2 would need x2 >=
  // 3.5, beyond the bound 2.5, so both upward branches are infeasible.
  P.c = {-1, -1};
  P.lo = {0, 0};
  P.up = {10, 2.5};
  P.rows = {{{{1, 1}, {2, 1}}, -kInf, 4}, {{{1, 2}, {2, -1}}, -kInf, 0.5}};
  auto branch = [&P]() {
    tovlpinitlp(0);
    load(0, P);
    LpResult r = solve(0, 2, 2);
    EXPECT_EQ(r.status, 0);
    Arr<int> cols(2);
    cols(1) = 1;
    cols(2) = 2;
    Arr<double> down(2), up(2), vals = arr(r.x);
    lpstrongbranch(0, 2, 100, cols, down, up, vals);
    // The order is the point, then down and up for column 1, then down and up for column 2. Index
    // 5 is thus the upward branch of x2, and indices 2 to 5 are compared between the backends.
    return std::vector<double>{r.x[0], r.x[1], down(1), up(1), down(2), up(2)};
  };
  opencoin();
  std::vector<double> coin = branch();
  closeall();
  opencplex();
  std::vector<double> cpx = branch();
  EXPECT_NE(calllog().find("CPXstrongbranch(2,100)"), std::string::npos) << calllog();
  ASSERT_NEAR(cpx[0], 1.5, 1e-9);
  EXPECT_NEAR(cpx[1], 2.5, 1e-9);
  EXPECT_EQ(cpx[5], 1e75);  // x2 >= 3 is beyond its bound
  for (int k = 2; k < 6; ++k) EXPECT_NEAR(cpx[k], coin[k], 1e-7) << k;
}

TEST_F(CplexTest, FreeAndCloseFailuresAreReported) {
  opencplex();
  tovlpinitlp(0);
  ctl->fail("CPXfreeprob", 1);
  testing::internal::CaptureStderr();
  lpfree(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPXfreeprob failed, error code 1003.\n");
  // The slot is emptied even though the library refused to free the problem, so the binding will
  // not use or free that pointer again.
  EXPECT_EQ(cplexproblem(0), nullptr);
  ctl->reset();
  ctl->fail("CPXcloseCPLEX", 1);
  testing::internal::CaptureStderr();
  // closeall gives up the test's handle first, but the fault is kept inside the library, which the
  // binding still holds open, so it acts on this close. The environment and the binding must be
  // gone afterwards in spite of the error.
  closeall();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not close CPLEX environment.\n"
            "CPLEX Error  1003: Bad argument to Callable Library routine.\n");
  EXPECT_EQ(cplexenv(), nullptr);
  EXPECT_FALSE(cplexbound());

  // A code CPLEX has no text for is written as the code.
  opencplex();
  ctl->fail("CPXcloseCPLEX:unknown", 1);
  testing::internal::CaptureStderr();
  closeall();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not close CPLEX environment.\nCPLEX error 9999.\n");
}

// ---- MIP solves

TEST_F(CplexTest, MipGivesTheSameOptimumAsCoin) {
  for (const Problem& P : {knapsackmip(), branchingmip()}) {
    // Solves in slot 1 on a clone of slot 0, so the copied problem is tested along with the solve.
    // The column types are set after cloning, on the slot that is solved.
    auto run = [&P](bool clone) {
      tovlpinitlp(0);
      load(0, P);
      if (clone) {
        lpfree(1);
        lpclone(0, 1);
      }
      settypes(clone ? 1 : 0, P);
      return solvemipslot(clone ? 1 : 0, P);
    };
    opencoin();
    MipResult coin = run(true);
    closeall();
    opencplex();
    MipResult cpx = run(true);
    ASSERT_EQ(cpx.status, 0);
    EXPECT_EQ(coin.status, 0);
    EXPECT_NEAR(cpx.incumbent, coin.incumbent, 1e-6);
    double cx = 0;
    for (int j = 0; j < P.n(); ++j) {
      EXPECT_NEAR(cpx.x[j], std::round(cpx.x[j]), 1e-6);
      cx += P.c[j] * cpx.x[j];
    }
    EXPECT_NEAR(cx, cpx.incumbent, 1e-6);
    // In a minimisation the proven bound lies at or below the best solution found; the tolerance
    // allows for rounding.
    EXPECT_LE(cpx.bound, cpx.incumbent + 1e-6);
    EXPECT_GE(cpx.nstored, 1);
    // Every stored solution is a feasible point with its own value.
    for (int k = 1; k <= cpx.nstored; ++k) {
      // Stored solutions are counted from 1. The upper side is the only one tested because the
      // rows of both problems have no lower side.
      Arr<double> x(P.n());
      double obj = 0;
      lpgetpoolsol(1, k, x, obj);
      double v = 0;
      for (int j = 0; j < P.n(); ++j) v += P.c[j] * x(j + 1);
      EXPECT_NEAR(v, obj, 1e-6) << k;
      for (const Row& r : P.rows) {
        double a = 0;
        for (auto [j, c] : r.a) a += c * x(j);
        EXPECT_LE(a, r.up + 1e-6);
      }
    }
    closeall();
  }
}

TEST_F(CplexTest, MipParametersStartsAndResetAfterTheSolve) {
  Problem P = knapsackmip();
  opencplex(2, 3);
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  Arr<double> start = arr({2, 0, 1});
  lpmipstart(1, 3, start, 2);
  ctl->reset();
  opt.epsa = 0.25;
  lpdualtol = 1e-7;
  // The log shows where the settings end up: 3 threads from opening as 1067, opt.epsa as 2008 and
  // the cutoff -3.5 as 2007, which is reset to 1e75 after the solve. Parameter 1039 gets 1e75 and
  // not the 100 seconds passed in, because the information callback watches the time limit.
  MipResult r = solvemipslot(1, P, 10, 500, -3.5, 1e-3, 0.5, 100.0, 1);
  lpdualtol = 1e-6;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(calllog().find("dbl(1039,1e+75),int(1067,3),int(1035,0),"
                            "dbl(1014,1e-07),dbl(1016,0.001),dbl(2007,-3.5),dbl(2009,0),"
                            "dbl(2008,0.25),int(2058,1),CPXsetinfocallbackfunc,CPXmipopt,"
                            "CPXgetstat,CPXsolninfo,CPXgetbestobjval,CPXgetnumcols,CPXsolution(x),"
                            "CPXgetsolnpoolnumsolns,dbl(2007,1e+75),int(1035,0)"),
            std::string::npos)
      << calllog();
  EXPECT_NE(calllog().find("dbl(2007,1e+75),int(1035,0)"), std::string::npos);
  EXPECT_EQ(ctl->dblparam(2007), 1e75);

  // The MIP start reaches the library with its effort level.
  ctl->reset();
  lpmipstart(1, 3, start, 0);
  EXPECT_EQ(calllog(), "CPXgetnumcols,CPXaddmipstarts(1,3,effort=0)");
}

TEST_F(CplexTest, MipStatusMapping) {
  struct Case {
    int cpxstat;
    LpStatus expected;
  } cases[] = {{101, 0}, {102, 0}, {107, 0}, {108, 0}, {113, 0}, {114, 0},
               {103, 1}, {118, 2}, {119, 19}, {104, 19}};
  Problem P = knapsackmip();
  opencplex();
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cpxstat);
    ctl->reset();
    ctl->push("mipstat", k.cpxstat);
    MipResult r = solvemipslot(1, P);
    EXPECT_EQ(r.status, k.expected);
    // The point is fetched for status 0 only (a solution exists here).
    EXPECT_EQ(r.x[0] != -7.0, k.expected == 0);
    // A number equals itself unless it is NaN, so this asks only for a proper number and not for a
    // particular bound.
    EXPECT_EQ(r.bound, r.bound);  // the best bound is always read
    EXPECT_GE(r.nstored, 1);
  }
}

TEST_F(CplexTest, MipWithoutSolutionFetchesNoPoint) {
  Problem P = knapsackmip();
  // The first row, 2a + 3b + c <= 5, keeps the sum of the three columns at 5 or less, so a sum of
  // 20 is out of reach.
  P.rows.push_back({{{1, 1}, {2, 1}, {3, 1}}, 20, kInf});  // infeasible
  opencplex();
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  // The pass with 0 expects the true result, infeasible. The codes 108 and 114 map to status 0
  // although no solution exists, so status 0 alone does not promise a point; nstored and the
  // incumbent tell.
  for (int forced : {0, 108, 114}) {
    ctl->reset();
    ctl->push("mipstat", forced);
    MipResult r = solvemipslot(1, P);
    EXPECT_EQ(r.status, forced == 0 ? 1 : 0);
    EXPECT_EQ(r.x[0], -7.0);
    EXPECT_EQ(r.incumbent, opt.infinity);
    EXPECT_EQ(r.nstored, 0);
    EXPECT_EQ(calllog().find("CPXsolution"), std::string::npos) << calllog();
  }
}

TEST_F(CplexTest, MipOptimalOnlyWhenScaledIsSolvedAgainWithoutReductions) {
  Problem P = knapsackmip();
  opencplex();
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  // Only the first search reports 115, so the second one can end normally. Here 1057 goes back to
  // 2 afterwards, whereas the LP re-solve puts it back to 3.
  ctl->push("mipstat", 115);
  MipResult r = solvemipslot(1, P);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.incumbent, -13, 1e-6);
  EXPECT_NE(calllog().find("CPXmipopt,CPXgetstat,CPXchgobjsen(-1),CPXchgobjsen(1),int(1057,0),"
                           "CPXmipopt,int(1057,2),CPXgetstat"),
            std::string::npos)
      << calllog();

  // A reductions switch that cannot be set ends the solve with status 19.
  ctl->reset();
  // Both settings are needed: without the forced 115 the solve would not touch parameter 1057 and
  // the fault would have no effect.
  ctl->push("mipstat", 115);
  ctl->fail("param:1057", 1);
  testing::internal::CaptureStderr();
  r = solvemipslot(1, P);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failure to turn on/off theprimal/dual reduction, error 1013.\n");
  EXPECT_EQ(r.status, 19);
}

TEST_F(CplexTest, MipFailuresBeforeTheSolveStillRestoreTheParameters) {
  struct Case {
    const char* fail;
    const char* msg;
    const char* tail;  // the end of the call log
  } cases[] = {
      {"CPXgettime", "Failed to initialize timer.\n", "dbl(2007,1e+75),int(1035,0)"},
      {"param:2058", "Failure to turn on/off theOptimality/Feasibility, error 1013.\n",
       "int(2058,1),dbl(2007,1e+75),int(1035,0)"},
      {"param:1067", "Failure to turn on/off thethreads, error 1013.\n",
       "int(1067,1),dbl(2007,1e+75),int(1035,0)"},
      // The cutoff fails in the set-up and again when it is put back; the
      // display switch is then left alone.
      {"param:2007",
       "Failure to change cutoff, error 1013.\nFailure to change cutoff, error 1013.\n",
       "dbl(2007,1e+51),dbl(2007,1e+75)"},
      {"CPXsolninfo", "Failed to obtain solution information\n",
       "CPXsolninfo,dbl(2007,1e+75),int(1035,0)"},
  };
  Problem P = knapsackmip();
  opencplex();
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fail);
    ctl->reset();
    ctl->fail(k.fail, 1);
    testing::internal::CaptureStderr();
    MipResult r = solvemipslot(1, P, 0, -1, kInf, 1e-4, 1e-6, 100, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.msg);
    const std::string log = calllog();
    const std::string tail = k.tail;
    // The subtraction in the next line is unsigned and would wrap round if the log were shorter
    // than the expected tail.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    // A failure after the status was mapped keeps it.
    EXPECT_EQ(r.status, std::string(k.fail) == "CPXsolninfo" ? 0 : 19);
  }
}

// ---- The information callback

TEST_F(CplexTest, InformationCallbackStopRules) {
  opencplex();
  double now = 0;
  // The deadlines below are set against the library's own clock, since that is the clock the
  // callback reads.
  ASSERT_EQ(CPXFN(CPXgettime)(cplexenv(), &now), 0);
  // The deadline is tested first and needs neither the node threshold nor a solution; it returns 1
  // without marking the record. The other rules need more nodes than the threshold and an integer
  // solution, and they set stopped. Comparisons are strict: 51 nodes pass a limit of 50 but not
  // one of 51, and a gap of 0.001 is not below 0.001. A value that cannot be read lets the search
  // go on.
  struct Case {
    const char* name;
    CplexMipRecord rec;
    int nodes, feasible;
    double gap, bound, incumbent;
    const char* failitem;
    int expected, stopped;
  };
  const double later = now + 1e6, past = now - 1;
  // Record fields: deadline, relgapstop, absgapstop, cutoff, nodethresh, nodelimit, stopped.
  const Case cases[] = {
      {"deadline passed before the threshold", {past, 0, 0, -kInf, 100, -1, 0}, 5, 0, 1, 0, 1,
       nullptr, 1, 0},
      {"threshold not passed", {later, 1, 1e9, kInf, 10, 5, 0}, 10, 1, 0, 99, 100, nullptr, 0,
       0},
      {"no integer solution yet", {later, 1, 1e9, kInf, 10, 5, 0}, 11, 0, 0, 99, 100, nullptr,
       0, 0},
      {"relative gap below its limit", {later, 0.001, 0, -kInf, 0, -1, 0}, 1, 1, 0.0005, 99.95,
       100, nullptr, 1, 1},
      {"relative gap equal to its limit", {later, 0.001, 0, -kInf, 0, -1, 0}, 1, 1, 0.001, 99.9,
       100, nullptr, 0, 0},
      {"absolute gap below its limit", {later, 0, 0.5, -kInf, 0, -1, 0}, 1, 1, 0.1, 99.95, 100,
       nullptr, 1, 1},
      {"absolute gap equal to its limit", {later, 0, 0.5, -kInf, 0, -1, 0}, 1, 1, 0.1, 99.5,
       100, nullptr, 0, 0},
      {"no node limit", {later, 0, 0, -kInf, 0, -1, 0}, 1000000, 1, 0.1, 90, 100, nullptr, 0,
       0},
      {"node limit passed", {later, 0, 0, -kInf, 0, 50, 0}, 51, 1, 0.1, 90, 100, nullptr, 1, 1},
      {"node limit reached", {later, 0, 0, -kInf, 0, 51, 0}, 51, 1, 0.1, 90, 100, nullptr, 0,
       0},
      {"incumbent below the cutoff", {later, 0, 0, 100.5, 0, -1, 0}, 1, 1, 0.1, 90, 100,
       nullptr, 1, 1},
      {"already stopped", {later, 1, 1e9, kInf, 0, -1, 1}, 1, 1, 0, 99, 100, nullptr, 0, 1},
      {"node count unreadable", {later, 1, 1e9, kInf, 0, -1, 0}, 1, 1, 0, 99, 100, "item:103",
       0, 0},
      {"feasibility unreadable", {later, 1, 1e9, kInf, 0, -1, 0}, 1, 1, 0, 99, 100, "item:109",
       0, 0},
      {"gap unreadable", {later, 1, 1e9, kInf, 0, -1, 0}, 1, 1, 0, 99, 100, "item:125", 0, 0},
      {"clock unreadable", {past, 1, 1e9, kInf, 0, -1, 0}, 1, 1, 0, 99, 100, "CPXgettime", 0,
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ctl->reset();
    if (k.failitem) ctl->fail(k.failitem, 1);
    // A fresh copy, because the callback writes to stopped and the table of cases must stay as it
    // is.
    CplexMipRecord rec = k.rec;
    void* data = ctl->fakecb(k.nodes, k.feasible, k.gap, k.bound, k.incumbent);
    EXPECT_EQ(cplexinfocallback(cplexenv(), data, cpx::kCallbackMip, &rec), k.expected);
    EXPECT_EQ(rec.stopped, k.stopped);
  }
}

TEST_F(CplexTest, CallbackStopsARunningMipSearch) {
  Problem P = branchingmip();
  opencplex();
  tovlpinitlp(1);
  load(1, P);
  settypes(1, P);
  // Reads the library's own status, since the mapped one is 0 both for a full search and for one
  // cut short by the callback.
  auto cpxstat = []() { return CPXFN(CPXgetstat)(cplexenv(), cplexproblem(1)); };
  // Without stop rules the search runs to its optimum.
  MipResult full = solvemipslot(1, P, 0, -1, kInf, 0, 0);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(cpxstat(), cpx::kMipOptimal);
  // With no node threshold any incumbent stops the search: it ends early,
  // stopped by the callback (status 113, mapped to 0).
  MipResult r = solvemipslot(1, P, -1, -1, kInf, 1e9, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(cpxstat(), cpx::kMipAbortFeas);
  EXPECT_GE(r.nstored, 1);
  // The search minimises, so an early stop can only give a value equal to the optimum or above it.
  EXPECT_GE(r.incumbent, full.incumbent - 1e-9);
  // A node threshold above the search's size keeps the gap rule from acting.
  r = solvemipslot(1, P, 1000000, -1, kInf, 1e9, 0);
  EXPECT_EQ(cpxstat(), cpx::kMipOptimal);
  EXPECT_NEAR(r.incumbent, full.incumbent, 1e-9);
  // A time limit already spent stops it at the first call, threshold or not.
  r = solvemipslot(1, P, 1000000, -1, kInf, 0, 0, -1.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(cpxstat() == cpx::kMipAbortFeas || cpxstat() == cpx::kMipAbortInfeas) << cpxstat();
}

// ---- Closing and unloading

TEST_F(CplexTest, CloseFreesEverythingAndUnloadsTheLibrary) {
  opencplex();
  tovlpinitlp(0);
  tovlpinitlp(1);
  EXPECT_EQ(calllog(), "CPXcreateprob(CPLEX_LP),CPXcreateprob(CPLEX_LP)");
  EXPECT_EQ(ctl->probs(), 2);
  EXPECT_EQ(ctl->envs(), 1);
  ctl->reset();
  // Problems are freed before their environment, and CPXfinalize comes last. The log and the
  // counters can still be read after the close only because ctl holds a handle of its own; the
  // reset further down drops it, and only then can the library be unmapped.
  lpclose();
  EXPECT_EQ(calllog(), "CPXfreeprob,CPXfreeprob,CPXcloseCPLEX,CPXfinalize");
  EXPECT_EQ(ctl->probs(), 0);
  EXPECT_EQ(ctl->envs(), 0);
  ctl.reset();
  EXPECT_FALSE(cplexbound());
  EXPECT_FALSE(mapped(kDouble));

  // The next solve binds it again.
  opencplex();
  tovlpinitlp(0);
  Problem P = mixedlp();
  load(0, P);
  EXPECT_EQ(solve(0, 3, 5).status, 0);
}

TEST_F(CplexTest, ProblemsThatAreReplacedAreFreedAndASecondLoadKeepsOneBinding) {
  opencplex();
  ASSERT_EQ(cplexload(), 0);  // already bound: kept as it is
  tovlpinitlp(0);
  tovlpinitlp(0);  // a new problem in a filled slot
  EXPECT_EQ(ctl->probs(), 1);
  tovlpinitlp(1);
  lpclone(1, 0);  // a clone into a filled slot
  EXPECT_EQ(ctl->probs(), 2);
  lpopen(3, 1);  // a new table: the problems of the old one are freed
  EXPECT_EQ(ctl->probs(), 0);
  // A new table replaces the problems but not the environment, so reopening with another number of
  // slots needs no second one.
  EXPECT_EQ(ctl->envs(), 1);
  tovlpinitlp(2);
  EXPECT_NE(cplexproblem(2), nullptr);
  // One close unloads the library although it was loaded twice.
  closeall();
  EXPECT_FALSE(mapped(kDouble));
}

// Every operation, through the layer and directly on the backend.
void everyoperation() {
  // Meant for use after the library was closed. The first half goes through the layer; the second
  // calls the backend directly, so its own guards are tested even where the layer would stop a
  // call before it got there. Callers should capture stdout, as the layer reports that the solver
  // is not available.
  Problem P = mixedlp();
  Arr<double> x(3), rc(3), y(5), lo = arr({0, 0, 0}), up = arr({1, 1, 1});
  Arr<int> cs(3), rs(5), cols(1), types(3);
  cols(1) = 1;
  int n = -1, flag = -1, nstored = -1;
  double obj = 0, bound = 0, inc = 0;
  LpStatus st = -1;
  tovlpinitlp(0);
  load(0, P);
  lpchgobj(0, 3, lo);
  lpchgbds(0, 3, lo, up);
  lpchgbd(0, 1, 0, 1);
  lpchgcoef(0, 1, 1, 2);
  lpchgrows(0, 1, 0, 1);
  addrows(0, {{{{1, 1}}, 0, 1}});
  lpdelrows(0, 1, 1);
  lpsetctype(0, 3, types);
  lpmipstart(0, 3, lo, 1);
  lpsolvelp(0, x, rc, 10, st, obj, flag, y, kInf);
  lpmipopt(0, lo, x, 10, st, bound, inc, kInf, 0, -1, 0, 0, 0, nstored);
  lpgetpoolsol(0, 1, x, obj);
  lpstrongbranch(0, 1, 10, cols, x, rc, lo);
  lpgetbase(0, cs, rs, flag);
  lpsetbase(0, cs, rs);
  lpnumnz(0, n);
  lpitcnt(0, n);
  lpclone(0, 1);
  lpfree(0);
  lpclose();

  const LpBackend& b = cplexbackend();
  double v[5] = {0, 0, 0, 0, 0};
  // The same small arrays serve as input and output in many calls. That works because these calls
  // are expected to return without doing anything.
  int iv[5] = {0, 1, 2, 3, 4};
  char sense[5] = {'L', 'L', 'L', 'L', 'L'};
  b.open(2, 1);
  b.initlp(0);
  b.freelp(0);
  b.clone(0, 1);
  EXPECT_EQ(b.numcols(0), 0);
  EXPECT_EQ(b.numrows(0), 0);
  b.load(0, 1, 1, 1, v, v, v, iv, iv, iv, v, v, v, sense, v, v);
  b.chgobj(0, 1, iv, v);
  b.chgbds(0, 1, iv, "L", "U", v, v);
  b.chgbd(0, 0, 0, 1);
  b.chgcoef(0, 0, 0, 1);
  b.chgrow(0, 0, 0, 1, 'R', 0, 1);
  b.addrows(0, 1, 1, v, v, sense, v, v, iv, iv, v, 1, iv, v);
  b.delrows(0, 0, 0, 1, iv);
  b.setctype(0, 1, sense, iv);
  b.mipstart(0, 1, iv, v, 1);
  // count starts at -5 and flag below at -3, values a real answer would not give. Finding them
  // unchanged shows that the calls left their outputs alone, while both solves must still report
  // status 19.
  int status = 0, dflag = 0, count = -5;
  cplexsolvelp(0, 2, v, v, 10, status, obj, 1e-6, 1e-6, dflag, v, 1e75);
  EXPECT_EQ(status, 19);
  EXPECT_EQ(dflag, 0);
  status = 0;
  cplexmipopt(0, v, 5, 10, status, bound, inc, 0, 1e-6, 0, 0, 0, -1, 1e75, 0, count);
  EXPECT_EQ(status, 19);
  EXPECT_EQ(b.getpoolsol(0, 0, v, 5, obj), -1);
  b.strongbranch(0, 1, 10, iv, v, v, v);
  flag = -3;
  b.getbase(0, iv, iv, flag);
  EXPECT_EQ(flag, -3);
  b.setbase(0, iv, iv);
  b.numnz(0, count);
  b.itcnt(0, count);
  EXPECT_EQ(count, -5);
  CplexMipRecord rec;
  EXPECT_EQ(cplexinfocallback(nullptr, nullptr, cpx::kCallbackMip, &rec), 0);
  // Opening without a bound library must leave no environment, and the two closes after it must
  // cope with having nothing to close.
  cplexopen(2, 1);
  EXPECT_EQ(cplexenv(), nullptr);
  cplexclose();
  b.close();
}

TEST_F(CplexTest, NothingCallsIntoTheLibraryAfterItWasClosed) {
  opencplex();
  tovlpinitlp(0);
  // Our handle keeps the library mapped, so a stale call would be counted.
  Ctl keep;
  ASSERT_NE(keep.h, nullptr);
  lpclose();
  EXPECT_FALSE(cplexbound());
  const long before = keep.calls();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A positive limit, so that the value -9999 at the end can only come from the layer stopping the
  // search.
  opt.maxtime = 500;
  everyoperation();
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(keep.calls(), before);
  // lpsol 3 is not served any more: the layer says so and stops the search.
  EXPECT_NE(out.find("this LP solver selection is not available\n"
                     "change lpsol option and resubmit\n"),
            std::string::npos);
  EXPECT_EQ(opt.maxtime, -9999);
}

TEST_F(CplexTest, OperationsAfterTheLibraryWasUnmappedDoNotCrash) {
  opencplex();
  tovlpinitlp(0);
  // The reverse of the test before: no handle is left, so lpclose really unmaps the library. A
  // call through a stale pointer would then jump into memory that is gone and bring the test
  // program down, so getting to the end is the main result.
  ctl.reset();
  lpclose();
  ASSERT_FALSE(mapped(kDouble));
  testing::internal::CaptureStdout();
  everyoperation();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(cplexbound());
}

}  // namespace
}  // namespace tov
