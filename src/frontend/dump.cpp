#include "frontend/dump.h"

#include <cstdio>

namespace tov {

// TEMPORARY: only creates (or empties) the dump file; the numeric content follows later.
void writedump(const std::string& dumpname) {
  if (FILE* f = std::fopen(dumpname.c_str(), "w")) std::fclose(f);
}

}  // namespace tov
