// Budget tests inside MUMPS's factorization (see factortime.h).
#include "local/factortime.h"

#include <dlfcn.h>

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include <dmumps_c.h>

#include "foundation/clocks.h"
#include "local/nlpslots.h"

// The replaced routines take their arguments by reference (the Fortran
// convention; character arguments carry their lengths as trailing hidden
// arguments, handed on unchanged).
using FtnLen = std::size_t;

using Dgemm = void (*)(const char*, const char*, const int*, const int*, const int*, const double*,
                       const double*, const int*, const double*, const int*, const double*,
                       double*, const int*, FtnLen, FtnLen);

namespace tov {

void (*factorupdatehook)(long index) = nullptr;
FactorFit factorfit;

namespace {

// The library's own dense product, which the replacement below hands on to.
Dgemm librarydgemm() {
  static Dgemm library = reinterpret_cast<Dgemm>(dlsym(RTLD_NEXT, "dgemm_"));
  return library;
}

bool armed = false;
FactorTimeCounts counts;
// The state of the running factorization; per thread, since other threads
// (a threaded MIP solve) may call the BLAS routines at any time.
thread_local bool infactor = false;  // inside a factorizing call of MUMPS
thread_local bool cutshort = false;  // update work of that call was skipped
thread_local long updateindex = 0;
thread_local double workestimate = 0;  // MUMPS's flop estimate of that call (0: none)
thread_local double workdone = 0;      // flops of its block updates that ran

// Multiply-adds of one slice of a large block update: a few hundredths of a
// second with the reference BLAS.
constexpr double kSliceWork = 32.0 * 1024 * 1024;

// The rate the rule assumes, as a multiple of the measured peak: a margin
// for a product larger than the measured one running faster and for a
// slightly low estimate, so that the rule stops only factorizations that
// surely cannot finish.
constexpr double kPeakMargin = 2;

// Seconds of the run's time that may be left after an attempt's budget for
// the run still to count as ending with the attempt: the precision the time
// limit keeps.
constexpr double kRunAfterAttempt = 1;

// True while the running factorization may go on: its attempt has time left
// and the work left fits in it. Work that does not fit ends the attempt's
// budget, so that the attempt stops as if it had run out of time.
bool budgetholds() {
  const double left = nlptimeleft();
  if (left <= 0) return false;
  if (workestimate < factorfit.floor) return true;
  if (factorfit.rate <= 0) factorfit.rate = kPeakMargin * blaspeakrate();
  if (factorworkfits(factorfit, workestimate, workdone, left)) return true;
  ++counts.toolarge;
  nlpstate.timelimit = cpusec() - nlpstate.starttime;
  nlpstate.stopflag = true;
  // When the attempt's budget runs to the run's own limit (up to the drift
  // between the attempt's CPU clock and the run's clocks), the run would
  // reach its limit inside this factorization: it stops now instead, in the
  // state it would have stopped in then.
  if (timeleft() - left < kRunAfterAttempt) timelimitreached();
  return false;
}

// True when the next block update (or slice) of `work` flops may run.
// Outside a factorization under an armed budget always true, without a test.
bool updatemayrun(double work) {
  if (!infactor || !armed) return true;
  ++updateindex;
  if (factorupdatehook != nullptr) factorupdatehook(updateindex);
  if (cutshort || !budgetholds()) {
    cutshort = true;
    ++counts.skips;
    return false;
  }
  ++counts.updates;
  workdone += work;
  return true;
}

// Slices of at most kSliceWork multiply-adds over `count` independent columns
// (or rows), each of which costs `percount`: the slice width.
int slicewidth(int count, double percount) {
  if (!infactor || !armed || percount * count <= kSliceWork) return count;
  return std::max(1, static_cast<int>(kSliceWork / percount));
}

bool letter(const char* c, char upper) { return *c == upper || *c == upper - 'A' + 'a'; }

}  // namespace

bool factorworkfits(const FactorFit& fit, double estimate, double done, double left) {
  if (left <= 0) return false;
  if (estimate < fit.floor) return true;
  return std::max(0.0, estimate - done) <= fit.rate * left;
}

double blaspeakrate() {
  constexpr int kOrder = 192;
  constexpr double kFlops = 2.0 * kOrder * kOrder * kOrder;
  const Dgemm library = librarydgemm();
  // Without a measurement the rule must never stop a factorization that
  // could finish: a rate no BLAS reaches.
  constexpr double kUnmeasured = 1e15;
  if (library == nullptr) return kUnmeasured;
  std::vector<double> a(kOrder * kOrder, 0.5), b(kOrder * kOrder, 0.25), c(kOrder * kOrder, 0.0);
  const int order = kOrder;
  const double one = 1, zero = 0;
  double best = 0;
  for (int trial = 0; trial < 3; ++trial) {
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    library("N", "N", &order, &order, &order, &one, a.data(), &order, b.data(), &order, &zero,
            c.data(), &order, 1, 1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    const double took =
        static_cast<double>(t1.tv_sec - t0.tv_sec) + 1e-9 * (t1.tv_nsec - t0.tv_nsec);
    if (took > 0) best = std::max(best, kFlops / took);
  }
  return best > 0 ? best : kUnmeasured;
}

void factortimearm() { armed = true; }
void factortimedisarm() { armed = false; }
FactorTimeCounts factortimecounts() { return counts; }

}  // namespace tov

// The pivot search of the symmetric front takes 40 arguments; the 17th is its
// error status, which the factorization tests after every pass (a negative
// value abandons the factorization with that status).
#define TOV_PIVOT_SEARCH __dmumps_fac_front_aux_m_MOD_dmumps_fac_i_ldlt
#define TOV_STR2(s) #s
#define TOV_STR(s) TOV_STR2(s)

using PivotArg = void*;
using PivotSearch = void (*)(PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg, PivotArg,
                             PivotArg, PivotArg, PivotArg, PivotArg, PivotArg);

extern "C" __attribute__((visibility("default"))) void TOV_PIVOT_SEARCH(
    PivotArg a1, PivotArg a2, PivotArg a3, PivotArg a4, PivotArg a5, PivotArg a6, PivotArg a7,
    PivotArg a8, PivotArg a9, PivotArg a10, PivotArg a11, PivotArg a12, PivotArg a13,
    PivotArg a14, PivotArg a15, PivotArg a16, PivotArg a17, PivotArg a18, PivotArg a19,
    PivotArg a20, PivotArg a21, PivotArg a22, PivotArg a23, PivotArg a24, PivotArg a25,
    PivotArg a26, PivotArg a27, PivotArg a28, PivotArg a29, PivotArg a30, PivotArg a31,
    PivotArg a32, PivotArg a33, PivotArg a34, PivotArg a35, PivotArg a36, PivotArg a37,
    PivotArg a38, PivotArg a39, PivotArg a40) {
  static PivotSearch library =
      reinterpret_cast<PivotSearch>(dlsym(RTLD_NEXT, TOV_STR(TOV_PIVOT_SEARCH)));
  ++tov::counts.passes;
  // cpusec behind nlptimeleft reads the monotonic clock and asks the system
  // for CPU time at most once a millisecond, so the test is cheap per pass.
  if ((tov::armed && !tov::budgetholds()) || tov::cutshort || library == nullptr) {
    *static_cast<int*>(a17) = tov::kFactorTimeOut;
    ++tov::counts.giveups;
    return;
  }
  library(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19,
          a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36,
          a37, a38, a39, a40);
}

// C := alpha op(A) op(B) + beta C, C of m x n: sliced by columns of C (a
// column of C reads one column of op(B) and costs 2 m k flops).
extern "C" __attribute__((visibility("default"))) void dgemm_(
    const char* transa, const char* transb, const int* m, const int* n, const int* k,
    const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
    const double* beta, double* c, const int* ldc, FtnLen la, FtnLen lb) {
  static Dgemm library = tov::librarydgemm();
  const double percol = static_cast<double>(*m) * *k;
  const int width = tov::slicewidth(*n, percol);
  if (width >= *n) {
    if (tov::updatemayrun(2 * percol * *n))
      library(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, la, lb);
    return;
  }
  const bool bplain = tov::letter(transb, 'N');
  for (int j = 0; j < *n; j += width) {
    const int nj = std::min(width, *n - j);
    if (!tov::updatemayrun(2 * percol * nj)) return;
    const double* bj = b + (bplain ? static_cast<std::ptrdiff_t>(j) * *ldb : j);
    library(transa, transb, m, &nj, k, alpha, a, lda, bj, ldb, beta,
            c + static_cast<std::ptrdiff_t>(j) * *ldc, ldc, la, lb);
  }
}

// Solves op(A) X = alpha B (side L) or X op(A) = alpha B (side R), X over B
// of m x n, A triangular: sliced by columns of B (side L) or by its rows
// (side R), each of which is solved on its own at the cost of order^2 flops.
using Dtrsm = void (*)(const char*, const char*, const char*, const char*, const int*, const int*,
                       const double*, const double*, const int*, double*, const int*, FtnLen,
                       FtnLen, FtnLen, FtnLen);

extern "C" __attribute__((visibility("default"))) void dtrsm_(
    const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
    const int* n, const double* alpha, const double* a, const int* lda, double* b, const int* ldb,
    FtnLen ls, FtnLen lu, FtnLen lt, FtnLen ld) {
  static Dtrsm library = reinterpret_cast<Dtrsm>(dlsym(RTLD_NEXT, "dtrsm_"));
  const bool left = tov::letter(side, 'L');
  const int count = left ? *n : *m;
  const int order = left ? *m : *n;
  const double percount = static_cast<double>(order) * order;
  const int width = tov::slicewidth(count, percount);
  if (width >= count) {
    if (tov::updatemayrun(percount * count))
      library(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb, ls, lu, lt, ld);
    return;
  }
  for (int s = 0; s < count; s += width) {
    const int ns = std::min(width, count - s);
    if (!tov::updatemayrun(percount * ns)) return;
    double* bs = b + (left ? static_cast<std::ptrdiff_t>(s) * *ldb : s);
    library(side, uplo, transa, diag, left ? m : &ns, left ? &ns : n, alpha, a, lda, bs, ldb, ls,
            lu, lt, ld);
  }
}

// MUMPS's C entry point: a call whose job factorizes (2, or 4 to 6 with the
// analysis or the solve) is a factorization for the update tests above, and
// it fails with -99 when any of its update work was skipped. A factorization
// after a separate analysis (jobs 2 and 5) is weighed with the analysis's
// flop estimate of the elimination (RINFOG(1)).
using DmumpsC = void (*)(DMUMPS_STRUC_C*);

extern "C" __attribute__((visibility("default"))) void dmumps_c(DMUMPS_STRUC_C* id) {
  static DmumpsC library = reinterpret_cast<DmumpsC>(dlsym(RTLD_NEXT, "dmumps_c"));
  const int job = id->job;
  const bool factorizes = job == 2 || job == 4 || job == 5 || job == 6;
  if (library == nullptr) {
    id->info[0] = id->infog[0] = tov::kFactorTimeOut;
    return;
  }
  tov::infactor = factorizes;
  tov::cutshort = false;
  tov::updateindex = 0;
  const bool estimated = job == 2 || job == 5;
  tov::workestimate = estimated ? std::max(0.0, static_cast<double>(id->rinfog[0])) : 0;
  tov::workdone = 0;
  if (tov::workestimate > 0) tov::counts.lastestimate = tov::workestimate;
  library(id);
  if (factorizes && tov::cutshort) {
    if (id->infog[0] >= 0) id->info[0] = id->infog[0] = tov::kFactorTimeOut;
    ++tov::counts.cutshort;
  }
  tov::infactor = false;
  tov::cutshort = false;
  tov::workestimate = 0;
}
