// The options file written from the model's OPTIONS section, its lifetime, and
// the times records of runs that the front end stops early.
//
// Every end of a run removes the options file it wrote, so the tests that read
// it preload a library that keeps a removed file under its name with
// ".removed" appended.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

struct Captured {
  e2e::Run run;
  bool written = false;   // the run opened the options file for writing
  std::string options;    // what it wrote
};

// Runs the model m.tov; what the run wrote to its options file stays readable.
Captured runcapturing(const e2e::Sandbox& sb, const std::string& model) {
  sb.write("m.tov", model);
  e2e::RunSetup setup;
  setup.env = {std::string("LD_PRELOAD=") + TOVAK_KEEPREMOVED};
  Captured c;
  c.run = sb.run({"m.tov"}, setup);
  c.written = c.run.exists("options.removed");
  c.options = c.run.file("options.removed");
  return c;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The value of a line "name         value".
double linevalue(const std::string& line, const std::string& name) {
  EXPECT_EQ(line.rfind(name + "         ", 0), 0u) << line;
  return std::strtod(line.c_str() + name.size() + 9, nullptr);
}

std::vector<std::string> recordfields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text.substr(0, text.find('\n')));
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

TEST(FrontOptions, NumericLinesInOrderWithExactValues) {
  e2e::Sandbox sb;
  auto c = runcapturing(sb,
                        "OPTIONS {\n"
                        "  MaxTime: 100;\n"
                        "  prlevel: 1.7;\n"
                        "  cutoff: 123.4567891;\n"
                        "  epsa: 0.000001;\n"
                        "  infinity: 1234567;\n"
                        "  results: 0;\n"
                        "  times: 0;\n"
                        "  times: 1;\n"
                        "  iterlimit: 1e12;\n"
                        "  nodelimit: -1e12;\n"
                        "  resname: \"out.txt\";\n"
                        "  proname: \"p1\";\n"
                        "  lpsol: -8;\n"
                        "}\n"
                        "VARIABLES x;\nOBJ: minimize 3;\n");
  EXPECT_EQ(c.run.status, 0);
  ASSERT_TRUE(c.written);
  auto l = lines(c.options);
  ASSERT_EQ(l.size(), 11u) << c.options;
  EXPECT_EQ(l[0], "maxtime         100");
  EXPECT_EQ(l[1], "prlevel         2");
  EXPECT_EQ(linevalue(l[2], "cutoff"), 123.4567891);
  EXPECT_EQ(linevalue(l[3], "epsa"), 0.000001);
  EXPECT_EQ(l[4], "infinity         1234567");
  EXPECT_EQ(l[5], "results         0");
  EXPECT_EQ(l[6], "times         0");
  EXPECT_EQ(l[7], "times         1");
  EXPECT_EQ(l[8], "iterlimit         2147483647");
  EXPECT_EQ(l[9], "nodelimit         -2147483648");
  EXPECT_EQ(l[10], "lpsol         -8");
  EXPECT_EQ(recordfields(c.run.file("tim.lst")).at(0), "p1");  // the string option took effect
  EXPECT_FALSE(c.run.exists("options"));  // removed at the end
}

// "maximize" is a keyword; the option is given under another capitalization.
TEST(FrontOptions, MaximizeIsAppendedAfterTheModelsLines) {
  e2e::Sandbox sb;
  auto c = runcapturing(sb, "OPTIONS { epsr: 0.5; Maximize: 1; }\nVARIABLES x;\nOBJ: maximize x;\n");
  EXPECT_EQ(c.run.status, 0);
  EXPECT_EQ(c.options, "epsr         0.5\nmaximize         1\nmaximize         1\n");

  e2e::Sandbox sb2;
  auto d = runcapturing(sb2, "VARIABLES x;\nOBJ: maximize x;\n");
  EXPECT_EQ(d.options, "maximize         1\n");
}

TEST(FrontOptions, AlgOptionDoesNotStandInForAnObjective) {
  e2e::Sandbox sb;
  auto c = runcapturing(sb, "OPTIONS { alg: 100; }\nVARIABLES x;\n");
  EXPECT_EQ(c.run.status, 3);
  EXPECT_EQ(c.options, "alg         100\n");
  EXPECT_EQ(c.run.out.find("Model problem"), std::string::npos);
}

TEST(FrontOptions, StringOptionsOnlyWriteNoFile) {
  e2e::Sandbox sb;
  auto c = runcapturing(sb, "OPTIONS { resname: \"r.txt\"; gamscntr: \"x\"; }\nVARIABLES x;\n"
                            "OBJ: minimize x;\n");
  EXPECT_EQ(c.run.status, 0);
  EXPECT_FALSE(c.written);
}

TEST(FrontOptions, OptionsWrittenBeforeTheObjectiveTest) {
  // Dump mode and solve mode both write the file before the run stops on the
  // missing objective; the stop removes it again.
  e2e::Sandbox sb;
  auto c = runcapturing(sb, "OPTIONS { epsa: 2; }\nVARIABLES x;\n");
  EXPECT_EQ(c.run.status, 3);
  EXPECT_EQ(c.options, "epsa         2\n");
  EXPECT_EQ(c.run.err, std::string(TOVAK_BIN) + ": syntax error on line 3\nTOVAK: Syntax error\n");
}

