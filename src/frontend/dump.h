// Numeric dump of a model without objective ("-f" mode).
#pragma once

#include <string>

namespace tov {

// Temporary stand-in until the numeric dump exists: creates the dump file empty.
void writedump(const std::string& dumpname);

}  // namespace tov
