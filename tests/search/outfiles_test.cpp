// Summary and results files: opening, subsolver list, options echo, solution
// and dual blocks.
#include "search/outfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "local/nlpslots.h"
#include "search/outputfixture.h"
#include "search/searchstate.h"

namespace tov {
namespace {

using testout::lines;
using testout::readfile;

// Collects what a writer puts on a channel.
class Memory {
 public:
  // The members are initialised in declaration order, so f_ stands last: buf_ and len_ must
  // already hold their null and zero when open_memstream takes their addresses, or their
  // initialisers would overwrite what the stream stored there.
  Memory() : f_(open_memstream(&buf_, &len_)) {}
  // The stream is closed before the buffer is freed, because closing still flushes into it. The
  // buffer comes from open_memstream's own allocation, which leaves freeing it to the caller.
  ~Memory() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  FILE* ch() { return f_; }
  // Returns everything written so far, as a copy. The flush is needed because open_memstream
  // brings buf_ and len_ up to date only on a flush or close.
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }
  // The call is qualified because this member hides the free function of the same name inside the
  // class.
  std::vector<std::string> lines() { return testout::lines(text()); }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  FILE* f_;
};

// Fills a name to 48 columns with blanks, as the subsolver list does for a single name: "CLP/CBC"
// has 7 characters and gets 41 blanks. A longer text would be cut at 48.
std::string pad48(std::string s) {
  s.resize(48, ' ');
  return s;
}

// The writers under test read global option, dimension, channel and file name blocks, so each test
// starts from freshly constructed ones and sets just the fields it depends on.
class OutFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory comes first because the file names below are built from it.
    dir_ = testout::maketempdir("tovout");
    opt = OptionBlock();
    opt.prlevel = 0;
    opt.times = 0;
    runclock = RunClock();
    searchstate = SearchState();
    dims = ProblemDims();
    channels = OutputChannels();
    filenames = FileNames();
    filenames.proname = "outtest";
    filenames.sumname = dir_ + "/sum.lst";
    filenames.resname = dir_ + "/res.lst";
    filenames.timname = dir_ + "/tim.lst";
    resetnlpslots();
  }
  // Runs after a failed ASSERT too, so files a test left open are closed here, before their
  // directory is removed.
  void TearDown() override {
    tovclosesummary();
    tovcloseresults();
    resetnlpslots();
    testout::removetempdir(dir_);
  }
  std::string dir_;
};

