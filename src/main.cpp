#include <xmmintrin.h>

#include "frontend/run.h"

int main(int argc, char** argv) {
  // Flush denormal results to zero and read denormal operands as zero for the whole run.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  return tov::frontmain(argc, argv);
}
