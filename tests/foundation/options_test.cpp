// The option table, the two options-file readers, the range check and the
// small helpers of the readers.
#include "foundation/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/problem.h"
#include "foundation/timesfile.h"

namespace tov {
namespace {

// Value of an option word by name (douprel has no by-name entry).
double word(const std::string& name) {
  if (name == "douprel") return opt.douprel;
  const OptionEntry* e = findoption(name);
  // A NoWord entry is in the table but has no member to read, so it must be stopped before the
  // pointer use below. ADD_FAILURE does not leave the function, and the 0 only lets the test run
  // on to its other checks.
  if (e == nullptr || e->kind == OptKind::NoWord) {
    ADD_FAILURE() << "no word " << name;
    return 0;
  }
  // The entry holds a pointer to a member of OptionBlock, and its kind tells which one is set:
  // rword for Real, iword for Int and Flag. An int widens to double without loss, so callers can
  // compare exactly.
  return e->kind == OptKind::Real ? opt.*e->rword : opt.*e->iword;
}

// The readers work on the globals opt, dims and filenames, so each test starts from known values
// of those it uses and puts them back at the end. The old dims are saved and restored, while opt
// and filenames are reset to freshly constructed blocks.
class OptionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovoptsXXXXXX";
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal. The unique directory keeps test processes that run at the
    // same time apart.
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/options";
    saveddims_ = dims;
    opt = OptionBlock();
    // The stored cutoff is shifted by objadd. With 0 here, a cutoff in a minimization reads back
    // as it stands in the file, and only CutoffIntoInternalTerms sets another value.
    dims.objadd = 0;
    filenames.optname = path_;
  }
  // The file goes first because rmdir removes only an empty directory. A test that wrote no file
  // makes remove fail, which is ignored.
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
    opt = OptionBlock();
    dims = saveddims_;
    filenames = FileNames();
  }
  // Binary mode keeps "\r\n" as two bytes, which the carriage return case relies on. Opening
  // truncates the previous text, and the stream closes on return, so the reader finds the complete
  // file.
  void write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  // Runs setoptions on the text and returns what it wrote to the screen.
  std::string set(const std::string& text) {
    // opt is not reset here, so flags set before the call stay visible to setoptions. A test that
    // needs a fresh block must assign one itself.
    write(text);
    testing::internal::CaptureStdout();
    setoptions();
    return testing::internal::GetCapturedStdout();
  }
  // The start value -777 is a marker: if it comes back, getoption left the variable alone, as it
  // does for names outside the table. The helper also requires every lookup to be silent.
  double get(const std::string& name, double start = -777) {
    double v = start;
    testing::internal::CaptureStdout();
    getoption(name, v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return v;
  }

  std::string dir_, path_;
  ProblemDims saveddims_;
};

TEST_F(OptionsFileTest, NoFileGivesDefaultsAndRemapsSilently) {
  filenames.optname = dir_ + "/missing";
  // Both words start away from their defaults to show that setoptions stores defaults even when
  // there is no file to open: lpsol goes from 5 to 3 and cvxrel from 0 to 4.
  opt.lpsol = 5;
  opt.cvxrel = 0;
  testing::internal::CaptureStdout();
  setoptions();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(opt.lpsol, 3);
  EXPECT_EQ(opt.nlpsol, -1);
  EXPECT_EQ(opt.qpsol, 0);  // its default 2 is remapped too
  EXPECT_EQ(opt.douprel, -9);
  EXPECT_EQ(opt.cvxrel, 4);
  EXPECT_EQ(opt.maxtime, 500);
  EXPECT_EQ(opt.cutoff, 1e51);
  EXPECT_EQ(opt.intlengthlimit, -1);
  // The default is a single precision constant widened to double. A plain 0.7 differs from it in
  // the lower digits and would fail the exact comparison.
  EXPECT_EQ(opt.fraint, double(0.7f));
  EXPECT_EQ(opt.zero, 2.7755575615628914e-17);
  EXPECT_EQ(get("maxtime"), 500);
  EXPECT_EQ(get("cvxrel"), 4);
}

