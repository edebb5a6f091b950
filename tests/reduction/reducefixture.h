// Shared set-up of the domain-reduction tests: 1-based arrays from lists,
// and a fixture that starts every test from default options, zero
// dimensions and empty problem data.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "foundation/array.h"
#include "foundation/options.h"
#include "foundation/probdata.h"
#include "foundation/problem.h"

namespace tov::reducetest {

template <class T>
Arr<T> arr(std::vector<T> v) {
  Arr<T> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}
inline Arr<double> reals(std::vector<double> v) { return arr<double>(std::move(v)); }
inline Arr<int> ints(std::vector<int> v) { return arr<int>(std::move(v)); }

class ReduceTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { fresh(); }
  static void fresh() {
    opt = OptionBlock();
    dims = ProblemDims();
    freeprobdata();
  }
};

}  // namespace tov::reducetest
