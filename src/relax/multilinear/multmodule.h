// Module data of the multilinear relaxation: the group records its set-up
// builds, the scalars the cut round keeps, and the work arrays of the node
// cuts and of the facet search, all sized once by the set-up.
#pragma once

#include <vector>

#include "foundation/array.h"

namespace tov {

// One multilinear group. Row groups hold some products of one linear row of
// alinplusagg; single-term groups hold one product of more than two factors
// that is nested inside other terms.
struct MultGroup {
  int skip = 0;      // 1: repeats an earlier row group; the cut round passes it by
  int nvars = 0;     // length of vars (single-term group: factors + 1)
  int nterms = 0;    // terms of a row group; 0 in a single-term group
  int nentries = 0;  // factor entries of a row group (length of positions)
  int side = 0;      // 1 relax from below, 2 from above, 3 both; 0 in a single-term group
  int maxdeg = 0;    // most factors of one term
  // Row group: the variables ascending. Single-term group: the factors
  // ascending, then the product variable.
  Arr<int> vars;
  Arr<int> termentry;  // per term: the alinplusagg entry holding its product variable
  Arr<int> starts;     // term t's factors are positions(starts(t) .. starts(t+1)-1)
  Arr<int> positions;  // per factor entry: its position (1..nvars) in vars
  // Per term: 0 when its product variable is not a group variable, else
  // nvars + t - p - j (j the product variable's position in vars, p the
  // earlier terms with a nonzero value).
  Arr<int> termmerge;
  Arr<int> rowpos;     // only for groups of a complete row: positions in the row's variable list
  Arr<double> coef;    // per term the constant folded out by the expansion
};

struct MultModule {
  std::vector<MultGroup> groups;  // group g is groups[g - 1]
  int multgroups = 0;             // records in use after the set-up
  int multfirstsingle = 1;        // first single-term group
  int multagain = 1;              // a later round of this node may run the cuts

  // Work arrays of the cut round: M variables, Tmax terms, Emax factor entries.
  Arr<int> gvars, gvarmark, gstart, gpos, gmerge, gtermmark;
  Arr<double> gcoef, growcoef, boxlo, boxhi, boxpt, facet;
  // Work arrays of the facet search.
  Arr<int> vbits, vbitsbest, sortperm, bitsint, basisbits, basisidx;
  Arr<double> tpos, xhat, weights, costb, enterdir, urow, vcol, zfac, rfac, fwork;
  // Vertex tables (2^min(M, 22) entries), present only when some group is
  // small enough to be walked in them.
  Arr<int> vertexseq, vertexbasic;
  Arr<double> vertexval;
};

MultModule& multmodule();
inline MultGroup& multgroup(int g) { return multmodule().groups[static_cast<std::size_t>(g - 1)]; }

// Sizes the work arrays of the cut round and the facet search for groups
// of up to M variables, T terms and E factor entries, with the vertex
// tables when tables is set. 0, or 1 when memory is refused.
int multsizework(int M, int T, int E, bool tables);

// Resizes the record array to newcapacity records keeping the first
// min(capacity, newcapacity): records 1..nfull whole, later ones as
// single-term groups (their vars, side, maxdeg and first coefficient).
// New records are empty. 0 on success, 1 when memory is refused.
int multgrow(int nfull, int capacity, int newcapacity);

}  // namespace tov
