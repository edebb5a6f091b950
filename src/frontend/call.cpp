#include "frontend/call.h"

#include <cstdio>

#include "frontend/reform.h"
#include "frontend/symbols.h"

namespace tov {

// TEMPORARY stand-in for the hand-over and solve: reports the model's sizes only.
void tovnlpsolver(const std::string& proname, const std::string& optname,
                  const std::string& sumname, const std::string& resname,
                  const std::string& timname) {
  const ReformTerms& t = reformterms();
  std::printf("\n Model %s: %d variables (%d discrete), %d auxiliaries, %d rows\n",
              proname.c_str(), symcount.n - symcount.naux, symcount.numint, symcount.naux,
              symcount.nrows);
  std::printf(" Terms: %d log, %d pow, %d mono, %d bilinear\n", t.mlog, t.mpow, t.mmono,
              t.mbil);
  std::fflush(stdout);
}

}  // namespace tov
