// Edits of the convexity module's rows and term lists used by the general
// set-up (folding of compositions, product expansion). Every edit keeps the
// module's orders: term lists in decreasing order of their results, the
// entries of a row in increasing variable order (the product expansion
// sorts its rows afterwards), and the term codes in nlinvar in step with the
// lists and rows. A false return means that an array could not grow.
#pragma once

namespace tov {

// Capacity doubled from cap until it holds need; false on overflow.
bool cvxgrowcap(int& cap, int need);

// Opens count entry slots at store position pos of row r (pos in
// ialin(r) .. ialin(r+1)); later entries move towards the end and the later
// row starts rise by count. The slots are left for the caller to fill.
bool cvxopenentries(int r, int pos, int count);
// Removes entry e of row r; later entries move up, later row starts fall.
void cvxremoveentry(int r, int e);
// Adds c to the coefficient of v in row r, inserting the entry in its
// variable order when the row does not hold v.
bool cvxaddtorow(int r, int v, double c);

// Inserts an empty row at place r (1 .. cvxmrow) with bounds lo, up and
// kind 0; rows r .. cvxmrow move one place down, and every linear-defined
// auxiliary whose defining row moved follows it.
bool cvxinsertrow(int r, double lo, double up);

// Writes the code 10*t + kind of every term result from the term lists.
void cvxrecodeterms();

// Room for one more term of a kind: monomials (with nondiff and
// monoexpand when allocated) and pow terms.
bool cvxroommono();
bool cvxroompow();
// The place a new term with result w takes in a list: one after the last
// term whose result is above w.
int cvxmonoplace(int w);
int cvxpowplace(int w);

}  // namespace tov
