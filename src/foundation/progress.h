// Throttled progress messages, the output channels and compact number writers.
#pragma once

#include <cstddef>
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
// The number texts of the two without their blank, written into buf (room
// kNumTextMax) with no allocation; each returns the length. realtext: NaN as "NaN", else the whole part in
// the fewest digits and up to d decimals (at most 10) with trailing zeros
// dropped and no point when none is left; |v| must lie below 9.2e18.
constexpr std::size_t kNumTextMax = 48;
std::size_t inttext(char* buf, long long v);
std::size_t realtext(char* buf, double v, int d);
int intformat(int v);
std::string hourstext(int h);
std::string colontext(int v);
double printzero(double v, double t);

}  // namespace tov
