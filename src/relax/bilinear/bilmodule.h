// Module data of the bilinear product rows: a linear row of the model
// multiplied by a variable y whose products with every variable of the row
// exist as terms. Built once per run by bilrelinit (bilsetup.h), read by the
// rows written into the linear matrix (bilrelrows) and by the node rows
// (bilrows.h), released by bilrelfree.
//
// Entry codes of a product row of source row k (positions p of row k in the
// linear matrix, multiplier y):
//   0   column y, standing for minus the row bound b the product row uses;
//   +p  the product of c(p) and y, standing for +a(p);
//   -p  c(p) itself, standing for -a(p) times the bound of y the row uses
//       (templates only).
// Entries are sorted by column; entries on one column are kept apart and
// summed by the readers.
#pragma once

#include "foundation/array.h"

namespace tov {

// Products of a row with a multiplier: the fixed rows (tag = case 1: the
// source row is an equality; 2: y >= 0 at the set-up; 3: y <= 0) or the
// templates of a multiplier of both signs (tag = y). src holds, per entry,
// the column of position |code| of the source row (y for code 0), so that a
// reader can check that the matrix it is given still has that layout.
struct BilProductSet {
  Arr<int> start;  // count + 1
  Arr<int> row;    // source row
  Arr<int> tag;
  Arr<int> col, code, src;  // per entry
  int count = 0, entries = 0;
};

// Products w = v*y of an introduced variable v defined by an equality row
// (defrow) with a variable y. list: the distinct columns of the row built for
// the item (y, w and the columns of the defining row other than v), sorted.
struct BilDefItems {
  Arr<int> start;  // count + 1
  Arr<int> var, mult, prod, defrow;
  Arr<int> list;
  int count = 0, entries = 0;
};

struct BilModule {
  BilProductSet fixed;      // rows written once into the linear matrix
  BilProductSet templates;  // two node rows each, from the bounds of y
  BilDefItems items;        // one node row each

  double infinity = 1e51;     // the option's value: an open row side
  double qualtol = 0.001;     // strong violation; activity below which it is not normalised
  double stopfrac = 0.05;     // strongly violated share that keeps the rounds going
  int nfixrows = 0, nfixnz = 0;
  int nbndlprows = 0, nbndlpnz = 0;  // template rows and nonzeros of a node (0: left out)
  int nnoderows = 0, nnodenz = 0;    // most rows and nonzeros one round adds
  bool again = false;                // later rounds of the node do their work

  // Scratch of one node row, sized by the set-up for the longest row.
  Arr<int> rowcol;
  Arr<double> rowval;
};

BilModule& bilmodule();

// Releases every array of the module, empties its sets, zeroes its counts
// and statistics and takes its routines out of the relaxation rounds.
void bilrelfree();

}  // namespace tov
