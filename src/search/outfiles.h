// The summary and results files: opening them with their opening blocks
// (banner, subsolver list, options echo), the solution and dual blocks of
// the results file, and closing them. The files are reached through
// channels.sum and channels.res (foundation/progress.h), null when closed.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/array.h"

namespace tov {

// Start of a solve, after the option adjustment: the subsolver list to the
// screen (prlevel > 0); when summary (results) is on, creates the summary
// (results) file named by filenames.sumname (resname) and writes the banner,
// the subsolver list and the options echo to it; with the times option on,
// the times record without a result (status 9). A summary file that cannot
// be created is reported on the screen and stays closed; a results file that
// cannot be created or written ends the run (resultsfailed), here or when it
// is closed.
void tovopenfiles(int n);

// The subsolver list: which LP/MIP and local NLP solvers the run may use.
void tovwritesolvers(FILE* ch);

// The options echo: the 47 options of the run in force after the option
// adjustment, one per line, and a rule of "=".
void tovwriteoptions(FILE* ch);

// Solution block of the first count entries of point (nothing in IIS mode).
void tovwritesolution(const Arr<double>& point, int count, FILE* ch);

// Dual block: nothing when status is -3 or numprintdual is 0; otherwise the
// count marginals and min(numprintdual, morig) prices (all morig when
// numprintdual < 0), negated for a maximization, or zeros under "No dual
// information is available" when the duals are not available.
void tovwriteduals(const Arr<double>& marginals, const Arr<double>& prices, int count,
                   int numprintdual, int morig, FILE* ch, bool dualsavailable, int maximize,
                   int status);

// Closing; harmless when the file is not open.
void tovclosesummary();
void tovcloseresults();

}  // namespace tov
