// The convexity detection's driver: the set-up call loads the model,
// prepares its rows and chooses an engine by qualification tests (cone test,
// quadratic, separable, general); later calls re-run the chosen engine on
// their box or return the code cached at the model's global box.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "convexity/convexity.h"
#include "convexity/engines.h"
#include "convexity/module.h"
#include "convexity/quad.h"
#include "foundation/clocks.h"
#include "foundation/growable.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "local/kkt.h"

namespace tov {

namespace {

enum Engine { NoEngine = 0, QuadEngine = 1, SepEngine = 2, GenEngine = 3 };

// State words of the driver.
struct DriverState {
  int first = 1;      // 1 while the next call is a set-up call
  int code = 0;       // cached convexity code, 0 for none
  int monoflag = 0;   // the cone test's answer
  int engine = NoEngine;  // the engine the set-up call chose
  double timelimit = 0;   // seconds allowed to the quadratic engine
};
DriverState ds;

bool sizeint(Arr<int>& a, int n) { return ensureint(a, std::max(n, 1)) == 0; }
bool sizereal(Arr<double>& a, int n) { return ensurereal(a, std::max(n, 1)) == 0; }

// Copies the box of the kept model variables into the module; variables
// the general set-up added get no bounds.
bool copybox(const Arr<double>& xlo, const Arr<double>& xup, int n) {
  ConvexityModule& m = convexitymodule();
  const int cap = std::max(m.cvxnvarcap, m.cvxnvar);
  if (!sizereal(m.cvxxlo, cap) || !sizereal(m.cvxxup, cap)) return false;
  int k = 0;
  for (int i = 1; i <= n && k < m.cvxnvar; ++i) {
    if (i <= m.cvxkeep.ub() && m.cvxkeep(i) != 1) continue;
    ++k;
    m.cvxxlo(k) = i <= xlo.ub() ? xlo(i) : -kCvxFreeBound;
    m.cvxxup(k) = i <= xup.ub() ? xup(i) : kCvxFreeBound;
  }
  for (int v = k + 1; v <= m.cvxnvar; ++v) {
    m.cvxxlo(v) = -kCvxFreeBound;
    m.cvxxup(v) = kCvxFreeBound;
  }
  return true;
}

bool aux0(int v) {
  const ConvexityModule& m = convexitymodule();
  return v > m.cvxnorig && v <= m.cvxnvar && m.nlinvar(v) >= 0 &&
         cvxkind(m.nlinvar(v)) == CvxLinear;
}
bool originalor0(int v) { return (v >= 1 && v <= convexitymodule().cvxnorig) || aux0(v); }

// Qualification results.
constexpr int kRejected = 0, kAccepted = 1, kNoMemory = -1;

// Quadratic qualification: squares and products of original variables or of
// linearly defined auxiliaries only.
int quadqualifies() {
  ConvexityModule& m = convexitymodule();
  const int nv = m.cvxnvar, nr = m.cvxmrow, no = m.cvxnorig;
  if (!sizeint(m.fixperm, m.cvxnvarcap) || !sizeint(m.fixnow, m.cvxnvarcap) ||
      !sizeint(m.prodlist, nv) || !sizereal(m.prodcoef, nv) || !sizeint(m.rowclass, nr) ||
      !sizeint(m.linrowdef, nr) || !sizeint(m.rowlist, nr) || !sizeint(m.rowexpanded, nr) ||
      !sizeint(m.mustfix, no) || !sizeint(m.chainqueue, no) || !sizeint(m.signpos, no) ||
      !sizeint(m.signneg, no))
    return kNoMemory;
  for (int t = 1; t <= m.cvxmmono; ++t)
    if (std::fabs(m.monop(t) - 2.0) > 1e-8) return kRejected;
  cvxmarkdefrows();
  for (int i = 1; i <= nr; ++i) {
    const int first = m.ialin(i), last = m.ialin(i + 1) - 1;
    if (last < first) continue;
    const bool twosided = m.alinlo(i) > -kCvxInfBound && m.alinup(i) < kCvxInfBound;
    if (twosided) {
      const int e = m.linrowdef(i) == 1 ? last - 1 : last;
      if (e < first || m.jalin(e) > no) return kRejected;
      continue;
    }
    if (m.jalin(last) <= no) continue;
    for (int e = first; e <= last; ++e) {
      const int v = m.jalin(e);
      if (v <= no) continue;
      const int code = m.nlinvar(v);
      if (code < 0) continue;
      const int t = cvxterm(code);
      if (cvxkind(code) == CvxMono && !originalor0(m.monox(t))) return kRejected;
      if (cvxkind(code) == CvxBil) {
        if (std::max(m.bilx(t), m.bily(t)) > m.bilw(t)) return kRejected;
        if (!originalor0(m.bilx(t)) || !originalor0(m.bily(t))) return kRejected;
      }
    }
  }
  return kAccepted;
}

// Separable qualification: log, pow and monomial terms of original
// variables or of linearly defined auxiliaries only.
int sepqualifies() {
  ConvexityModule& m = convexitymodule();
  const int nv = m.cvxnvarcap, nr = m.cvxmrow, no = m.cvxnorig;
  if (!sizeint(m.fixperm, nv) || !sizeint(m.fixnow, nv) || !sizeint(m.linrowdef, nr) ||
      !sizeint(m.rowlist, nr) || !sizeint(m.badorig, no) || !sizeint(m.signreq, nv) ||
      !sizeint(m.signpos, nv) || !sizeint(m.signneg, nv))
    return kNoMemory;
  cvxmarkdefrows();
  for (int i = 1; i <= nr; ++i) {
    const int first = m.ialin(i), last = m.ialin(i + 1) - 1;
    if (last < first) continue;
    if (m.linrowdef(i) == 1) {
      if (last - 1 < first || m.jalin(last - 1) > no) return kRejected;
      continue;
    }
    if (m.jalin(last) <= no) continue;
    for (int e = first; e <= last; ++e) {
      const int v = m.jalin(e);
      if (v <= no || m.nlinvar(v) < 0) continue;
      const int k = cvxkind(m.nlinvar(v)), t = cvxterm(m.nlinvar(v));
      int u = 0;
      if (k == CvxLog) u = m.logx(t);
      else if (k == CvxPow) u = m.powx(t);
      else if (k == CvxMono) u = m.monox(t);
      else continue;
      if (!originalor0(u)) return kRejected;
    }
  }
  return kAccepted;
}

// The general set-up: foldings, product expansion and the final fitting.
bool gensetup() {
  ConvexityModule& m = convexitymodule();
  if (!sizeint(m.linrowdef, m.cvxmrowcap) || !sizeint(m.rowexpanded, m.cvxmrowcap) ||
      !sizeint(m.nondiff, m.cvxmmonocap) || !sizeint(m.monoexpand, m.cvxmmonocap) ||
      !sizeint(m.bilexpand, m.cvxmbilcap) || !sizeint(m.fixperm, m.cvxnvarcap) ||
      !sizeint(m.fixnow, m.cvxnvarcap) || !sizeint(m.prodlist, m.cvxnvar) ||
      !sizereal(m.prodcoef, m.cvxnvar))
    return false;
  m.nondiff.fill(0);
  m.monoexpand.fill(0);
  m.bilexpand.fill(0);
  m.cvxnnondiff = 0;
  m.cvxnvarload = m.cvxnvar;
  int status = 1;
  if (m.cvxmpow > 0 && m.cvxmlog > 0) {
    iscvxfoldlog(status);
    if (status != 1) return false;
    iscvxfoldpow(status);
    if (status != 1) return false;
  }
  if (m.cvxmmono >= 2) iscvxfoldchains();
  if (m.cvxmmono > 0 && m.cvxmpow > 0) {
    iscvxfoldmono(status);
    if (status != 1) return false;
  }
  cvxmarkdefrows();
  if (m.cvxnlinrowdef > 0 && (m.cvxmbil > 0 || m.cvxmmono > 0)) {
    iscvxgenexpand(status);
    if (status != 1) return false;
  }
  iscvxtrim(status);
  return status == 1;
}

void runengine(int engine, int atnode, int& code) {
  if (engine == QuadEngine)
    iscvxquad(ds.first, atnode, code);
  else if (engine == SepEngine)
    iscvxsep(ds.first, atnode, code);
  else
    iscvxgen(ds.first, atnode, code);
}

// What follows an engine's result: a code at the model's box is cached and
// the module released; -1 is cached at any box (the released module is never
// used again); a set-up call that returned before classifying leaves the
// next call to set the module up again.
int settle(int code, int atnode) {
  ConvexityModule& m = convexitymodule();
  ds.first = 0;
  if (code > 0 && !cvxslacksfree()) code = 0;
  if (code == -1 || (code >= 1 && atnode == 0)) {
    iscvxfree();
    ds.code = code;
    return code;
  }
  if (m.cvxclassified != 1) ds.first = 1;
  return code;
}

int failure() {
  ds.code = -1;
  ds.first = 0;
  iscvxfree();
  return -1;
}

// The set-up call: load, prepare, choose and run an engine.
int setupcall(const CvxModelInput& in, const Arr<double>& xlo, const Arr<double>& xup,
              int atnode) {
  ConvexityModule& m = convexitymodule();
  ds.timelimit = iscvxtime(opt.maxtime, in.m, in.n);
  ds.engine = NoEngine;
  m.cvxclassified = 0;
  int status = 0;
  iscvxload(in, status);
  if (status != 1) return failure();
  iscvxprep();
  if (!copybox(xlo, xup, in.n)) return failure();

  if (m.cvxmbil == 0 && m.cvxmpow == 0 && m.cvxmlog == 0) {
    if (!sizeint(m.linrowdef, m.cvxmrow) || !sizeint(m.rowlist, m.cvxmrow)) return failure();
    iscvxmono(ds.monoflag);
    if (ds.monoflag == 1 && cvxslacksfree()) {
      // The cone shape holds on this box; at a node box the next call tests again.
      if (atnode == 0) {
        ds.first = 0;
        ds.code = 3;
        iscvxfree();
      }
      return 3;
    }
  }
  int code = 0;
  if (m.cvxmlog == 0 && m.cvxmpow == 0) {
    const int q = quadqualifies();
    if (q == kNoMemory) return failure();
    if (q == kAccepted) {
      ds.engine = QuadEngine;
      runengine(QuadEngine, atnode, code);
      return settle(code, atnode);
    }
  }
  if (m.cvxmbil == 0) {
    const int q = sepqualifies();
    if (q == kNoMemory) return failure();
    if (q == kAccepted) {
      ds.engine = SepEngine;
      runengine(SepEngine, atnode, code);
      return settle(code, atnode);
    }
  }
  if (!gensetup()) return failure();
  if (!copybox(xlo, xup, in.n)) return failure();
  ds.engine = GenEngine;
  runengine(GenEngine, atnode, code);
  return settle(code, atnode);
}

}  // namespace

double cvxworklimit() { return ds.timelimit * cvxworkpersecond; }

bool cvxclockout(int k) { return k % 256 == 1 && timeleft() <= 0; }

void cvxmarkdefrows() {
  ConvexityModule& m = convexitymodule();
  m.linrowdef.fill(0);
  m.cvxnlinrowdef = 0;
  for (int j = m.cvxnorig + 1; j <= m.cvxnvar; ++j) {
    const int code = m.nlinvar(j);
    if (code <= 0 || cvxkind(code) != CvxLinear) continue;
    const int r = cvxterm(code);
    if (r < 1 || r > m.cvxmrow || r > m.linrowdef.ub()) continue;
    m.linrowdef(r) = 1;
    ++m.cvxnlinrowdef;
  }
}

bool cvxlineardefined(int v) { return aux0(v); }

bool cvxaffine(int v) {
  const ConvexityModule& m = convexitymodule();
  if (v >= 1 && v <= m.cvxnorig) return true;
  if (!aux0(v)) return false;
  const int r = cvxterm(m.nlinvar(v));
  const int last = m.ialin(r + 1) - 1;
  if (last < m.ialin(r) || m.jalin(last) != v) return false;
  for (int e = m.ialin(r); e < last; ++e)
    if (m.jalin(e) > m.cvxnorig) return false;
  return true;
}

bool cvxlinearform(const ConvexityModule& m, int v, std::vector<std::pair<int, double>>& f, double& d) {
  f.clear();
  d = 0;
  if (v >= 1 && v <= m.cvxnorig) {
    f.push_back({v, 1.0});
    return true;
  }
  if (!cvxlineardefined(v)) return false;
  const int r = cvxterm(m.nlinvar(v));
  if (r < 1 || r > m.cvxmrow) return false;
  const int b = m.ialin(r), e = m.ialin(r + 1) - 1;
  if (e <= b || m.jalin(e) != v || m.alin(e) == 0) return false;
  if (!(m.alinlo(r) == m.alinup(r)) || std::fabs(m.alinup(r)) >= kCvxInfBound) return false;
  const double a = m.alin(e);
  for (int k = b; k < e; ++k) {
    if (m.jalin(k) > m.cvxnorig) return false;
    f.push_back({m.jalin(k), -m.alin(k) / a});
  }
  d = m.alinup(r) / a;
  return true;
}

double iscvxtime(double maxtime, int m, int n) {
  const int k = std::max(m, n);
  double cap = 1e300;
  if (k <= 9) cap = 2;
  else if (k <= 49) cap = 5;
  else if (k <= 99) cap = 10;
  else if (k <= 499) cap = 50;
  return std::min(cap, maxtime / 2);
}

CvxModelInput cvxinputfromproblem() {
  const ProblemData& pd = probdata();
  CvxModelInput in;
  in.a = &pd.alin;
  in.ia = &pd.ialin;
  in.ja = &pd.jalin;
  in.objrow = dims.mlin;
  in.rowlo = &pd.lrlin;
  in.rowup = &pd.urlin;
  in.n = dims.n;
  in.norig = dims.norig;
  TermArrays& t = in.terms;
  t.mmono = dims.mmono;
  t.mbil = dims.mbil;
  t.mpow = dims.mpow;
  t.mlog = dims.mlog;
  t.monox = &pd.monox;
  t.monop = &pd.monop;
  t.monow = &pd.monow;
  t.powa = &pd.powa;
  t.powx = &pd.powx;
  t.poww = &pd.poww;
  t.logx = &pd.logx;
  t.logw = &pd.logw;
  t.bilx = &pd.bilx;
  t.bily = &pd.bily;
  t.bilw = &pd.bilw;
  in.termcodes = &pd.termcodes;
  in.m = dims.mlinbase;
  in.rowkinds = &pd.linrowtype;
  return in;
}

int iscvx(const CvxModelInput& in, const Arr<double>& xlo, const Arr<double>& xup, int atnode) {
  const TermArrays& t = in.terms;
  if (t.mmono + t.mbil + t.mpow + t.mlog == 0) return 1;
  if (ds.first == 1) return setupcall(in, xlo, xup, atnode);
  if (ds.code != 0) return ds.code;
  if (!copybox(xlo, xup, in.n)) return failure();
  int code = 0;
  runengine(ds.engine, atnode, code);
  return settle(code, atnode);
}

int iscvx(const Arr<double>& xlo, const Arr<double>& xup, int atnode) {
  return iscvx(cvxinputfromproblem(), xlo, xup, atnode);
}

void iscvxreset() {
  ds.first = 1;
  ds.code = 0;
  ds.monoflag = 0;
  ds.engine = NoEngine;
}

void iscvxcleanup() {
  iscvxfree();
  kktrelease();
  // The next solve starts with a set-up call, not with the engine and the
  // cached code of this one, whose arrays are gone; the module's counts and
  // the quadratic engine's as at load.
  ds = DriverState();
  convexitymodule() = ConvexityModule();
  quadengine() = std::remove_reference_t<decltype(quadengine())>();
}

}  // namespace tov
