// Syntax warnings and errors of the model language, with their messages, line
// numbers and exit statuses, run through the real binary.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// Feeds small model texts to the real binary and compares exit status and standard error with
// exact expectations. Most models sit in tables of Case values that one parameterized test body
// runs, writing each model to m.tov in its own sandbox; the string constants here hold the message
// parts the tables share. Separate tests follow where a table row is not enough: a power refused
// with its own exit status, tokens of several megabytes under a time limit, and recovery after a
// lost semicolon. The tables expect status 3 for a refused model and 0 for one that is still run
// to its end.
const std::string Bin = TOVAK_BIN;
// Second line of the reports that name a specific error. The two spaces after the full stop and
// the one before the newline are part of the expected text, since standard error is compared
// exactly. Stops that go through Parser end with the shorter "TOVAK: Syntax error" instead, so the
// two endings are not interchangeable.
const std::string Stop = "TOVAK: Syntax error.  Execution will stop \n";
const std::string Parser = Bin + ": syntax error on line ";

// The tables fill this by position, so the order of the fields is part of every entry; a new field
// belongs at the end or all entries must change.
struct Case {
  // Appears only in the parameter text of a test, through PrintTo. The test names themselves end
  // in the entry's index, so inserting an entry in the middle of a table renumbers those after it,
  // which matters to test filters.
  const char* name;
  // An owning string rather than a pointer, because some entries are assembled at run time, such
  // as the identifier of 256 characters.
  std::string model;
  int status;
  std::string err;  // standard error, exactly
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing entry would be shown as a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Needs no state of its own; it only binds the parameter type. Each table instantiates it under a
// different prefix, and a new table needs another unused prefix.
class SyntaxTable : public ::testing::TestWithParam<Case> {};

TEST_P(SyntaxTable, MessagesAndStatus) {
  const Case& c = GetParam();
  e2e::Sandbox sb;
  sb.write("m.tov", c.model);
  auto r = sb.run({"m.tov"});
  // A non-fatal check, so a wrong status still lets the comparison below show the message that
  // explains it.
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // Has real work to do in entries with numeric options, such as the warning case that sets epsa,
  // epsr, prlevel and maxtime: the file written for them must be gone once the run ends.
  EXPECT_FALSE(r.exists("options"));
}

// Error reports that end the run with status 3.
INSTANTIATE_TEST_SUITE_P(
    Errors, SyntaxTable,
    ::testing::Values(
        Case{"objective without colon", "VARIABLES x;\nOBJ minimize x;\n", 3,
             "ERROR: Possibly missing `:' in line 2\n" + Stop},
        Case{"objective without semicolon", "VARIABLES x;\nOBJ: minimize x\n", 3,
             "ERROR: Possibly missing `;' in line 3\n" + Stop},
        Case{"constant objective without semicolon", "VARIABLES x;\nOBJ: maximize 2\n\n", 3,
             "ERROR: Possibly missing `;' in line 4\n" + Stop},
        Case{"row without colon", "VARIABLES x;\nEQUATIONS e;\ne x <= 1;\nOBJ: minimize x;\n",
             3, "ERROR: Possibly missing `:' in line 3\n" + Stop},
        Case{"row without colon and semicolon",
             "VARIABLES x;\nEQUATIONS e;\ne (x) <= 1\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `:' in line 3\n" + Stop},
        Case{"row without semicolon",
             "VARIABLES x;\nEQUATIONS e;\ne: 1 <= x <= 2\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `;' in line 4\n" + Stop},
        Case{"bound without colon", "VARIABLES x;\nLOWER_BOUNDS {\n x 1;\n}\nOBJ: minimize x;\n",
             3, "ERROR: Possibly missing `:' in line 3\n" + Stop},
        Case{"priority without colon",
             "VARIABLES x;\nBRANCHING_PRIORITIES { x -1; }\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `:' in line 2\n" + Stop},
        Case{"start entry without colon",
             "VARIABLES x;\nOBJ: minimize x;\nSTARTING_POINT {\nx 2; }\n", 3,
             "ERROR: Possibly missing `:' in line 4\n" + Stop},
        Case{"two variables without comma", "VARIABLES x\n y;\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `,' in line 2\n" + Stop},
        Case{"two rows without comma", "VARIABLES x;\nEQUATIONS a b;\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `,' in line 2\n" + Stop},
        Case{"row declaration missing semicolon before a row",
             "VARIABLES x;\nEQUATIONS e\ne: x <= 1;\nOBJ: minimize x;\n", 3,
             "ERROR: Possibly missing `,' in line 3\n" + Stop},
        Case{"undeclared row", "VARIABLES x;\nEQUATIONS e;\nf: x <= 1;\nOBJ: minimize x;\n", 3,
             "ERROR: Illegal equation in line 3\n" + Stop},
        Case{"undeclared variable in a bound",
             "VARIABLES x;\nUPPER_BOUNDS { y: 1; }\nOBJ: minimize x;\n", 3,
             "ERROR: Illegal variable in line 2\n" + Stop},
        Case{"undeclared variable in a priority",
             "VARIABLES x;\nBRANCHING_PRIORITIES { y: 1; }\nOBJ: minimize x;\n", 3,
             "ERROR: Illegal variable in line 2\n" + Stop},
        Case{"undeclared variable in the start", "VARIABLES x;\nOBJ: minimize x;\nSTART { y: 1; }\n",
             3, "ERROR: Illegal variable in line 3\n" + Stop},
        Case{"undeclared variable in an expression", "VARIABLES x;\nOBJ: minimize x + y;\n", 3,
             "ERROR: Illegal variable in line 2\n" + Stop},
        Case{"objective - - x", "VARIABLES x;\nOBJ: minimize - - x;\n", 3,
             "ERROR: Two consecutive operators found in line 2\n" + Stop},
        Case{"expression x + - - y", "VARIABLES x, y;\nOBJ: minimize x + - - y;\n", 3,
             "ERROR: Two consecutive operators found in line 2\n" + Stop},
        Case{"start * - x", "VARIABLES x;\nOBJ: minimize * - x;\n", 3,
             "ERROR: Two consecutive operators found in line 2\n" + Stop},
        Case{"+ + after a parenthesis", "VARIABLES x;\nOBJ: minimize 2*(+ + x);\n", 3,
             "ERROR: Two consecutive operators found in line 2\n" + Stop},
        Case{"/ / in a row", "VARIABLES x;\nEQUATIONS e;\ne: x * / / x <= 1;\nOBJ: minimize x;\n",
             3, "ERROR: Two consecutive operators found in line 3\n" + Stop},
        Case{"- - before a constant", "VARIABLES x;\nOBJ: minimize - - 3 + x;\n", 3,
             "ERROR: Two consecutive operators found in line 2\n" + Stop},
        Case{"logarithm of a folded non-positive constant",
             "VARIABLES x;\nOBJ: minimize x + log(x^0 - 4);\n", 3,
             "ERROR: Logarithm of a non-positive number in line 2\n" + Stop},
        Case{"identifier longer than 255 characters",
             "VARIABLES x;\n\n" + std::string(256, 'n') + ": x <= 1;\nOBJ: minimize x;\n", 3,
             "ERROR: Identifier too long in line 3\n" + Stop},
        Case{"number longer than 255 characters",
             "VARIABLES x;\nEQUATIONS e;\ne: x <= " + std::string(300, '7') +
                 ";\nOBJ: minimize x;\n",
             3, "ERROR: Identifier too long in line 3\n" + Stop}));

// Constants that are not finite numbers, folded or written, are refused with their
// line; the search would otherwise run on NaN bounds or drop the row.
INSTANTIATE_TEST_SUITE_P(
    NonFinite, SyntaxTable,
    ::testing::Values(
        Case{"logarithm of a negative constant", "VARIABLES x;\nOBJ: minimize x + log(2-3);\n",
             3, "ERROR: Logarithm of a non-positive number in line 2\n" + Stop},
        Case{"logarithm of zero in a row", "VARIABLES x;\nEQUATIONS e;\ne: x*log(0) <= 1;\n"
             "OBJ: minimize x;\n", 3,
             "ERROR: Logarithm of a non-positive number in line 3\n" + Stop},
        Case{"zero over zero on the right-hand side",
             "VARIABLES x, y;\nEQUATIONS e;\ne: x + y <= 0/0;\nOBJ: minimize -x - y;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"negative base to a fractional power",
             "VARIABLES x;\nEQUATIONS e;\ne: (-1)^0.5 * x >= 1;\nOBJ: minimize x;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"exponential overflow", "VARIABLES x;\nOBJ: minimize x + exp(1000);\n", 3,
             "ERROR: Constant is not a finite number in line 2\n" + Stop},
        Case{"overflowing literal in the objective",
             "VARIABLES x, y;\n\nOBJ: minimize x - y + 1e999;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"overflowing literal as a coefficient",
             "VARIABLES x;\nEQUATIONS e;\ne: 1e400*x >= 1;\nOBJ: minimize x;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"overflowing literal as a right-hand side",
             "VARIABLES x;\nEQUATIONS e;\ne: x <= 1e999;\nOBJ: minimize x;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"variable divided by zero", "VARIABLES x, y;\nEQUATIONS e;\ne: x + y/0 <= 1;\n"
             "OBJ: minimize x;\n", 3,
             "ERROR: Constant is not a finite number in line 3\n" + Stop},
        Case{"coefficient overflow in the objective",
             "VARIABLES x;\nOBJ: minimize 1e300*x*1e300;\n", 3,
             "ERROR: Constant is not a finite number in line 2\n" + Stop}));

// Syntax errors of the parser: the parse stops; without an objective the run ends
// with status 3, after the objective the model is still solved.
INSTANTIATE_TEST_SUITE_P(
    ParserErrors, SyntaxTable,
    ::testing::Values(
        Case{"- * x", "VARIABLES x;\nOBJ: minimize - * x;\n", 3,
             Parser + "2\nTOVAK: Syntax error\n"},
        Case{"x * * y", "VARIABLES x, y;\nOBJ: minimize x * * y;\n", 3,
             Parser + "2\nTOVAK: Syntax error\n"},
        Case{"variable on the right-hand side",
             "VARIABLES x, y;\nEQUATIONS r;\nr: x <= y;\nOBJ: minimize x;\n", 3,
             Parser + "3\nTOVAK: Syntax error\n"},
        Case{"single equals sign", "VARIABLES x;\nEQUATIONS r;\nr: x = 1;\nOBJ: minimize x;\n", 3,
             Parser + "3\nTOVAK: Syntax error\n"},
        Case{"empty options section", "OPTIONS { }\nVARIABLES x;\nOBJ: minimize x;\n", 3,
             Parser + "1\nTOVAK: Syntax error\n"},
        Case{"string option without colon",
             "OPTIONS {\nresname \"a\";\n}\nVARIABLES x;\nOBJ: minimize x;\n", 3,
             Parser + "2\nTOVAK: Syntax error\n"},
        Case{"declaration after a row",
             "VARIABLES x;\nEQUATIONS r;\nr: x <= 1;\nVARIABLES y;\nOBJ: minimize x;\n", 3,
             Parser + "4\nTOVAK: Syntax error\n"},
        Case{"carriage-return line ends", "VARIABLES x;\r\nOBJ: minimize x;\r\n", 3,
             Parser + "1\nTOVAK: Syntax error\n"},
        Case{"empty model", "", 3, Parser + "1\nTOVAK: Syntax error\n"},
        Case{"start entry without semicolon after the objective",
             "VARIABLES x, y;\nOBJ: minimize x;\nSTART {\n x: 1\n y: 2;\n}\n", 0, Parser + "5\n"},
        Case{"second starting point section",
             "VARIABLES x;\nOBJ: minimize x;\nSTART { x: 1; }\nSTART { x: 2; }\n", 0,
             Parser + "4\n"}));

// Warnings: the run goes on.
INSTANTIATE_TEST_SUITE_P(
    Warnings, SyntaxTable,
    ::testing::Values(
        Case{"option lines without colon or semicolon",
             "OPTIONS {\n epsa 1;\n epsr: 2\n prlevel 0\n maxtime: 4;\n}\nVARIABLES x;\n"
             "OBJ: minimize x;\n",
             0,
             "WARNING: Possibly missing `:' in line 2\nWARNING: Possibly missing `;' in line 4\n"
             "WARNING: Possibly missing `:' in line 5\nWARNING: Possibly missing `;' in line 5\n"},
        Case{"module line forms", "MODULE NLP\nVARIABLES x;\nOBJ: minimize x;\n", 0,
             "WARNING: Possibly missing `:' in line 2\nWARNING: Possibly missing `;' in line 2\n"},
        Case{"module line complete", "MODULE: NLP;\nVARIABLES x;\nOBJ: minimize x;\n", 0, ""},
        Case{"bound without semicolon",
             "VARIABLES x;\nUPPER_BOUNDS { x: 1\n}\nOBJ: minimize x;\n", 0,
             "WARNING: Possibly missing `;' in line 3\n"},
        Case{"variable section without semicolon",
             "BINARY_VARIABLES b\nVARIABLES x;\nOBJ: minimize x + b;\n", 0,
             Parser + "2\nWARNING: Possibly missing `;' in line 2\n"},
        Case{"row section without semicolon",
             "VARIABLES x;\nEQUATIONS e\nLOWER_BOUNDS { x: 0; }\ne: x <= 1;\nOBJ: minimize x;\n", 0,
             Parser + "3\nWARNING: Possibly missing `;' in line 3\n"},
        Case{"an infinite bound is no bound",
             "VARIABLES x;\nLOWER_BOUNDS { x: -1e999; }\nUPPER_BOUNDS { x: 1e999; }\n"
             "EQUATIONS e;\ne: x >= 2;\nOBJ: minimize x;\n",
             0, ""}));

// In x^y both base and exponent are variables. This is refused with status 9 and a message without
// a line number, unlike the syntax errors of the tables, which give 3 and name the line.
TEST(FrontSyntax, NonConstantExponentOfNonConstantBase) {
  e2e::Sandbox sb;
  sb.write("m.tov", "VARIABLES x, y;\nEQUATIONS e;\ne: x^y <= 2;\nOBJ: minimize x;\n");
  auto r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, "TOVAK: NonLinearity Error in POW expression\n");
}

