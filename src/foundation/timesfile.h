// The times file (one record line per run) and the solver core's file names.
#pragma once

#include <cstdio>
#include <string>

namespace tov {

// File names of the solver core (at most 1000 characters each).
struct FileNames {
  std::string proname, optname, sumname, resname, timname;
};
extern FileNames filenames;

void setfilenames(const std::string& proname, const std::string& optname,
                  const std::string& sumname, const std::string& resname,
                  const std::string& timname);
// Record with the iteration, nodeopt and nodememmax of the search state.
void writetimes(int n, int norig, int mref, int morig, double lower, double upper, int status);
// Record with the caller's codes (the new-solution report passes its status as both).
void writetimes(int n, int norig, int mref, int morig, double lower, double upper, int status,
                int iteration, int nodeopt, int nodememmax);
void writetimesnone(int n, int norig, int mref, int morig, int status);
// Record of a run that the front end stops early (kind 1 time limit, 2 syntax, else 9).
void aborttimes(int n, double cpustart, int kind, const std::string& proname,
                const std::string& timname);
void interrupttimes();
// The objective line appended to the results file through a channel open for
// appending.
void appendobjvalue(FILE* ch, double value);
// Copies text up to its first NUL or n characters into buf; returns the count copied.
int cstrcopy(const char* text, int n, std::string& buf);
void releaseinfo(int& year, int& month, int& day, int& major, int& minor, int& patch);

}  // namespace tov
