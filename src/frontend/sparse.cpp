// Sparse matrices of the front end and the in-place gradient reordering.
// Every operation is linear in the entries plus the dimensions: transposes and
// sorts are counting sorts, permutations are applied along their cycles.
#include "frontend/sparse.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tov {

namespace {

FrontMatrices g_frontmatrices;

long long sz(const std::vector<int>& v) { return static_cast<long long>(v.size()); }

// Room of a record if it were used in orientation mj for nvec vectors and nent
// entries (the roles of ptr[0] and ptr[1] follow the orientation).
bool fits(const SparseMatrix& t, unsigned mj, long long nvec, long long nent) {
  return nvec >= 0 && nent >= 0 && sz(t.ptr[mj]) >= nvec + 1 && sz(t.ptr[1 - mj]) >= nent &&
         static_cast<long long>(t.values.size()) >= nent;
}

// Every minor index of the stored entries lies in 1..dim[1-major].
bool indicesinrange(const SparseMatrix& a) {
  const std::vector<int>& idx = a.indices();
  const int lim = a.dim[1 - a.major];
  if (a.nnz < 0 || sz(idx) < a.nnz || static_cast<long long>(a.values.size()) < a.nnz) return false;
  for (int p = 0; p < a.nnz; ++p)
    if (idx[p] < 1 || idx[p] > lim) return false;
  return true;
}

// Starts of a record are present for its stored vectors.
bool startsok(const SparseMatrix& a) {
  const int nv = a.dim[a.major];
  return nv >= 0 && sz(a.starts()) >= static_cast<long long>(nv) + 1;
}

// Arr covers positions lo..hi (nothing needed when hi < lo).
bool covers(const Arr<int>& a, int lo, int hi) {
  if (hi < lo) return true;
  return a.extent() > 0 && a.lb() <= lo && a.ub() >= hi;
}

// One segment of a cycle list applied to v (L slots, local positions).
template <class T>
void cyclesone(T* v, const int* c, int L, int direction) {
  int q = 0;
  while (q < L) {
    const int head = c[q];
    int e = q + 1;
    while (e < L && c[e] > head) ++e;  // a smaller entry opens the next cycle
    if (direction == 0) {
      // gather: new[k] = old[pi(k)]
      const T keep = v[head];
      int prev = head;
      for (int t = q + 1; t < e; ++t) {
        v[prev] = v[c[t]];
        prev = c[t];
      }
      v[prev] = keep;
    } else {
      // scatter: new[pi(k)] = old[k]
      for (int t = q + 1; t < e; ++t) std::swap(v[head], v[c[t]]);
    }
    q = e;
  }
}

}  // namespace

FrontMatrices& frontmatrices() { return g_frontmatrices; }

int spentrycapacity(const SparseMatrix& a) {
  return static_cast<int>(std::min(a.values.size(), a.indices().size()));
}

int spvectorcapacity(const SparseMatrix& a) {
  return a.starts().empty() ? 0 : static_cast<int>(a.starts().size()) - 1;
}

int sproom(const SparseMatrix& a, int nvec, int nent) {
  return fits(a, a.major, static_cast<long long>(a.dim[a.major]) + nvec,
              static_cast<long long>(a.nnz) + nent)
             ? 0
             : -1;
}

SparseMatrix* spcreate(SparseMatrix* target, int orientation, int rows, int cols, int cap) {
  const unsigned mj = orientation ? 1u : 0u;
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  if (!target) {
    target = new SparseMatrix;
    const int ent = std::max(cap, 1);
    const int n = mj == 0 ? rows : cols;
    target->values.assign(static_cast<std::size_t>(ent), 0.0);
    target->ptr[mj].assign(static_cast<std::size_t>(n) + 1, 0);
    target->ptr[1 - mj].assign(static_cast<std::size_t>(ent), 0);
  }
  target->major = mj;
  target->nnz = 0;
  target->dim[mj] = 0;
  target->dim[1 - mj] = mj == 0 ? cols : rows;
  if (target->ptr[mj].empty()) target->ptr[mj].assign(1, 0);
  target->ptr[mj][0] = 1;
  return target;
}

