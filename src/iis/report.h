// The IIS report: one summary line to the screen, the summary file and the
// results file, and the members, one line each, in the results file.
#pragma once

#include <string>

#include "foundation/array.h"
#include "iis/iissets.h"

namespace tov {

// The summary line for nr rows and nv columns, without its line end. In the
// results file it ends with "as follows:", elsewhere with two blanks. A set
// the finder could not show irreducible is named as such, never as an IIS.
std::string iislinetext(int nr, int nv, bool resultsfile, bool finished);

// Merges an ascending list of lower-bound members and one of upper-bound
// members into one ascending list with side codes (0 lower, 1 upper, 2 both).
// list and sides need room for nlo + nup entries. Returns the entries made.
int iismergesides(const Arr<int>& lo, int nlo, const Arr<int>& up, int nup, Arr<int>& list,
                  Arr<int>& sides);

// Writes the report of I. finished: the set is an IIS (else it is reported as
// possibly not irreducible). On a memory failure prints the message and sets
// s.iisstatus to 7 and s.iisdone false.
void iisreport(IisSets& s, bool finished);

// The message of a memory failure of the finder, on standard output.
void iisnomemory();

}  // namespace tov
