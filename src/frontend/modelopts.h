// Options given in the model's OPTIONS section: the front end's own copies,
// the string options, and the list of numeric options written to the options file.
#pragma once

#include <string>

namespace tov {

struct OptionRecord {
  int type = 0;           // 0 real-valued, 1 integer-valued
  double rvalue = 0.0;    // value for type 0
  int ivalue = 0;         // value for type 1
  std::string name;       // lower case
  OptionRecord* next = nullptr;
};

// The front end's own copies of the options it uses while parsing and handing over.
struct FrontOptions {
  int alg = -9999;  // 100 once an objective was parsed
  int maximize = 0;
  int noutpervar = 4;
  int outgrid = 20;
  int miprel = 4;
  int multrel = 1;
  int cvxrel = 4;
  int cvxinitoa = 1;
  int bilrel = 4;
  int ldenv = 4;
  int presolvedo = 0;
  int dolid = 2;
  int dobid = 1;
  int dopid = 1;
  int domid = 1;
  int dologid = 1;
  int prlevel = 1;
  double prtimefreq = 30.0;
  int times = 1;
  double maxtime = 1200.0;
  double infinity = 1e51;
  int results = 1;
};
extern FrontOptions fopt;

struct StringOptions {
  std::string proname, optname, sumname, resname, timname, cplexlibname, gamscntr,
      relaxformat, xprslibname, extnlpsolver;
};
extern StringOptions sopt;

void stringdefaults();
OptionRecord* realoption(std::string& name, double value);
OptionRecord* intoption(std::string& name, int value);
void stringoption(std::string& name, const std::string& text);
OptionRecord* appendoption(OptionRecord* list, OptionRecord* record);
void setoptionlist(OptionRecord* list);
OptionRecord* optionlist();
int isintoption(const std::string& name);
// Writes the options file from the option list (nothing when the list is empty).
void writeoptionsfile();

}  // namespace tov
