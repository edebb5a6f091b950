// The model's options: front-end copies, records, the option list and the options file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/modelopts.h"
#include "frontend/run.h"

namespace {

using namespace tov;

// The options, string cells, option list and wroteoptions flag are globals shared by the whole
// process, so the fixture resets them before a test and clears the list and the flag again
// afterwards. The options file goes to a fresh temporary directory.
class ModelOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    fopt = FrontOptions{};
    stringdefaults();
    setoptionlist(nullptr);
    // mkdtemp() writes the generated name over the X's, so it needs a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/tovak-opts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Set after stringdefaults(), so that the defaults cannot replace the temporary path.
    sopt.optname = dir + "/options";
    runctl.wroteoptions = false;
  }
  void TearDown() override {
    // The file goes first because rmdir() only removes an empty directory; for a test that wrote
    // no file, remove() just fails.
    std::remove(sopt.optname.c_str());
    rmdir(dir.c_str());
    setoptionlist(nullptr);
    runctl.wroteoptions = false;
  }
  std::string filetext() {
    std::ifstream in(sopt.optname);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // realoption() lowers the name in place through its reference, so a literal has to be copied
  // into a local string first.
  OptionRecord* real(const char* name, double v) {
    std::string n = name;
    return realoption(n, v);
  }
  std::string dir;
};

TEST_F(ModelOptions, RealLineOnIntegerOptionTruncatesCopyButRoundsRecord) {
  OptionRecord* r = real("PrLevel", 1.7);
  EXPECT_EQ(fopt.prlevel, 1);
  EXPECT_EQ(r->name, "prlevel");
  EXPECT_EQ(r->type, 1);
  // The two conversions of 1.7 differ: the front end works with 1, while the options file is
  // written from the record and gets 2.
  EXPECT_EQ(r->ivalue, 2);
}

TEST_F(ModelOptions, NameIsLoweredInPlace) {
  std::string n = "MaxTime";
  OptionRecord* r = realoption(n, 100);
  EXPECT_EQ(n, "maxtime");
  EXPECT_EQ(r->type, 0);
  EXPECT_DOUBLE_EQ(r->rvalue, 100);
  EXPECT_DOUBLE_EQ(fopt.maxtime, 100);
}

TEST_F(ModelOptions, TimesIsOnlySwitchedOff) {
  real("times", 0);
  EXPECT_EQ(fopt.times, 0);
  // A stored 1 would show here; both entry points have to leave the 0 in place.
  real("times", 1);
  EXPECT_EQ(fopt.times, 0);
  std::string n = "times";
  intoption(n, 1);
  EXPECT_EQ(fopt.times, 0);
}

TEST_F(ModelOptions, IntegerValuesOutside32BitsAreClamped) {
  // Converting a double outside the range of int is undefined in C++, so the limit has to be
  // applied before the cast.
  EXPECT_EQ(real("iterlimit", 1e12)->ivalue, INT_MAX);
  EXPECT_EQ(real("iterlimit", -1e12)->ivalue, INT_MIN);
  real("cvxrel", 5e9);
  EXPECT_EQ(fopt.cvxrel, INT_MAX);
  real("bilrel", -5e9);
  EXPECT_EQ(fopt.bilrel, INT_MIN);
}

TEST_F(ModelOptions, IntOptionAlwaysGivesIntegerRecord) {
  std::string n = "Infinity";
  OptionRecord* r = intoption(n, 7);
  // isintoption() calls this name real-valued, yet the entry point decides the record's type; the
  // front-end copy is still a double.
  EXPECT_EQ(r->type, 1);
  EXPECT_EQ(r->ivalue, 7);
  EXPECT_DOUBLE_EQ(fopt.infinity, 7.0);
  n = "maximize";
  intoption(n, 1);
  EXPECT_EQ(fopt.maximize, 1);
}

TEST_F(ModelOptions, RealValuedNames) {
  for (const char* r : {"basfra", "epsa", "epsr", "maxtime", "cutoff", "infinity", "zero",
                        "realopt5", "redreltol", "prtimefreq", "blksize"})
    EXPECT_EQ(isintoption(r), 0) << r;
  // A name that is not known counts as an integer option.
  for (const char* i : {"prlevel", "maximize", "times", "results", "lpsol", "unknownname"})
    EXPECT_EQ(isintoption(i), 1) << i;
}

TEST_F(ModelOptions, StringOptionsFillCellsAndIgnoreOtherNames) {
  std::string n = "ResName";
  stringoption(n, "out.txt");
  EXPECT_EQ(sopt.resname, "out.txt");
  n = "nosuchname";
  stringoption(n, "x");
  EXPECT_EQ(sopt.proname, "problem");
  EXPECT_EQ(sopt.gamscntr, "No Control File\n");
}

TEST_F(ModelOptions, AppendKeepsOrderAndAcceptsNulls) {
  OptionRecord* a = real("epsa", 1);
  OptionRecord* b = real("epsr", 2);
  // The result is the head of the list, so a caller building from null must assign it back.
  EXPECT_EQ(appendoption(nullptr, a), a);
  EXPECT_EQ(appendoption(a, nullptr), a);
  EXPECT_EQ(appendoption(a, b), a);
  EXPECT_EQ(a->next, b);
}

TEST_F(ModelOptions, FileLinesGiveRealValuesBackExactly) {
  OptionRecord* list = nullptr;
  list = appendoption(list, real("cutoff", 123.4567891));
  list = appendoption(list, real("epsa", 0.000001));
  list = appendoption(list, real("prlevel", 1.7));
  list = appendoption(list, real("results", 0));
  setoptionlist(list);
  writeoptionsfile();
  EXPECT_TRUE(runctl.wroteoptions);
  EXPECT_EQ(fopt.results, 0);

  std::istringstream in(filetext());
  std::string line;
  std::getline(in, line);
  ASSERT_EQ(line.rfind("cutoff         ", 0), 0u) << line;
  // The value starts after the name and nine blanks: 6 + 9 = 15 here, 4 + 9 = 13 for epsa. Exact
  // comparison demands enough printed digits; six would give 123.457.
  EXPECT_EQ(std::strtod(line.c_str() + 15, nullptr), 123.4567891);
  std::getline(in, line);
  ASSERT_EQ(line.rfind("epsa         ", 0), 0u) << line;
  EXPECT_EQ(std::strtod(line.c_str() + 13, nullptr), 0.000001);
  std::getline(in, line);
  EXPECT_EQ(line, "prlevel         2");
  std::getline(in, line);
  EXPECT_EQ(line, "results         0");
  EXPECT_FALSE(std::getline(in, line));
}

TEST_F(ModelOptions, EmptyListWritesNoFile) {
  writeoptionsfile();
  EXPECT_FALSE(runctl.wroteoptions);
  // The directory is new, so a file at this path could only come from the call above.
  EXPECT_NE(access(sopt.optname.c_str(), F_OK), 0);
}

}  // namespace