TEST_F(OutFiles, SubsolverList) {
  struct Case {
    // Label shown when an expectation of this case fails.
    const char* what;
    int lpsol, prelpdo, nlpdolin, linear, nlpsol, numloc, dolocal;
    bool ipopt, filtersd;
    std::vector<std::string> want;  // lines after the first, before the rule
  };
  // Neighbouring cases differ in few fields, to show what decides a line. With nlpdolin, numloc
  // and dolocal all 0 the LP line reads None, but prelpdo 1 brings CLP/CBC back. An NLP line
  // appears for no case with linear at -1. A fixed nlpsol of 9 or 10 names its solver padded to 48
  // columns even with no slot marked, while nlpsol -1 lists the marked ones, joined by commas and
  // without padding.
  const Case cases[] = {
      {"clp", 8, 0, 1, -1, 9, -2, 1, false, false, {" For LP/MIP: " + pad48("CLP/CBC")}},
      {"cplex", 3, 0, 1, -1, 9, -2, 1, false, false, {" For LP/MIP: " + pad48("ILOG CPLEX")}},
      {"no linear solve", 8, 0, 0, -1, 9, 0, 0, false, false, {" For LP/MIP: " + pad48("None")}},
      {"prelpdo", 8, 1, 0, -1, 9, 0, 0, false, false, {" For LP/MIP: " + pad48("CLP/CBC")}},
      {"code beyond 8", 9, 0, 1, -1, 9, 0, 0, false, false, {" For LP/MIP: " + pad48("None")}},
      {"nlp ipopt", 8, 0, 1, 0, 9, -2, 1, false, false,
       {" For LP/MIP: " + pad48("CLP/CBC"), " For NLP: " + pad48("COIN IPOPT with MUMPS and METIS")}},
      {"nlp filtersd", 8, 0, 1, 0, 10, 0, 1, false, false,
       {" For LP/MIP: " + pad48("CLP/CBC"), " For NLP: " + pad48("FILTERSD")}},
      {"automatic two", 8, 0, 1, 0, -1, 3, 0, true, true,
       {" For LP/MIP: " + pad48("CLP/CBC"),
        " For NLP: COIN IPOPT with MUMPS and METIS, FILTERSD"}},
      {"automatic one", 8, 0, 1, 0, -1, 3, 0, false, true,
       {" For LP/MIP: " + pad48("CLP/CBC"), " For NLP: FILTERSD"}},
      {"automatic none", 8, 0, 1, 0, -1, 3, 0, false, false,
       {" For LP/MIP: " + pad48("CLP/CBC"), " For NLP: None"}},
      {"no local work", 8, 0, 1, 0, 9, 0, 0, true, true, {" For LP/MIP: " + pad48("CLP/CBC")}},
      {"nlpdolin 0 alone", 8, 1, 0, 0, 9, 0, 0, true, true,
       {" For LP/MIP: " + pad48("CLP/CBC"), " For NLP: " + pad48("COIN IPOPT with MUMPS and METIS")}},
      {"code 3 has no line", 8, 0, 1, 0, 3, -2, 1, true, true, {" For LP/MIP: " + pad48("CLP/CBC")}},
  };
  for (const Case& c : cases) {
    opt.lpsol = c.lpsol;
    opt.prelpdo = c.prelpdo;
    opt.nlpdolin = c.nlpdolin;
    opt.nlpsol = c.nlpsol;
    opt.numloc = c.numloc;
    opt.dolocal = c.dolocal;
    dims.modelislinear = c.linear;
    // Marks from the case before must go: "automatic one" follows "automatic two" and would
    // otherwise still find slot 5 set and list IPOPT.
    resetnlpslots();
    // Slot 5 stands for IPOPT and slot 4 for FILTERSD, as the automatic cases show.
    if (c.ipopt) SolverAvailable(5) = -1;
    if (c.filtersd) SolverAvailable(4) = -1;
    Memory m;
    tovwritesolvers(m.ch());
    std::vector<std::string> l = m.lines();
    // The two extra lines are the heading and the closing rule. A wrong count ends the whole test
    // here, which keeps the indexing below within the vector.
    ASSERT_EQ(l.size(), c.want.size() + 2) << c.what;
    EXPECT_EQ(l[0], " This TOVAK run may utilize the following subsolver(s)");
    for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(l[1 + k], c.want[k]) << c.what;
    EXPECT_EQ(l.back(), std::string(75, '='));
  }
}

TEST_F(OutFiles, OptionsEchoInOrderWithItsFields) {
  opt.maxtime = 500;
  opt.numprint = 3;  // as the option adjustment left it
  opt.cutoff = -12.5;
  Memory m;
  tovwriteoptions(m.ch());
  std::vector<std::string> l = m.lines();
  // One heading, 47 options and one rule. The assertion also guards the fixed indices used below.
  ASSERT_EQ(l.size(), 49u);
  EXPECT_EQ(l[0], "    The options used in solving the problem are as follows:");
  // E11.4 puts the leading digit after the point, so 500 becomes 0.5000E+03 with a blank in front
  // to fill 11 columns. The minus sign of the cutoff takes that blank.
  EXPECT_EQ(l[1], "       maxtime        =  0.5000E+03");
  EXPECT_EQ(l[2], "       maxiter        =      -1");
  EXPECT_EQ(l[5], "       cutoff         = -0.1250E+02");
  EXPECT_EQ(l[6], "       epsa           =  0.1000E-05");
  EXPECT_EQ(l[24], "       numprint       =       3");
  EXPECT_EQ(l[47], "       subpara        =       1");
  EXPECT_EQ(l[48], std::string(75, '='));
  const char* const order[] = {
      "maxtime",       "maxiter",       "numsol",        "firstfeas",    "cutoff",
      "epsa",          "epsr",          "deltaterm",     "deltaa",       "deltar",
      "deltat",        "boxtol",        "isoltol",       "absconfeastol", "relconfeastol",
      "absintfeastol", "relintfeastol", "results",       "summary",      "times",
      "prtimefreq",    "prfreq",        "prlevel",       "numprint",     "numprintdual",
      "bpint",         "fraint",        "minint",        "lpsol",        "nlpsol",
      "allowminos",    "allowsnopt",    "allowexternal", "allowipopt",   "allowfiltersd",
      "dolocal",       "numloc",        "locres",        "pdo",          "brvarstra",
      "brptstra",      "nodesel",       "compiis",       "iisint",       "iisorig",
      "iisorder",      "subpara"};
  for (int k = 0; k < 47; ++k) {
    std::string label = order[k];
    // The label field is 15 wide: 7 blanks, the label and "= " make the 24 columns compared next.
    label.resize(15, ' ');
    EXPECT_EQ(l[1 + k].substr(0, 24), "       " + label + "= ") << k;
    // Reals fill columns 25-35 (E11.4), integers 25-31 (I7).
    const bool real = l[1 + k].find('E') != std::string::npos;
    EXPECT_EQ(l[1 + k].size(), real ? 35u : 31u) << order[k];
  }
}

