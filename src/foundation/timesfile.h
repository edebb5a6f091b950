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
// A run begins (CPU seconds at its start): until it writes a record of its
// own, the interrupt writes the no-bounds record of a run stopped early, with
// this problem name, to this file. An empty file name: no record.
void starttimes(double cpustart, const std::string& proname, const std::string& timname);
// Before the run's first record: the interrupt's record takes these names and
// n variables (the options and declarations read so far); afterwards nothing.
void renametimes(int n, const std::string& proname, const std::string& timname);
// Writes the interrupted form (status 6 and the intermediate line) of the
// run's last record (or of the record of the start) to the run's times file,
// whatever that file holds now. Async-signal-safe.
void interrupttimes();
// The objective line appended to the results file through a channel open for
// appending.
// The results file (name as set) cannot be written (error number err): like
// the times file, that ends the run with a message and exit status 1.
[[noreturn]] void resultsfailed(const std::string& name, int err);
void appendobjvalue(FILE* ch, double value);
std::string objvaluetext(double value);  // the text of that line
// Copies text up to its first NUL or n characters into buf; returns the count copied.
int cstrcopy(const char* text, int n, std::string& buf);
void releaseinfo(int& year, int& month, int& day, int& major, int& minor, int& patch);

}  // namespace tov
