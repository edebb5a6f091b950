// The option words of the solver core (OptionBlock), the options file that
// carries the model's numeric options to the core, and the free-format screen
// lines in which the core reports option problems.
//
// Word kinds: integer words are 32-bit; real words are doubles; flag words
// are 32-bit logical words, true is -1 (all bits set) and false 0, and
// readers test only the lowest bit.
#pragma once

#include <cstddef>
#include <string>

namespace tov {

// One word per option. A default-constructed block holds every word's
// default and the flags' initial values. At the start of every solve the
// problem set-up restores the flags and rltvioltyp (resetoptionflags) and
// setoptions stores the defaults of all other words.
struct OptionBlock {
  // Run-time options, taken from the options file by setoptions.
  int almcall = 0;
  double epsa = 1e-6;  // absolute tolerance of the termination gap test
  double epsr = 1e-4;  // relative tolerance of the termination gap test
  int deltaterm = 0;
  double deltat = -100.0;
  double deltaa = 1e51;
  double deltar = 1.0;
  double cutoff = 1e51;  // initial upper bound on the objective (internal terms after setoptions)
  double absconfeastol = 1e-5;
  double relconfeastol = 0.0;
  double absintfeastol = 1e-5;
  double relintfeastol = 0.0;
  double boxtol = 1e-8;
  int firstfeas = 0;
  int maxiter = -1;
  double maxtime = 500.0;  // time limit of the solve in seconds; -9999 stops at the next time test
  int numsol = 1;  // best distinct solutions kept; the log line caps its upper bound when not 1
  double isoltol = 1e-4;
  int nouter1 = 4;
  int noutpervar = 4;
  int noutiter = 4;
  int outgrid = 20;
  int tdo = 1;
  int mdo = 1;
  int lbttdo = 1;
  int obttdo = 1;
  int pdo = -2;  // probing; -2 automatic
  int brvarstra = 0;
  int brptstra = 0;
  int nodesel = 0;
  int dolocal = 1;
  int numloc = -2;  // local searches at the root; -2 automatic
  int prfreq = 1000000;
  double prtimefreq = 30.0;  // CPU seconds between two progress lines
  int prlevel = 1;  // screen output level; 0 writes nothing to the screen
  int locres = 0;
  int results = 1;  // write the results file
  int summary = 1;  // write the summary file
  int times = 1;  // write the times file
  int maximize = 0;  // 1: the objective is maximised
  int lpsol = 3;  // LP and MIP subsolver code (3 CPLEX, 8 CLP/CBC)
  int lpalg = 0;  // LP algorithm choice
  int qpsol = 2;  // QP subsolver code
  int nlpsol = -1;  // local NLP solver code (-1 automatic, 9 IPOPT, 10 FILTERSD)
  int allowsnopt = 0;  // SNOPT may be chosen automatically
  int allowminos = 0;  // MINOS may be chosen automatically
  int allowipopt = 1;  // IPOPT may be chosen automatically
  int allowfiltersd = 1;  // FILTERSD may be chosen automatically
  int allowexternal = 0;  // the solver of code 6 may be chosen automatically
  int sdpsol = 6;
  int lpsolopt = 0;
  int qpsolopt = 0;
  int nlpsolopt = 0;
  int sdpsolopt = 0;
  int maxiphdives = 7;
  int maxnumblks = 10000;
  double blksize = 10.0;  // megabytes of one node-storage block
  int compiis = 0;  // compute an IIS when infeasible; |compiis| selects the method
  int iisint = 1;
  int iisorig = 1;
  int iisorder = -1;  // order in which IIS candidates are tried
  int subpara = 1;  // threads handed to the MIP subsolver
  int intopt1 = 0;
  int intopt2 = 0;
  int intopt3 = 0;
  int intopt4 = 0;
  int intopt5 = 0;
  double realopt1 = 0.0;
  double realopt2 = 0.0;
  double realopt3 = 0.0;
  double realopt4 = 0.0;
  double realopt5 = 0.0;