// A token of megabytes is scanned in linear time, and the parse-phase time check
// runs inside it.
TEST(FrontSyntax, LongTokensReachTheParseTimeCheck) {
  // 4 << 20 is 4,194,304 characters. A scanner that went over the token again for each new
  // character would need about 8.8e12 steps, far beyond the time bounds below. The final newline
  // ends the comment; without it the model text appended behind would be swallowed too.
  const std::string comment = "//" + std::string(4 << 20, 'c') + "\n";
  // Returns the run and hands the elapsed time back through the reference. It is wall time for the
  // whole child process, start-up and solve included, whereas maxtime limits CPU time. The steady
  // clock keeps adjustments of the system time out of the difference.
  auto timed = [](const e2e::Sandbox& sb, double& seconds) {
    auto start = std::chrono::steady_clock::now();
    auto r = sb.run({"m.tov"});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  };
  double seconds = 0;
  {
    // A limit of 0 CPU seconds stops the run in the comment, before the syntax
    // error behind it is reached.
    e2e::Sandbox sb;
    sb.write("m.tov", "OPTIONS { maxtime: 0; }\n" + comment + "VARIABLES x = ;\n");
    auto r = timed(sb, seconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TOVAK: Time limit exceeded in parsing phase\n");
    std::istringstream record(r.file("tim.lst"));
    std::string field;
    // Leaves the eighth field of the record in field, the one other tests read as f[7]. With an
    // empty record the extractions fail, field stays empty and the comparison below reports it.
    for (int k = 0; k < 8; ++k) record >> field;
    EXPECT_EQ(field, "4");  // the parse-phase time limit
    EXPECT_LT(seconds, 20.0);
  }
  {
    // With a limit of 1 s the comment and a blank run of the same length pass
    // quickly and the model is solved.
    e2e::Sandbox sb;
    // The spaces stand between the keyword and x, so they are scanned as a separator inside the
    // declaration. Together with the comment, over 8 million characters have to pass within the
    // limit.
    sb.write("m.tov", "OPTIONS { maxtime: 1; }\n" + comment + "VARIABLES" +
                          std::string(4 << 20, ' ') + "x;\nLOWER_BOUNDS { x: 2; }\n"
                          "OBJ: minimize x;\n");
    auto r = timed(sb, seconds);
    // Had the parse used up its second, the result would be status 1 and the time-limit message,
    // as in the block above. Status 0 with empty standard error therefore shows that both long
    // stretches got through.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(seconds, 20.0);
  }
}

TEST(FrontSyntax, DeclaredVariablesSurviveMissingSemicolon) {
  // The variables of the section that lost its ";" are declared all the same.
  e2e::Sandbox sb;
  sb.write("m.tov", "VARIABLES x, y\nEQUATIONS e;\ne: x + y <= 1;\nOBJ: minimize x - y;\n");
  auto r = sb.run({"m.tov"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Parser + "2\nWARNING: Possibly missing `;' in line 2\n");
}

}  // namespace