SparseMatrix* spfree(SparseMatrix* a) {
  delete a;
  return nullptr;
}

SparseMatrix* spcopy(const SparseMatrix* src, SparseMatrix* target) {
  if (!src || !startsok(*src)) return nullptr;
  if (src == target) return target;
  const unsigned mj = src->major;
  const int nv = src->dim[mj];
  const int ne = src->nnz;
  if (!target)
    target = spcreate(nullptr, static_cast<int>(mj), src->dim[0], src->dim[1], ne);
  else if (!fits(*target, mj, nv, ne))
    return nullptr;
  target->major = mj;
  target->dim[0] = src->dim[0];
  target->dim[1] = src->dim[1];
  target->nnz = ne;
  std::copy_n(src->ptr[mj].begin(), nv + 1, target->ptr[mj].begin());
  std::copy_n(src->ptr[1 - mj].begin(), ne, target->ptr[1 - mj].begin());
  std::copy_n(src->values.begin(), ne, target->values.begin());
  return target;
}

SparseMatrix* sptranspose(const SparseMatrix* src, SparseMatrix* target) {
  if (!src || src == target || !startsok(*src) || !indicesinrange(*src)) return nullptr;
  const unsigned sm = src->major;
  const unsigned tm = 1 - sm;
  const int nv = src->dim[sm];  // source vectors = minor size of the result
  const int nd = src->dim[tm];  // result vectors
  const int ne = src->nnz;
  if (!target)
    target = spcreate(nullptr, static_cast<int>(tm), src->dim[0], src->dim[1], ne);
  else if (!fits(*target, tm, nd, ne))
    return nullptr;
  target->major = tm;
  target->dim[0] = src->dim[0];
  target->dim[1] = src->dim[1];
  target->nnz = ne;

  const std::vector<int>& ss = src->ptr[sm];
  const std::vector<int>& si = src->ptr[tm];
  std::vector<int>& ts = target->ptr[tm];
  std::vector<int>& ti = target->ptr[sm];
  std::vector<double>& tv = target->values;

  // Slot k counts the entries of index k + 1, then holds how many have index <= k + 1.
  std::fill_n(ts.begin(), nd + 1, 0);
  for (int p = 0; p < ne; ++p) ++ts[si[p] - 1];
  for (int k = 1; k < nd; ++k) ts[k] += ts[k - 1];
  ts[nd] = ne;
  // Walking backwards places every vector's entries in increasing source order.
  for (int j = nv; j >= 1; --j) {
    for (int q = ss[j] - 1; q >= ss[j - 1]; --q) {
      const int m = si[q - 1];
      const int pos = ts[m - 1]--;
      ti[pos - 1] = j;
      tv[pos - 1] = src->values[q - 1];
    }
  }
  for (int k = 0; k <= nd; ++k) ++ts[k];
  return target;
}

SparseMatrix* spsort(SparseMatrix* a) {
  if (!a) return nullptr;
  SparseMatrix* t = sptranspose(a, nullptr);
  if (!t) return nullptr;
  std::vector<int>& st = a->starts();
  std::vector<int>& idx = a->indices();
  const int nv = a->dim[a->major];
  const int nd = t->dim[t->major];
  const std::vector<int>& ts = t->starts();
  const std::vector<int>& ti = t->indices();
  // st[j-1] serves as the insertion cursor of vector j.
  for (int m = 1; m <= nd; ++m) {
    for (int q = ts[m - 1]; q < ts[m]; ++q) {
      const int j = ti[q - 1];
      const int pos = st[j - 1]++;
      idx[pos - 1] = m;
      a->values[pos - 1] = t->values[q - 1];
    }
  }
  for (int j = nv; j >= 1; --j) st[j] = st[j - 1];
  st[0] = 1;
  spfree(t);
  return a;
}