  // Integer words that hold their defaults during the search.
  int numstore = -1;
  int redbranch = 0;
  int numbranch = -1;
  int numleftopen = 0;
  int numrightopen = 0;
  int everymip = 1;
  int mipmaxfreq = 50;
  int manymip = 9;
  int every6 = 1;
  int many6 = 4;
  int levels6 = 7;
  int initmilp = 0;
  int maxheur = 5;
  int dopostpone = 1;
  int maxnodepass = 5;
  int maxredpass = 10;
  int many1 = 5;
  int maxpppass = 1;
  int writebranch = 0;
  int modbrpt = 1;
  int xtrmdo = 1;
  int domtdo = 1;
  int epsred = 1;  // fathoming switch of the threshold under the incumbent
  int presolvedo = 0;
  int agglbttdo = 1;
  int arootlbttdo = 1;
  int gclbttdo = 1;
  int lclbttdo = 1;
  int intromultdo = 1;
  int cvxbt = 1;
  int logbt = 1;
  int powbt = 1;
  int monobt = 1;
  int bbt = 1;
  int crdo = 2;
  int clqdo = 1;
  int flowdo = 1;
  int gubcovdo = 1;
  int implsdo = 1;
  int knapdo = 1;
  int ppdo = 19;
  int ppcdo = 0;
  int manypro = 5;
  int manyprobes = 5;
  int pmdo = 1;
  int pstart = 0;
  int pend = -1;
  int pfreq = 3;
  int pxdo = -1;
  int pbin = 0;
  int twoways = 1;
  int numprint = -1;
  int numprintdual = -1;
  int writerelax = 0;
  int writelocallp = 0;
  int debug = 0;
  int lpsoldebug = 0;
  int nlpsoldebug = 0;
  int dout = 90;
  int morvelan = 0;
  int usave = 0;
  int manyunsafelps = 3;
  int autobounds = 1;
  int locbounds = 0;
  int missbounds = 1;
  int conlpdual = 0;
  int barrier = 1;
  int maxipoptcalls = -1;
  int dolid = 2;
  int intlengthlimit = -1;  // -1 throughout; nothing reads it
  int logiclengthlimit = -1;  // -1 throughout; nothing reads it
  int reallengthlimit = -1;  // -1 throughout; nothing reads it
  int multrel = 4;
  int multmsize = 2;
  int edgerel = 0;
  int cvxrel = 4;
  int iscvxdo = 1;
  int cvxuniq = 1;
  int tripletsdo = 1;
  int cvxmultiq = 1;
  int cvxequad = 1;
  int cvxstatq = 1;
  int cvxmultiqcut = 1;
  int ldenv = 4;
  int cvxinitoa = 1;
  int bilrel = 4;
  int rltrel = 0;
  int maxrltcuts = 0;
  int miprel = 4;
  int nlpfixpermip = 3;
  int mipmaxnodes = 10000;
  int mipmaxnodethresh = 0;
  int mipminnodes = 10;
  int mipnoutiter = 0;
  int nlpdolin = 1;
  int diagonalize = 1;
  int qplin = 0;
  int baskp = 1;
  int baslen = 0;
  int prelpdo = 0;
  int presdpdo = 1;
  int dorip = 1;
  int doviola = 1;
  int dolifo = 1;
  int docomp = 1;
  int douprel = 1;  // setoptions turns 1 into -9
  int rltvioltyp = 0;  // never stored by setoptions

  // Real words that hold their defaults during the search.
  double contol = 1e-5;
  double inttol = 1e-6;
  double maxpretime = -1.0;
  double hreltol = 0.1;
  double habstol = 0.1;
  double postreltol = 1e51;
  double postabstol = 1e51;
  double redreltol = 0.1;
  double redabstol = 0.1;
  double convexratio = 0.7;
  double bpint = 5.0;
  double fraint = double(0.7f);  // 0.7 in single precision
  double minint = double(0.01f);  // 0.01 in single precision
  double profra = double(0.67f);  // 0.67 in single precision
  double prowinratio = double(0.8f);  // 0.8 in single precision
  double mipabsgap = -1.0;
  double miprelgap = -1.0;
  double mipgapratio = 0.8;
  double basfra = 0.7;
  double zero = 0x1p-55;  // 2^-55
  double infinity = 1e51;  // magnitude that stands for no bound