// One options file with the exact screen output it must cause and the words to check afterwards.
// Words not listed are not compared, so an empty list checks the screen text alone.
struct LineCase {
  const char* file;
  const char* screen;
  std::vector<std::pair<const char*, double>> words;
};

TEST_F(OptionsFileTest, SetoptionsLines) {
  const std::vector<LineCase> cases = {
      // What the front end writes: name, nine blanks, value.
      {"maxtime         100\nepsa         9.9999999999999995e-08\n", "",
       {{"maxtime", 100}, {"epsa", 1e-7}}},
      // Full precision of a %.17g value.
      {"cutoff 123.45678912345679\n", "", {{"cutoff", 123.45678912345679}}},
      // Separators, case, leading blanks and tabs, trailing text.
      {"MaxTime=250\n", "", {{"maxtime", 250}}},
      {"maxtime: 7\nepsr:0.5\n", "", {{"maxtime", 7}, {"epsr", 0.5}}},
      {" \t maxtime\t12  seconds, as asked\n", "", {{"maxtime", 12}}},
      {"maxtime 100\r\nprlevel 0\r\n", "", {{"maxtime", 100}, {"prlevel", 0}}},
      // Free-format numbers.
      {"epsa 1D-7\nepsr 2.5d-3\nboxtol .5E-9\nprlevel +3.\nblksize 1e+2\n", "",
       {{"epsa", 1e-7}, {"epsr", 2.5e-3}, {"boxtol", 0.5e-9}, {"prlevel", 3}, {"blksize", 100}}},
      // Comments start in column 1 only.
      {"! maxtime 1\n# maxtime 2\n* maxtime 3\nmaxtime 4\n", "", {{"maxtime", 4}}},
      {"  !maxtime 5\n", "  >>> TOVAK option !maxtime not recognized. Option will be ignored.\n",
       {{"maxtime", 500}}},
      // A separator and only blanks: the value comes from the next line holding one.
      {"maxtime \n\n   60\nepsa 1e-7\n", "", {{"maxtime", 60}, {"epsa", 1e-7}}},
      {"maxtime \n", "", {{"maxtime", 500}}},
      {"maxtime\n", " no option value at line 1\n", {{"maxtime", 500}}},
      {"\n\nmaxtime\nepsa 1e-7\n", " no option value at line 3\n", {{"epsa", 1e-7}}},
      // Malformed lines, reported with their numbers and skipped.
      {"epsa 1e-7\nmaxtime = 5\nepsr 0.5\n", " option value in error at line 2\n",
       {{"epsa", 1e-7}, {"maxtime", 500}, {"epsr", 0.5}}},
      {"maxtime 100abc\nmaxtime 1e999\nmaxtime .\nmaxtime 1e\nmaxtime nan\n",
       " option value in error at line 1\n option value in error at line 2\n"
       " option value in error at line 3\n option value in error at line 4\n"
       " option value in error at line 5\n",
       {{"maxtime", 500}}},
      {"=5\n", " option not recognized at line 1\n", {}},
      {"abcdefghijklmnopq 5\nmaxtime 9\n", " option too long at line 1\n", {{"maxtime", 9}}},
      {"maxtime \nepsa 1e-7\n", " option value in error at line 2\n",
       {{"maxtime", 500}, {"epsa", 1e-6}}},
      // Repeated names: each line in turn, the last one wins.
      {"maxtime 100\nmaxtime 200\n", "", {{"maxtime", 200}}},
      // Range checks replace by the default, not by the bound.
      {"maxtime 1e60\n",
       " Supplied value of maxtime is above allowable maximum\n"
       " Setting maxtime to 500.000000000000 and continuing.\n",
       {{"maxtime", 500}}},
      {"epsa 0\n",
       " Supplied value of epsa is below allowable minimum\n"
       " Setting epsa to 1.00000000000000E-06 and continuing.\n",
       {{"epsa", 1e-6}}},
      {"maxtime -1\nnumsol 2.9\niisorder -7.9\n", "",
       {{"maxtime", -1}, {"numsol", 2}, {"iisorder", -7}}},
      {"iisorder 3e9\n",
       " Supplied value of iisorder is above allowable maximum\n"
       " Setting iisorder to -1.00000000000000 and continuing.\n",
       {{"iisorder", -1}}},
      {"sdpsol 5\n",
       " Supplied value of sdpsol is below allowable minimum\n"
       " Setting sdpsol to 6.00000000000000 and continuing.\n",
       {{"sdpsol", 6}}},
      // Unacceptable subsolver codes.
      {"lpsol 2\n",
       " Supplied value of lpsol is unacceptable\n Setting lpsol to 8 and continuing.\n",
       {{"lpsol", 8}}},
      {"nlpsol 7\n",
       " Supplied value of nlpsol is unacceptable\n Setting nlpsol to -1 and continuing.\n",
       {{"nlpsol", -1}}},
      {"lpsol 7.5\nnlpsol 9\n", "", {{"lpsol", 8}, {"nlpsol", 9}}},
      // Remaps after the file.
      {"qpsol 3\nlpalg 4\n", "", {{"qpsol", 0}, {"lpalg", 0}}},
      {"qpsol 0\nlpalg 3\n", "", {{"qpsol", 0}, {"lpalg", 3}}},
      // Names that are not run-time options are reported once per line and ignored.
      {"cvxrel 0\ncvxrel 1\n",
       "  >>> TOVAK option cvxrel not recognized. Option will be ignored.\n"
       "  >>> TOVAK option cvxrel not recognized. Option will be ignored.\n",
       {{"cvxrel", 4}}},
      {"FooBar 1\n", "  >>> TOVAK option foobar not recognized. Option will be ignored.\n", {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.file);
    // setoptions leaves the flags alone, so without a fresh block a value could leak from one case
    // into the next.
    opt = OptionBlock();
    EXPECT_EQ(set(c.file), c.screen);
    // Exact equality is intended: the reader must give the same double as the compiler does for
    // the literal, for example 1e-7 from 9.9999999999999995e-08.
    for (const auto& [name, value] : c.words) EXPECT_EQ(word(name), value) << name;
  }
}

// The words given odd values here fall into two groups. The flags citdo and newcvxcuts and the
// word rltvioltyp survive the call, while numloc and ppdo return to their defaults -2 and 19. pdo
// takes the 4 from the file, so the defaults are stored before the lines are applied.
TEST_F(OptionsFileTest, SetoptionsStoresDefaultsButNoFlags) {
  opt.citdo = 0;
  opt.newcvxcuts = 0;
  opt.rltvioltyp = 3;
  opt.numloc = 0;  // stored at set-up
  opt.pdo = 7;
  opt.ppdo = 0;
  EXPECT_EQ(set("pdo 4\n"), "");
  EXPECT_EQ(opt.citdo, 0);
  EXPECT_EQ(opt.newcvxcuts, 0);
  EXPECT_EQ(opt.rltvioltyp, 3);
  EXPECT_EQ(opt.numloc, -2);
  EXPECT_EQ(opt.pdo, 4);
  EXPECT_EQ(opt.ppdo, 19);
  EXPECT_EQ(opt.usave, 0);
}

TEST_F(OptionsFileTest, CutoffIntoInternalTerms) {
  // When minimizing, the stored cutoff is the given one less objadd: 10 - 2 = 8. When maximizing,
  // the sign is turned first: -10 - 2 = -12. Both line orders give -12, so the conversion has to
  // wait until the whole file is read.
  dims.objadd = 2;
  set("maximize 1\ncutoff 10\n");
  EXPECT_EQ(opt.cutoff, -12);
  set("cutoff 10\nmaximize 1\n");
  EXPECT_EQ(opt.cutoff, -12);
  set("cutoff 10\n");
  EXPECT_EQ(opt.cutoff, 8);
  set("maximize 1\n");
  // Without a cutoff line the default is neither negated nor shifted, even when maximizing. A
  // negated 1e51 would cut off every solution.
  EXPECT_EQ(opt.cutoff, 1e51);
  // A cutoff replaced by its default still counts as given.
  const std::string screen = set("cutoff 1e100\n");
  EXPECT_NE(screen.find("Setting cutoff to 1.00000000000000E+51 and continuing."),
            std::string::npos);
  EXPECT_EQ(opt.cutoff, 1e51 - 2);
}

// getoption looks up one name in the file and follows rules of its own: it prints nothing, checks
// no range and does not accept "=" or ":" after a name. If no line is usable, the result is the
// table default, such as 4 for cvxrel.
TEST_F(OptionsFileTest, GetoptionLines) {
  struct Case {
    const char* file;
    const char* name;
    double value;
  };
  const std::vector<Case> cases = {
      {"", "cvxrel", 4},
      {"cvxrel         0\n", "cvxrel", 0},
      {"CVXREL 0\n", "cvxrel", 0},
      {"  cvxrel 0 extra words\n", "cvxrel", 0},
      {"cvxrel,0\n", "cvxrel", 0},
      {"cvxrel , 2\n", "cvxrel", 2},
      {"cvxrel 1\ncvxrel 2\n", "cvxrel", 2},
      {"cvxrel 1D0\n", "cvxrel", 1},
      {"cvxrel\n\n3\n", "cvxrel", 3},            // value on a later line
      {"cvxrel=0\n", "cvxrel", 4},               // only blanks or a comma separate
      {"cvxrel: 0\n", "cvxrel", 4},
      {"  ! cvxrel 0\n# cvxrel 0\n", "cvxrel", 4},  // comments after leading blanks too
      {"cvxrel abc\ncvxrel 3\n", "cvxrel", 3},   // unreadable lines are skipped silently
      {"maxtime 1e60\n", "maxtime", 1e60},       // no range check here
      {"mipmaxnodethreshold 7\n", "mipmaxnodethresh", 7},  // items keep their first 16 characters
      {"dobid 1\n", "dobid", 1},
      {"", "dobid", 0},
      {"infinity 1e20\n", "infinity", 1e20},
      {"infinity 1e20\n", "infinity    ", 1e20},  // blank-padded names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.name);
    // Rewriting the file is enough to change the answer, because getoption reads the file again on
    // each call.
    write(c.file);
    EXPECT_EQ(get(c.name), c.value);
  }
}

// The file does hold lines for douprel and foo, yet the variable keeps -777: the table decides
// whether a name is known, not the file.
TEST_F(OptionsFileTest, GetoptionNamesOutsideTheTable) {
  write("douprel 5\nfoo 5\n");
  EXPECT_EQ(get("douprel"), -777);
  EXPECT_EQ(get("foo"), -777);
  EXPECT_EQ(get("CVXREL"), -777);  // callers pass lower case
  filenames.optname = dir_ + "/missing";
  // A known name gets its default even when the file cannot be opened, so the marker is
  // overwritten here.
  EXPECT_EQ(get("epsa"), 1e-6);
}

TEST_F(OptionsFileTest, GetoptionFlagsDefaultToTheirCurrentValue) {
  write("");
  opt.citdo = -1;
  // A flag is handed out as a real, so the internal true value -1 comes back as 1.
  EXPECT_EQ(get("citdo"), 1);
  opt.citdo = 0;
  EXPECT_EQ(get("citdo"), 0);
  opt.newcvxcuts = 2;  // only the lowest bit counts
  EXPECT_EQ(get("newcvxcuts"), 0);
  write("citdo 0.6\n");
  // The value from the file is returned as read. Turning 0.6 into a flag is left to the caller,
  // with realtolog.
  EXPECT_EQ(get("citdo"), 0.6);
}

TEST(OptionTable, KnowsItsNamesAndKinds) {
  int runtime = 0, named = 0;
  const char* const all[] = {"epsa", "maxtime", "intopt5", "realopt5", "subpara", "numstore",
                             "docomp", "reallengthlimit", "zero", "infinity", "citdo",
                             "newcvxcuts", "dologid", "rltvioltyp"};
  for (const char* name : all) {
    const OptionEntry* e = findoption(name);
    // This must be an ASSERT, since the entry is dereferenced below.
    ASSERT_NE(e, nullptr) << name;
    ++named;
    if (e->runtime) ++runtime;
  }
  EXPECT_EQ(named, 14);
  EXPECT_EQ(runtime, 5);
  EXPECT_EQ(findoption("douprel"), nullptr);
  EXPECT_EQ(findoption("intopt6"), nullptr);
  EXPECT_EQ(findoption("citdo")->kind, OptKind::Flag);
  EXPECT_EQ(findoption("realopt1")->kind, OptKind::Real);
  EXPECT_EQ(findoption("prfreq")->kind, OptKind::Int);
  EXPECT_EQ(optiondefault(*findoption("prfreq")), 1e6);
  EXPECT_EQ(optiondefault(*findoption("minint")), double(0.01f));
}

// The first argument tells how many leading characters of the name count, so 5 with "lpsolver"
// checks lpsol, and 0 matches nothing. The last argument 0 turns the messages off, but values are
// still replaced.
TEST(CheckOption, RangesWithoutMessages) {
  struct Case {
    int length;
    const char* name;
    double in, out;
  };
  // Two replacements exist: lpsol 9 is out of range and becomes the default 3, while lpsol 2 is in
  // range but not an accepted code and becomes 8. Codes are compared before truncation, so 7.5 and
  // 8.5 pass unchanged. NaN fails the range check and gives the default.
  const std::vector<Case> cases = {
      {5, "lpsol", 2, 8},        {5, "lpsol", 7.5, 7.5},     {5, "lpsol", 9, 3},
      {5, "lpsol", -1, 3},       {6, "nlpsol", 8, -1},       {6, "nlpsol", 8.5, 8.5},
      {6, "nlpsol", 11, -1},     {7, "maxtime", -1, -1},     {7, "maxtime", -1.5, 500},
      {7, "absintfeastol", 0.6, 0.6},  // first 7 characters: "absintf" is no option
      {13, "absintfeastol", 0.6, 1e-5}, {5, "lpsolver", 2, 8},  // the first 5 characters
      {6, "cvxrel", -50, -50},   {6, "numsol", -2, 1},       {7, "compiis", -5, -5},
      {0, "lpsol", 2, 2},        {6, "cutoff", -1e99, -1e99}, {6, "cutoff", -2e99, 1e51},
      {7, "maxtime", std::numeric_limits<double>::quiet_NaN(), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.in));
    double v = c.in;
    testing::internal::CaptureStdout();
    checkoption(c.length, c.name, v, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v, c.out);
  }
}

