/* Preloaded into a run by the options tests: a file the run removes is kept
   under its name with ".removed" appended, so a test can read what the run
   wrote into a file that it removed at its end. */
#include <stdio.h>

int unlink(const char* path) {
  char kept[4096];
  if (snprintf(kept, sizeof kept, "%s.removed", path) >= (int)sizeof kept) return -1;
  return rename(path, kept);
}