// Values from 0.1 upwards print in fixed form with five blanks where an exponent would stand; the
// third value is smaller and shows the exponent form in those same columns.
TEST_F(OutFiles, SolutionBlock) {
  Arr<double> x;
  x.assign(3);
  x(1) = 1.5;
  x(2) = -2;
  x(3) = 0x1p-20;  // 9.5367431640625e-7, exact in decimal
  Memory m;
  tovwritesolution(x, 3, m.ch());
  std::vector<std::string> l = m.lines();
  // Two headings, three values and the blank line that ends the block.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], " >>> Corresponding solution vector is:");
  EXPECT_EQ(l[1], " >>> Variable no.              Value");
  EXPECT_EQ(l[2], " >>>       1             1.5000000000000000000000     ");
  EXPECT_EQ(l[3], " >>>       2            -2.0000000000000000000000     ");
  EXPECT_EQ(l[4], " >>>       3            0.95367431640625000000000E-006");
  EXPECT_EQ(l[5], "");

  // The count decides, not the size of x: with 0 the three stored values are ignored and one bare
  // prefix line stands in their place.
  Memory none;
  tovwritesolution(x, 0, none.ch());
  EXPECT_EQ(none.text(),
            " >>> Corresponding solution vector is:\n >>> Variable no.              Value\n >>> \n\n");

  // In this mode the writer puts out nothing at all, not even the headings.
  Memory iis;
  searchstate.iismode = true;
  tovwritesolution(x, 3, iis.ch());
  EXPECT_EQ(iis.text(), "");
}

