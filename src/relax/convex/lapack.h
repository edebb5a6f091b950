// The reference LAPACK routines the convex relaxation calls (Fortran entry
// points, arguments by reference, hidden character lengths last).
#pragma once

#include <cstddef>

extern "C" {
// Declares a packed symmetric eigenvalue solve and a general linear solver: dsptrd_ reduces the
// matrix to tridiagonal form, dstegr_ finds eigenpairs of that, and dopmtr_ turns its vectors into
// eigenvectors of the full matrix.
void dsptrd_(const char* uplo, const int* n, double* ap, double* d, double* e, double* tau,
             int* info, std::size_t uplolen);
void dstegr_(const char* jobz, const char* range, const int* n, double* d, double* e,
             const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t jobzlen, std::size_t rangelen);
void dopmtr_(const char* side, const char* uplo, const char* trans, const int* m, const int* n,
             const double* ap, const double* tau, double* c, const int* ldc, double* work,
             int* info, std::size_t sidelen, std::size_t uplolen, std::size_t translen);
// Overwrites a with its LU factors and b with the solution; info > 0 means a zero pivot and no
// solution.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
}
