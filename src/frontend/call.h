// Hand-over of the parsed model to the solver.
#pragma once

#include <string>

namespace tov {

// Temporary stand-in until the real hand-over exists: prints a summary of the
// reformulated model and returns without solving.
void tovnlpsolver(const std::string& proname, const std::string& optname,
                  const std::string& sumname, const std::string& resname,
                  const std::string& timname);

}  // namespace tov