TEST(FrontOptions, ForeignOptionsFileIsLeftAlone) {
  struct Case {
    const char* name;
    std::string model;
    int status;
  };
  const std::vector<Case> cases = {
      {"normal end without numeric options", "VARIABLES x;\nOBJ: minimize x;\n", 0},
      {"only string options", "OPTIONS { sumname: \"s\"; }\nVARIABLES x;\nOBJ: minimize x;\n", 0},
      {"syntax error", "VARIABLES x;\nOBJ minimize x;\n", 3},
      {"missing objective", "VARIABLES x;\n", 3},
      {"error before the options are written",
       "OPTIONS { epsa: 1; }\nVARIABLES x;\nOBJ: minimize - - x;\n", 3}};
  for (const auto& c : cases) {
    e2e::Sandbox sb;
    sb.write("options", "epsa 5\n");
    sb.write("m.tov", c.model);
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.file("options"), "epsa 5\n") << c.name;
  }
}

// The value the run reports in its results file.
double resultvalue(const e2e::Run& r) {
  const std::string res = r.file("res.lst");
  const std::string key = "The above solution has an objective value of:";
  const std::size_t at = res.find(key);
  EXPECT_NE(at, std::string::npos) << res;
  return at == std::string::npos ? 0.0 : std::strtod(res.c_str() + at + key.size(), nullptr);
}

// A file of the options file's name that the run did not create (or one of
// the run's own files) is neither written over nor removed: the options go to
// a fresh name beside it, which reaches the solver (the maximization is
// solved as one) and is removed at the end.
TEST(FrontOptions, OptionsNeverOverwriteAnotherFile) {
  struct Case {
    const char* optname;
    const char* existing;  // a file there before the run, or null
  };
  const std::vector<Case> cases = {{"options", "options"},
                                   {"keep.txt", "keep.txt"},
                                   {"m.tov", nullptr},
                                   {"tim.lst", "tim.lst"},
                                   {"tim.lst", nullptr},
                                   {"res.lst", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.optname) + (c.existing ? ", existing" : ""));
    e2e::Sandbox sb;
    const std::string model = std::string("OPTIONS { optname: \"") + c.optname +
                              "\"; epsa: 1e-6; }\nVARIABLES x;\nLOWER_BOUNDS { x: 0; }\n"
                              "UPPER_BOUNDS { x: 3; }\nOBJ: maximize x;\n";
    sb.write("m.tov", model);
    if (c.existing) sb.write(c.existing, "epsa 5\nmaximize 0\n");
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_DOUBLE_EQ(resultvalue(r), 3.0);
    EXPECT_EQ(r.file("m.tov"), model);
    if (c.existing && std::string(c.existing) != "tim.lst") {
      EXPECT_EQ(r.file(c.existing), "epsa 5\nmaximize 0\n");
    }
    auto f = recordfields(r.file("tim.lst"));
    ASSERT_GE(f.size(), 9u);
    EXPECT_EQ(f[7], "1");  // the final times record stays
    for (const auto& e : std::filesystem::directory_iterator(sb.dir())) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.rfind(std::string(c.optname) + ".", 0), 0u) << "left behind: " << name;
    }
  }
}

TEST(FrontOptions, OptnameRenamesTheFile) {
  e2e::Sandbox sb;
  sb.write("options", "keep\n");
  sb.write("m.tov", "OPTIONS { optname: \"myopts\"; epsa: 1; }\nVARIABLES x;\n");
  auto r = sb.run({"-f", "m.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "\n Options in file myopts \n Output in file m.prob \n");
  EXPECT_FALSE(r.exists("myopts"));
  EXPECT_EQ(r.file("options"), "keep\n");
}

TEST(FrontOptions, UnwritableOptionsFileStopsTheRun) {
  e2e::Sandbox sb;
  sb.write("m.tov", "OPTIONS { optname: \"nodir/opts\"; epsa: 1; }\nVARIABLES x;\n"
                    "OBJ: maximize x;\n");
  auto r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "TOVAK: Cannot write the options file nodir/opts\n");
}

// Times records of early stops: status 10 for syntax stops, 4 for the parse-phase
// time limit; none when the model switches them off.
TEST(FrontOptions, TimesRecordsOfEarlyStops) {
  {
    e2e::Sandbox sb;
    sb.write("m.tov", "OPTIONS { proname: \"abc\"; timname: \"t.out\"; }\nVARIABLES x, y;\n"
                      "OBJ minimize x;\n");
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.exists("tim.lst"));
    auto f = recordfields(r.file("t.out"));
    ASSERT_EQ(f.size(), 15u) << r.file("t.out");
    EXPECT_EQ(f[0], "abc");
    EXPECT_EQ(f[1], "-1");
    EXPECT_EQ(f[2], "-1");
    EXPECT_EQ(f[3], "-1");
    EXPECT_EQ(f[4], "2");  // variables read so far
    EXPECT_EQ(f[7], "10");
    EXPECT_EQ(f[8], "5");
    EXPECT_EQ(r.file("t.out").find("Intermediate"), std::string::npos);
  }
  {
    e2e::Sandbox sb;
    sb.write("m.tov", "OPTIONS { times: 0; }\nVARIABLES x;\nEQUATIONS e;\nOBJ minimize x;\n");
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.exists("tim.lst"));
  }
  {
    // A parse-phase limit of 0 CPU seconds stops the run at an identifier check.
    std::string model = "OPTIONS { maxtime: 0; }\nVARIABLES v0";
    for (int i = 1; i < 100000; ++i) model += ", v" + std::to_string(i);
    model += ";\nOBJ: minimize v0;\n";
    e2e::Sandbox sb;
    sb.write("m.tov", model);
    auto r = sb.run({"m.tov"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TOVAK: Time limit exceeded in parsing phase\n");
    auto f = recordfields(r.file("tim.lst"));
    ASSERT_GE(f.size(), 9u);
    EXPECT_EQ(f[7], "4");
  }
}

}  // namespace
