// The numeric dump of "-f" mode for a model without objective: the file's
// sections, their number formats and blanks, the sizes with auxiliary and
// undefined rows, the screen lines and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "e2e/harness.h"

namespace {

const std::string Bin = TOVAK_BIN;

// Kept inline, not under tests/models: every model there must have an
// objective, and this one must not.
const std::string RowsModel =
    "OPTIONS {\n"
    "  proname: \"dumpcase\";\n"
    "  prlevel: 0;\n"
    "}\n"
    "BINARY_VARIABLES b;\n"
    "INTEGER_VARIABLES k;\n"
    "VARIABLES x, y;\n"
    "POSITIVE_VARIABLES p;\n"
    "EQUATIONS e1, e2, e3;\n"
    "RELAXATION_ONLY_EQUATIONS r1;\n"
    "LOWER_BOUNDS { x: -2.5; }\n"
    "UPPER_BOUNDS { x: 1e6; k: 10; y: 0.125; }\n"
    "e1: x*y + 2*x <= 4;\n"
    "e2: 3 <= x + y <= 7;\n"
    "r1: x - p >= -1.5;\n";

// Discrete variables first, then the others in declaration order, then the
// auxiliary of x*y; rows in declaration order, the undefined e3 and the
// relaxation-only r1 included; an empty matrix with its n + 1 column starts.
TEST(Dump, WholeFileOfAModelWithRows) {
  e2e::Sandbox sb;
  sb.write("dump_rows.tov", RowsModel);
  auto r = sb.run({"-f", "dump_rows.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "\n Options in file options \n Output in file dump_rows.prob \n");
  EXPECT_EQ(r.err, Bin + ": syntax error on line 16\n"
                         "\nProblem with the row form of constraint matrix\n"
                         "TOVAK: Syntax error\n");
  EXPECT_EQ(r.file("dump_rows.prob"),
            "dumpcase\n"
            "4 6 2\n"
            "1\n"
            "0\n"
            "\n"
            "\n"
            "1 1 1 1 1 1 1 \n"
            "-1e+51 3 -1e+51 -1.5 \n"
            "4 7 1e+51 1e+51 \n"
            "0 -1e+51 -2.5 -1e+51 0 -1e+51 \n"
            "1 10 1e+06 0.125 1e+51 1e+51 \n"
            "0 0 0 0 0 0 \n"
            "* the starting solution \n"
            "-111111.000000 -111111.000000 -111111.000000 -111111.000000 -111111.000000 "
            "-111111.000000 \n");
  EXPECT_FALSE(r.exists("options"));
}

// No rows: the row sections are empty lines and no count message is printed.
TEST(Dump, ModelWithoutRows) {
  e2e::Sandbox sb;
  sb.write("m.tov", "VARIABLES u, v, w;\nUPPER_BOUNDS { v: 2.75; }\n");
  auto r = sb.run({"-f", "m"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, Bin + ": syntax error on line 3\nTOVAK: Syntax error\n");
  EXPECT_EQ(r.file("m.prob"),
            "problem\n0 3 0\n1\n0\n\n\n1 1 1 1 \n\n\n"
            "-1e+51 -1e+51 -1e+51 \n1e+51 2.75 1e+51 \n0 0 0 \n"
            "* the starting solution \n-111111.000000 -111111.000000 -111111.000000 \n");
}

// An existing dump is emptied and rewritten; the options file is removed.
TEST(Dump, ReplacesAnOldDump) {
  e2e::Sandbox sb;
  sb.write("m.tov", "OPTIONS { epsa: 1; }\nVARIABLES z;\n");
  sb.write("m.prob", std::string(5000, 'x'));
  auto r = sb.run({"-f", "m.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.file("m.prob"),
            "problem\n0 1 0\n1\n0\n\n\n1 1 \n\n\n-1e+51 \n1e+51 \n0 \n"
            "* the starting solution \n-111111.000000 \n");
  EXPECT_FALSE(r.exists("options"));
}

// A dump file that cannot be created is reported; the run still ends as a
// syntax error, without the line naming the dump.
TEST(Dump, UncreatableFileIsReported) {
  e2e::Sandbox sb;
  sb.write("m.tov", "VARIABLES z;\n");
  ASSERT_EQ(mkdir((sb.dir() + "/m.prob").c_str(), 0755), 0);
  auto r = sb.run({"-f", "m.tov"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "\n Options in file options ");
  EXPECT_EQ(r.err, Bin + ": syntax error on line 2\nCannot create the dump file m.prob\n"
                         "TOVAK: Syntax error\n");
}

}  // namespace
