// Option adjustment before the search.
#include "foundation/adjust.h"

#include <algorithm>

#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"
#include "local/nlpslots.h"
#include "relax/cuts/mipcuts.h"
#include "search/searchstate.h"

namespace tov {

int numlocstall = 0;

namespace {

void complain(const char* what, const char* repair) {
  FreeLine().a(what).write();
  FreeLine().a(repair).write();
}

}  // namespace

AdjustFacts adjustfacts() {
  AdjustFacts f;
  const ProblemData& pd = probdata();
  f.nrelaxonly = pd.nrelaxonly;
  f.aggrowcount = pd.aggrowcount;
  f.mlinplusagg = pd.mlinplusagg;
  f.numredelems = numredelems;
  return f;
}

void tovoptionsadjust(int& n, int& norig) { tovoptionsadjust(n, norig, adjustfacts()); }

void syncrelaxoptions() {
  const ProblemDims& d = dims;
  OptionBlock& o = opt;
  if (d.mmono + d.mbil + d.mpow + d.mlog == 0) {
    if (o.numbranch <= 0 || o.numbranch > d.numint) o.numbranch = d.numint;
    if (d.numint == 0) {
      o.numloc = 0;
      o.dolocal = 0;
    }
  }
  if (o.multrel != 0 && d.r1mult == 0) o.multrel = 0;
  if (o.cvxrel != 0 && d.r1cvx == 0) o.cvxrel = 0;
  if (o.cvxbt > 0 && d.r1cvx == 0) o.cvxbt = 0;
  if (o.ldenv != 0 && d.r1env == 0) o.ldenv = 0;
  if (o.bilrel != 0 && d.r1bil == 0) o.bilrel = 0;
  if (o.miprel != 0 && d.r1mip == 0) o.miprel = 0;
}

void tovoptionsadjust(int& n, int& norig, const AdjustFacts& facts) {
  OptionBlock& o = opt;
  const int numint = dims.numint;

  // An IIS cannot be computed over relaxation-only rows.
  if (o.compiis != 0 && facts.nrelaxonly > 0) {
    complain("compiis must be zero when there are relaxation-only equations.",
             "Setting compiis to zero.");
    o.compiis = 0;
  }
  // A negative time limit means none; preprocessing may use all of it.
  if (o.maxtime < -0.5) o.maxtime = 1e51;
  o.maxpretime = o.maxtime;
  // Solutions kept, and how many feasible points end the search early.
  if (o.numsol == 0) {
    complain("numsol cannot be 0.", "Setting numsol to 1.");
    o.numsol = 1;
  }
  o.firstfeas = o.firstfeas == 0 ? -1 : o.numsol;
  syncrelaxoptions();
  // Branching candidates and stored variables.
  if (o.numbranch == 0)
    o.numbranch = norig;
  else if (o.numbranch == -1)
    o.numbranch = n;
  o.numstore = n;
  // Probing: the automatic setting becomes pdo = pxdo = min(2, n) with frequency 1.
  pdoauto = 0;
  if (o.pdo == -2) {
    o.pdo = std::min(2, n);
    o.pxdo = o.pdo;
    o.pfreq = 1;
    pdoauto = -1;
  }
  if (o.pdo == -1 || o.pdo > o.numbranch) o.pdo = o.numbranch;
  if (o.pxdo == -1 || o.pxdo > o.pdo) o.pxdo = o.pdo;
  if (o.pdo == 0) o.pmdo = 0;
  if (o.mdo == 0) o.rtmdo = 0;
  o.numprint = norig;
  if (o.numloc < 0 && o.locres != 0) {
    complain("locres must be zero when numloc is less than zero", "Setting locres to zero.");
    o.locres = 0;
  }
  // pxdo is not available with the LP solver codes 0, 2 and 4.
  if ((o.lpsol == 0 || o.lpsol == 2 || o.lpsol == 4) && o.pxdo != 0) {
    complain("pxdo must be zero for this LP solver", "Setting pxdo to zero.");
    o.pxdo = 0;
  }
  // Integer cutting planes only with discrete variables.
  if (numint == 0) {
    o.citdo = 0;
    o.crdo = 0;
    o.miprel = 0;
  } else {
    o.minint = std::max(o.absintfeastol, o.minint);
    if (o.mipabsgap < 0) o.mipabsgap = o.epsa;
    if (o.miprelgap < 0) o.miprelgap = o.epsr;
  }
  if (numint == 0 || o.miprel == 0) {
    o.implsdo = 0;
    o.knapdo = 0;
    o.clqdo = 0;
    o.flowdo = 0;
    o.gubcovdo = 0;
    o.mipcall = 0;
    o.pscdo = 0;
  }
  if (facts.numredelems == 0) o.crdo = 0;
  if (numint == 0) {
    o.ppdo = 0;
    o.implsdo = 0;
  }
  // Automatic choice of the local solver: only the allowed ones; with a single
  // one left, it becomes the fixed choice.
  if (o.nlpsol == -1) {
    if (o.allowminos == 0) SolverAvailable(codeslot(2)) = 0;
    if (o.allowsnopt == 0) SolverAvailable(codeslot(4)) = 0;
    if (o.allowexternal == 0) SolverAvailable(codeslot(6)) = 0;
    if (o.allowipopt == 0) SolverAvailable(codeslot(9)) = 0;
    if (o.allowfiltersd == 0) SolverAvailable(codeslot(10)) = 0;
    if (numint > 0) {
      nlpslots.slotperiod(codeslot(4)) = 10;
      nlpslots.slotperiod(codeslot(6)) = 50;
      nlpslots.slotperiod(codeslot(10)) = 50;
    }
    int count = 0, last = 0;
    for (int s = 1; s <= 5; ++s)
      if ((SolverAvailable(s) & 1) != 0) {
        ++count;
        last = s;
      }
    if (count == 1) o.nlpsol = nlpslots.slotcode(last);
  }
  // Local searches at the root.
  if (o.numloc == -2) {
    if (o.nlpsol == 9) {
      o.numloc = 5;
      numlocstall = 2;
    } else {
      o.numloc = 20;
      numlocstall = 4;
    }
  } else {
    numlocstall = o.numloc;
    if (o.numloc == 0 && o.dolocal == 0) o.iscvxdo = 0;
  }
  // Diving heuristics: as many dives as discrete variables when those are few.
  if (o.almcall == 1 || o.maxiphdives == -1 || numint <= 10) o.maxiphdives = numint;
  // Bound tightening.
  if (o.lbttdo == 0) {
    o.intromultdo = 0;
    o.agglbttdo = 0;
    o.gclbttdo = 0;
    o.lclbttdo = 0;
  } else if (facts.aggrowcount == 0 || facts.mlinplusagg == 0) {
    o.agglbttdo = 0;
    o.intromultdo = 0;
  }
  if (o.deltat >= o.maxtime || o.compiis != 0) o.deltaterm = 0;
  if ((o.newcvxcuts & 1) == 0) {
    o.cvxmultiq = 0;
    o.cvxequad = 0;
    o.cvxstatq = 0;
    o.cvxmultiqcut = 0;
  }
}

}  // namespace tov