SparseMatrix* spextract(const SparseMatrix* src, SparseMatrix* target, int nr, int nc) {
  if (!src || src == target || !startsok(*src)) return nullptr;
  if (nr < 0 || nr > src->dim[0] || nc < 0 || nc > src->dim[1]) return nullptr;
  const unsigned mj = src->major;
  const int keepv = mj == 0 ? nr : nc;    // the leading major vectors
  const int keepm = mj == 0 ? nc : nr;    // the leading minor positions
  const std::vector<int>& ss = src->starts();
  const std::vector<int>& si = src->indices();

  int kept = 0;
  for (int j = 1; j <= keepv; ++j)
    for (int q = ss[j - 1]; q < ss[j]; ++q)
      if (si[q - 1] <= keepm) ++kept;

  if (!target)
    target = spcreate(nullptr, static_cast<int>(mj), nr, nc, kept);
  else if (!fits(*target, mj, keepv, kept))
    return nullptr;
  target->major = mj;
  target->dim[0] = nr;
  target->dim[1] = nc;
  std::vector<int>& ts = target->ptr[mj];
  std::vector<int>& ti = target->ptr[1 - mj];
  int p = 0;  // entries written
  ts[0] = 1;
  for (int j = 1; j <= keepv; ++j) {
    for (int q = ss[j - 1]; q < ss[j]; ++q) {
      if (si[q - 1] <= keepm) {
        ti[p] = si[q - 1];
        target->values[p] = src->values[q - 1];
        ++p;
      }
    }
    ts[j] = p + 1;
  }
  target->nnz = p;
  return target;
}

int spappend(SparseMatrix* target, int k, const SparseMatrix* const* mats) {
  if (!target || !startsok(*target)) return -3;
  const unsigned tm = target->major;
  const int tminor = target->dim[1 - tm];
  if (k < 0 || !mats) k = 0;

  // Sizes as they stand now (a matrix may be listed more than once, or be the target).
  std::vector<int> vecs(static_cast<std::size_t>(k), 0);
  std::vector<int> ents(static_cast<std::size_t>(k), 0);
  long long addv = 0, adde = 0;
  for (int a = 0; a < k; ++a) {
    const SparseMatrix* m = mats[a];
    if (!m) continue;
    if (!startsok(*m) || !indicesinrange(*m)) return -2;
    if (m->major == tm) {
      vecs[a] = m->dim[tm];
      if (m->dim[1 - tm] > tminor) {
        // The minor size may be wider than the target's as long as no entry lies beyond it.
        const std::vector<int>& idx = m->indices();
        for (int p = 0; p < m->nnz; ++p)
          if (idx[p] > tminor) return -2;
      }
    } else {
      // After transposing, the source's vector numbers become the indices.
      vecs[a] = m->dim[tm];
      const std::vector<int>& st = m->starts();
      for (int j = m->dim[m->major]; j > tminor; --j)
        if (st[j] > st[j - 1]) return -2;
    }
    ents[a] = m->nnz;
    addv += vecs[a];
    adde += ents[a];
  }
  if (!fits(*target, tm, target->dim[tm] + addv, target->nnz + adde)) return -1;

  std::vector<int>& ts = target->ptr[tm];
  std::vector<int>& ti = target->ptr[1 - tm];
  int nv = target->dim[tm];
  int p = target->nnz;  // entries written (next free slot)
  for (int a = 0; a < k; ++a) {
    const SparseMatrix* m = mats[a];
    if (!m) continue;
    SparseMatrix* tmp = nullptr;
    if (m->major != tm) {
      tmp = sptranspose(m, nullptr);
      if (!tmp) return -2;  // not reached: the source was checked above
      m = tmp;
    }
    const std::vector<int>& ms = m->starts();
    const std::vector<int>& mi = m->indices();
    for (int j = 1; j <= vecs[a]; ++j) {
      for (int q = ms[j - 1]; q < ms[j]; ++q) {
        ti[p] = mi[q - 1];
        target->values[p] = m->values[q - 1];
        ++p;
      }
      ++nv;
      ts[nv] = p + 1;
    }
    spfree(tmp);
  }
  target->dim[tm] = nv;
  target->nnz = p;
  ts[nv] = p + 1;
  return 0;
}

