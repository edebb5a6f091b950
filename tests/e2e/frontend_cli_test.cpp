// Command line, model and dump names, the objective test of solve and dump mode,
// the parser's trace and its stack limit, run through the real binary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

const std::string Bin = TOVAK_BIN;
const std::string Usage =
    " Usage : " + Bin + " [-f] input(.tov)\n Usage Contd. : The -f option prints the files\n";

// A model with an objective but without any expression that names a variable
// (so nothing but the run's own lines reach the screen).
const std::string Solvable = "VARIABLES x;\nOBJ: minimize 3;\n";
const std::string NoObjective = "VARIABLES x, y;\nLOWER_BOUNDS { x: 1; }\n";

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (c == '\n') break;  // the record line only
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A run refused before it starts: status 1 with the message on standard
// output, no times record, and the options file left as it was.
void expectrefused(const e2e::Run& r, const std::string& out) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.exists("tim.lst"));
  EXPECT_EQ(r.file("options"), "foreign\n");
}

TEST(FrontCli, WrongCommandLinesPrintUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-x", "m.tov"}, {"a.tov", "b.tov"}, {"-f", "m.tov", "extra"}};
  for (const auto& args : cases) {
    e2e::Sandbox sb;
    sb.write("options", "foreign\n");
    SCOPED_TRACE(::testing::PrintToString(args));
    expectrefused(sb.run(args), Usage);
  }
}

TEST(FrontCli, SingleDashFIsAModelName) {
  e2e::Sandbox sb;
  auto r = sb.run({"-f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File not found : -f.tov\n");
}

TEST(FrontCli, MissingModelFile) {
  e2e::Sandbox sb;
  sb.write("options", "foreign\n");
  for (const std::string name : {"nothere", "nothere.tov"}) {
    SCOPED_TRACE(name);
    expectrefused(sb.run({name}), "File not found : nothere.tov\n");
  }
}

// A directory opens for reading but cannot be read: a fatal scanner error,
// status 2, with the options file left as it was.
TEST(FrontCli, DirectoryAsModelIsAScannerError) {
  e2e::Sandbox sb;
  sb.write("options", "foreign\n");
  mkdir((sb.dir() + "/d.tov").c_str(), 0755);
  for (const std::string name : {"d.tov", "d"}) {
    SCOPED_TRACE(name);
    auto r = sb.run({name});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.file("options"), "foreign\n");
  }
}

TEST(FrontCli, NameLongerThan256IsRefused) {
  e2e::Sandbox sb;
  auto r = sb.run({std::string(257, 'a')});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TOVAK: Input filename too long\n");
  // The early stop is recorded under the default names: syntax stop, status 10.
  auto f = fields(r.file("tim.lst"));
  ASSERT_GE(f.size(), 9u);
  EXPECT_EQ(f[0], "problem");
  EXPECT_EQ(f[7], "10");
}

TEST(FrontCli, LongNamesThatFitAreAccepted) {
  e2e::Sandbox sb;
  // 256 characters containing ".tov".
  std::string d1(250, 'd');
  mkdir((sb.dir() + "/" + d1).c_str(), 0755);
  sb.write(d1 + "/m.tov", Solvable);
  std::string n1 = d1 + "/m.tov";
  ASSERT_EQ(n1.size(), 256u);
  EXPECT_EQ(sb.run({n1}).status, 0);
  // 255 characters without ".tov": the name with ".tov" appended is opened.
  std::string d2(249, 'e');
  mkdir((sb.dir() + "/" + d2).c_str(), 0755);
  sb.write(d2 + "/model.tov", Solvable);
  std::string n2 = d2 + "/model";
  ASSERT_EQ(n2.size(), 255u);
  EXPECT_EQ(sb.run({n2}).status, 0);
}

TEST(FrontCli, NameWithoutExtensionPrefersTheFileAsTyped) {
  e2e::Sandbox sb;
  sb.write("m.tov", "this is not a model\n");
  sb.write("m", Solvable);
  EXPECT_EQ(sb.run({"m"}).status, 0);
  e2e::Sandbox sb2;
  sb2.write("m.tov", Solvable);
  EXPECT_EQ(sb2.run({"m"}).status, 0);
}

struct DumpCase {
  std::string arg, file, dump;
};

