// Set-up finders of cone rows, product squares and triplets (see cones.h).
#include "relax/convex/cones.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "relax/convex/cvxmodule.h"

namespace tov {

namespace {

// Scans the linear rows and the term lists once at set-up and stores the cone rows, product
// squares and triplets it finds in the shared module record. conesetup decides which finders run;
// each one collects its hits in local vectors, then moves them into 1-based module arrays with a
// matching count. The rows and entries arguments are running totals that each hit raises. Square
// terms are recognised by exponent, and orderof3 supplies the column order for product squares and
// triplets. conesfree empties everything again.
bool issquare(double p) { return std::fabs(p - 2) <= 1e-8; }

}  // namespace

// The result lists positions, not ranks: a = {30, 10, 20} gives pos = {2, 3, 1}, since the
// smallest value stands second. Equal values keep their given order because the sort is stable.
void orderof3(const int a[3], int pos[3]) {
  int idx[3] = {0, 1, 2};
  std::stable_sort(idx, idx + 3, [&](int i, int j) { return a[i] < a[j]; });
  for (int k = 0; k < 3; ++k) pos[k] = idx[k] + 1;
}

void conerows(const LinearRows& lin, int norig, const Arr<int>& termcodes,
              const TermArrays& terms, const Arr<int>& rowtype, int& rows, int& entries) {
  CvxRelModule& M = cvxmodule();
  std::vector<ConeRow> found;
  std::vector<int> ops, sq;
  std::vector<double> cf;
  const Arr<double>& val = *lin.val;
  const Arr<int>& start = *lin.start;
  const Arr<int>& col = *lin.col;
  for (int r = 1; r <= lin.m - 1; ++r) {
    // A row beyond the end of rowtype, or any row when that array is not allocated, counts as
    // having no type code and stays a candidate.
    if (rowtype.allocated() && r <= rowtype.ub() && rowtype(r) >= 2) continue;
    const int k0 = start(r), k1 = start(r + 1);
    if (k1 <= k0 || col(k0) <= norig) continue;
    const double up = (*lin.up)(r);
    // The negated comparison also turns away a bound that is NaN.
    if (!(std::fabs(up) <= 1e-10)) continue;
    ops.clear();
    sq.clear();
    cf.clear();
    // Index of the negative entry in row order, counted from 0; -1 means none so far. It refers to
    // the unsorted lists and is translated to negpos after the sort.
    int neg = -1;
    bool ok = true;
    for (int k = k0; k < k1 && ok; ++k) {
      const int v = col(k);
      // A code holds the term number times 10 plus the kind, so 73 is term 7 of kind 3, a power
      // term. Columns outside the code array read as 0 and disqualify the row.
      const int code = v >= 1 && v <= termcodes.ub() ? termcodes(v) : 0;
      if (v <= norig || code <= 0 || code % 10 != 3) {
        ok = false;
        break;
      }
      const int t = code / 10;
      if (t < 1 || t > terms.mmono || !issquare((*terms.monop)(t))) {
        ok = false;
        break;
      }
      const double c = val(k);
      // NaN fails both sign tests below, so it has to be caught here.
      if (!std::isfinite(c)) ok = false;
      if (c < -1e-10) {
        if (neg >= 0) ok = false;
        neg = static_cast<int>(ops.size());
      } else if (c < 0) {
        // A tiny negative weight would make the other side indefinite.
        ok = false;
      }
      ops.push_back((*terms.monox)(t));
      sq.push_back(v);
      cf.push_back(c);
    }
    if (!ok || neg < 0) continue;
    const int n = static_cast<int>(ops.size());
    std::vector<int> idx(static_cast<std::size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    // Sorting an index list lets the three parallel lists be permuted alike. Operands 5, 2, 9 with
    // coefficients 1, -1, 3 give idx 1, 0, 2, so vars become 2, 5, 9 and negpos moves from the
    // second entry to position 1.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
      return ops[static_cast<std::size_t>(a)] < ops[static_cast<std::size_t>(b)];
    });
    ConeRow C;
    C.rowstart = k0;
    C.nentries = n;
    C.rowup = up;
    C.vars.assign(n);
    C.sqvars.assign(n);
    C.coefs.assign(n);
    for (int i = 1; i <= n; ++i) {
      const std::size_t s = static_cast<std::size_t>(idx[static_cast<std::size_t>(i - 1)]);
      C.vars(i) = ops[s];
      C.sqvars(i) = sq[s];
      C.coefs(i) = cf[s];
      if (static_cast<int>(s) == neg) C.negpos = i;
    }
    found.push_back(std::move(C));
    rows += 1;
    entries += n;
  }
  M.ncone = static_cast<int>(found.size());
  if (M.ncone == 0) {
    M.cones.release();
    return;
  }
  M.cones.assign(M.ncone);
  for (int c = 1; c <= M.ncone; ++c) M.cones(c) = std::move(found[static_cast<std::size_t>(c - 1)]);
}

