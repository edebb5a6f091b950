// Fixed-column numeric fields and the line builder.
#include "foundation/fmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tov {
namespace {

// One row of the table. e is the number of exponent digits asked for, 0 where the default exponent
// field is meant, and want must be exactly w characters long because the loop checks the width
// too.
struct RealCase {
  double v;
  char kind;  // 'F', 'E', 'G'
  int w, d, e;
  const char* want;
};

// Any kind other than 'F' or 'E' goes to fmtg, and e has no effect on an F row.
std::string apply(const RealCase& c) {
  switch (c.kind) {
    case 'F': return fmtf(c.v, c.w, c.d);
    case 'E': return fmte(c.v, c.w, c.d, c.e);
    default: return fmtg(c.v, c.w, c.d, c.e);
  }
}

// Expected texts are those that the edit-descriptor rules of the reports give.
TEST(FmtReal, EditDescriptorTable) {
  // In the G rows d counts significant digits, so 2.5 with d = 6 shows five decimals and 123456
  // none. Blanks then fill the place of the exponent: 4 without e, e + 2 with it. Values that
  // round below 0.1 or up to 10^d take the exponent form. A leading zero is dropped when the width
  // is short, as in "-.50", and an exponent above 99 drops its E to make room, giving "+101". What
  // still does not fit becomes stars.
  const RealCase cases[] = {
      // G14.6 of the iteration log: fixed form plus four blanks, exponent otherwise.
      {0.0, 'G', 14, 6, 0, "   0.00000    "},
      {2.5, 'G', 14, 6, 0, "   2.50000    "},
      {0.5, 'G', 14, 6, 0, "  0.500000    "},
      {-0.5, 'G', 14, 6, 0, " -0.500000    "},
      {-1.0, 'G', 14, 6, 0, "  -1.00000    "},
      {-123.456, 'G', 14, 6, 0, "  -123.456    "},
      {123456.0, 'G', 14, 6, 0, "   123456.    "},
      {999999.4, 'G', 14, 6, 0, "   999999.    "},
      {999999.6, 'G', 14, 6, 0, "  0.100000E+07"},  // rounds up to 10^6
      {-999999.6, 'G', 14, 6, 0, " -0.100000E+07"},
      {0.0999999, 'G', 14, 6, 0, "  0.999999E-01"},
      {1e51, 'G', 14, 6, 0, "  0.100000E+52"},
      {-1e51, 'G', 14, 6, 0, " -0.100000E+52"},
      {1e100, 'G', 14, 6, 0, "  0.100000+101"},
      {1e-300, 'G', 14, 6, 0, "  0.100000-299"},
      // General real of the times record (width 18, 12 digits).
      {0.0, 'G', 18, 12, 0, " 0.00000000000    "},
      {2.5, 'G', 18, 12, 0, " 2.50000000000    "},
      {-2.5, 'G', 18, 12, 0, "-2.50000000000    "},
      {-0.1, 'G', 18, 12, 0, "-.100000000000    "},
      {0.09999999999995, 'G', 18, 12, 0, "0.100000000000    "},
      {1e51, 'G', 18, 12, 0, "0.100000000000E+52"},
      {-1e51, 'G', 18, 12, 0, "-.100000000000E+52"},
      {999999999999.4, 'G', 18, 12, 0, " 999999999999.    "},
      {1e12, 'G', 18, 12, 0, "0.100000000000E+13"},
      {-1e100, 'G', 18, 12, 0, "-.100000000000+101"},
      // G with a three-digit exponent (six trailing blanks after fixed form).
      {2.5, 'G', 19, 12, 3, " 2.50000000000     "},
      {1e51, 'G', 19, 12, 3, "0.100000000000E+052"},
      {-7.25e-5, 'G', 19, 12, 3, "-.725000000000E-004"},
      {-0.5, 'G', 30, 23, 3, "-.50000000000000000000000     "},
      {1e12, 'G', 30, 23, 3, " 1000000000000.0000000000     "},
      // E forms.
      {0.0, 'E', 18, 12, 0, "0.000000000000E+00"},
      {-0.0, 'E', 18, 12, 0, "-.000000000000E+00"},
      {1.5e10, 'E', 18, 12, 0, "0.150000000000E+11"},
      {1e100, 'E', 18, 12, 0, "0.100000000000+101"},
      {1e300, 'E', 18, 12, 0, "0.100000000000+301"},
      {2.5, 'E', 30, 23, 3, "0.25000000000000000000000E+001"},
      {-2.5, 'E', 30, 23, 3, "-.25000000000000000000000E+001"},
      {-1e51, 'E', 30, 23, 3, "-.99999999999999999322095E+051"},
      {123456.0, 'E', 11, 4, 0, " 0.1235E+06"},
      {-0.5, 'E', 11, 4, 0, "-0.5000E+00"},
      {1e100, 'E', 11, 4, 0, " 0.1000+101"},
      {1e5, 'E', 10, 2, 1, "   0.10E+6"},  // exponent 6 fits one digit
      {1e12, 'E', 10, 2, 1, "**********"},  // exponent 13 does not
      // F forms.
      {2.5, 'F', 14, 2, 0, "          2.50"},
      {-123.456, 'F', 10, 2, 0, "   -123.46"},
      {-7.25e-5, 'F', 5, 2, 0, "-0.00"},
      {0.5, 'F', 3, 2, 0, ".50"},
      {-0.5, 'F', 4, 2, 0, "-.50"},
      {123456.0, 'F', 5, 2, 0, "*****"},
      {1e51, 'F', 14, 2, 0, "**************"},
      {7.0, 'F', 4, 0, 0, "  7."},
  };
  // The row is printed with a failure because the table has no names. The second check also
  // catches a want text typed with the wrong width.
  for (const RealCase& c : cases) {
    std::string got = apply(c);
    EXPECT_EQ(got, c.want) << c.kind << c.w << "." << c.d << "E" << c.e << " of " << c.v;
    EXPECT_EQ(got.size(), static_cast<std::size_t>(c.w));
  }
}

// The word is right-justified and shortened to fit: "-Infinity" needs 9 columns, so width 5 gets "
// -Inf". Width 2 cannot hold even "Inf" and is starred like a number that is too wide.
TEST(FmtReal, NonFiniteValuesAreNamedNotGarbled) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fmtg(inf, 14, 6), "      Infinity");
  EXPECT_EQ(fmtg(-inf, 14, 6), "     -Infinity");
  EXPECT_EQ(fmte(nan, 18, 12), "               NaN");
  EXPECT_EQ(fmtf(-inf, 5, 2), " -Inf");
  EXPECT_EQ(fmtf(inf, 2, 0), "**");
}

