// The part of the CPLEX callable library's interface that the binding uses:
// the shapes of the entry points it calls, the parameter numbers it sets, the
// status codes it tests and the callback items it reads. The library itself
// is opened at run time; nothing here links against it.
#pragma once

namespace tov {

// Opaque handles of the library: an environment and a problem.
struct CpxEnvData;
struct CpxLpData;
using CpxEnv = CpxEnvData*;
using CpxLp = CpxLpData*;

// The information callback: returns nonzero to make the MIP solve stop.
using CpxInfoCallback = int (*)(CpxEnv env, void* cbdata, int wherefrom, void* cbhandle);

namespace cpx {

// Indices into the entry-point table, in table order.
enum Entry {
#define CPX_USED(name) k_##name,
#define CPX_UNUSED(name) k_##name,
#include "lpmip/cplex/cplexnames.inc"
#undef CPX_USED
#undef CPX_UNUSED
  kEntryCount
};
static_assert(kEntryCount == 440, "the binding looks up 440 entry points");

// Shapes of the entry points that are called.
extern "C" {
using CPXinitialize_t = int (*)();
using CPXopenCPLEX_t = CpxEnv (*)(int* status);
using CPXcloseCPLEX_t = int (*)(CpxEnv* env);
using CPXfinalize_t = int (*)();
using CPXgeterrorstring_t = const char* (*)(CpxEnv env, int code, char* buffer);
using CPXcreateprob_t = CpxLp (*)(CpxEnv env, int* status, const char* name);
using CPXfreeprob_t = int (*)(CpxEnv env, CpxLp* lp);
using CPXcloneprob_t = CpxLp (*)(CpxEnv env, CpxLp lp, int* status);
using CPXcopylp_t = int (*)(CpxEnv env, CpxLp lp, int ncols, int nrows, int objsense,
                            const double* obj, const double* rhs, const char* sense,
                            const int* matbeg, const int* matcnt, const int* matind,
                            const double* matval, const double* lb, const double* ub,
                            const double* rngval);
using CPXaddrows_t = int (*)(CpxEnv env, CpxLp lp, int ccnt, int rcnt, int nzcnt,
                             const double* rhs, const char* sense, const int* rmatbeg,
                             const int* rmatind, const double* rmatval, char** colname,
                             char** rowname);
using CPXdelrows_t = int (*)(CpxEnv env, CpxLp lp, int begin, int end);
using CPXchgrngval_t = int (*)(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                               const double* values);
using CPXchgsense_t = int (*)(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                              const char* sense);
using CPXchgrhs_t = int (*)(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                            const double* values);
using CPXchgobj_t = int (*)(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                            const double* values);
using CPXchgobjsen_t = int (*)(CpxEnv env, CpxLp lp, int sense);
using CPXchgcoef_t = int (*)(CpxEnv env, CpxLp lp, int row, int col, double value);
using CPXtightenbds_t = int (*)(CpxEnv env, CpxLp lp, int cnt, const int* indices,
                                const char* lu, const double* bd);
using CPXcopyctype_t = int (*)(CpxEnv env, CpxLp lp, const char* ctype);
using CPXgetbase_t = int (*)(CpxEnv env, CpxLp lp, int* cstat, int* rstat);
using CPXcopybase_t = int (*)(CpxEnv env, CpxLp lp, const int* cstat, const int* rstat);
using CPXsolninfo_t = int (*)(CpxEnv env, CpxLp lp, int* method, int* type, int* pfeas,
                              int* dfeas);
using CPXgetstat_t = int (*)(CpxEnv env, CpxLp lp);
using CPXsolution_t = int (*)(CpxEnv env, CpxLp lp, int* stat, double* objval, double* x,
                              double* pi, double* slack, double* dj);
using CPXgetpi_t = int (*)(CpxEnv env, CpxLp lp, double* pi, int begin, int end);
using CPXdualfarkas_t = int (*)(CpxEnv env, CpxLp lp, double* y, double* proof);
using CPXgetray_t = int (*)(CpxEnv env, CpxLp lp, double* z);
using CPXgetitcnt_t = int (*)(CpxEnv env, CpxLp lp);
using CPXgetobj_t = int (*)(CpxEnv env, CpxLp lp, double* obj, int begin, int end);
using CPXgetlb_t = int (*)(CpxEnv env, CpxLp lp, double* lb, int begin, int end);
using CPXgetub_t = int (*)(CpxEnv env, CpxLp lp, double* ub, int begin, int end);
using CPXgetcols_t = int (*)(CpxEnv env, CpxLp lp, int* nzcnt, int* cmatbeg, int* cmatind,
                             double* cmatval, int cmatspace, int* surplus, int begin, int end);
using CPXgetsense_t = int (*)(CpxEnv env, CpxLp lp, char* sense, int begin, int end);
using CPXgetrhs_t = int (*)(CpxEnv env, CpxLp lp, double* rhs, int begin, int end);
using CPXgetrngval_t = int (*)(CpxEnv env, CpxLp lp, double* rngval, int begin, int end);
using CPXgetnumcols_t = int (*)(CpxEnv env, CpxLp lp);
using CPXgetnumrows_t = int (*)(CpxEnv env, CpxLp lp);
using CPXgetnumnz_t = int (*)(CpxEnv env, CpxLp lp);
using CPXsetintparam_t = int (*)(CpxEnv env, int param, int value);
using CPXsetdblparam_t = int (*)(CpxEnv env, int param, double value);
using CPXprimopt_t = int (*)(CpxEnv env, CpxLp lp);
using CPXdualopt_t = int (*)(CpxEnv env, CpxLp lp);
using CPXbaropt_t = int (*)(CpxEnv env, CpxLp lp);
using CPXhybnetopt_t = int (*)(CpxEnv env, CpxLp lp, int method);
using CPXmipopt_t = int (*)(CpxEnv env, CpxLp lp);
using CPXgetbestobjval_t = int (*)(CpxEnv env, CpxLp lp, double* objval);
using CPXgetsolnpoolnumsolns_t = int (*)(CpxEnv env, CpxLp lp);
using CPXgetsolnpoolobjval_t = int (*)(CpxEnv env, CpxLp lp, int soln, double* objval);
using CPXgetsolnpoolx_t = int (*)(CpxEnv env, CpxLp lp, int soln, double* x, int begin,
                                  int end);
using CPXaddmipstarts_t = int (*)(CpxEnv env, CpxLp lp, int mcnt, int nzcnt, const int* beg,
                                  const int* varindices, const double* values,
                                  const int* effortlevel, char** names);
using CPXstrongbranch_t = int (*)(CpxEnv env, CpxLp lp, const int* indices, int cnt,
                                  double* downobj, double* upobj, int itlim);
using CPXsetinfocallbackfunc_t = int (*)(CpxEnv env, CpxInfoCallback callback, void* cbhandle);
using CPXgetcallbackinfo_t = int (*)(CpxEnv env, void* cbdata, int wherefrom, int item,
                                     void* result);
using CPXgettime_t = int (*)(CpxEnv env, double* timestamp);
}

// Parameter numbers.
constexpr int kParamAdvInd = 1001;     // use an advanced basis (int)
constexpr int kParamAggInd = 1003;     // aggregator (int)
constexpr int kParamEpOpt = 1014;      // optimality tolerance (double)
constexpr int kParamEpRhs = 1016;      // feasibility tolerance (double)
constexpr int kParamPPriInd = 1029;    // primal pricing (int)
constexpr int kParamPreInd = 1030;     // presolve (int)
constexpr int kParamScrInd = 1035;     // display to screen (int)
constexpr int kParamTiLim = 1039;      // time limit, seconds (double)
constexpr int kParamReduce = 1057;     // presolve reductions: 0 none, 2 dual, 3 both (int)
constexpr int kParamThreads = 1067;    // threads (int)
constexpr int kParamCutUp = 2007;      // upper cutoff (double)
constexpr int kParamEpAGap = 2008;     // absolute MIP gap (double)
constexpr int kParamEpGap = 2009;      // relative MIP gap (double)
constexpr int kParamMipEmphasis = 2058;  // MIP emphasis (int)

// LP solve statuses.
constexpr int kStatOptimal = 1;
constexpr int kStatUnbounded = 2;
constexpr int kStatInfeasible = 3;
constexpr int kStatInfOrUnbd = 4;
constexpr int kStatOptimalInfeas = 5;
constexpr int kStatNumBest = 6;
constexpr int kStatAbortItLim = 10;
constexpr int kStatAbortTimeLim = 11;
constexpr int kStatAbortObjLim = 12;
constexpr int kStatAbortUser = 13;

// MIP solve statuses.
constexpr int kMipOptimal = 101;
constexpr int kMipOptimalTol = 102;
constexpr int kMipInfeasible = 103;
constexpr int kMipTimeLimFeas = 107;
constexpr int kMipTimeLimInfeas = 108;
constexpr int kMipAbortFeas = 113;
constexpr int kMipAbortInfeas = 114;
constexpr int kMipOptimalInfeas = 115;
constexpr int kMipUnbounded = 118;
constexpr int kMipInfOrUnbd = 119;

// Solution types of CPXsolninfo.
constexpr int kNoSolution = 0;
constexpr int kBasicSolution = 1;
constexpr int kNonbasicSolution = 2;
constexpr int kPrimalSolution = 3;

// Solution methods of CPXsolninfo and CPXhybnetopt.
constexpr int kMethodNone = 0;
constexpr int kMethodPrimal = 1;
constexpr int kMethodDual = 2;
constexpr int kMethodNetwork = 3;
constexpr int kMethodBarrier = 4;

// Items of CPXgetcallbackinfo.
constexpr int kInfoBestInteger = 101;    // incumbent value (double)
constexpr int kInfoBestRemaining = 102;  // best bound (double)
constexpr int kInfoNodeCount = 103;      // nodes processed (int)
constexpr int kInfoMipFeas = 109;        // 1 when an integer solution exists (int)
constexpr int kInfoMipRelGap = 125;      // relative gap of incumbent and bound (double)

// Where a callback is called from.
constexpr int kCallbackMip = 101;

// Basis statuses.
constexpr int kAtLower = 0;
constexpr int kBasic = 1;
constexpr int kAtUpper = 2;
constexpr int kFreeSuper = 3;

// Bounds at or beyond this magnitude are infinite.
constexpr double kInfBound = 1e20;

// Size of the buffer CPXgeterrorstring writes into.
constexpr int kMessageBufSize = 1024;

// Error codes.
constexpr int kErrNoEnvironment = 1002;
constexpr int kErrBadArgument = 1003;
constexpr int kErrNoProblem = 1009;
constexpr int kErrBadParamNum = 1013;
constexpr int kErrNotSupported = 1017;
constexpr int kErrNoSolution = 1217;
constexpr int kErrNoLicense = 32201;

}  // namespace cpx
}  // namespace tov
