// The relaxation-LP manager: builds the relaxation LP, appends and removes
// its cut rows, keeps its own copy of every row, and moves the LP's rows and
// basis from node to node.
#include "lpmip/relaxlp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/problem.h"
#include "lpmip/lplayer.h"

namespace tov {

namespace {

RelaxLpModule R;
long growlimit = 0;  // > 0: growth beyond this many entries fails (tests)

bool overlimit(long n) { return growlimit > 0 && n > growlimit; }

int ensurekind(Arr<int>& a, int n) { return ensureint(a, n); }
int ensurekind(Arr<double>& a, int n) { return ensurereal(a, n); }

// A new array of at least n entries holding the first entries of a
// (contents kept), built aside so that a failure leaves a as it was.
template <class T>
bool grownew(const Arr<T>& a, int n, Arr<T>& out) {
  if (overlimit(n) || ensurekind(out, n) != 0) return false;
  const int keep = std::min(a.extent(), out.extent());
  if (keep > 0 && a.lb() == 1) std::copy(a.data(), a.data() + keep, out.data());
  return true;
}

template <class T>
bool hasroom(const Arr<T>& a, long n) {
  if (n <= 0) return true;
  return a.allocated() && a.lb() == 1 && a.extent() >= n;
}

// Gives a store room for rowcap rows and nzcap nonzeros, all or nothing.
bool growstore(CutStore& s, int rowcap, int nzcap, bool withstat) {
  const bool rows = rowcap > s.rowcap, nzs = nzcap > s.nzcap;
  if (!rows && !nzs) return true;
  Arr<int> row, start, col, stat, idle;
  Arr<double> lower, upper, val;
  if (rows && (!grownew(s.row, rowcap, row) || !grownew(s.lower, rowcap, lower) ||
               !grownew(s.upper, rowcap, upper) || !grownew(s.start, rowcap + 1, start) ||
               (withstat && (!grownew(s.stat, rowcap, stat) || !grownew(s.idle, rowcap, idle)))))
    return false;
  if (nzs && (!grownew(s.col, nzcap, col) || !grownew(s.val, nzcap, val))) return false;
  if (rows) {
    s.row = std::move(row);
    s.lower = std::move(lower);
    s.upper = std::move(upper);
    s.start = std::move(start);
    if (withstat) {
      s.stat = std::move(stat);
      s.idle = std::move(idle);
    }
    s.rowcap = rowcap;
  }
  if (nzs) {
    s.col = std::move(col);
    s.val = std::move(val);
    s.nzcap = nzcap;
  }
  return true;
}

// Sizes a batch for rows rows and nz nonzeros, contents not kept.
bool sizebatch(RowBatch& b, int rows, int nz) {
  if (overlimit(rows + 1) || overlimit(nz)) return false;
  if (ensurereal(b.lower, rows) != 0 || ensurereal(b.upper, rows) != 0 ||
      ensureint(b.start, rows + 1) != 0 || ensurelogical(b.global, rows) != 0 ||
      ensureint(b.col, nz) != 0 || ensurereal(b.val, nz) != 0)
    return false;
  b.rows = 0;
  b.nonzeros = 0;
  b.start(1) = 1;
  return true;
}

// Gives a batch's arrays room for rows rows and nz nonzeros, contents kept,
// all or nothing.
bool growbatch(Arr<double>& val, Arr<int>& start, Arr<int>& col, Arr<double>& lower,
               Arr<double>& upper, Arr<int>* global, int rows, int nz) {
  Arr<double> nval, nlower, nupper;
  Arr<int> nstart, ncol, nglobal;
  const bool v = hasroom(val, nz), s = hasroom(start, rows + 1L), c = hasroom(col, nz),
             lo = hasroom(lower, rows), up = hasroom(upper, rows),
             g = global == nullptr || hasroom(*global, rows);
  // Growing by half again keeps repeated appends cheap.
  const int rowsg = rows + rows / 2 + 1, nzg = nz + nz / 2 + 1;
  if ((!v && !grownew(val, nzg, nval)) || (!s && !grownew(start, rowsg + 1, nstart)) ||
      (!c && !grownew(col, nzg, ncol)) || (!lo && !grownew(lower, rowsg, nlower)) ||
      (!up && !grownew(upper, rowsg, nupper)) || (!g && !grownew(*global, rowsg, nglobal)))
    return false;
  if (!v) val = std::move(nval);
  if (!s) start = std::move(nstart);
  if (!c) col = std::move(ncol);
  if (!lo) lower = std::move(nlower);
  if (!up) upper = std::move(nupper);
  if (!g) *global = std::move(nglobal);
  return true;
}

// Copies the first mlin - 1 rows of the linear matrix into the module, with
// arrays made aside so that a failure leaves the module as it was. Also
// sizes colstat, and the row arrays to at least naroot entries.
bool copylinearrows(int n, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
                    int mlin, const Arr<double>& rowlo, const Arr<double>& rowup) {
  if (n < 0 || mlin < 1 || !hasroom(start, mlin)) return false;
  const int naroot = mlin - 1;
  const int linnz = start(mlin) - 1;
  if (linnz < 0 || start(1) != 1 || !hasroom(val, linnz) || !hasroom(col, linnz) ||
      !hasroom(rowlo, naroot) || !hasroom(rowup, naroot))
    return false;
  for (int r = 1; r < mlin; ++r)
    if (start(r + 1) < start(r)) return false;

  LinearRowCopy a;
  Arr<int> colstat;
  if (overlimit(linnz) || overlimit(mlin) || ensureint(a.start, mlin) != 0 ||
      ensureint(a.col, linnz) != 0 || ensurereal(a.val, linnz) != 0 ||
      ensurereal(a.lower, naroot) != 0 || ensurereal(a.upper, naroot) != 0 ||
      ensureint(colstat, n) != 0)
    return false;
  // Row arrays: at least naroot entries, as fresh arrays.
  Arr<int> rowstat;
  Arr<double> rowdual, rowdualsave;
  const int space = std::max(naroot, 1);
  if (overlimit(space) || ensureint(rowstat, space) != 0 || ensurereal(rowdual, space) != 0 ||
      ensurereal(rowdualsave, space) != 0)
    return false;

  std::copy(start.data(), start.data() + mlin, a.start.data());
  if (linnz > 0) {
    std::copy(col.data(), col.data() + linnz, a.col.data());
    std::copy(val.data(), val.data() + linnz, a.val.data());
  }
  if (naroot > 0) {
    std::copy(rowlo.data(), rowlo.data() + naroot, a.lower.data());
    std::copy(rowup.data(), rowup.data() + naroot, a.upper.data());
  }
  rowdual.fill(0);
  rowdualsave.fill(0);
  rowstat.fill(0);
  colstat.fill(0);

  R.aroot = std::move(a);
  R.colstat = std::move(colstat);
  R.rowstat = std::move(rowstat);
  R.rowdual = std::move(rowdual);
  R.rowdualsave = std::move(rowdualsave);
  R.rowspace = naroot;
  R.naroot = naroot;
  R.linnz = linnz;
  return true;
}

void resetcounters(int n) {
  R.lprows = R.naroot;
  R.lpcols = n;
  R.baserows = R.naroot;
  R.numgcuts = R.gcutnz = 0;
  R.numlcuts = R.lcutnz = 0;
  R.statesaved = false;
  R.savedbasisok = 0;
  R.roundrows.rows = R.roundrows.nonzeros = 0;
  R.pendingrows.rows = R.pendingrows.nonzeros = 0;
  if (hasroom(R.roundrows.start, 1)) R.roundrows.start(1) = 1;
  if (hasroom(R.pendingrows.start, 1)) R.pendingrows.start(1) = 1;
}

bool inputok(int n, const Arr<double>& xlo, const Arr<double>& xup) {
  return n >= 0 && hasroom(xlo, n) && hasroom(xup, n);
}

// A row of a batch may enter the LP: finite-sized coefficients, no NaN
// bound, every column a column of the LP.
bool rowacceptable(const Arr<double>& val, const Arr<int>& col, int first, int last,
                   double lo, double up) {
  if (std::isnan(lo) || std::isnan(up)) return false;
  for (int p = first; p <= last; ++p) {
    const double v = val(p);
    if (std::isnan(v) || std::fabs(v) >= 1e10) return false;
    if (col(p) < 1 || col(p) > R.lpcols) return false;
  }
  return true;
}

// Hands RoundRows to slot 0 and empties it.
void flushroundrows() {
  RowBatch& b = R.roundrows;
  if (b.rows > 0)
    lpaddrows(0, b.rows, b.nonzeros, b.lower, b.upper, b.val, b.start, b.col);
  b.rows = 0;
  b.nonzeros = 0;
  if (hasroom(b.start, 1)) b.start(1) = 1;
}

}  // namespace

RelaxLpModule& relaxlp() { return R; }

void relaxlprelease() { R = RelaxLpModule(); }

void relaxlpgrowlimit(long maxentries) { growlimit = maxentries; }

int relaxlprowspace(int m) {
  if (m <= R.rowspace && hasroom(R.rowstat, m) && hasroom(R.rowdual, m) &&
      hasroom(R.rowdualsave, m))
    return 0;
  const int space = std::max(2 * m, 1);
  Arr<int> rowstat;
  Arr<double> rowdual, rowdualsave;
  if (!grownew(R.rowstat, space, rowstat) || !grownew(R.rowdual, space, rowdual) ||
      !grownew(R.rowdualsave, space, rowdualsave))
    return -1;
  const int old = std::min(R.rowspace, R.rowdualsave.extent());
  for (int i = std::max(old, 0) + 1; i <= space; ++i) rowdualsave(i) = 0;
  R.rowstat = std::move(rowstat);
  R.rowdual = std::move(rowdual);
  R.rowdualsave = std::move(rowdualsave);
  R.rowspace = space;
  return 0;
}

bool relaxlpinit(int n, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
                 int mlin, const Arr<double>& rowlo, const Arr<double>& rowup,
                 const Arr<double>& xlo, const Arr<double>& xup) {
  // Slots left by an earlier build (the final polish builds again) are
  // freed first, so that opening the layer again loses no problem.
  lpfree(0);
  lpfree(1);
  R.lpbuilt = false;  // until the LP is loaded again below
  lpopen(2, opt.subpara);
  if (timeleft() <= 0) return false;
  tovlpinitlp(0);
  tovlpinitlp(1);

  // The batches of a large model take a while to clear; the time limit may
  // pass meanwhile, and the layer then stays unbuilt as above.
  if (!sizebatch(R.roundrows, dims.rowwork, dims.nzwork)) return true;
  if (timeleft() <= 0) return false;
  if (!sizebatch(R.pendingrows, dims.rowwork, dims.nzwork)) return true;
  if (timeleft() <= 0) return false;
  Arr<double> zeroobj;
  if (ensurereal(zeroobj, n) != 0) return true;
  zeroobj.fill(0);
  if (!inputok(n, xlo, xup) || !copylinearrows(n, val, start, col, mlin, rowlo, rowup))
    return true;
  resetcounters(n);

  LinearRowCopy& a = R.aroot;
  lpload(0, n, zeroobj, xlo, xup, R.naroot, R.linnz, a.lower, a.upper, a.val, a.start, a.col);
  R.lpbuilt = true;
  return false;
}

bool relaxlprebuild(int n, const Arr<double>& val, const Arr<int>& start, const Arr<int>& col,
                    int mlin, const Arr<double>& rowlo, const Arr<double>& rowup,
                    const Arr<double>& xlo, const Arr<double>& xup) {
  if (!R.lpbuilt) return relaxlpinit(n, val, start, col, mlin, rowlo, rowup, xlo, xup);
  lpfree(0);
  lpfree(1);
  tovlpinitlp(0);
  tovlpinitlp(1);
  Arr<double> zeroobj;
  if (ensurereal(zeroobj, n) != 0) return true;
  zeroobj.fill(0);
  // The rows are copied again; the row arrays keep their larger size.
  const int space = R.rowspace;
  Arr<int> rowstat = std::move(R.rowstat);
  Arr<double> rowdual = std::move(R.rowdual), rowdualsave = std::move(R.rowdualsave);
  if (!inputok(n, xlo, xup) || !copylinearrows(n, val, start, col, mlin, rowlo, rowup)) {
    R.rowstat = std::move(rowstat);
    R.rowdual = std::move(rowdual);
    R.rowdualsave = std::move(rowdualsave);
    return true;
  }
  if (space > R.rowspace) {
    R.rowstat = std::move(rowstat);
    R.rowdual = std::move(rowdual);
    R.rowdualsave = std::move(rowdualsave);
    R.rowspace = space;
  }
  resetcounters(n);
  LinearRowCopy& a = R.aroot;
  lpload(0, n, zeroobj, xlo, xup, R.naroot, R.linnz, a.lower, a.upper, a.val, a.start, a.col);
  return false;
}

void lpsavestate() {
  R.savedlprows = R.lprows;
  R.savednumlcuts = R.numlcuts;
  R.savedlcutnz = R.lcutnz;
  R.savedgcutnz = R.gcutnz;
  R.savednumgcuts = R.numgcuts;
  R.statesaved = true;
  R.savedbasisok = 0;
  // The basis covers every LP row; without room for them no basis is kept.
  if (relaxlprowspace(R.lprows) != 0) return;
  lpgetbase(0, R.colstat, R.rowstat, R.savedbasisok);
}

void lprestorestate() {
  if (!R.statesaved) return;
  lpdelrows(0, R.savedlprows + 1, R.lprows);
  R.lprows = R.savedlprows;
  R.numlcuts = R.savednumlcuts;
  R.lcutnz = R.savedlcutnz;
  R.gcutnz = R.savedgcutnz;
  R.numgcuts = R.savednumgcuts;
  if (R.savedbasisok == 1) lpsetbase(0, R.colstat, R.rowstat);
  R.statesaved = false;
}

bool addcutrows(Arr<double>& val, Arr<int>& start, Arr<int>& col, Arr<double>& lower,
                Arr<double>& upper, const Arr<int>& global, int k) {
  // The batch must hold its k rows.
  if (k < 0 || !hasroom(lower, k) || !hasroom(upper, k) || !hasroom(global, k) ||
      !hasroom(start, k + 1L))
    return false;
  if (k > 0) {
    if (start(1) < 1) return false;
    for (int i = 1; i <= k; ++i)
      if (start(i + 1) < start(i)) return false;
    const long last = static_cast<long>(start(k + 1)) - 1;
    if (!hasroom(val, last) || !hasroom(col, last)) return false;
  }

  // First pass: the capacities the stores reach when the accepted rows are
  // stored one by one (rows grow by 2000, nonzeros by 10 x length + 20000).
  long gcount = R.numgcuts, gnz = R.gcutnz, grows = R.gcuts.rowcap, gnzcap = R.gcuts.nzcap;
  long lcount = R.numlcuts, lnz = R.lcutnz, lrows = R.lcuts.rowcap, lnzcap = R.lcuts.nzcap;
  for (int i = 1; i <= k; ++i) {
    const long len = start(i + 1) - start(i);
    if (!rowacceptable(val, col, start(i), start(i + 1) - 1, lower(i), upper(i))) continue;
    const bool g = (global(i) & 1) != 0;
    long& count = g ? gcount : lcount;
    long& nz = g ? gnz : lnz;
    long& rows = g ? grows : lrows;
    long& nzcap = g ? gnzcap : lnzcap;
    if (count >= rows) rows += 2000;
    if (nz + len > nzcap) nzcap = nzcap + 10 * len + 20000;
    ++count;
    nz += len;
  }
  // Growth before anything is stored: a store that cannot grow leaves the
  // LP, the counters, the stores and the batch as they were.
  const long most = std::numeric_limits<int>::max() - 1;
  if (std::max({grows, gnzcap, lrows, lnzcap}) > most ||
      R.lprows + (gcount - R.numgcuts) + (lcount - R.numlcuts) > most ||
      !growstore(R.gcuts, static_cast<int>(grows), static_cast<int>(gnzcap), true) ||
      !growstore(R.lcuts, static_cast<int>(lrows), static_cast<int>(lnzcap), false))
    return false;

  // Second pass: compact the accepted rows in the caller's arrays and store them.
  int a = 0, e = 0;
  int first = start(1);
  for (int i = 1; i <= k; ++i) {
    const int s = first, t = start(i + 1);
    first = t;
    const int len = t - s;
    if (!rowacceptable(val, col, s, t - 1, lower(i), upper(i))) continue;
    ++a;
    lower(a) = lower(i);
    upper(a) = upper(i);
    start(a) = e + 1;
    for (int p = 0; p < len; ++p) {
      val(e + 1 + p) = val(s + p);
      col(e + 1 + p) = col(s + p);
    }
    ++R.lprows;
    const bool g = (global(i) & 1) != 0;
    CutStore& st = g ? R.gcuts : R.lcuts;
    int& count = g ? R.numgcuts : R.numlcuts;
    int& nz = g ? R.gcutnz : R.lcutnz;
    ++count;
    st.row(count) = R.lprows;
    st.lower(count) = lower(a);
    st.upper(count) = upper(a);
    st.start(count) = nz + 1;
    for (int p = 0; p < len; ++p) {
      st.col(nz + 1 + p) = col(e + 1 + p);
      st.val(nz + 1 + p) = val(e + 1 + p);
    }
    nz += len;
    st.start(count + 1) = nz + 1;
    if (g) {
      st.stat(count) = 0;
      st.idle(count) = 0;
    }
    e += len;
  }
  start(a + 1) = e + 1;
  lpaddrows(0, a, e, lower, upper, val, start, col);
  return true;
}

bool addcutrows(RowBatch& b) {
  return addcutrows(b.val, b.start, b.col, b.lower, b.upper, b.global, b.rows);
}

void violatedcuts(Arr<double>& val, Arr<int>& start, Arr<int>& col, Arr<double>& lower,
                  Arr<double>& upper, Arr<int>& global, int& nrows, int& nnz,
                  const Arr<double>& x) {
  const RowBatch& p = R.pendingrows;
  const int count = p.rows;
  if (count <= 0 || nrows < 0 || nnz < 0) return;
  if (!hasroom(p.start, count + 1L) || !hasroom(p.lower, count) || !hasroom(p.upper, count) ||
      !hasroom(p.global, count))
    return;
  if (!growbatch(val, start, col, lower, upper, &global, nrows, nnz)) return;
  start(nrows + 1) = nnz + 1;
  for (int r = 1; r <= count; ++r) {
    const int s = p.start(r), t = p.start(r + 1);
    if (s < 1 || t < s || !hasroom(p.val, t - 1L) || !hasroom(p.col, t - 1L)) continue;
    double act = 0;
    for (int q = s; q < t; ++q) {
      const int j = p.col(q);
      if (j < x.lb() || j > x.ub()) {
        act = std::nan("");
        break;
      }
      act += p.val(q) * x(j);
    }
    if (!(std::isnan(act) || act <= p.lower(r) - 1e-6 || act >= p.upper(r) + 1e-6)) continue;
    const int len = t - s;
    if (!growbatch(val, start, col, lower, upper, &global, nrows + 1, nnz + len)) continue;
    ++nrows;
    lower(nrows) = p.lower(r);
    upper(nrows) = p.upper(r);
    global(nrows) = p.global(r);
    for (int q = 0; q < len; ++q) {
      val(nnz + 1 + q) = p.val(s + q);
      col(nnz + 1 + q) = p.col(s + q);
    }
    nnz += len;
    start(nrows + 1) = nnz + 1;
  }
}

void violatedcuts(RowBatch& b, const Arr<double>& x) {
  violatedcuts(b.val, b.start, b.col, b.lower, b.upper, b.global, b.rows, b.nonzeros, x);
}

void notecutstatuses() {
  for (int i = 1; i <= R.numgcuts; ++i) {
    const int r = R.gcuts.row(i);
    R.gcuts.stat(i) = r > 0 && r <= R.rowspace ? R.rowstat(r) : 0;
    R.gcuts.idle(i) = R.gcuts.stat(i) == kStatusBasic ? R.gcuts.idle(i) + 1 : 0;
  }
}

void nodebasissave(std::uint32_t* record, long room) {
  int k = std::min(R.numgcuts, R.basisrowcap - R.naroot);
  if (k < 0) k = 0;
  // The drop epoch follows the packed basis when the record has room for it.
  if (lppackbasis(record, room, R.colstat, R.rowstat, R.gcuts.stat, R.lpcols, R.naroot, k) != 0)
    return;
  const long at = packedbasiswords(R.lpcols, R.naroot, k);
  if (at < room) record[at] = R.dropepoch;
}

void nodebasisload(const std::uint32_t* record, long room) {
  int k = 0;
  // Room for the statuses the record can hold at most (16 to a word).
  const long most = record != nullptr && room >= 1 ? std::min<long>(record[0] & 0x7fffffffu, 16 * room) : 0;
  const int want = static_cast<int>(most);
  if (ensureint(R.recordstat, std::max(want, 1)) != 0) return;
  if (lpunpackbasis(record, room, R.colstat, R.rowstat, R.recordstat, R.lpcols, R.naroot, k) != 0)
    return;
  // lpsetbase reads a status for every LP row.
  if (relaxlprowspace(R.lprows) != 0) return;
  if (k > 0) {
    const long at = packedbasiswords(R.lpcols, R.naroot, k);
    // A record without room for the epoch is read as made before any drop.
    const bool current = at < room ? record[at] == R.dropepoch : R.dropepoch == 0;
    for (int i = R.naroot + 1; i <= R.rowspace; ++i) R.rowstat(i) = 0;
    for (int i = 1; i <= R.numgcuts; ++i) {
      if (current && i <= k) R.gcuts.stat(i) = R.recordstat(i);
      else if (!current) R.gcuts.stat(i) = kStatusBasic;
      else continue;
      const int r = R.gcuts.row(i);
      if (r >= 1 && r <= R.lprows) R.rowstat(r) = R.gcuts.stat(i);
    }
  }
  lpsetbase(0, R.colstat, R.rowstat);
}

namespace {

// The LP rows that stay when the rows come to a node: the base rows, up to
// the row before the first global cut that leaves (idle for kCutIdleSolves
// solves). dropping tells whether any cut leaves.
int keptrows(bool& dropping) {
  const CutStore& g = R.gcuts;
  int keep = R.baserows;
  dropping = false;
  for (int i = 1; i <= R.numgcuts; ++i) {
    if (g.idle(i) < kCutIdleSolves) continue;
    dropping = true;
    if (g.row(i) >= 1) keep = std::min(keep, g.row(i) - 1);
  }
  return std::max(keep, R.naroot);
}

}  // namespace

void relaxlpsetrows() {
  R.statesaved = false;
  bool dropping = false;
  const int oldbase = keptrows(dropping);
  lpdelrows(0, oldbase + 1, R.lprows);
  R.lprows = oldbase;
  RowBatch& b = R.roundrows;
  b.rows = 0;
  b.nonzeros = 0;
  if (hasroom(b.start, 1)) b.start(1) = 1;

  // The global cuts above the old base come back in store order. They are
  // handed to the LP in chunks that fit RoundRows; a cut that fits no
  // RoundRows the batch can grow to leaves the store, so the store and the
  // LP stay in step.
  CutStore& g = R.gcuts;
  int w = 0, wnz = 0;
  for (int i = 1; i <= R.numgcuts; ++i) {
    const int s = g.start(i), len = g.start(i + 1) - s;
    if (g.idle(i) >= kCutIdleSolves) {
      ++R.droppedcuts;
      continue;
    }
    if (g.row(i) > oldbase) {
      const bool fits = hasroom(b.lower, b.rows + 1L) && hasroom(b.upper, b.rows + 1L) &&
                        hasroom(b.global, b.rows + 1L) && hasroom(b.start, b.rows + 2L) &&
                        hasroom(b.val, static_cast<long>(b.nonzeros) + len) &&
                        hasroom(b.col, static_cast<long>(b.nonzeros) + len);
      if (!fits) {
        flushroundrows();
        if (!growbatch(b.val, b.start, b.col, b.lower, b.upper, &b.global, 1, len)) continue;
        b.start(1) = 1;
      }
      ++R.lprows;
      g.row(i) = R.lprows;
      ++b.rows;
      b.lower(b.rows) = g.lower(i);
      b.upper(b.rows) = g.upper(i);
      b.global(b.rows) = -1;
      for (int p = 0; p < len; ++p) {
        b.val(b.nonzeros + 1 + p) = g.val(s + p);
        b.col(b.nonzeros + 1 + p) = g.col(s + p);
      }
      b.nonzeros += len;
      b.start(b.rows + 1) = b.nonzeros + 1;
    }
    // Keep cut i at place w (it moves only after a dropped cut).
    ++w;
    if (w != i) {
      g.row(w) = g.row(i);
      g.lower(w) = g.lower(i);
      g.upper(w) = g.upper(i);
      g.stat(w) = g.stat(i);
      g.idle(w) = g.idle(i);
      for (int p = 0; p < len; ++p) {
        g.val(wnz + 1 + p) = g.val(s + p);
        g.col(wnz + 1 + p) = g.col(s + p);
      }
    }
    g.start(w) = wnz + 1;
    wnz += len;
    g.start(w + 1) = wnz + 1;
  }
  R.numgcuts = w;
  R.gcutnz = wnz;
  if (dropping) ++R.dropepoch;
  if (b.rows > 0) lpaddrows(0, b.rows, b.nonzeros, b.lower, b.upper, b.val, b.start, b.col);
  R.baserows = R.lprows;
  R.numlcuts = 0;
  R.lcutnz = 0;
}

}  // namespace tov
