// Quadratic forms of the linear rows: after reformulation a quadratic
// expression is a linear row over auxiliary variables of squares (w = x^2)
// and products (w = x*y). quadforms finds the rows with such a part, splits
// the part into connected forms of at most 500 variables and orders each;
// quadeigen diagonalises every form's symmetric matrix (LAPACK, packed
// storage); quadrecords turns the lists into the module's QuadForm records.
#pragma once

#include <vector>

#include "foundation/array.h"
#include "foundation/problem.h"
#include "relax/convex/cvxmodule.h"

namespace tov {

// Set-up lists of the forms, form after form.
struct FormList {
  int nquad = 0, objformflag = 0, objforms = 0, nvmax = 0, ntmax = 0;
  int totalterms = 0;
  std::vector<int> nv, nt, sense, row, neg;  // per form
  std::vector<int> vars;                     // per variable of a form
  std::vector<int> terms, packed;            // per term: entry position, packed matrix position
  std::vector<double> eigvals, eigvecs;      // n values and n*n vector entries per form
};

// Largest number of variables a form may have.
constexpr int kMaxFormVars = 500;

// Scans rows 1..m of lin (row m the objective row) and appends their forms
// to F. rowtype: the row kind codes of the linear rows.
void quadforms(const LinearRows& lin, int norig, const Arr<int>& termcodes,
               const TermArrays& terms, const Arr<double>& xl, const Arr<double>& xu,
               double infinity, const Arr<int>& rowtype, FormList& F);

// Eigen decomposition of the symmetric matrix of order n whose upper
// triangle is packed by columns in ap (n(n+1)/2 entries; overwritten).
// vals: n eigenvalues, increasing, those within 1e-10 of 0 set to 0;
// vecs: n*n entries, vector h (unit, entries within 1e-10 of 0 set to 0) at
// vecs[(h-1)*n .. h*n-1]; neg: eigenvalues below 0. False on a LAPACK error.
bool symeigen(int n, std::vector<double>& ap, double* vals, double* vecs, int& neg);

// Diagonalises every form of F (matrix entries from the coefficients a of
// the linear rows); rows += 1 and nnz += nterms + nvars per form done.
// False when a form fails; the forms before it keep their data.
bool quadeigen(const Arr<double>& a, FormList& F, int& rows, int& nnz);

// Builds M.quads (nquad records) from F; forms of the objective row get
// term positions relative to that row.
void quadrecords(const LinearRows& lin, int norig, const FormList& F, CvxRelModule& M);

// The whole quadratic-form step of the set-up: forms, eigen data, the count
// of definite forms, static-row sizes (s, sn when option word cvxstatq is
// 1), the objective row copy and the records. r1, n1 grow by the rows and
// entries one cut round may need for the forms.
void quadsetup(const LinearRows& lin, int norig, const Arr<int>& termcodes,
               const TermArrays& terms, const Arr<double>& xl, const Arr<double>& xu,
               double infinity, const Arr<int>& rowtype, int& r1, int& n1, int& s, int& sn);

// 1 (convex use) for a form with no negative eigenvalue on a row that is
// not only bounded below, 2 (concave use) for a negative definite form on a
// row that is not only bounded above, else -1.
int quadusage(const QuadForm& q);

}  // namespace tov
