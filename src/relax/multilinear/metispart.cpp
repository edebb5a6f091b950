// Graph partition of a sub-problem's variables with METIS: the weighted
// co-occurrence graph, the choice among part counts by the blocks each
// partition holds, and the groups formed from the chosen partition.
#include <metis.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "foundation/interrupt.h"
#include "relax/multilinear/grouping.h"

namespace tov {

namespace {

// The graph and the per-part scratch of one sub-problem (0-based for METIS).
struct PartWork {
  idx_t options[METIS_NOPTIONS];
  std::vector<idx_t> xadj, adjncy, adjwgt, part, best;
  std::vector<int> partsize;
  std::vector<real_t> tpwgts;
  Arr<int> inprods, instart, invars, blocksize, blockof;  // inside products of one part
  Arr<int> partvars;
  int nin = 0;
};
PartWork pw;

bool inlist(const Arr<int>& list, int len, int v) {
  for (int i = 1; i <= len; ++i)
    if (list(i) == v) return true;
  return false;
}

// The local products lying inside part p of `part` (vertices numbered from
// 1): their numbers, starts and local vertex lists. True when one of them
// is not yet covered.
bool insideproducts(int p, const std::vector<idx_t>& part, int n, int m,
                    const Arr<int>& subprods, const Arr<int>& pstart, const Arr<int>& pvars,
                    const GroupLists& g, int& len) {
  len = 0;
  for (int v = 1; v <= n; ++v)
    if (part[static_cast<std::size_t>(v - 1)] == p - 1) pw.partvars(++len) = v;
  pw.nin = 0;
  int e = 0;
  bool uncovered = false;
  pw.instart(1) = 1;
  for (int t = 1; t <= m; ++t) {
    bool all = true;
    for (int q = pstart(t); q < pstart(t + 1) && all; ++q) all = inlist(pw.partvars, len, pvars(q));
    if (!all) continue;
    ++pw.nin;
    pw.inprods(pw.nin) = t;
    for (int q = pstart(t); q < pstart(t + 1); ++q) pw.invars(++e) = pvars(q);
    pw.instart(pw.nin + 1) = e + 1;
    if (g.prodcover(subprods(t)) == 0) uncovered = true;
  }
  return pw.nin > 0 && uncovered;
}

// Scores the partition in pw.part: uncovered products U in useful blocks,
// the number B of such blocks and the largest size S.
bool scorepartition(int nvarsall, int n, int m, int k, const Arr<int>& subprods,
                    const Arr<int>& pstart, const Arr<int>& pvars, const GroupLists& g, double& U,
                    double& B, int& S) {
  U = B = 0;
  S = 0;
  for (int p = 1; p <= k; ++p) {
    if (pw.partsize[static_cast<std::size_t>(p - 1)] < 3) continue;
    int len = 0;
    if (!insideproducts(p, pw.part, n, m, subprods, pstart, pvars, g, len)) continue;
    int nblocks = 0, status = 0;
    multblocks(nvarsall, pw.nin, pw.instart, pw.invars, pw.blocksize, pw.blockof, nblocks, status);
    if (status == 0) return false;
    for (int b = 1; b <= nblocks; ++b) {
      if (pw.blocksize(b) < 3) continue;
      int ub = 0;
      for (int j = 1; j <= pw.nin; ++j)
        if (pw.blockof(j) == b && g.prodcover(subprods(pw.inprods(j))) == 0) ++ub;
      if (ub > 0) {
        U += ub;
        B += 1;
        S = std::max(S, pw.blocksize(b));
      }
    }
  }
  return true;
}

bool countparts(int n, int k) {
  pw.partsize.assign(static_cast<std::size_t>(k), 0);
  for (int v = 0; v < n; ++v) {
    const idx_t p = pw.part[static_cast<std::size_t>(v)];
    if (p >= 0 && p < k) ++pw.partsize[static_cast<std::size_t>(p)];
  }
  for (int p = 0; p < k; ++p)
    if (pw.partsize[static_cast<std::size_t>(p)] == 0) return false;
  return true;
}

// While it partitions, METIS puts handlers of its own on SIGTERM and SIGABRT
// that jump out of the partition (from wherever it is, even inside rand()
// with the lock of the random state held), and afterwards puts the previous
// handlers back as one-shot System V handlers. So each partition runs with
// SIGINT and SIGTERM blocked and every disposition METIS touches saved and
// restored whole. METIS raises SIGTERM itself on an error of its own, so a
// signal the process sent itself is taken as METIS's failure; one from
// another process is sent again once the mask is restored, so it reaches the
// run's handler, and the poll right after reports it.
template <class Call>
int heldsignals(Call call) {
  constexpr int kKept[] = {SIGINT, SIGTERM, SIGABRT};
  sigset_t hold, before;
  sigemptyset(&hold);
  sigaddset(&hold, SIGINT);
  sigaddset(&hold, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &hold, &before);
  struct sigaction saved[3];
  for (int i = 0; i < 3; ++i) sigaction(kKept[i], nullptr, &saved[i]);
  int status = call();
  for (int i = 0; i < 3; ++i) sigaction(kKept[i], &saved[i], nullptr);
  int again[2], nagain = 0;
  const struct timespec now = {0, 0};
  siginfo_t info;
  for (int sig; (sig = sigtimedwait(&hold, &info, &now)) > 0;) {
    if (info.si_pid == getpid())
      status = METIS_ERROR;
    else if (nagain < 2)
      again[nagain++] = sig;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (int i = 0; i < nagain; ++i) raise(again[i]);
  pollinterrupt();
  return status;
}

// One partition into k parts: k-way, then recursive when a part is empty.
// 1 partition made, 0 a part stays empty, -1 METIS failed.
int partition(int n, int k, int sprime) {
  if (k == 1) {
    pw.part.assign(static_cast<std::size_t>(n), 0);
    return countparts(n, 1) ? 1 : 0;
  }
  idx_t nv = n, ncon = 1, nparts = k, cut = 0;
  const int a = static_cast<int>(std::ceil(static_cast<float>(n) / static_cast<float>(k)));
  real_t u = std::min(static_cast<float>(sprime) / static_cast<float>(a), 1.5f);
  pw.tpwgts.assign(static_cast<std::size_t>(k), static_cast<real_t>(1.0 / k));
  pw.part.assign(static_cast<std::size_t>(n), 0);
  auto kway = [&] {
    return METIS_PartGraphKway(&nv, &ncon, pw.xadj.data(), pw.adjncy.data(), nullptr, nullptr,
                               pw.adjwgt.data(), &nparts, pw.tpwgts.data(), &u, pw.options, &cut,
                               pw.part.data());
  };
  if (heldsignals(kway) != METIS_OK) return -1;
  if (countparts(n, k)) return 1;
  auto recursive = [&] {
    return METIS_PartGraphRecursive(&nv, &ncon, pw.xadj.data(), pw.adjncy.data(), nullptr,
                                    nullptr, pw.adjwgt.data(), &nparts, pw.tpwgts.data(), &u,
                                    pw.options, &cut, pw.part.data());
  };
  if (heldsignals(recursive) != METIS_OK) return -1;
  return countparts(n, k) ? 1 : 0;
}

// Chooses the part count: 0 no useful partition, 1 the whole sub-problem,
// k >= 2 the parts in pw.best.
void multpart(int nvarsall, int n, int m, long npairs, int small, int v, int& floor,
              const Arr<int>& subprods, const Arr<int>& pstart, const Arr<int>& pvars,
              GroupLists& g, int& nparts, int& status) {
  const long p = static_cast<long>(n) * (n - 1) / 2;
  int s = v;
  status = 0;
  nparts = 0;
  if (small == 1 && n <= 15) {
    if (npairs > p) {
      nparts = 1;
      status = 1;
      return;
    }
    s = std::min(7, n);
  } else if (small == 1) {
    s = npairs > p ? std::min(10, n) : std::min(7, n);
  }
  const int sprime = s == n ? s - 1 : s;
  if (sprime < 1) return;
  const int k0 = static_cast<int>(std::ceil(static_cast<float>(n) / static_cast<float>(sprime)));
  int kmax = k0, step = 1;
  if (n <= 200) {
    const int d = std::max(5, floor);
    floor = d;
    kmax = std::max(static_cast<int>(static_cast<float>(n) / static_cast<float>(d)), k0);
    step = (kmax - k0 + 1) / 10 + 1;
  }
  double Ubest = 0, Bbest = 1;
  int Sbest = 0;
  for (int k = k0; k <= kmax; k += step) {
    // Past the time limit the partitions tried so far decide.
    if (k > k0 && groupingtimeup(g)) break;
    const int made = partition(n, k, sprime);
    if (made < 0) return;
    if (made == 0) break;
    double U = 0, B = 0;
    int S = 0;
    if (!scorepartition(nvarsall, n, m, k, subprods, pstart, pvars, g, U, B, S)) return;
    if (B > 0 && U > Ubest * std::pow(B / Bbest, 0.1) * std::pow(1.25, S - Sbest)) {
      Ubest = U;
      Bbest = B;
      Sbest = S;
      nparts = k;
      pw.best = pw.part;
    }
  }
  if (s == n) {
    double U1 = 0;
    for (int t = 1; t <= m; ++t)
      if (g.prodcover(subprods(t)) == 0) U1 += 1;
    if (U1 > Ubest * std::pow(1.0 / Bbest, 0.1) * std::pow(1.25, n - Sbest)) nparts = 1;
  }
  status = 1;
}

// The weighted co-occurrence graph of the sub-problem, 0-based.
long buildgraph(int n, int m, const Arr<int>& pstart, const Arr<int>& pvars) {
  long P = 0;
  for (int t = 1; t <= m; ++t) {
    const long s = pstart(t + 1) - pstart(t);
    P += s * (s - 1);
  }
  pw.xadj.assign(static_cast<std::size_t>(n) + 1, 0);
  pw.adjncy.clear();
  pw.adjwgt.clear();
  pw.adjncy.reserve(static_cast<std::size_t>(P));
  pw.adjwgt.reserve(static_cast<std::size_t>(P));
  for (int v = 1; v <= n; ++v) {
    const std::size_t first = pw.adjncy.size();
    pw.xadj[static_cast<std::size_t>(v - 1)] = static_cast<idx_t>(first);
    for (int t = 1; t <= m; ++t) {
      bool has = false;
      for (int q = pstart(t); q < pstart(t + 1) && !has; ++q) has = pvars(q) == v;
      if (!has) continue;
      for (int q = pstart(t); q < pstart(t + 1); ++q) {
        const int u = pvars(q);
        if (u == v) continue;
        std::size_t at = pw.adjncy.size();
        for (std::size_t e = pw.adjncy.size(); e > first; --e)
          if (pw.adjncy[e - 1] == u - 1) {
            at = e - 1;
            break;
          }
        if (at < pw.adjncy.size()) {
          ++pw.adjwgt[at];
        } else {
          pw.adjncy.push_back(u - 1);
          pw.adjwgt.push_back(1);
        }
      }
    }
  }
  pw.xadj[static_cast<std::size_t>(n)] = static_cast<idx_t>(pw.adjncy.size());
  return P / 2;
}

}  // namespace

void multmetis(int nvarsall, int n, int m, const Arr<int>& subprods,
               const Arr<int>& subprodstart, const Arr<int>& subprodvars, GroupLists& g, int v,
               int& mostly, int& floor, int small, int& status) {
  status = 0;
  mostly = 0;
  if (METIS_SetDefaultOptions(pw.options) != METIS_OK) return;
  const int entries = std::max(subprodstart(m + 1) - 1, 1);
  pw.inprods.assign(std::max(m, 1));
  pw.instart.assign(m + 1);
  pw.invars.assign(entries);
  pw.blocksize.assign(std::max(m, 1));
  pw.blockof.assign(std::max(m, 1));
  pw.partvars.assign(std::max(n, 1));
  const long npairs = buildgraph(n, m, subprodstart, subprodvars);
  int nparts = 0;
  multpart(nvarsall, n, m, npairs, small, v, floor, subprods, subprodstart, subprodvars, g,
           nparts, status);
  if (status == 0) return;
  status = 0;
  if (nparts == 1) {
    for (int t = 1; t <= m; ++t)
      if (!grouplistsappend(g, subprods(t))) return;
    grouplistsclose(g);
    mostly = 1;
    status = 1;
    return;
  }
  const int before = g.covered;
  for (int p = 1; p <= nparts; ++p) {
    int size = 0;
    for (int u = 0; u < n; ++u)
      if (pw.best[static_cast<std::size_t>(u)] == p - 1) ++size;
    if (size <= 2) continue;
    int len = 0;
    if (!insideproducts(p, pw.best, n, m, subprods, subprodstart, subprodvars, g, len)) continue;
    int nblocks = 0, bstatus = 0;
    multblocks(nvarsall, pw.nin, pw.instart, pw.invars, pw.blocksize, pw.blockof, nblocks,
               bstatus);
    if (bstatus == 0) return;
    for (int b = 1; b <= nblocks; ++b) {
      if (pw.blocksize(b) < 3) continue;
      bool fresh = false;
      for (int j = 1; j <= pw.nin && !fresh; ++j)
        fresh = pw.blockof(j) == b && g.prodcover(subprods(pw.inprods(j))) == 0;
      if (!fresh) continue;
      for (int j = 1; j <= pw.nin; ++j)
        if (pw.blockof(j) == b && !grouplistsappend(g, subprods(pw.inprods(j)))) return;
      grouplistsclose(g);
    }
  }
  const int newly = g.covered - before;
  if (static_cast<double>(newly) >= 0.85 * m) mostly = 1;
  status = 1;
}

void metisfree() { pw = PartWork(); }

}  // namespace tov
