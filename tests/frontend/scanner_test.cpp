// Token sequences of the model scanner: longest match, keyword priority, numbers,
// strings, pass-through characters and the line counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"

namespace {

// Feeds model text to the scanner through a temporary file and compares the tokens that come back
// with expected lists. scan() turns the stream of codes into Tok values, and the table suite and
// the single tests compare those lists, their lengths or the line count. The numbers below have to
// match what nexttoken() returns, because tokens are compared by number. Scanner input, line
// counter, options and run control are global in tov, so a test that changes the options assigns a
// fresh FrontOptions at its end. Inputs that stop the run are scanned in death tests, as the
// process exits there.
enum : int {
  Identifier = 257, Constant = 258, STRING = 260, BINARY_VAR = 261, INTEGER_VAR = 262,
  POSITIVE_VAR = 263, EQUATION = 264, RELAX_EQ = 265, CONVEX_EQ = 266, VAR = 267,
  LINE_END = 268, ASSIGN = 269, LE = 270, GE = 271, OBJ = 272, MINIMIZE = 273,
  MAXIMIZE = 274, COMMA = 275, COLON = 276, PLUS = 277, MINUS = 278, MULT = 279, DIV = 280,
  LN = 281, EXP = 282, LEFT_PR = 283, RIGHT_PR = 284, LEFT_BR = 285, RIGHT_BR = 286,
  UPPER_BOUND = 287, LOWER_BOUND = 288, BRANCHING_PRIORITIES = 289, START_POINT = 290,
  OPTION = 291, NLP = 292, MODULE = 293, POWER = 294
};

// One token with its value written as text: the identifier or string, or the number.
struct Tok {
  // Holds one of the numbers above, or the character's own code when the scanner passes a
  // character through.
  int code;
  std::string value;
  bool operator==(const Tok& o) const { return code == o.code && value == o.value; }
};

// GoogleTest uses this operator to print tokens when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.code << ", \"" << t.value << "\"}";
}

Tok id(const std::string& s) { return {Identifier, s}; }
Tok num(const std::string& s) { return {Constant, s}; }
Tok str(const std::string& s) { return {STRING, s}; }
// Serves keywords, operators and passed-through characters alike, since scan() leaves the value
// empty for them.
Tok ch(int c) { return {c, ""}; }

// Returns the tokens up to the end of the text and, when lines is given, stores the line counter
// there.
std::vector<Tok> scan(const std::string& text, int* lines = nullptr) {
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // The write leaves the position at the end of the file. Without the rewind the scanner would
  // read nothing.
  std::rewind(f);
  tov::setscannerinput(f);
  std::vector<Tok> out;
  // Code 0 means end of input, so a zero byte in the text has to arrive as some other code; the
  // table expects 1000 for it.
  for (int code; (code = tov::nexttoken()) != 0;) {
    Tok t{code, ""};
    if (code == Identifier || code == STRING) t.value = tov::tokentext();
    if (code == Constant) {
      // Seventeen significant digits tell any two doubles apart. So .2 is expected as
      // 0.20000000000000001, while 1.5e+05 prints as 150000.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", tov::tokennumber());
      t.value = buf;
    }
    out.push_back(t);
  }
  if (lines) *lines = tov::lineno;
  // The scanner has to let go of the file before it is closed, or it would keep a dangling
  // pointer.
  tov::setscannerinput(nullptr);
  std::fclose(f);
  return out;
}

struct Case {
  const char* name;
  // A std::string rather than a C string, so that the case with an embedded zero byte keeps its
  // full length of three.
  std::string input;
  std::vector<Tok> tokens;
};

class ScannerTable : public ::testing::TestWithParam<Case> {};

TEST_P(ScannerTable, Tokens) {
  const Case& c = GetParam();
  EXPECT_EQ(scan(c.input), c.tokens) << c.name;
}