  // Flag words (never stored by setoptions; true -1, false 0).
  int citdo = -1;
  int rbt = 0;
  int safelp = -1;
  int prcore = 0;
  int rtmdo = -1;
  int scalealin = -1;
  int mipcall = -1;
  int pscdo = -1;
  int mipignoreinfeas = 0;
  int newcvxcuts = -1;
};
extern OptionBlock opt;

// Option kinds of the name tables.
enum class OptKind { Int, Real, Flag, NoWord };

// One named option: its kind, its word (none for NoWord) and, for the 72
// run-time options, the inclusive range of accepted values.
struct OptionEntry {
  const char* name;
  OptKind kind;
  int OptionBlock::*iword;     // Int and Flag
  double OptionBlock::*rword;  // Real
  bool runtime;                // one of the 72 options setoptions takes from the file
  double lo, hi;               // range of a run-time option
};

// The by-name table, in its order: its first entry, with count set to the
// number of entries.
const OptionEntry* optiontable(std::size_t& count);
// The entry of a lower-case option name (trailing blanks ignored) in the
// by-name table (213 names), or null.
const OptionEntry* findoption(const std::string& name);
// The default of a table entry: the word's default, a flag's current value
// as 1.0 or 0.0, and 0 for a name without a word.
double optiondefault(const OptionEntry& e);

// Reads one option by name from the options file (filenames.optname): value
// receives the name's default and then the value of every line that names
// it, so the last one wins. A name outside the table returns at once with
// value untouched. name is lower case; trailing blanks do not matter.
// True when a line of the file names it (the model set it).
bool getoption(const std::string& name, double& value);

// One option read by name with getoption and range-checked without messages:
// the value the file gives, or the name's default.
double quietoption(const std::string& name);

// Range check of one of the 72 run-time options, name given by its first
// length characters: an unacceptable lpsol or nlpsol code and a value outside
// the range are replaced (by 8 or -1, by the default), with two screen lines
// when the lowest bit of printflag is set. Other names leave value unchanged.
void checkoption(int length, const std::string& name, double& value, int printflag);

// Restores the flag words (and rltvioltyp) to their defaults. The problem
// set-up calls it first, so that neither a flag a solve cleared (mipcall,
// citdo, pscdo, ...) nor a flag's by-name default, which is its current
// value, carries over to the next solve; setoptions then stores the
// defaults of every other word.
void resetoptionflags();

// Stores the defaults, reads the options file with range checks and
// messages, then applies the cutoff correction and the code remaps.
void setoptions();

// 1.0 when the lowest bit of the flag word is set, else 0.0.
double logtoreal(int flag);
// True (-1) when x rounded half away from zero is 1, else false (0).
int realtolog(double x);
// 1-based position of the first blank among the first n characters (n + 1
// when none, 1 when n <= 0); characters past the end of text count as blanks.
int firstblank(const std::string& text, int n);
// Lower-cases A-Z among the first min(n, trimmed length) characters, the
// trimmed length being len less the trailing blanks.
void lowcase(std::string& text, int n, int len);

// v truncated toward zero into a 32-bit integer; values beyond the 32-bit
// range are clamped to it and NaN gives 0.
int truncint(double v);

// One free-format screen line: it begins with one blank and the pieces
// follow one another. A number is set off from text that does not end in a
// blank by one blank; a real is written with 15 significant digits.
class FreeLine {
 public:
  FreeLine& a(const std::string& text);
  FreeLine& i(long long v);
  FreeLine& r(double v);
  const std::string& str() const { return buf_; }
  // Writes the line to the screen (standard output).
  void write() const;

 private:
  void sep();
  std::string buf_ = " ";
};

// A real with 15 significant digits: fixed notation for 0.1 <= |v| < 1e15
// and for 0, otherwise one digit, the point, 14 digits and the exponent.
std::string freereal(double v);

}  // namespace tov
