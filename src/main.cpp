#include <malloc.h>
#include <xmmintrin.h>

#include "frontend/run.h"

int main(int argc, char** argv) {
  // Flush denormal results to zero and read denormal operands as zero for the whole run.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  // Keep freed memory for reuse. The sparse factorizations (MUMPS inside
  // Ipopt, the LP solver's at every node) and every MIP solve allocate their
  // storage anew and free it again; with the allocator's defaults each free
  // returns the pages to the system and the next solve faults them in again,
  // which costs more than the solve itself on small models. Blocks up to
  // 32 MB come from the heap, up to 256 MB of free heap stays mapped, and the
  // heap grows 16 MB at a time.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TOP_PAD, 16 * 1024 * 1024);
  return tov::frontmain(argc, argv);
}