// The tests are named by index because GoogleTest allows no blanks or punctuation in parameter
// names; the readable name is printed on failure instead.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScannerTable,
    ::testing::Values(
        Case{"identifier with digits and underscores", "x1_a", {id("x1_a")}},
        Case{"leading underscore is a character", "_x", {ch('_'), id("x")}},
        Case{"number then identifier", "2x", {num("2"), id("x")}},
        Case{"exponent with sign", "1.5e+05x", {num("150000"), id("x")}},
        Case{"two points", "1..2", {num("1"), num("0.20000000000000001")}},
        Case{"leading point", ".5", {num("0.5")}},
        Case{"exponent without digits", "1e", {num("1"), id("e")}},
        Case{"digits with exponent", "3E2", {num("300")}},
        Case{"single equals sign", "a=b", {id("a"), ch('='), id("b")}},
        Case{"double equals", "a==b", {id("a"), ch(ASSIGN), id("b")}},
        Case{"carriage return", "x;\r\n", {id("x"), ch(LINE_END), ch(13)}},
        Case{"comment to end of file", "x // no newline", {id("x")}},
        Case{"empty input", "", {}},
        Case{"keyword with one blank", "BINARY VARIABLES", {ch(BINARY_VAR)}},
        Case{"keyword with two blanks", "BINARY  VARIABLES", {id("BINARY"), ch(VAR)}},
        Case{"longer identifier beats keyword", "VARIABLESX", {id("VARIABLESX")}},
        Case{"keyword then letter", "BINARY VARIABLESS", {ch(BINARY_VAR), id("S")}},
        Case{"START alone", "START", {ch(START_POINT)}},
        Case{"START POINTS", "START POINTS", {ch(START_POINT)}},
        Case{"other capitalizations are names", "Log LOG Exp log ln exp",
             {id("Log"), id("LOG"), id("Exp"), ch(LN), ch(LN), ch(EXP)}},
        Case{"keywords need no separator", "OBJ:minimize-x",
             {ch(OBJ), ch(COLON), ch(MINIMIZE), ch(MINUS), id("x")}},
        Case{"section keywords",
             "INTEGER_VAR POSITIVE VARIABLE FREE VAR EQUATION RELAXATION_ONLY_EQUATIONS "
             "CONVEX_EQUATIONS OBJECTIVE LOWER BOUNDS UPPER_BOUND BRANCHING_PRIORITIES "
             "OPTIONS MODULE NLP maximize",
             {ch(INTEGER_VAR), ch(POSITIVE_VAR), ch(VAR), ch(EQUATION), ch(RELAX_EQ),
              ch(CONVEX_EQ), ch(OBJ), ch(LOWER_BOUND), ch(UPPER_BOUND),
              ch(BRANCHING_PRIORITIES), ch(OPTION), ch(MODULE), ch(NLP), ch(MAXIMIZE)}},
        Case{"operators",
             "<= >= == ; , : + - * / ^ ( ) { }",
             {ch(LE), ch(GE), ch(ASSIGN), ch(LINE_END), ch(COMMA), ch(COLON), ch(PLUS),
              ch(MINUS), ch(MULT), ch(DIV), ch(POWER), ch(LEFT_PR), ch(RIGHT_PR),
              ch(LEFT_BR), ch(RIGHT_BR)}},
        Case{"single characters pass through", "< > .", {ch('<'), ch('>'), ch('.')}},
        Case{"byte above 127", "\xe9", {ch(0xe9)}},
        Case{"zero byte is not the end", std::string("a\0b", 3), {id("a"), ch(1000), id("b")}},
        Case{"string", "\"out.txt\"", {str("out.txt")}},
        Case{"unterminated string", "\"abc", {ch('"'), id("abc")}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(Scanner, LongStringIsCutTo259Characters) {
  std::string body(300, 'q');
  // The closing quote lies beyond the cut, yet just one token comes back: the surplus 41
  // characters are consumed, not scanned again.
  auto toks = scan("\"" + body + "\"");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0], str(std::string(259, 'q')));
}

