// The IIS finder's sets: the trial marks, the IIS found so far (I), the
// candidates under examination (S), the test set of the halving filter (T)
// and the fallback set (S0), with the words of one run of the finder.
#pragma once

#include "foundation/array.h"

namespace tov {

// One group of bound lists, in the fixed class order: lower-bounded rows,
// upper-bounded rows, variable lower bounds, variable upper bounds.
struct IisGroup {
  int nlocon = 0, nupcon = 0, nlo = 0, nup = 0;
  Arr<int> locon, upcon, lo, up;
  int rows() const { return nlocon + nupcon; }
  int size() const { return nlocon + nupcon + nlo + nup; }
  void clear() { nlocon = nupcon = nlo = nup = 0; }
};

struct IisSets {
  int m = 0, norig = 0;
  // Trial marks (true: the saved bound of that side is in force in the next test).
  Arr<int> locon, upcon, lovar, upvar;
  IisGroup I, S, T, S0;
  Arr<int> perm, keys;  // work lists of the orderings and sorts
  int iisstatus = 1;
  int iismaxiter = -1;
  double iisminusinf = -1e51;
  bool delrows = false;
  long long addcount = 0;
  long long addlimit = 0;  // N(N-1) for N candidates
  bool iisdone = false;
  bool inconclusive = false;  // some test that decided a member stopped at a limit
  bool unproven = false;      // the set was never filtered (method 1): maybe not irreducible
  int testlot1 = 1, testupt1 = 1;  // the split of T: T1 is the entries before these
  // The discrete variables 1..numint, their kinds (1 binary, 2 general
  // integer) and option iisint, for the mark-setting modes.
  int numint = 0;
  const Arr<int>* kinds = nullptr;
  int iisint = 1;
};

// The cycle cap of the addition and halving filters for n candidates:
// n(n-1), in 64 bits (it passes 2^31 from n = 46342 on).
long long iisaddlimit(long long n);

// The run's sets (module storage, allocated by iisallocate, freed by iisfree).
IisSets& iissets();

// Sizes the marks, the lists of I, S and T (rows m, variables norig) and the
// work lists. Returns 0, or -1 when memory is short.
int iisallocate(IisSets& s, int m, int norig);
void iisfree(IisSets& s);

// Copies the counts and the lists of one group onto another (sizing the
// target's lists when they are short). Returns 0, or -1 when memory is short.
int iiscopygroup(IisGroup& to, const IisGroup& from);

// S0 := the members whose mark is true, each class in ascending order.
int iisbuildlists(IisSets& s);

// Mark-setting modes of a test: the IIS alone, the test set alone, or the
// IIS with the rows of S and the first part T1 of T.
enum class IisMode { IisAlone = 1, TestAlone = 2, IisPlusRows = 3 };

// Sets the marks for a mode. Integer variables 1..numint: with iisint 0 both
// marks true; otherwise binaries (kinds(j) == 1) true and general integers
// false. Every other mark false before the group's members are marked.
void iismarkmode(IisSets& s, IisMode mode);

// Puts each list of I in ascending order. Returns 0, or -1 when the sort's
// scratch memory is short.
int iissortresult(IisSets& s);

}  // namespace tov