TEST_F(OutFiles, DualBlock) {
  Arr<double> marg, price;
  marg.assign(2);
  marg(1) = 1;
  marg(2) = -0.5;
  Arr<double> zeros;
  zeros.assign(1);
  zeros(1) = 0.0;
  price.assign(3);
  price(1) = 2;
  price(2) = 3;
  price(3) = 4;
  // Builds an expected line for a one-digit index: 5 characters of prefix, 6 blanks and the digit
  // make 12, then blanks up to column 24, so the value field starts at column 25.
  auto entry = [](int i, const std::string& v) {
    std::string s = " >>> " + std::string(6, ' ') + std::to_string(i);
    s.resize(24, ' ');
    return s + v;
  };
  // G30.23E3: 23 significant digits in 25 columns, then five blanks.
  const std::string one = " 1.0000000000000000000000     ";
  // With 23 significant digits, a sign and a point, the 25 columns are full, so the zero before
  // the point is dropped. The positive 0.5 below has room to keep it.
  const std::string half = "-.50000000000000000000000     ";
  const std::string zero = " 0.0000000000000000000000     ";
  const std::string mone = "-1.0000000000000000000000     ";
  const std::string phalf = "0.50000000000000000000000     ";
  const std::string two = " 2.0000000000000000000000     ";
  const std::string three = " 3.0000000000000000000000     ";
  const std::string four = " 4.0000000000000000000000     ";
  struct Case {
    const char* what;
    // The count sets the number of marginals and numprintdual the number of prices: negative
    // prints all morig rows, 5 is capped at the 3 rows there are, and 0 suppresses the whole
    // block, marginals included.
    int count, numprintdual, morig, maximize, status;
    bool available;
    std::vector<std::string> want;
  };
  const std::string mhead = " >>> Variable no.              Marginal";
  const std::string phead = " >>> Constraint no.            Price";
  // A maximization flips the signs of both arrays, so marginals 1 and -0.5 print as -1 and 0.5,
  // and price 2 as -2. Without dual information the lines keep their layout but show zeros,
  // whatever the arrays hold. With morig 0 the price heading is left out too.
  const Case cases[] = {
      {"no solution", 2, -1, 3, 0, -3, true, {}},
      {"numprintdual 0", 2, 0, 3, 0, 4, true, {}},
      {"all prices", 2, -1, 3, 0, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, entry(1, one), entry(2, half), phead,
        entry(1, two), entry(2, three),
        entry(3, four), ""}},
      {"five of three", 1, 5, 3, 0, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, entry(1, one), phead,
        entry(1, two), entry(2, three),
        entry(3, four), ""}},
      {"two prices", 1, 2, 3, 0, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, entry(1, one), phead,
        entry(1, two), entry(2, three),
        ""}},
      {"no rows", 2, -1, 0, 0, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, entry(1, one), entry(2, half), ""}},
      {"maximize", 2, 1, 3, 1, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, entry(1, mone), entry(2, phalf),
        phead, entry(1, "-2.0000000000000000000000     "), ""}},
      {"not available", 2, 1, 3, 0, 4, false,
       {" >>> No dual information is available", mhead, entry(1, zero), entry(2, zero), phead,
        entry(1, zero), ""}},
      {"count 0", 0, -1, 0, 0, 4, true,
       {" >>> Corresponding dual solution vector is:", mhead, " >>> ", ""}},
  };
  // The negated zero of a maximization prints without a sign.
  Memory mz;
  tovwriteduals(zeros, zeros, 1, -1, 1, mz.ch(), true, 1, 4);
  EXPECT_EQ(mz.lines().at(2), entry(1, zero));
  EXPECT_EQ(mz.lines().at(4), entry(1, zero));
  for (const Case& c : cases) {
    Memory m;
    tovwriteduals(marg, price, c.count, c.numprintdual, c.morig, m.ch(), c.available, c.maximize,
                  c.status);
    // Comparing whole vectors catches extra lines as well as missing ones; an empty list means
    // that nothing was written.
    EXPECT_EQ(m.lines(), c.want) << c.what;
  }
}

TEST_F(OutFiles, OpeningWithoutFilesStillListsTheSubsolvers) {
  opt.summary = 0;
  opt.results = 0;
  opt.prlevel = 1;
  opt.lpsol = 8;
  dims.modelislinear = -1;
  // Redirects descriptor 1 itself, so output through C stdio is caught. finish() flushes and
  // restores it before the text is compared.
  testout::StdoutCapture capture(dir_ + "/stdout");
  tovopenfiles(2);
  EXPECT_EQ(capture.finish(), " This TOVAK run may utilize the following subsolver(s)\n For LP/MIP: " +
                               pad48("CLP/CBC") + "\n" + std::string(75, '=') + "\n");
  EXPECT_EQ(channels.sum, nullptr);
  EXPECT_EQ(channels.res, nullptr);
  // The directory is new for this test, so a readable file could only come from the call above.
  EXPECT_FALSE(std::ifstream(filenames.sumname).good());
  EXPECT_FALSE(std::ifstream(filenames.resname).good());
}

