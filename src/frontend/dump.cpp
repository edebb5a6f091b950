#include "frontend/dump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"
#include "frontend/terms.h"

namespace tov {

namespace {

// The linear entries recorded while rows are read, in recording order. The
// front end holds rows as expression trees and records none, so both lists
// stay empty and the dump's matrix is empty.
struct DumpEntry {
  int number;  // 1-based position among all entries
  double value;
  int column;  // 1-based variable number
};
struct DumpRowStart {
  int row;    // 1-based row number
  int first;  // number of the row's first entry
};
struct DumpState {
  std::vector<DumpEntry> entries;
  std::vector<DumpRowStart> rowstarts;
};
DumpState ds;

[[noreturn]] void outofmemory() {
  fatal(1, 1, "Out of Memory", 0);
  std::exit(1);  // fatal returns only when told to skip
}

template <class T>
void allocate(std::vector<T>& v, std::size_t n) {
  try {
    v.assign(n, T());
  } catch (const std::bad_alloc&) {
    outofmemory();
  }
}

// One section line: every value followed by a blank, then the line end.
template <class T>
void section(FILE* f, const char* format, const std::vector<T>& values) {
  for (const T& v : values) std::fprintf(f, format, v);
  std::fputc('\n', f);
}

}  // namespace

int dumpmatrix(std::vector<double>& values, std::vector<int>& indices, std::vector<int>& starts) {
  const int nrows = symcount.nrows;
  const int n = symcount.n;
  const int count = static_cast<int>(ds.entries.size());
  allocate(values, static_cast<std::size_t>(count));
  allocate(indices, static_cast<std::size_t>(count));
  allocate(starts, static_cast<std::size_t>(std::max(n, nrows)) + 1);

  int seen = 0;
  for (const DumpEntry& e : ds.entries) {
    if (e.number >= 1 && e.number <= count) {
      values[static_cast<std::size_t>(e.number - 1)] = e.value;
      indices[static_cast<std::size_t>(e.number - 1)] = e.column;
    }
    ++seen;
  }
  if (seen != count) std::fputs("\nProblem with nonzero elements\n", stderr);

  int records = 0;
  for (const DumpRowStart& r : ds.rowstarts) {
    if (r.row >= 1 && r.row <= nrows) starts[static_cast<std::size_t>(r.row - 1)] = r.first;
    ++records;
  }
  const bool complete = records == nrows;
  if (!complete) std::fputs("\nProblem with the row form of constraint matrix\n", stderr);
  starts[static_cast<std::size_t>(nrows)] = count + 1;

  int ne = count;
  if (complete && count > 0) {
    std::vector<double> wvalues;
    std::vector<int> windices, wstarts;
    allocate(wvalues, static_cast<std::size_t>(count));
    allocate(windices, static_cast<std::size_t>(count));
    allocate(wstarts, static_cast<std::size_t>(n) + 1);
    tovrowtocol(values.data(), starts.data(), indices.data(), nrows, n, count, wvalues.data(),
                windices.data(), wstarts.data());
  } else {
    // Without every row's start the row-wise matrix is unknown: an empty
    // matrix is written rather than a conversion of a partial one.
    ne = 0;
    values.clear();
    indices.clear();
    std::fill(starts.begin(), starts.end(), 1);
  }
  starts.resize(static_cast<std::size_t>(n) + 1);
  ds = DumpState();
  return ne;
}

int writedump(const std::string& dumpname) {
  closedeclarations();  // variable numbers are final from here on
  FILE* f = std::fopen(dumpname.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "Cannot create the dump file %s\n", dumpname.c_str());
    return -1;
  }
  const int nrows = symcount.nrows;
  const int n = symcount.n;

  std::vector<double> values;
  std::vector<int> indices, starts;
  const int ne = dumpmatrix(values, indices, starts);

  std::fprintf(f, "%s\n", sopt.proname.c_str());
  std::fprintf(f, "%d %d %d\n", nrows, n, symcount.numint);
  std::fprintf(f, "%d\n", 1);
  std::fprintf(f, "%d\n", ne);
  section(f, "%lg ", values);
  section(f, "%d ", indices);
  section(f, "%d ", starts);
  std::fflush(f);
  values = std::vector<double>();
  indices = std::vector<int>();
  starts = std::vector<int>();

  std::vector<double> lower, upper;
  allocate(upper, static_cast<std::size_t>(nrows));
  allocate(lower, static_cast<std::size_t>(nrows));
  for (int k = 1; k <= nrows; ++k) {
    const RowRecord* r = rowbyindex(k);
    lower[static_cast<std::size_t>(k - 1)] = r != nullptr ? r->lower : -NoBound;
    upper[static_cast<std::size_t>(k - 1)] = r != nullptr ? r->upper : NoBound;
  }
  section(f, "%g ", lower);
  section(f, "%g ", upper);
  std::fflush(f);

  std::vector<double> start;
  allocate(upper, static_cast<std::size_t>(n));
  allocate(start, static_cast<std::size_t>(n));
  allocate(lower, static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const VarRecord* v = varbyindex(k);
    lower[static_cast<std::size_t>(k - 1)] = v != nullptr ? v->lower : -NoBound;
    upper[static_cast<std::size_t>(k - 1)] = v != nullptr ? v->upper : NoBound;
    start[static_cast<std::size_t>(k - 1)] = v != nullptr ? v->start : NoStart;
  }
  section(f, "%g ", lower);
  section(f, "%g ", upper);
  std::fflush(f);

  // A dumped model has no objective: its coefficients and constant count as 0.
  const Arr<double>& obj = objcoefs();
  std::vector<double> coef(static_cast<std::size_t>(n), 0.0);
  for (int j = 1; j <= n && j <= obj.ub(); ++j) coef[static_cast<std::size_t>(j - 1)] = obj(j);
  const double constant = obj.extent() > 0 ? obj(0) : 0.0;
  section(f, "%lg ", coef);

  std::fprintf(f, "* the starting solution \n");
  section(f, "%lf ", start);
  if (constant != 0.0) {
    std::fprintf(f, "\n");
    std::fprintf(f, "*    Constant to be added = %lf\n", constant);
  }
  std::fclose(f);
  return 0;
}

}  // namespace tov