void productsquares(const TermArrays& terms, int& rows, int& entries) {
  CvxRelModule& M = cvxmodule();
  // The first square term of every operand.
  int top = 0;
  for (int i = 1; i <= terms.mmono; ++i) top = std::max(top, (*terms.monox)(i));
  for (int b = 1; b <= terms.mbil; ++b)
    top = std::max({top, (*terms.bilx)(b), (*terms.bily)(b)});
  // Indexed directly by variable, hence sized by the largest operand of either term list; 0 means
  // the variable has no square term.
  std::vector<int> square(static_cast<std::size_t>(top) + 1, 0);
  for (int i = 1; i <= terms.mmono; ++i) {
    const int x = (*terms.monox)(i);
    if (x >= 1 && square[static_cast<std::size_t>(x)] == 0 && issquare((*terms.monop)(i)))
      square[static_cast<std::size_t>(x)] = (*terms.monow)(i);
  }
  std::vector<ProductSquare> found;
  for (int b = 1; b <= terms.mbil; ++b) {
    const int x = (*terms.bilx)(b), y = (*terms.bily)(b), w = (*terms.bilw)(b);
    // The set-up takes the highest column of a bilinear term as its result, so a factor above w
    // marks a ratio, which is passed by. The tests for x and y below 1 must precede the table
    // lookups.
    if (x == y || x < 1 || y < 1 || std::max(x, y) > w) continue;
    const int sx = square[static_cast<std::size_t>(x)], sy = square[static_cast<std::size_t>(y)];
    if (sx == 0 || sy == 0) continue;
    ProductSquare P;
    P.lowvar = std::min(x, y);
    P.highvar = std::max(x, y);
    // The squares follow lowvar and highvar, not the term's own factor order: with x = 7 and y = 4
    // the square of 4 comes first.
    P.auxvars[0] = x < y ? sx : sy;
    P.auxvars[1] = x < y ? sy : sx;
    P.auxvars[2] = w;
    orderof3(P.auxvars, P.order);
    found.push_back(P);
    rows += 1;
    // A record names five columns: the two factors, their two squares and the product.
    entries += 5;
  }
  M.nsquares = static_cast<int>(found.size());
  if (M.nsquares == 0) {
    M.squares.release();
    return;
  }
  M.squares.assign(M.nsquares);
  for (int p = 1; p <= M.nsquares; ++p) M.squares(p) = found[static_cast<std::size_t>(p - 1)];
}

