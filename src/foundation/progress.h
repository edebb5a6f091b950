// Throttled progress messages, the output channels and compact number writers.
#pragma once

#include <cstdio>
#include <string>

namespace tov {

// Summary and results file channels of the solver core (null when closed).
struct OutputChannels {
  FILE* sum = nullptr;
  FILE* res = nullptr;
};
extern OutputChannels channels;

void progressinit(double prtimefreq, int prlevel);
void parseprogress(double elapsed);
void progresstick(int mode);
void printall(const std::string& text);
void writeint(FILE* ch, int v);
void writereal(FILE* ch, double v, int d);
// The texts that writeint and writereal put on their channel.
std::string writeinttext(long long v);
std::string writerealtext(double v, int d);
int intformat(int v);
std::string hourstext(int h);
std::string colontext(int v);
double printzero(double v, double t);

}  // namespace tov