TEST(Scanner, IdentifierOf255CharactersIsKeptWhole) {
  std::string name(255, 'v');
  EXPECT_EQ(scan(name), std::vector<Tok>{id(name)});
}

TEST(Scanner, LineCounterCountsNewlinesButNotInsideStrings) {
  int lines = 0;
  // Counting starts at 1 and the text has four newlines, one of them ending the comment, which
  // gives 5.
  scan("a\nb\n\nc // x\n", &lines);
  EXPECT_EQ(lines, 5);
  // The result 2 also shows that the counter starts again with each new input.
  scan("\"one\ntwo\"\nx", &lines);
  EXPECT_EQ(lines, 2);  // the newline inside the string is not counted
}

// Comments, blank runs and strings of megabytes, read in pieces, give the same
// tokens and line count as short ones.
TEST(Scanner, LongTokensInPieces) {
  const std::string big(3 << 20, 'q');
  int lines = 0;
  EXPECT_EQ(scan("a //" + big + "\n b" + std::string(3 << 20, ' ') + "c\t\n//" + big, &lines),
            (std::vector<Tok>{id("a"), id("b"), id("c")}));
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(scan("\"" + big + "\"x"), (std::vector<Tok>{str(std::string(259, 'q')), id("x")}));
  // An unterminated string: the quote alone, then what followed it as tokens,
  // its newlines counted.
  EXPECT_EQ(scan("x \"" + std::string(1 << 20, ' ') + "a\nb 2", &lines),
            (std::vector<Tok>{id("x"), ch('"'), id("a"), id("b"), num("2")}));
  EXPECT_EQ(lines, 2);
}

// Identifiers and numbers stop one character past 255 with the error report.
TEST(Scanner, OverlongIdentifiersAndNumbersEndTheRun) {
  tov::fopt.times = 0;
  // Length decides, not value: "1e" with 300 zeros denotes just 1, but its 302 characters are over
  // the limit.
  for (const std::string& token : {std::string(256, 'v'), std::string(1 << 20, 'v'),
                                   std::string(256, '9'), "1." + std::string(1 << 20, '5'),
                                   "1e" + std::string(300, '0')}) {
    EXPECT_EXIT(scan("\n" + token), ::testing::ExitedWithCode(3),
                "ERROR: Identifier too long in line 2\n")
        << token.substr(0, 8);
  }
  tov::fopt = tov::FrontOptions();
  // The longest number allowed still scans as one token; its value, about 1e255, fits a double.
  EXPECT_EQ(scan(std::string(255, '9')).size(), 1u);
}

// The parse-phase time check runs while a long comment or blank run is read.
TEST(Scanner, TimeIsCheckedInsideLongTokens) {
  // Moving the start back makes the limit of one second exceeded from the outset, so the first
  // check made inside the token ends the run.
  tov::runctl.cpustart = tov::cpusec() - 100.0;  // 100 CPU seconds already spent
  tov::fopt.maxtime = 1;
  tov::fopt.times = 0;
  for (const std::string& text : {"//" + std::string(3 << 20, 'c'), std::string(3 << 20, ' ')}) {
    EXPECT_EXIT(scan(text), ::testing::ExitedWithCode(1),
                "TOVAK: Time limit exceeded in parsing phase\n");
  }
  tov::fopt = tov::FrontOptions();
}

TEST(Scanner, TokenSpanningReadBlocks) {
  // A long input forces several reads; tokens crossing block ends stay whole.
  std::string text;
  // The text comes to 168890 bytes: 80000 for letters and blanks, 88890 for digits.
  for (int i = 0; i < 20000; ++i) text += "abc" + std::to_string(i) + " ";
  auto toks = scan(text);
  ASSERT_EQ(toks.size(), 20000u);
  // The count alone would miss a token with altered text, so one from the middle is compared in
  // full.
  EXPECT_EQ(toks[12345], id("abc12345"));
}

}  // namespace
