// Set-up finders for three small structures among the square and bilinear
// terms, each relaxed by rows of its own in the cut rounds (conecuts.h):
// cone rows (constraint rows made only of squares with one negative
// coefficient), product squares (a product x*y whose factors also have
// square terms) and triplets (three variables multiplied pairwise).
#pragma once

#include "foundation/array.h"
#include "foundation/problem.h"

namespace tov {

// Cone rows among the constraint rows 1..lin.m-1 (the last row is the
// objective). A row qualifies when its type code is below 2, its upper bound
// is within 1e-10 of 0, every entry is a square term (exponent within 1e-8
// of 2) and exactly one coefficient is below -1e-10 (none in [-1e-10, 0)).
// Fills the module's cones; rows and entries grow by 1 and nentries per row.
void conerows(const LinearRows& lin, int norig, const Arr<int>& termcodes,
              const TermArrays& terms, const Arr<int>& rowtype, int& rows, int& entries);

// Product squares: every product w = x*y (x != y, max(x, y) <= w) for which
// both x and y have a square term (the first one in term order). Rows and
// entries grow by 1 and 5 per record.
void productsquares(const TermArrays& terms, int& rows, int& entries);

// Triangles of the graph of products (an edge per product x*y with x <= w,
// x != y, the first product of a pair kept), numbered by increasing node
// triples. Rows and entries grow by 1 and 6 per triplet. A shortage of
// memory leaves no triplet.
void triplets(const TermArrays& terms, int n, int& rows, int& entries);

// Runs the three finders under their conditions (newcvxcuts; mmono >= 3;
// mbil >= 1 and mmono >= 2; mbil >= 3 and tripletsdo > 0) and sets the
// capacity of the triplet pool.
void conesetup(const LinearRows& lin, int n, int norig, const Arr<int>& termcodes,
               const TermArrays& terms, const Arr<int>& rowtype, int& rows, int& entries);

// Releases the records and lists of the three structures; counts to 0.
void conesfree();

// The order rule: pos[0..2] receive the positions 1..3 of a[0..2] listed by
// increasing value.
void orderof3(const int a[3], int pos[3]);

}  // namespace tov
