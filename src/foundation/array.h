// Arrays indexed from a lower bound (1 unless stated), the shape in which the
// solver core hands its data around, so formulas read like their description.
// Arr is a thin wrapper over std::vector: it adds the lower bound, the
// "allocated" state that the growable-array routines report, and bounds checks
// in debug builds (NDEBUG off).
#pragma once

#include <cassert>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace tov {

template <class T>
class Arr {
 public:
  Arr() = default;
  explicit Arr(int n, int lb = 1) { assign(n, lb); }
  Arr(int n, const T& fill, int lb = 1) { assign(n, lb, fill); }

  // Element i, lb <= i < lb + extent().
  T& operator()(int i) {
    assert(i >= lb_ && i - lb_ < static_cast<int>(v_.size()));
    return v_[static_cast<std::size_t>(i - lb_)];
  }
  const T& operator()(int i) const {
    assert(i >= lb_ && i - lb_ < static_cast<int>(v_.size()));
    return v_[static_cast<std::size_t>(i - lb_)];
  }
  T& operator[](int i) { return (*this)(i); }
  const T& operator[](int i) const { return (*this)(i); }

  // (Re)allocates exactly n elements with lower bound lb; contents are value-initialised.
  void assign(int n, int lb = 1, const T& fill = T()) {
    v_.assign(static_cast<std::size_t>(n < 0 ? 0 : n), fill);
    lb_ = lb;
    allocated_ = true;
  }
  void release() {
    std::vector<T>().swap(v_);
    lb_ = 1;
    allocated_ = false;
  }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }

  bool allocated() const { return allocated_; }
  int extent() const { return allocated_ ? static_cast<int>(v_.size()) : 0; }
  int lb() const { return lb_; }
  int ub() const { return lb_ + extent() - 1; }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  // Pointer through which element lb can be reached as p[lb] (for 1-based C-style callers).
  T* base() { return v_.data() - lb_; }
  const T* base() const { return v_.data() - lb_; }
  std::vector<T>& vec() { return v_; }
  const std::vector<T>& vec() const { return v_; }

 private:
  std::vector<T> v_;
  int lb_ = 1;
  bool allocated_ = false;
};

// Two-dimensional array, rows x cols, stored column by column, both indices from 1.
template <class T>
class Arr2 {
 public:
  Arr2() = default;
  Arr2(int rows, int cols) { assign(rows, cols); }

  T& operator()(int i, int j) {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return v_[static_cast<std::size_t>(j - 1) * rows_ + (i - 1)];
  }
  const T& operator()(int i, int j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return v_[static_cast<std::size_t>(j - 1) * rows_ + (i - 1)];
  }
  void assign(int rows, int cols, const T& fill = T()) {
    rows_ = rows < 0 ? 0 : rows;
    cols_ = cols < 0 ? 0 : cols;
    v_.assign(static_cast<std::size_t>(rows_) * cols_, fill);
    allocated_ = true;
  }
  void release() {
    std::vector<T>().swap(v_);
    rows_ = cols_ = 0;
    allocated_ = false;
  }
  bool allocated() const { return allocated_; }
  int rows() const { return allocated_ ? rows_ : 0; }
  int cols() const { return allocated_ ? cols_ : 0; }
  T* data() { return v_.data(); }
  std::vector<T>& vec() { return v_; }

 private:
  std::vector<T> v_;
  int rows_ = 0, cols_ = 0;
  bool allocated_ = false;
};

}  // namespace tov
