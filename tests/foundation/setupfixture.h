// A small problem handed to setupproblem as the front end hands it: the
// arrays live in the test (which fills them in its own constructor) and
// SetupArgs points at them.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/array.h"
#include "foundation/problem.h"

namespace setupfixture {

// Entries 1..v.size() of a new array; an empty v gives one element.
template <class T>
tov::Arr<T> arr(std::vector<T> v) {
  tov::Arr<T> a(static_cast<int>(v.empty() ? 1 : v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// The hand-over arrays, owned by the test like the front end owns them.
// Kinds without terms (monomials, powers, logarithms) point at the empty ix,
// iw and dv.
struct HandoverArrays {
  int n = 0, norig = 0, morig = 0, numint = 0;
  tov::Arr<double> linval, linlo, linup, rowlo, rowup, stackval, rowconst, objcoef;
  tov::Arr<int> lincol, linstart, linrowtype, stackrow, stackstart;
  tov::Arr<int> varorder, varposition, roworder, rowposition;
  tov::Arr<int> convexrows = arr<int>({}), convexrelaxrows = arr<int>({});
  tov::Arr<int> bilx = arr<int>({}), bily = arr<int>({}), bilw = arr<int>({});
  tov::Arr<int> ix = arr<int>({}), iw = arr<int>({});
  tov::Arr<double> dv = arr<double>({});
  tov::Arr<double> priority, xlo, xup;
  tov::Arr<int> termcodes, varkinds, auxdefrow;
  int solstatus = 0;

  // SetupArgs with the sizes n, norig, morig, numint and every array above;
  // the caller sets the other counts.
  tov::SetupArgs pointers() {
    tov::SetupArgs a;
    a.n = n;
    a.morig = morig;
    a.norig = norig;
    a.numint = numint;
    a.stackval = &stackval;
    a.stackrow = &stackrow;
    a.stackstart = &stackstart;
    a.convexrows = &convexrows;
    a.convexrelaxrows = &convexrelaxrows;
    a.varorder = &varorder;
    a.varposition = &varposition;
    a.roworder = &roworder;
    a.rowposition = &rowposition;
    a.rowconst = &rowconst;
    a.linval = &linval;
    a.lincol = &lincol;
    a.linstart = &linstart;
    a.monox = &ix;
    a.monop = &dv;
    a.monow = &iw;
    a.powa = &dv;
    a.powx = &ix;
    a.poww = &iw;
    a.logx = &ix;
    a.logw = &iw;
    a.bilx = &bilx;
    a.bily = &bily;
    a.bilw = &bilw;
    a.objcoef = &objcoef;
    a.linlo = &linlo;
    a.linup = &linup;
    a.rowlo = &rowlo;
    a.rowup = &rowup;
    a.priority = &priority;
    a.termcodes = &termcodes;
    a.varkinds = &varkinds;
    a.auxdefrow = &auxdefrow;
    a.xlo = &xlo;
    a.xup = &xup;
    a.linrowtype = &linrowtype;
    a.solstatus = &solstatus;
    return a;
  }
};

}  // namespace setupfixture
