// Summary and results files: opening blocks, solution and dual blocks, closing.
#include "search/outfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/clocks.h"
#include "foundation/fmt.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "foundation/progress.h"
#include "foundation/timesfile.h"
#include "local/nlpslots.h"
#include "search/searchstate.h"

namespace tov {

namespace {

// Parentheses matter here: with braces, {75, '='} would build the two-character string "K="
// instead of 75 equals signs.
const std::string kRule(75, '=');

// Subsolver names by code 1..10, each padded to 48 characters where printed.
const char* const kSolverNames[] = {
    "",           "OSL",           "MINOS",  "ILOG CPLEX",
    "SNOPT",      "XA",            "CONOPT", "XPRESS-MP",
    "CLP/CBC",    "COIN IPOPT with MUMPS and METIS", "FILTERSD"};

// Cuts as well as pads, so the result is exactly 48 characters: "None" comes back followed by 44
// blanks.
std::string pad48(const std::string& s) {
  std::string r = s.substr(0, 48);
  r.resize(48, ' ');
  return r;
}

// A null channel is skipped silently. The result of fputs is not looked at; a failed write stays
// recorded in the stream's error flag, which checkresults reads for the results file.
void put(FILE* ch, const std::string& line) {
  if (ch) std::fputs((line + "\n").c_str(), ch);
}

bool odd(int w) { return (w & 1) != 0; }

// The options of the echo in their printed order.
struct EchoEntry {
  const char* name;
  // Exactly one of iword and rword is set. tovwriteoptions tests rword and otherwise dereferences
  // iword, so an entry with both null must not occur.
  int OptionBlock::*iword;
  double OptionBlock::*rword;
};

// The member pointer's type guards the table: naming an int option in R, or a double option in I,
// does not compile.
constexpr EchoEntry R(const char* name, double OptionBlock::*w) { return {name, nullptr, w}; }
constexpr EchoEntry I(const char* name, int OptionBlock::*w) { return {name, w, nullptr}; }

// tovwriteoptions walks this table from top to bottom, so a new option needs only an entry here.
// Names must stay within 15 characters, or the label is cut.
const EchoEntry kEcho[] = {
    R("maxtime", &OptionBlock::maxtime),
    I("maxiter", &OptionBlock::maxiter),
    I("numsol", &OptionBlock::numsol),
    I("firstfeas", &OptionBlock::firstfeas),
    R("cutoff", &OptionBlock::cutoff),
    R("epsa", &OptionBlock::epsa),
    R("epsr", &OptionBlock::epsr),
    I("deltaterm", &OptionBlock::deltaterm),
    R("deltaa", &OptionBlock::deltaa),
    R("deltar", &OptionBlock::deltar),
    R("deltat", &OptionBlock::deltat),
    R("boxtol", &OptionBlock::boxtol),
    R("isoltol", &OptionBlock::isoltol),
    R("absconfeastol", &OptionBlock::absconfeastol),
    R("relconfeastol", &OptionBlock::relconfeastol),
    R("absintfeastol", &OptionBlock::absintfeastol),
    R("relintfeastol", &OptionBlock::relintfeastol),
    I("results", &OptionBlock::results),
    I("summary", &OptionBlock::summary),
    I("times", &OptionBlock::times),
    R("prtimefreq", &OptionBlock::prtimefreq),
    I("prfreq", &OptionBlock::prfreq),
    I("prlevel", &OptionBlock::prlevel),
    I("numprint", &OptionBlock::numprint),
    I("numprintdual", &OptionBlock::numprintdual),
    R("bpint", &OptionBlock::bpint),
    R("fraint", &OptionBlock::fraint),
    R("minint", &OptionBlock::minint),
    I("lpsol", &OptionBlock::lpsol),
    I("nlpsol", &OptionBlock::nlpsol),
    I("allowminos", &OptionBlock::allowminos),
    I("allowsnopt", &OptionBlock::allowsnopt),
    I("allowexternal", &OptionBlock::allowexternal),
    I("allowipopt", &OptionBlock::allowipopt),
    I("allowfiltersd", &OptionBlock::allowfiltersd),
    I("dolocal", &OptionBlock::dolocal),
    I("numloc", &OptionBlock::numloc),
    I("locres", &OptionBlock::locres),
    I("pdo", &OptionBlock::pdo),
    I("brvarstra", &OptionBlock::brvarstra),
    I("brptstra", &OptionBlock::brptstra),
    I("nodesel", &OptionBlock::nodesel),
    I("compiis", &OptionBlock::compiis),
    I("iisint", &OptionBlock::iisint),
    I("iisorig", &OptionBlock::iisorig),
    I("iisorder", &OptionBlock::iisorder),
    I("subpara", &OptionBlock::subpara),
};

// Creates (or truncates) one output file; a failure is reported on standard
// error and leaves the channel closed, so the run goes on without the file.
FILE* openchannel(const std::string& name, const char* what) {
  // Trailing blanks are dropped first, so an all-blank name counts as empty and fopen is not
  // tried. As errno then says nothing about this file, ENOENT is reported in its place.
  const std::string path = rtrim(name);
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
  if (!f) {
    const int err = path.empty() ? ENOENT : errno;
    std::fputs(("TOVAK: cannot create the " + std::string(what) + " file " + path + ": " +
                std::strerror(err) + "\n")
                   .c_str(),
               stderr);
  }
  return f;
}

// The channel must not be null here: fflush on a null pointer would flush every open output
// stream. Flushing puts the opening block in the file before the solve goes on.
void writeopening(FILE* ch) {
  tovwriteheader1(ch);
  tovwritesolvers(ch);
  tovwriteoptions(ch);
  std::fflush(ch);
}

// The results file is the run's answer: a failure to create or write it
// ends the run (a full disk shows at the first flush or at the close).
// lasterr: errno as the writes just made left it (0 when unknown).
void checkresults(FILE* ch, bool closing, int lasterr) {
  errno = 0;
  int err = std::fflush(ch) != 0 ? errno : 0;
  // The error flag is sticky, so it also reveals a write that failed earlier although this flush
  // succeeded. Its errno may be lost by now, hence lasterr, or EIO when that is 0.
  if (err == 0 && std::ferror(ch) != 0) err = lasterr != 0 ? lasterr : EIO;
  if (closing) {
    errno = 0;
    // Closing can fail even after a good flush. The first error found is kept, since it is nearest
    // to the cause.
    if (std::fclose(ch) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  } else if (err != 0) {
    std::fclose(ch);
  }
  if (err == 0) return;
  // By this point the stream is closed on both paths, so the global channel is cleared before
  // resultsfailed runs and nothing reached from there can use or close it again.
  channels.res = nullptr;
  resultsfailed(filenames.resname, err);
}

// " >>> ", the index and the value. A zero prints without a sign, also the
// negated zero of a maximization's dual.
std::string entryline(int i, double x) {
  // Adding 0.0 turns -0.0 into +0.0 and leaves other values unchanged, so the addition is not
  // redundant.
  return FmtLine().a(" >>> ").i(i, 7).t(25).g(x + 0.0, 30, 23, 3).str();
}

// One entry line per entry, or the lone " >>> " line.
void writeentries(FILE* ch, const Arr<double>& v, int count, double sign, bool zeros) {
  if (count <= 0) {
    put(ch, " >>> ");
    return;
  }
  for (int i = 1; i <= count; ++i) {
    // With zeros set, v is not read at all, so it need not hold count entries.
    put(ch, entryline(i, zeros ? 0.0 : sign * v(i)));
  }
}

}  // namespace

void tovwritesolvers(FILE* ch) {
  if (!ch) return;
  put(ch, " This TOVAK run may utilize the following subsolver(s)");

  std::string lp = pad48("None");
  // The range test keeps the index within the LP codes of kSolverNames; for example, lpsol 3 gives
  // "ILOG CPLEX". Otherwise "None" stands.
  if ((opt.prelpdo == 1 || opt.nlpdolin == 1) && opt.lpsol >= 1 && opt.lpsol <= 8)
    lp = pad48(kSolverNames[opt.lpsol]);
  put(ch, " For LP/MIP: " + lp);

  const bool linear = odd(dims.modelislinear);
  // A linear model gets no NLP line at all, and neither does a nonlinear one whose nlpsol is
  // outside the codes handled below.
  if (!linear && (opt.numloc != 0 || opt.dolocal != 0 || opt.nlpdolin == 0)) {
    const int c = opt.nlpsol;
    if (c == 2 || c == 4 || c == 6 || c == 9 || c == 10) {
      put(ch, " For NLP: " + pad48(kSolverNames[c]));
    } else if (c == -1) {
      // Slots 1..5 hold SNOPT, CONOPT, MINOS, FILTERSD, IPOPT; the list names
      // them in the order MINOS, SNOPT, CONOPT, IPOPT, FILTERSD.
      static const int order[] = {3, 1, 2, 5, 4};
      // Runs parallel to order: k = 0 pairs slot 3 with code 2, MINOS, and k = 3 pairs slot 5 with
      // code 9, IPOPT. Change both arrays together.
      static const int codes[] = {2, 4, 6, 9, 10};
      std::string names;
      for (int k = 0; k < 5; ++k) {
        const int slot = order[k];
        if (SolverAvailable.ub() >= slot && odd(SolverAvailable(slot))) {
          if (!names.empty()) names += ", ";
          names += kSolverNames[codes[k]];
        }
      }
      put(ch, " For NLP: " + (names.empty() ? std::string("None") : names));
    }
  }
  put(ch, kRule);
}

void tovwriteoptions(FILE* ch) {
  if (!ch) return;
  put(ch, "    The options used in solving the problem are as follows:");
  for (const EchoEntry& e : kEcho) {
    std::string label = e.name;
    label.resize(15, ' ');
    label += "=";
    FmtLine line;
    line.t(8).a(label).t(25);
    if (e.rword) {
      line.e(opt.*(e.rword), 11, 4);
    } else {
      line.i(opt.*(e.iword), 7);
    }
    put(ch, line.str());
  }
  put(ch, kRule);
}

void tovopenfiles(int n) {
  if (opt.prlevel > 0) {
    tovwritesolvers(stdout);
    std::fflush(stdout);
  }
  if (opt.summary != 0) {
    // Closing first keeps a repeated call from leaking the stream of the previous solve.
    tovclosesummary();
    channels.sum = openchannel(filenames.sumname, "summary");
    if (channels.sum) writeopening(channels.sum);
  }
  if (opt.results != 0) {
    tovcloseresults();
    const std::string path = rtrim(filenames.resname);
    channels.res = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    // The steps below need an open stream, so they rely on resultsfailed ending the run.
    if (!channels.res) resultsfailed(path, path.empty() ? ENOENT : errno);
    // Cleared so that the value handed to checkresults stems from the opening block's writes and
    // not from an earlier call. It is passed as an argument because checkresults resets errno
    // itself.
    errno = 0;
    writeopening(channels.res);
    checkresults(channels.res, false, errno);
  }
  runclock.cpuelapsed = cpusec() - runclock.cpustart;
  // A solve set up without file names (as the unit tests do) keeps no record.
  if (opt.times != 0 && !rtrim(filenames.timname).empty())
    writetimesnone(n, dims.norig, dims.mref, dims.morig, 9);
}

void tovwritesolution(const Arr<double>& point, int count, FILE* ch) {
  if (!ch || searchstate.iismode) return;
  put(ch, " >>> Corresponding solution vector is:");
  put(ch, FmtLine().a(" >>> ").a("Variable no.").t(30).a("  Value").str());
  writeentries(ch, point, count, 1.0, false);
  put(ch, "");
}

void tovwriteduals(const Arr<double>& marginals, const Arr<double>& prices, int count,
                   int numprintdual, int morig, FILE* ch, bool dualsavailable, int maximize,
                   int status) {
  if (!ch || status == -3 || numprintdual == 0) return;
  // A negative numprintdual means all constraints. With morig 40, the values -1, 10 and 100 give
  // 40, 10 and 40. The limit applies to the prices only; the marginals follow count.
  const int k = numprintdual < 0 ? morig : (numprintdual < morig ? numprintdual : morig);
  // Marginals and prices both change sign for a maximization.
  const double s = maximize == 1 ? -1.0 : 1.0;
  const bool zeros = !dualsavailable;
  put(ch, zeros ? " >>> No dual information is available"
                : " >>> Corresponding dual solution vector is:");
  put(ch, FmtLine().a(" >>> ").a("Variable no.").t(30).a("  Marginal").str());
  writeentries(ch, marginals, count, s, zeros);
  if (morig > 0) {
    put(ch, FmtLine().a(" >>> ").a("Constraint no.").t(30).a("  Price").str());
    for (int i = 1; i <= k; ++i) {
      put(ch, entryline(i, zeros ? 0.0 : s * prices(i)));
    }
  }
  put(ch, "");
}

void tovclosesummary() {
  if (channels.sum) {
    std::fclose(channels.sum);
    // Clearing the channel makes a second call harmless and lets put skip later lines.
    channels.sum = nullptr;
  }
}

void tovcloseresults() {
  if (channels.res) {
    FILE* ch = channels.res;
    channels.res = nullptr;
    // The errno of earlier writes is no longer known here, so 0 is passed and a failure seen only
    // in the error flag is reported as EIO.
    checkresults(ch, true, 0);
  }
}

}  // namespace tov
