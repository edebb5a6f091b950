// Numeric dump of a model without objective ("-f" mode): the sizes, the
// linear coefficient matrix in column-compressed form, the bounds of the rows
// and variables, the objective coefficients and the start point, one section
// per line.
#pragma once

#include <string>
#include <vector>

namespace tov {

// Writes the dump file (created, or emptied when it exists). Returns 0; -1
// when the file cannot be created (a line on standard error says so and
// nothing is written).
int writedump(const std::string& dumpname);

// Fills the matrix from the recorded linear entries and row starts and turns
// it into column-compressed form: values and indices (row numbers) of the
// entries by column, starts the n + 1 column starts (1-based). A list whose
// count does not match is reported on standard error; when the row starts are
// incomplete the matrix cannot be converted and comes out empty (no entries,
// every column start 1). Returns the number of entries. Frees the lists.
int dumpmatrix(std::vector<double>& values, std::vector<int>& indices, std::vector<int>& starts);

}  // namespace tov
