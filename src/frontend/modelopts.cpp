#include "frontend/modelopts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "frontend/run.h"

namespace tov {

FrontOptions fopt;
StringOptions sopt;

namespace {

// The model's numeric options in the order of the OPTIONS lines.
struct OptionState {
  OptionRecord* list = nullptr;
};
OptionState optstate;

// Names whose numeric lines give real-valued records; every other name is integer-valued.
const char* const realnames[] = {
    "basfra",        "isoltol",       "contol",     "boxtol",     "convexratio", "bpint",
    "fraint",        "minint",        "epsa",       "epsr",       "habstol",     "hreltol",
    "prtimefreq",    "blksize",       "absconfeastol", "relconfeastol", "absintfeastol",
    "relintfeastol", "inttol",        "maxtime",    "maxpretime", "postabstol",  "postreltol",
    "profra",        "realopt1",      "realopt2",   "realopt3",   "realopt4",    "realopt5",
    "deltat",        "deltaa",        "deltar",     "mipabsgap",  "miprelgap",   "prowinratio",
    "redabstol",     "redreltol",     "zero",       "infinity",   "cutoff"};

void lowercase(std::string& name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A double converted to a 32-bit integer, clamped to the 32-bit range (NaN gives 0).
int clampint(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The front end's integer copy of the option of that name, or null when it keeps none.
// The option alg reaches the options file only: the front end's alg marks a parsed
// objective, and a model must not pass that test without one.
int* intcopy(const std::string& name) {
  struct Entry {
    const char* name;
    int* cell;
  };
  const Entry table[] = {
      {"maximize", &fopt.maximize}, {"noutpervar", &fopt.noutpervar},
      {"miprel", &fopt.miprel},   {"multrel", &fopt.multrel},   {"outgrid", &fopt.outgrid},
      {"cvxrel", &fopt.cvxrel},   {"cvxinitoa", &fopt.cvxinitoa}, {"bilrel", &fopt.bilrel},
      {"ldenv", &fopt.ldenv},     {"prlevel", &fopt.prlevel},   {"dolid", &fopt.dolid},
      {"dobid", &fopt.dobid},     {"dopid", &fopt.dopid},       {"domid", &fopt.domid},
      {"dologid", &fopt.dologid}, {"presolvedo", &fopt.presolvedo}};
  for (const Entry& e : table)
    if (name == e.name) return e.cell;
  return nullptr;
}

// The copies of times, maxtime, prtimefreq and infinity, shared by both record makers.
void updatedoublecopies(const std::string& name, double v) {
  if (name == "times") {
    if (v == 0) fopt.times = 0;  // only switched off; a later nonzero value keeps it off
  } else if (name == "maxtime") {
    fopt.maxtime = v;
  } else if (name == "prtimefreq") {
    fopt.prtimefreq = v;
  } else if (name == "infinity") {
    fopt.infinity = v;
  }
}

}  // namespace

void stringdefaults() {
  sopt.proname = "problem";
  sopt.optname = "options";
  sopt.sumname = "sum.lst";
  sopt.resname = "res.lst";
  sopt.timname = "tim.lst";
  sopt.cplexlibname = "libcplex.so";
  sopt.gamscntr = "No Control File\n";
  sopt.relaxformat = "lp";
  sopt.xprslibname = "libxprs.so";
  sopt.extnlpsolver = "";
}

int isintoption(const std::string& name) {
  for (const char* r : realnames)
    if (name == r) return 0;
  return 1;
}

OptionRecord* realoption(std::string& name, double value) {
  lowercase(name);
  if (int* cell = intcopy(name)) *cell = clampint(value);  // truncation toward zero
  auto* rec = new OptionRecord;
  rec->name = name;
  if (isintoption(name) == 1) {
    rec->type = 1;
    rec->ivalue = clampint(std::floor(value + 0.5));
  } else {
    rec->type = 0;
    rec->rvalue = value;
  }
  updatedoublecopies(name, value);
  return rec;
}

OptionRecord* intoption(std::string& name, int value) {
  lowercase(name);
  if (int* cell = intcopy(name)) *cell = value;
  auto* rec = new OptionRecord;
  rec->name = name;
  rec->type = 1;
  rec->ivalue = value;
  updatedoublecopies(name, static_cast<double>(value));
  return rec;
}

void stringoption(std::string& name, const std::string& text) {
  lowercase(name);
  std::string* const cells[] = {&sopt.proname,      &sopt.optname,     &sopt.sumname,
                                &sopt.resname,      &sopt.timname,     &sopt.cplexlibname,
                                &sopt.gamscntr,     &sopt.relaxformat, &sopt.xprslibname,
                                &sopt.extnlpsolver};
  const char* const names[] = {"proname",  "optname",  "sumname",     "resname",
                               "timname",  "cplexlibname", "gamscntr", "relaxformat",
                               "xprslibname", "extnlpsolver"};
  for (int i = 0; i < 10; ++i)
    if (name == names[i]) {
      *cells[i] = text;
      notereportnames();
      return;
    }
  // any other name is ignored without a message
}

OptionRecord* appendoption(OptionRecord* list, OptionRecord* record) {
  if (list == nullptr) return record;
  if (record == nullptr) return list;
  OptionRecord* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = record;
  return list;
}

void setoptionlist(OptionRecord* list) { optstate.list = list; }

OptionRecord* optionlist() { return optstate.list; }

namespace {

// Creates the options file under a name that no other file has: `optname`
// itself when nothing of that name exists and the run has no other file of
// that name, else a fresh name beside it (`optname`.XXXXXX). A file the run
// did not create is never written over, nor removed at the end. Returns the
// open stream and the name, or null.
FILE* createoptionsfile(const std::string& name, std::string& created) {
  const bool clash = name == runctl.modelname || name == runctl.dumpname ||
                     name == sopt.sumname || name == sopt.resname || name == sopt.timname;
  int fd = -1;
  if (!clash) {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  created = name;
  if (fd < 0) {
    std::string pattern = name + ".XXXXXX";
    fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    created = pattern;
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(created.c_str());
  }
  return f;
}

}  // namespace

void writeoptionsfile() {
  if (optstate.list == nullptr) return;
  std::string created;
  FILE* f = createoptionsfile(sopt.optname, created);
  if (f == nullptr) {
    // Without the file the solver core would silently miss the model's options
    // (the objective sense among them), so the run cannot go on.
    std::string msg = "Cannot write the options file " + sopt.optname;
    fatal(1, 3, msg.c_str(), 0);
    return;
  }
  runctl.wroteoptions = true;
  sopt.optname = created;  // the solver core reads the options from there, fatal removes it
  notereportnames();
  for (const OptionRecord* r = optstate.list; r != nullptr; r = r->next) {
    if (r->name == "results") fopt.results = r->ivalue;
    // Real values carry enough digits to be read back exactly.
    if (r->type == 1)
      std::fprintf(f, "%s         %d\n", r->name.c_str(), r->ivalue);
    else
      std::fprintf(f, "%s         %.17g\n", r->name.c_str(), r->rvalue);
  }
  std::fclose(f);
}

}  // namespace tov