// The sign takes a column, so -123456 overflows width 6 although it has six digits. Width 0 means
// as wide as needed.
TEST(FmtInt, WidthsAndOverflow) {
  EXPECT_EQ(fmti(0, 7), "      0");
  EXPECT_EQ(fmti(-45, 7), "    -45");
  EXPECT_EQ(fmti(1234567, 7), "1234567");
  EXPECT_EQ(fmti(12345678, 7), "*******");
  EXPECT_EQ(fmti(-123456, 6), "******");
  EXPECT_EQ(fmti(42, 0), "42");
  EXPECT_EQ(fmtint(-2147483648LL), "-2147483648");
  EXPECT_EQ(rtrim("abc   "), "abc");
  EXPECT_EQ(rtrim("   "), "");
}

// Tabs are 1-based columns. Here 12 ends in column 11, 5 fills 19 to 25, the time text 34 to 42,
// and the skip covers 45. The real number takes 46 to 59, so column() gives 60, the next column to
// write.
TEST(FmtLineTest, TabsBlanksAndOverwrites) {
  FmtLine l;
  l.t(2).i(12, 10).a(" ").t(19).i(5, 7).t(34).a("000:00:00").t(45).x(1).g(0.5, 14, 6);
  const std::string want = std::string(" ") + "        12" + " " + std::string(6, ' ') + "      5" +
                           std::string(8, ' ') + "000:00:00" + std::string(3, ' ') +
                           "  0.500000    ";
  EXPECT_EQ(l.str(), want);
  EXPECT_EQ(l.column(), 60);

  // Skips at the end write nothing; a tab to the left overwrites.
  FmtLine m;
  // The skip moves the column to 10 but leaves the text at six characters, since blanks are added
  // once something is written beyond the end.
  m.a("abcdef").x(3);
  EXPECT_EQ(m.str(), "abcdef");
  m.t(2).a("XY");
  EXPECT_EQ(m.str(), "aXYdef");
  // Writing at column 10 pads columns 7 to 9 first.
  m.t(10).a("Z");
  EXPECT_EQ(m.str(), "aXYdef   Z");
}

}  // namespace
}  // namespace tov