// A print flag of 2 has its lowest bit clear and is silent although 1e60 is above the maximum of
// maxtime. A flag of 1 prints.
TEST(CheckOption, PrintFlagTestsTheLowestBit) {
  double v = 1e60;
  testing::internal::CaptureStdout();
  checkoption(7, "maxtime", v, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  v = 1;
  testing::internal::CaptureStdout();
  checkoption(5, "lpsol", v, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Supplied value of lpsol is unacceptable\n Setting lpsol to 8 and continuing.\n");
}

// logtoreal looks at the lowest bit, so odd values such as -1 and 3 are true and -2 is false.
// realtolog gives -1 from 0.5 up to but not including 1.5, and 0 for the other values here, NaN
// and 1e300 included.
TEST(OptionHelpers, LogicalConversions) {
  EXPECT_EQ(logtoreal(-1), 1.0);
  EXPECT_EQ(logtoreal(0), 0.0);
  EXPECT_EQ(logtoreal(3), 1.0);
  EXPECT_EQ(logtoreal(-2), 0.0);
  const std::vector<std::pair<double, int>> cases = {
      {0.5, -1}, {0.6, -1}, {1.0, -1}, {1.4999, -1}, {1.5, 0}, {1.6, 0}, {0.4, 0},
      {0.0, 0},  {-1.0, 0}, {-0.6, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, 0}};
  for (const auto& [x, flag] : cases) EXPECT_EQ(realtolog(x), flag) << x;
}

// Converting a double outside the int range is undefined in C++, so truncint has to clamp before
// it casts, and NaN needs its own result, 0.
TEST(OptionHelpers, TruncationIsClampedToTheIntegerRange) {
  EXPECT_EQ(truncint(2.9), 2);
  EXPECT_EQ(truncint(-7.9), -7);
  EXPECT_EQ(truncint(3e9), INT_MAX);
  EXPECT_EQ(truncint(-1e300), INT_MIN);
  // This value lies above INT_MAX but truncates to exactly that, so it is the edge between plain
  // truncation and clamping.
  EXPECT_EQ(truncint(2147483647.5), INT_MAX);
  EXPECT_EQ(truncint(-2147483648.0), INT_MIN);
  EXPECT_EQ(truncint(std::numeric_limits<double>::infinity()), INT_MAX);
  EXPECT_EQ(truncint(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Positions count from 1, and a text without a blank gives its length plus 1, so the result less 1
// is the length of the first word. Zero and negative lengths give 1, an empty word.
TEST(OptionHelpers, FirstBlankAndLowcase) {
  EXPECT_EQ(firstblank("abc def", 7), 4);
  EXPECT_EQ(firstblank("abcdef", 6), 7);
  EXPECT_EQ(firstblank("abc def", 2), 3);
  EXPECT_EQ(firstblank("abc", 5), 4);  // past the text counts as blank
  EXPECT_EQ(firstblank(" abc", 4), 1);
  EXPECT_EQ(firstblank("abc", 0), 1);
  EXPECT_EQ(firstblank("abc", -3), 1);

  std::string s = "MaxTime AB1-Z  ";
  // The second argument is how many characters to convert and the third the declared length. The
  // smallest of these two and the real size of the string applies, so 100 here stops at 15.
  lowcase(s, 100, 15);
  EXPECT_EQ(s, "maxtime ab1-z  ");
  s = "MAXTIME";
  lowcase(s, 3, 7);
  EXPECT_EQ(s, "maxTIME");
  s = "MAXTIME";
  lowcase(s, 7, 4);  // only the declared length counts
  EXPECT_EQ(s, "maxtIME");
  s = "AB";
  // Both numbers exceed the two characters present; the string must neither grow nor be written
  // past its end.
  lowcase(s, 5, 40);
  EXPECT_EQ(s, "ab");
}

TEST(OptionHelpers, FreeFormatLines) {
  EXPECT_EQ(freereal(500), "500.000000000000");
  EXPECT_EQ(freereal(-100), "-100.000000000000");
  EXPECT_EQ(freereal(0.25), "0.250000000000000");
  EXPECT_EQ(freereal(0), "0.000000000000000");
  EXPECT_EQ(freereal(1e51), "1.00000000000000E+51");
  EXPECT_EQ(freereal(1e-6), "1.00000000000000E-06");
  EXPECT_EQ(freereal(0.09999999999999999), "0.100000000000000");
  // A line starts with one blank, and a number is set off from the text before it by a single
  // blank, whether or not that text ends in one. Text after a number brings its own blank, as "
  // and" does below.
  EXPECT_EQ(FreeLine().a("at line ").i(12).str(), " at line 12");
  EXPECT_EQ(FreeLine().a("to").i(-1).a(" and").r(2).str(), " to -1 and 2.00000000000000");
  testing::internal::CaptureStdout();
  FreeLine().a("Setting pxdo to zero.").write();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Setting pxdo to zero.\n");
}

}  // namespace
}  // namespace tov
