// The IIS methods (see filters.h).
#include "iis/filters.h"

#include <vector>

#include "foundation/progress.h"

namespace tov {

namespace {

bool goon(const IisOracle& o) { return o.status() == 1 || o.status() == 3; }

// One test; an inconclusive outcome means the result may hold more than an
// irreducible set.
int runtest(IisSets& s, IisOracle& o) {
  const int outcome = o.test();
  if (outcome == kIisInconclusive) s.inconclusive = true;
  return outcome;
}

int runmodetest(IisSets& s, IisOracle& o, IisMode mode) {
  iismarkmode(s, mode);
  return runtest(s, o);
}

// The four classes of a group with the marks they go with.
struct ClassRef {
  Arr<int>* marks;
  Arr<int>* setlist;
  int* setcount;
  Arr<int>* iislist;
  int* iiscount;
};

std::vector<ClassRef> classes(IisSets& s) {
  return {{&s.locon, &s.S.locon, &s.S.nlocon, &s.I.locon, &s.I.nlocon},
          {&s.upcon, &s.S.upcon, &s.S.nupcon, &s.I.upcon, &s.I.nupcon},
          {&s.lovar, &s.S.lo, &s.S.nlo, &s.I.lo, &s.I.nlo},
          {&s.upvar, &s.S.up, &s.S.nup, &s.I.up, &s.I.nup}};
}

// Keeps, in order, the entries of S whose mark is still true.
void compact(IisSets& s) {
  for (ClassRef& c : classes(s)) {
    int kept = 0;
    for (int k = 1; k <= *c.setcount; ++k) {
      const int j = (*c.setlist)(k);
      if ((*c.marks)(j) != 0) (*c.setlist)(++kept) = j;
    }
    *c.setcount = kept;
  }
}

// Every variable candidate of S into I, no row.
void variablesintoiis(IisSets& s) {
  s.I.nlocon = s.I.nupcon = 0;
  s.I.nlo = s.S.nlo;
  s.I.nup = s.S.nup;
  for (int k = 1; k <= s.S.nlo; ++k) s.I.lo(k) = s.S.lo(k);
  for (int k = 1; k <= s.S.nup; ++k) s.I.up(k) = s.S.up(k);
}

// The last pass of the addition and halving filters: S becomes I (its rows
// found, every variable candidate), and the variable bounds are filtered
// afresh (delrows is false).
void finaldeletion(IisSets& s, IisOracle& o) {
  iiscopygroup(s.S, s.I);  // same extents: cannot fail
  s.T.clear();
  s.I.nlo = s.I.nup = 0;
  // The marks name I's rows and every variable candidate of S.
  for (Arr<int>* a : {&s.locon, &s.upcon}) a->fill(0);
  for (int k = 1; k <= s.I.nlocon; ++k) s.locon(s.I.locon(k)) = -1;
  for (int k = 1; k <= s.I.nupcon; ++k) s.upcon(s.I.upcon(k)) = -1;
  for (int k = 1; k <= s.S.nlo; ++k) s.lovar(s.S.lo(k)) = -1;
  for (int k = 1; k <= s.S.nup; ++k) s.upvar(s.S.up(k)) = -1;
  iisdeletionfilter(s, o, false);
  if (!goon(o)) s.iisstatus = o.status();
}

// The variable candidates alone, before any row is added (the row marks are
// cleared, the variable marks are the driver's): true when they are
// infeasible by themselves, so that no row belongs to the set and the
// final deletion pass follows at once. The row searches would otherwise
// take the first row they test. The caller checks the status.
bool variablesinfeasible(IisSets& s, IisOracle& o) {
  s.locon.fill(0);
  s.upcon.fill(0);
  return o.test() == kIisInfeasible;
}

// The opening step of the addition and halving filters: true when the
// filter is done, stopped by the status or finished by the final deletion
// pass because the variable candidates are infeasible alone.
bool variablesalone(IisSets& s, IisOracle& o) {
  const bool alone = variablesinfeasible(s, o);
  if (!goon(o)) return true;
  if (alone) finaldeletion(s, o);
  return alone;
}

}  // namespace

IisStart iisdeletionfilter(IisSets& s, IisOracle& o, bool checkstart) {
  s.iisdone = false;
  IisStart start = IisStart::Unchecked;
  if (checkstart) {
    const int outcome = runtest(s, o);
    if (!goon(o)) return IisStart::Stopped;
    if (outcome == kIisFeasible) return IisStart::Feasible;
    start = outcome == kIisInfeasible ? IisStart::Infeasible : IisStart::Inconclusive;
  }
  std::vector<ClassRef> cl = classes(s);
  for (std::size_t c = 0; c < cl.size(); ++c) {
    if (c < 2 && !s.delrows) continue;
    ClassRef& r = cl[c];
    const int count = *r.setcount;
    for (int k = 1; k <= count; ++k) {
      const int j = (*r.setlist)(k);
      if ((*r.marks)(j) == 0) continue;
      (*r.marks)(j) = 0;
      const int outcome = runtest(s, o);
      if (!goon(o)) {
        // Undecided: the bound stays in the marked set that a fallback reports.
        (*r.marks)(j) = -1;
        return start;
      }
      if (outcome == kIisInfeasible) continue;
      (*r.marks)(j) = -1;
      (*r.iislist)(++*r.iiscount) = j;
    }
  }
  for (ClassRef& r : cl)
    for (int k = 1; k <= *r.iiscount; ++k) (*r.marks)((*r.iislist)(k)) = 0;
  compact(s);
  s.iisdone = true;
  return start;
}

namespace {

// The scan of one row class of the addition filter: rows of S not yet in I
// are marked one by one on top of the marks in force, each followed by a
// test. Returns the position of the first row whose test was not feasible, 0
// when every test was feasible, -1 when a test ended the run.
int additionscan(IisSets& s, IisOracle& o, const Arr<int>& rows, int count, Arr<int>& inI,
                 Arr<int>& marks) {
  for (int k = 1; k <= count; ++k) {
    if (inI(k) == 1) continue;
    marks(rows(k)) = -1;
    const int outcome = runtest(s, o);
    if (!goon(o)) return -1;
    if (outcome == kIisInfeasible || outcome == kIisInconclusive) return k;
  }
  return 0;
}

// The scan of the add - del filter over one row class: the number of rows
// kept (up to the first infeasible test, or all), -1 when a test ended the
// run. found tells whether a test was infeasible.
int adddelscan(IisSets& s, IisOracle& o, const Arr<int>& rows, int count, Arr<int>& marks,
               bool& found) {
  for (int k = 1; k <= count; ++k) {
    marks(rows(k)) = -1;
    // An inconclusive scan test only keeps more rows for the deletion pass.
    const int outcome = o.test();
    if (!goon(o)) return -1;
    if (outcome == kIisInfeasible) {
      found = true;
      return k;
    }
  }
  return count;
}

void appendrows(Arr<int>& to, int& tocount, const Arr<int>& from, int count) {
  for (int k = 1; k <= count; ++k) to(++tocount) = from(k);
}

// T := T2: the entries from position first on move to the front.
void keepsecondpart(Arr<int>& list, int& count, int first) {
  for (int k = first; k <= count; ++k) list(k - first + 1) = list(k);
  count = count - first + 1;
}

}  // namespace

void iisadditionfilter(IisSets& s, IisOracle& o) {
  s.iisdone = false;
  variablesintoiis(s);
  for (int k = 1; k <= s.S.nlocon; ++k) s.T.locon(k) = 0;
  for (int k = 1; k <= s.S.nupcon; ++k) s.T.upcon(k) = 0;
  if (variablesalone(s, o)) return;
  bool firstfind = true;
  for (;;) {
    if (++s.addcount > s.addlimit) return;
    bool lower = true;
    int k = additionscan(s, o, s.S.locon, s.S.nlocon, s.T.locon, s.locon);
    if (k == 0) {
      lower = false;
      k = additionscan(s, o, s.S.upcon, s.S.nupcon, s.T.upcon, s.upcon);
    }
    // A failed test, or no row of S left whose addition is not feasible: the
    // filter cannot finish.
    if (k <= 0) return;
    if (firstfind) {
      if (iisbuildlists(s) != 0) {
        s.iisstatus = 7;
        return;
      }
      firstfind = false;
    }
    if (lower) {
      s.I.locon(++s.I.nlocon) = s.S.locon(k);
      s.T.locon(k) = 1;
    } else {
      s.I.upcon(++s.I.nupcon) = s.S.upcon(k);
      s.T.upcon(k) = 1;
    }
    const int outcome = runmodetest(s, o, IisMode::IisAlone);
    if (!goon(o)) return;
    if (outcome == kIisInfeasible) break;
  }
  finaldeletion(s, o);
}

void iisadddelfilter(IisSets& s, IisOracle& o) {
  s.delrows = true;
  s.iisdone = false;
  s.locon.fill(0);
  s.upcon.fill(0);
  bool found = false;
  const int keeplo = adddelscan(s, o, s.S.locon, s.S.nlocon, s.locon, found);
  if (keeplo < 0) return;
  int keepup = 0;
  if (!found) {
    keepup = adddelscan(s, o, s.S.upcon, s.S.nupcon, s.upcon, found);
    if (keepup < 0) return;
  }
  // Without rows to scan no test has run yet: the variable bounds alone.
  if (!found && s.S.rows() == 0) {
    found = variablesinfeasible(s, o);
    if (!goon(o)) return;
  }
  // No scan test proved the rows infeasible: what the pass keeps is unproven.
  if (!found) s.inconclusive = true;
  if (iisbuildlists(s) != 0) {
    s.iisstatus = 7;
    return;
  }
  s.S.nlocon = keeplo;
  s.S.nupcon = keepup;
  s.locon.fill(0);
  s.upcon.fill(0);
  for (int k = 1; k <= keeplo; ++k) s.locon(s.S.locon(k)) = -1;
  for (int k = 1; k <= keepup; ++k) s.upcon(s.S.upcon(k)) = -1;
  iisdeletionfilter(s, o, false);
}

void iisdfbsfilter(IisSets& s, IisOracle& o) {
  s.iisdone = false;
  variablesintoiis(s);
  if (variablesalone(s, o)) return;
  if (iiscopygroup(s.T, s.S) != 0) {
    s.iisstatus = 7;
    return;
  }
  s.S.clear();
  for (;;) {
    if (++s.addcount > s.addlimit) return;
    if (s.T.rows() <= 1) {
      appendrows(s.I.locon, s.I.nlocon, s.T.locon, s.T.nlocon);
      appendrows(s.I.upcon, s.I.nupcon, s.T.upcon, s.T.nupcon);
      s.T.nlocon = s.T.nupcon = 0;
      const int outcome = runmodetest(s, o, IisMode::IisAlone);
      if (!goon(o)) return;
      if (outcome == kIisInfeasible) break;
      // A new search over the background rows of this one. With no row left
      // nothing can make I infeasible; with one row, the test of I alone just
      // made says that row joins I at the next cycle.
      if (iiscopygroup(s.T, s.S) != 0) {
        s.iisstatus = 7;
        return;
      }
      s.S.clear();
      if (s.T.rows() == 0) return;
      continue;
    }
    const int l = s.T.nlocon, u = s.T.nupcon;
    s.testlot1 = l / 2 + 1;
    s.testupt1 = u / 2 + 1;
    if (s.testlot1 == 1 && s.testupt1 == 1) s.testlot1 = l + 1;
    const int outcome = runmodetest(s, o, IisMode::IisPlusRows);
    if (!goon(o)) return;
    if (outcome == kIisInfeasible) {
      s.T.nlocon = s.testlot1 - 1;
      s.T.nupcon = s.testupt1 - 1;
    } else {
      appendrows(s.S.locon, s.S.nlocon, s.T.locon, s.testlot1 - 1);
      appendrows(s.S.upcon, s.S.nupcon, s.T.upcon, s.testupt1 - 1);
      keepsecondpart(s.T.locon, s.T.nlocon, s.testlot1);
      keepsecondpart(s.T.upcon, s.T.nupcon, s.testupt1);
    }
  }
  finaldeletion(s, o);
}

void iispreprocessor(IisSets& s, IisOracle& o, const IisBoundStore* b) {
  s.iisdone = false;
  if (b != nullptr) iisrestorerows(*b, s.m);
  std::vector<ClassRef> cl = classes(s);
  bool changed = true;
  for (int pass = 1; changed && pass <= 5; ++pass) {
    changed = false;
    for (std::size_t c = 0; c < cl.size(); ++c) {
      ClassRef& r = cl[c];
      for (int k = 1; k <= *r.setcount; ++k) {
        const int j = (*r.setlist)(k);
        if ((*r.marks)(j) == 0) continue;
        (*r.marks)(j) = 0;
        const int outcome = o.roottest();
        if (outcome == kIisNoOutcome || !goon(o)) {
          // Undecided: the bound stays in the marked set that a fallback reports.
          (*r.marks)(j) = -1;
          return;
        }
        if (outcome == kIisInfeasible)
          changed = true;
        else
          (*r.marks)(j) = -1;
        if (o.timeup()) {
          s.iisstatus = 4;
          return;
        }
        if (c < 2) progresstick(3);
      }
    }
  }
  compact(s);
  s.iisdone = true;
}

}  // namespace tov