int spappend(SparseMatrix* target, std::initializer_list<const SparseMatrix*> mats) {
  return spappend(target, static_cast<int>(mats.size()), mats.begin());
}

SparseMatrix* sppermute(const Arr<int>& rowperm, const Arr<int>& colperm, const SparseMatrix* src) {
  if (!src || !startsok(*src) || !indicesinrange(*src)) return nullptr;
  const unsigned mj = src->major;
  const Arr<int>& vperm = mj == 0 ? rowperm : colperm;  // major permutation
  const Arr<int>& iperm = mj == 0 ? colperm : rowperm;  // minor permutation
  const int nv = src->dim[mj];
  const int nm = src->dim[1 - mj];
  if (!covers(vperm, 1, nv) || !covers(iperm, 1, nm)) return nullptr;

  // Both must be permutations: a repeated or missing vector would change the
  // entry count, a repeated minor position would leave holes in the inverse.
  std::vector<int> seen(static_cast<std::size_t>(nv) + 1, 0);
  for (int k = 1; k <= nv; ++k) {
    const int j = vperm(k);
    if (j < 1 || j > nv || seen[j]) return nullptr;
    seen[j] = 1;
  }
  std::vector<int> inv(static_cast<std::size_t>(nm) + 1, 0);
  for (int k = 1; k <= nm; ++k) {
    const int m = iperm(k);
    if (m < 1 || m > nm || inv[m]) return nullptr;
    inv[m] = k;
  }

  SparseMatrix* b = spcreate(nullptr, static_cast<int>(mj), src->dim[0], src->dim[1], src->nnz);
  const std::vector<int>& ss = src->starts();
  const std::vector<int>& si = src->indices();
  std::vector<int>& bs = b->starts();
  std::vector<int>& bi = b->indices();
  int p = 0;
  for (int k = 1; k <= nv; ++k) {
    const int j = vperm(k);
    for (int q = ss[j - 1]; q < ss[j]; ++q) {
      bi[p] = inv[si[q - 1]];
      b->values[p] = src->values[q - 1];
      ++p;
    }
    bs[k] = p + 1;
  }
  b->dim[mj] = nv;
  b->nnz = p;
  return b;
}

int permute(const Arr<int>& p, Arr<int>& cycles, int nseg, const std::vector<int>& starts,
            int maxlen, std::vector<int>* work, int global) {
  if (nseg < 0 || sz(starts) < static_cast<long long>(nseg) + 1) return -2;
  if (nseg == 0) return 0;
  if (starts[0] < 1) return -2;
  for (int i = 0; i < nseg; ++i)
    if (starts[i + 1] < starts[i]) return -2;
  const int first = starts[0];
  const int last = starts[nseg] - 1;
  if (!covers(p, first, last)) return -2;
  if (!cycles.allocated())
    cycles.assign(std::max(last, 1));
  else if (!covers(cycles, first, last))
    return -2;

  std::vector<int> own;
  std::vector<int>& mark = work ? *work : own;
  int status = 0;
  for (int i = 0; i < nseg; ++i) {
    const int s = starts[i];
    const int len = starts[i + 1] - s;
    const int off = s - 1;
    const int shift = global ? off : 0;
    if (len > maxlen) {
      // The scratch grows to the segment, so the decomposition stays correct.
      std::fputs("permute error\n", stdout);
      status = -1;
    }
    if (static_cast<int>(mark.size()) < len) mark.resize(static_cast<std::size_t>(len));
    std::fill_n(mark.begin(), len, 0);

    // The segment must map its own positions one to one.
    bool perm = true;
    for (int k = 0; k < len && perm; ++k) {
      const int v = p(s + k) - s;
      if (v < 0 || v >= len || mark[v]) perm = false;
      else mark[v] = 1;
    }
    if (!perm) {
      std::fputs("permute error\n", stdout);
      status = -1;
      for (int k = 0; k < len; ++k) cycles(s + k) = len - 1 - k + shift;
      continue;
    }
    std::fill_n(mark.begin(), len, 0);

    // Cycles in increasing order of their heads, each placed at the back of the
    // free slots, so the list ends up in decreasing order of heads.
    int freeend = len;
    for (int j = 0; j < len; ++j) {
      if (mark[j]) continue;
      int m = 0;
      int x = j;
      do {
        mark[x] = 1;
        ++m;
        x = p(s + x) - s;
      } while (x != j);
      freeend -= m;
      x = j;
      for (int t = 0; t < m; ++t) {
        cycles(s + freeend + t) = x + shift;
        x = p(s + x) - s;
      }
    }
  }
  return status;
}