TEST_F(OutFiles, OpeningWritesBannerListAndOptionsAndTheTimesRecord) {
  opt.summary = 1;
  opt.results = 1;
  opt.times = 1;
  opt.lpsol = 8;
  dims.modelislinear = -1;
  // The values 1, 2 and 4 and the argument 3 below all differ, so a swapped field would show in
  // the times record.
  dims.norig = 2;
  dims.morig = 1;
  dims.mref = 4;
  // An old file of the same name is overwritten from its start.
  { std::ofstream(filenames.resname) << std::string(20000, 'x') << "\n"; }
  tovopenfiles(3);
  ASSERT_NE(channels.sum, nullptr);
  ASSERT_NE(channels.res, nullptr);
  // Both files are closed before they are read, since buffered text may not have reached the disk
  // yet.
  tovclosesummary();
  tovcloseresults();
  EXPECT_EQ(channels.sum, nullptr);
  tovclosesummary();  // harmless twice

  for (const std::string& name : {filenames.sumname, filenames.resname}) {
    std::vector<std::string> l = lines(readfile(name));
    ASSERT_GT(l.size(), 60u) << name;
    EXPECT_EQ(l[0], std::string(75, '='));
    EXPECT_EQ(l[1].rfind(" TOVAK version ", 0), 0u);
    EXPECT_EQ(l[1].substr(l[1].size() - 15), ". Built: LNX-64");
    // The list is searched for because the length of the banner is not fixed here; the other
    // positions are taken relative to it.
    auto at = std::find(l.begin(), l.end(), " This TOVAK run may utilize the following subsolver(s)");
    ASSERT_NE(at, l.end());
    EXPECT_EQ(*(at - 1), std::string(75, '='));  // the banner's closing rule
    EXPECT_EQ(*(at + 1), " For LP/MIP: " + pad48("CLP/CBC"));
    EXPECT_EQ(*(at + 2), std::string(75, '='));
    EXPECT_EQ(*(at + 3), "    The options used in solving the problem are as follows:");
    EXPECT_EQ(l.back(), std::string(75, '='));
    // The options block of 49 lines reaches to the end of the file, so nothing of the old content
    // is left behind it.
    EXPECT_EQ(l.end() - (at + 3), 49);
  }
  std::vector<std::string> t = lines(readfile(filenames.timname));
  ASSERT_EQ(t.size(), 2u);
  // Only the start of the record is compared. It holds morig, norig, mref and the argument of
  // tovopenfiles, then the two bounds, where the minus sign takes the place of the leading zero.
  EXPECT_EQ(t[0].rfind("outtest    1 2 4 3 -.100000000000E+52 0.100000000000E+52 9 ", 0), 0u)
      << t[0];
  EXPECT_EQ(t[1], "         Intermediate result: solution may not be optimal.");
}

TEST_F(OutFiles, FileThatCannotBeCreatedStaysClosed) {
  opt.summary = 1;
  opt.results = 1;
  // The subdirectory does not exist, so creating the file fails. The results file must still be
  // opened after that.
  filenames.sumname = dir_ + "/missing/sum.lst";
  filenames.resname = dir_ + "/res.lst   ";  // trailing blanks are not part of the name
  testing::internal::CaptureStderr();
  tovopenfiles(1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(channels.sum, nullptr);
  ASSERT_NE(channels.res, nullptr);
  EXPECT_NE(err.find("cannot create the summary file " + dir_ + "/missing/sum.lst"),
            std::string::npos)
      << err;
  tovcloseresults();
  EXPECT_TRUE(std::ifstream(dir_ + "/res.lst").good());
}

// A results file that fails later, with what the search wrote to it still
// buffered (a full device), ends the run when it is closed: the message
// names the file and the error, exit status 1.
TEST_F(OutFiles, ResultsFileThatFailsAtTheCloseEndsTheRun) {
  // The name set here serves the message; the channel itself is opened by hand below.
  filenames.resname = "/dev/full";
  // The block runs in a child process, so the channel opened there never reaches this process or
  // its TearDown. Writing to the device fails for lack of space, but the short line stays in the
  // buffer until the close. Status 9 would mean that the device could not be opened and 0 that the
  // close returned, so neither passes for the expected 1.
  EXPECT_EXIT(
      {
        channels.res = std::fopen("/dev/full", "w");
        if (channels.res == nullptr) _exit(9);
        std::fputs("a line of the search\n", channels.res);
        tovcloseresults();
        _exit(0);
      },
      ::testing::ExitedWithCode(1),
      "TOVAK: cannot write the results file /dev/full: No space left on device");
}

}  // namespace
}  // namespace tov