void triplets(const TermArrays& terms, int n, int& rows, int& entries) {
  CvxRelModule& M = cvxmodule();
  // Clearing first means that the early return for no triangle leaves no records of an earlier
  // set-up.
  M.ntriplets = 0;
  M.triplets.release();
  M.tripletorder.release();
  try {
    // Edges (low, high, product), the first product of a pair kept.
    std::vector<std::pair<std::pair<int, int>, int>> edges;
    edges.reserve(static_cast<std::size_t>(terms.mbil));
    for (int b = 1; b <= terms.mbil; ++b) {
      const int x = (*terms.bilx)(b), y = (*terms.bily)(b), w = (*terms.bilw)(b);
      if (x > w || x == y || x < 1 || y < 1) continue;
      edges.push_back({{std::min(x, y), std::max(x, y)}, w});
    }
    // Stability keeps products of the same pair in term order, so the unique step below retains
    // the first one.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    edges.erase(std::unique(edges.begin(), edges.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                edges.end());
    // Nodes in increasing variable order with sorted neighbour lists.
    std::vector<int> nodes;
    nodes.reserve(static_cast<std::size_t>(std::max(n, 1)));
    for (const auto& e : edges) {
      nodes.push_back(e.first.first);
      nodes.push_back(e.first.second);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    const std::size_t N = nodes.size();
    auto nodeof = [&](int v) {
      return static_cast<int>(std::lower_bound(nodes.begin(), nodes.end(), v) - nodes.begin());
    };
    std::vector<std::vector<std::pair<int, int>>> adj(N);  // (neighbour node, product)
    for (const auto& e : edges) {
      const int a = nodeof(e.first.first), b = nodeof(e.first.second);
      adj[static_cast<std::size_t>(a)].push_back({b, e.second});
      adj[static_cast<std::size_t>(b)].push_back({a, e.second});
    }
    // The binary search in product needs sorted lists.
    for (auto& l : adj) std::sort(l.begin(), l.end());
    auto product = [&](int a, int b) {
      const auto& l = adj[static_cast<std::size_t>(a)];
      // Product columns are at least 1 here, so the key (b, 0) sorts just before the entry of
      // neighbour b; a result of 0 can therefore mean no edge.
      auto it = std::lower_bound(l.begin(), l.end(), std::make_pair(b, 0));
      return (it != l.end() && it->first == b) ? it->second : 0;
    };
    std::vector<int> list, order;
    // Written as i + 2 < N because N - 2 would wrap around for fewer than two nodes.
    for (std::size_t i = 0; i + 2 < N; ++i) {
      for (const auto& ej : adj[i]) {
        const int j = ej.first;
        // Requiring i < j < k reports each triangle once, from its lowest node.
        if (j <= static_cast<int>(i)) continue;
        for (const auto& ek : adj[static_cast<std::size_t>(j)]) {
          const int k = ek.first;
          if (k <= j) continue;
          const int wki = product(k, static_cast<int>(i));
          if (wki == 0) continue;
          // Products 11 for (2,5), 14 for (5,8) and 12 for (2,8) store 2, 5, 8, 11, 14, 12 and the
          // order 1, 3, 2.
          const int w3[3] = {ej.second, ek.second, wki};
          int pos[3];
          orderof3(w3, pos);
          list.insert(list.end(), {nodes[i], nodes[static_cast<std::size_t>(j)],
                                   nodes[static_cast<std::size_t>(k)], w3[0], w3[1], w3[2]});
          order.insert(order.end(), pos, pos + 3);
        }
      }
    }
    const int T = static_cast<int>(order.size() / 3);
    if (T == 0) return;
    M.triplets.assign(6 * T);
    M.tripletorder.assign(3 * T);
    std::copy(list.begin(), list.end(), M.triplets.data());
    std::copy(order.begin(), order.end(), M.tripletorder.data());
    // The count and the totals change only after both arrays are filled, so a failed allocation
    // adds nothing to rows or entries.
    M.ntriplets = T;
    rows += T;
    entries += 6 * T;
  } catch (const std::bad_alloc&) {
    // Catching the shortage here lets the set-up go on without triplets; passed on, it would make
    // cvxinit free all groups.
    M.ntriplets = 0;
    M.triplets.release();
    M.tripletorder.release();
  }
}

void conesetup(const LinearRows& lin, int n, int norig, const Arr<int>& termcodes,
               const TermArrays& terms, const Arr<int>& rowtype, int& rows, int& entries) {
  CvxRelModule& M = cvxmodule();
  // A finder that does not run leaves its count untouched; cvxinit has already set the counts to 0
  // through cvxfree.
  if (M.newcvxcuts == 0) return;
  if (terms.mmono > 2) conerows(lin, norig, termcodes, terms, rowtype, rows, entries);
  if (terms.mbil > 0 && terms.mmono > 1) productsquares(terms, rows, entries);
  if (terms.mbil > 2 && M.tripletsdo > 0) triplets(terms, n, rows, entries);
  // Up to 100 triplets the pool holds them all, above that a tenth rounded down: 250 give 25.
  if (M.ntriplets > 0)
    M.tripletpool = M.ntriplets <= 100
                        ? M.ntriplets
                        : static_cast<int>(static_cast<float>(M.ntriplets) / 10.0f);
}

void conesfree() {
  CvxRelModule& M = cvxmodule();
  M.cones.release();
  M.squares.release();
  M.triplets.release();
  M.tripletorder.release();
  M.ncone = M.nsquares = M.ntriplets = 0;
  M.tripletpool = 0;
}

}  // namespace tov