int applycycles(double* v, int* iv, const int* list, int count, const Arr<int>& cycles,
                const std::vector<int>& starts, int direction) {
  if (count <= 0) return 0;
  if (!list) return -1;
  const long long nseg = sz(starts) - 1;
  for (int a = 0; a < count; ++a) {
    const int r = list[a];
    if (r < 1 || r > nseg) return -1;
    const int s = starts[r - 1];
    const int len = starts[r] - s;
    if (s < 1 || len < 0) return -1;
    if (len == 0) continue;
    if (!covers(cycles, s, s + len - 1)) return -1;
    for (int k = 0; k < len; ++k) {
      const int c = cycles(s + k);
      if (c < 0 || c >= len) return -1;
    }
  }
  int off = 0;
  for (int a = 0; a < count; ++a) {
    const int r = list[a];
    const int s = starts[r - 1];
    const int len = starts[r] - s;
    if (len == 0) continue;
    const int* c = &cycles(s);
    if (v) cyclesone(v + off, c, len, direction);
    if (iv) cyclesone(iv + off, c, len, direction);
    off += len;
  }
  return 0;
}

int reordergrad(double* g, int* cols, int count, const int* rows, int nrows, int direction) {
  const FrontMatrices& fm = g_frontmatrices;
  const SparseMatrix* sj = fm.StackedJacobian;
  if (!sj || !fm.VarOrder || !fm.EntryCycles.allocated()) return -1;
  if (count < 0 || (count > 0 && (!g || !cols))) return -1;
  if (nrows > 0 && !rows) return -1;
  const std::vector<int>& st = sj->ptr[0];
  const int m = std::min(sj->dim[0], static_cast<int>(st.size()) - 1);
  long long total = 0;
  for (int a = 0; a < nrows; ++a) {
    const int r = rows[a];
    if (r < 1 || r > m) return -1;
    total += st[r] - st[r - 1];
  }
  if (total > count) return -1;
  const Arr<int>& vo = *fm.VarOrder;
  for (int k = 0; k < count; ++k)
    if (!covers(vo, cols[k], cols[k])) return -1;
  for (int k = 0; k < count; ++k) cols[k] = vo(cols[k]);
  return applycycles(g, cols, rows, nrows, fm.EntryCycles, st, direction);
}

const int* rowslice(int row, int* len, int which) {
  const SparseMatrix* a = which == 0 ? g_frontmatrices.StackedJacobian : g_frontmatrices.NonlinearPattern;
  *len = 0;
  if (!a || row < 1 || row > a->dim[0]) return nullptr;
  const std::vector<int>& st = a->ptr[0];
  const std::vector<int>& idx = a->ptr[1];
  if (sz(st) < static_cast<long long>(row) + 1) return nullptr;
  const int b = st[row - 1];
  const int e = st[row];
  if (b < 1 || e < b || e - 1 > sz(idx)) return nullptr;
  *len = e - b;
  return idx.data() + (b - 1);
}

int rowindices(int row, int* len, int* out, int room) {
  int n = 0;
  const int* src = rowslice(row, &n, 0);
  *len = n;
  if (n == 0) return 0;
  if (n > room || !out) return -1;
  std::copy_n(src, n, out);
  return 0;
}

int makeentrycycles() {
  FrontMatrices& fm = g_frontmatrices;
  const SparseMatrix* sj = fm.StackedJacobian;
  if (!sj) return -2;
  fm.EntryCycles.release();
  return permute(fm.EntryPerm, fm.EntryCycles, sj->dim[0], sj->ptr[0], sj->dim[1], nullptr, 0);
}

}  // namespace tov