TEST(FrontCli, DumpModeWithoutObjectiveWritesTheDump) {
  const std::vector<DumpCase> cases = {{"m", "m.tov", "m.prob"},
                                       {"m.tov", "m.tov", "m.prob"},
                                       {"a.tov.x", "a.tov.x", "a.t.prob"},
                                       {"plain", "plain", "plain.prob"}};
  for (const auto& c : cases) {
    e2e::Sandbox sb;
    sb.write(c.file, NoObjective);
    auto r = sb.run({"-f", c.arg});
    EXPECT_EQ(r.status, 3) << c.arg;
    EXPECT_EQ(r.out, "\n Options in file options \n Output in file " + c.dump + " \n") << c.arg;
    // The parser reports the missing objective at the end of the input.
    EXPECT_EQ(r.err, Bin + ": syntax error on line 3\nTOVAK: Syntax error\n") << c.arg;
    EXPECT_TRUE(r.exists(c.dump)) << c.arg;
  }
}

TEST(FrontCli, MissingObjectiveInSolveMode) {
  e2e::Sandbox sb;
  sb.write("m.tov", NoObjective);
  auto r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Bin + ": syntax error on line 3\nTOVAK: Syntax error\n");
  EXPECT_FALSE(r.exists("m.prob"));
  auto f = fields(r.file("tim.lst"));
  ASSERT_GE(f.size(), 9u);
  EXPECT_EQ(f[7], "10");
  EXPECT_EQ(f[8], "5");
}

TEST(FrontCli, DumpModeWithObjectiveSolves) {
  e2e::Sandbox sb;
  sb.write("m.tov", Solvable);
  auto r = sb.run({"-f", "m.tov"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.exists("m.prob"));
  EXPECT_EQ(r.out.find("Options in file"), std::string::npos);
}

TEST(FrontCli, ParserTraceFromEnvironment) {
  e2e::Sandbox sb;
  sb.write("m.tov", "VARIABLES x\nOBJ: minimize 3;\n");
  setenv("YYDEBUG", "1", 1);
  auto r = sb.run({"m.tov"});
  unsetenv("YYDEBUG");
  EXPECT_EQ(r.status, 0);
  // The first token and the recovery after the missing ";".
  EXPECT_EQ(r.out.rfind("yydebug: state 0, reading 267 (VAR)\nyydebug: state 0, shifting to state ", 0),
            0u);
  for (const char* part :
       {"yydebug: state ", ", reducing by rule ", "(var_kw : VAR)\n",
        "yydebug: after reduction, shifting from state 0 to state ",
        ", reading 272 (OBJ)\n", ", error recovery shifting to state ",
        ", reading 0 (end-of-file)\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  EXPECT_EQ(r.err, Bin + ": syntax error on line 2\nWARNING: Possibly missing `;' in line 2\n");

  auto quiet = sb.run({"m.tov"});
  EXPECT_EQ(quiet.out.find("yydebug"), std::string::npos);
}

// The example as shipped, but with a short time limit: the test is about the
// model being accepted and the run ending normally, not about solving it.
TEST(FrontCli, ShippedExampleIsAccepted) {
  e2e::Sandbox sb;
  const std::string text =
      e2e::readfile(std::string(TOVAK_SOURCE_DIR) + "/examples/small_minlp.tov");
  const std::regex limit("maxtime:[^;]*;");
  ASSERT_TRUE(std::regex_search(text, limit)) << "the example no longer sets maxtime";
  sb.write("small_minlp.tov", std::regex_replace(text, limit, "maxtime: 2;"));
  auto r = sb.run({"small_minlp.tov"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exists("tim.lst"));
}

TEST(FrontCli, ParserStackLimit) {
  e2e::Sandbox sb;
  auto nested = [](int depth) {
    return "VARIABLES x;\nOBJ: minimize " + std::string(depth, '(') + "3" +
           std::string(depth, ')') + ";\n";
  };
  sb.write("deep.tov", nested(3100));
  auto r = sb.run({"deep.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, Bin + ": yacc stack overflow on line 2\nTOVAK: Syntax error\n");
  sb.write("ok.tov", nested(2900));
  EXPECT_EQ(sb.run({"ok.tov"}).status, 0);
}

}  // namespace
