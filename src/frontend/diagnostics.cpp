/*
 * Turns the solver's variable, term and row numbers into named text: missing-bound lines, infix
 * expressions for auxiliary variables, and lists of rows and variables in an infeasible set. The
 * open and close functions share one static pair of streams with the printers, which return
 * without output while their stream is null, so opening must come first. For an expression,
 * printintermediate bundles the term arrays into a Terms and hands it to ExpressionWriter, which
 * grows a binary tree from a single node. An auxiliary is expanded only when the walk reaches it,
 * and text goes out during that same walk.
 */
#include "frontend/diagnostics.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/jacobian.h"
#include "frontend/modelopts.h"
#include "frontend/symbols.h"

namespace tov {

namespace {

// Null means "not open", which is what the printers test. There is one static instance, so all
// callers share the same two streams.
struct DiagnosticState {
  FILE* sumstream = nullptr;
  FILE* resstream = nullptr;
};
DiagnosticState dg;

// A number without a record gives an empty name, so the message is still written, just with a gap
// in it.
std::string varname(int k) {
  const VarRecord* v = varbyindex(k);
  return v != nullptr ? v->name : std::string();
}

// Element i of a 1-based array, or fallback when i lies outside it.
template <class T>
T at(const Arr<T>& a, int i, T fallback) {
  // The allocation test comes first, so bounds and elements are not read from an unallocated
  // array.
  return a.allocated() && i >= a.lb() && i <= a.ub() ? a(i) : fallback;
}

// %g keeps six significant digits: 0.123456789 becomes 0.123457. The text is meant for reading,
// not for recovering the exact value.
std::string gtext(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// ---------------------------------------------------------------- intermediate expressions

struct Terms {
  // These are references, so a Terms must not outlive the arrays it was built from. One term
  // number selects matching elements across a kind: for t = 3, bilx(3), bily(3) and bilw(3)
  // together mean w = x*y.
  const Arr<int>& logx;
  const Arr<int>& powx;
  const Arr<double>& powa;
  const Arr<int>& monox;
  const Arr<double>& monop;
  const Arr<int>& bilx;
  const Arr<int>& bily;
  const Arr<int>& bilw;
  // Row t owns the entries from linstart(t) up to, but not including, linstart(t + 1) in linval
  // and lincol.
  const Arr<double>& linval;
  const Arr<int>& linstart;
  const Arr<int>& lincol;
  const Arr<double>& linrhs;
};

// Values 1 to 4 must equal the last digit of a term code, because expand() uses that digit
// directly as the node kind. Quotient and Sum lie outside that range and are chosen only by the
// expansion code.
enum NodeKind { Const = -1, Var = 0, Log = 1, Pow = 2, Mono = 3, Product = 4, Quotient = 5, Sum = 6 };

// Links are indices into nodes_ rather than pointers, because the vector may move its elements
// when it grows; -1 means no node. A Log node has only a right child, while the other operators
// have both.
struct TreeNode {
  int kind = Var;
  int var = 0;          // variable node: the variable; an expanded node: the variable it stood for
  double value = 0.0;   // constant node
  int left = -1, parent = -1, right = -1;
  bool opened = false;  // "(" written when the node was visited
  bool powopen = false; // "(" written before the base of a pow term
};

// Expansions stop at this many nodes (auxiliaries shared by many terms could
// otherwise grow the text exponentially); later auxiliaries print by name.
constexpr std::size_t MaxTreeNodes = 200000;

// Walks the tree depth first with parent links instead of recursion, so deeply nested auxiliaries
// do not use up the call stack. The writer keeps references to the codes and terms, which must
// stay alive while write() runs.
class ExpressionWriter {
 public:
  ExpressionWriter(FILE* out, int norig, const Arr<int>& termcodes, const Terms& terms)
      : out_(out), norig_(norig), codes_(termcodes), t_(terms) {}

  // Each round visits one node: operators lead down to a child, while names and constants are
  // written and end the descent. The walk then climbs until it leaves a left child, writes the
  // parent's operator and continues with the right child. Coming back to the root ends it.
  void write(int v) {
    nodes_.clear();
    count_ = 0;
    const int root = add(Var, v, 0.0, -1);
    int cur = root;
    while (true) {
      // Visit cur.
      bool finished = false;
      TreeNode* nd = &nodes_[static_cast<std::size_t>(cur)];
      // A successful expand() may have reallocated nodes_, so nd is fetched again. When it returns
      // false it has added no node, so nd is still valid for the branch that prints the variable
      // by name.
      if (nd->kind == Var && nd->var > norig_ && expand(cur)) {
        nd = &nodes_[static_cast<std::size_t>(cur)];
        if (nd->kind == Const) {
          constant(nd->value);
          finished = true;
        } else if (nd->kind == Log) {
          item("log(", 3);
          item("", 3);  // the operator step of the log
          cur = nd->right;
        } else {
          cur = nd->left;
        }
      } else if (nd->kind == Var) {
        const std::string name = varname(nd->var);
        item(name, static_cast<int>(name.size()));
        finished = true;
      } else if (nd->kind == Const) {
        constant(nd->value);
        finished = true;
      } else {
        // Sums and products built by expandrow() arrive here with their kind and children already
        // set, so they only need to be walked.
        cur = nd->left;  // an operator made by an expansion
      }
      if (!finished) continue;
      // Go up until a right child is still to be walked.
      while (cur != root) {
        const TreeNode& c = nodes_[static_cast<std::size_t>(cur)];
        std::string close;
        // Every bracket opened for this subtree is closed once its last leaf is out. A Log counts
        // as one because "log(" was written on the way down.
        if (c.kind == Log) close += ")";
        if (c.powopen) close += ")";
        if (c.opened) close += ")";
        item(close, 1);
        const int p = c.parent;
        const TreeNode& pn = nodes_[static_cast<std::size_t>(p)];
        // For a Log parent, left is -1 and never equals cur, so the climb passes through it
        // without writing an operator.
        if (pn.left == cur) {
          item(std::string(" ") + opchar(pn.kind) + " ", 3);
          cur = pn.right;
          break;
        }
        cur = p;
      }
      if (cur == root) break;
    }
    // The root's own brackets (a pow term's base bracket, or a log).
    const TreeNode& r = nodes_[static_cast<std::size_t>(root)];
    std::string close;
    if (r.kind == Log) close += ")";
    if (r.powopen) close += ")";
    if (!close.empty()) std::fputs(close.c_str(), out_);
  }

 private:
  static char opchar(int kind) {
    switch (kind) {
      case Pow:
      case Mono: return '^';
      case Product: return '*';
      case Quotient: return '/';
      default: return '+';
    }
  }

  int add(int kind, int var, double value, int parent) {
    TreeNode n;
    n.kind = kind;
    n.var = var;
    n.value = value;
    n.parent = parent;
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }
  int addvar(int var, int parent) { return add(Var, var, 0.0, parent); }
  int addconst(double value, int parent) { return add(Const, 0, value, parent); }

  // The width is added before writing, so an item that would take the count past 80 starts the new
  // line. Items are not split, which keeps names and numbers whole.
  void item(const std::string& text, int increase) {
    count_ += increase;
    if (count_ > 80) {
      std::fputs("\n ", out_);
      count_ = 0;
    }
    std::fputs(text.c_str(), out_);
  }

  void constant(double value) {
    const std::string text = gtext(value);
    // A negative value gets brackets so that it can follow an operator: a factor of -1.5 is
    // written as (-1.5) * x.
    if (value < 0) {
      item("(" + text + ")", static_cast<int>(text.size()) + 1);
    } else {
      item(text, static_cast<int>(text.size()));
    }
  }

  // Whether an ancestor of node already expands variable var.
  bool onpath(int node, int var) const {
    // Auxiliaries can refer to each other in a circle: with w = x*y, x may expand to w / y and w
    // back to x * y. Finding the variable on the path to the root stops this, and it is then
    // printed by name.
    for (int p = nodes_[static_cast<std::size_t>(node)].parent; p >= 0;
         p = nodes_[static_cast<std::size_t>(p)].parent) {
      const TreeNode& a = nodes_[static_cast<std::size_t>(p)];
      if (a.kind != Var && a.kind != Const && a.var == var) return true;
    }
    return false;
  }

  // Turns the auxiliary variable node into the expression behind it and
  // writes its opening brackets; false (nothing changed) when the variable
  // cannot be expanded.
  bool expand(int node) {
    const int v = nodes_[static_cast<std::size_t>(node)].var;
    // A code packs the term number and the kind: 34 means kind 4, term 3. Zero, negative or
    // out-of-range codes leave the variable unexpanded.
    const int code = at(codes_, v, 0);
    if (code <= 0 || nodes_.size() >= MaxTreeNodes || onpath(node, v)) return false;
    const int kind = code % 10;
    const int t = code / 10;
    int newkind = kind;
    int l = -1, r = -1;
    switch (kind) {
      case 1: {
        const int x = at(t_.logx, t, 0);
        // Operands are checked before any node is added, here and in the other cases, so a failed
        // expansion leaves the tree unchanged.
        if (x <= 0) return false;
        r = addvar(x, node);
        break;
      }
      case 2: {
        const int x = at(t_.powx, t, 0);
        if (x <= 0) return false;
        // The constant is the base and the variable the exponent, so a base of 2 prints as 2 ^ x.
        // Case 3 has them the other way round.
        l = addconst(at(t_.powa, t, 0.0), node);
        r = addvar(x, node);
        break;
      }
      case 3: {
        const int x = at(t_.monox, t, 0);
        if (x <= 0) return false;
        l = addvar(x, node);
        r = addconst(at(t_.monop, t, 0.0), node);
        break;
      }
      case 4: {
        const int x = at(t_.bilx, t, 0), y = at(t_.bily, t, 0), w = at(t_.bilw, t, 0);
        if (x <= 0 || y <= 0 || w <= 0) return false;
        // If v is the product itself, it reads x * y. Otherwise v is one of the factors.
        if (w == v) {
          l = addvar(x, node);
          r = addvar(y, node);
        } else {
          newkind = Quotient;  // v is a factor of w = x*y: v = w / (the other factor)
          l = addvar(w, node);
          r = addvar(x != v ? x : y, node);
        }
        break;
      }
      case 0:
        return expandrow(node, v, t);
      default:
        return false;
    }
    // The node is looked up only now because addvar() and addconst() may have moved the vector's
    // storage.
    TreeNode& n = nodes_[static_cast<std::size_t>(node)];
    n.kind = newkind;
    n.left = l;
    n.right = r;
    if (newkind != Log) openbracket(node);
    if (newkind == Pow) {
      nodes_[static_cast<std::size_t>(node)].powopen = true;
      item("(", 1);
    }
    return true;
  }

  // "(" when the node's parent is neither a sum nor a log.
  void openbracket(int node) {
    // The root has no parent and needs no bracket. Under a sum the grouping does not matter, and a
    // log already brings its own brackets.
    const int p = nodes_[static_cast<std::size_t>(node)].parent;
    if (p < 0) return;
    const int pk = nodes_[static_cast<std::size_t>(p)].kind;
    if (pk == Sum || pk == Log) return;
    nodes_[static_cast<std::size_t>(node)].opened = true;
    item("(", 1);
  }

  // v defined by linear row t: v = b/a + sum(-aj/a * xj) over the row's other entries.
  bool expandrow(int node, int v, int t) {
    // linstart holds one element more than there are rows, since the last row needs an end as
    // well.
    const int rows = t_.linstart.allocated() ? t_.linstart.ub() - 1 : 0;
    if (t < 1 || t > rows) return false;
    const int first = t_.linstart(t), end = t_.linstart(t + 1);
    double a = 0.0;
    std::vector<std::pair<int, double>> others;
    for (int p = first; p < end; ++p) {
      const int col = at(t_.lincol, p, 0);
      const double val = at(t_.linval, p, 0.0);
      if (col == v) {
        a = val;
      } else if (col > 0) {
        others.emplace_back(col, val);
      }
    }
    // Without a finite, nonzero coefficient of v the row cannot be solved for it, so the variable
    // is printed by name.
    if (a == 0.0 || !std::isfinite(a)) return false;
    const double b = at(t_.linrhs, t, 0.0);
    TreeNode& n0 = nodes_[static_cast<std::size_t>(node)];
    n0.left = n0.right = -1;
    if (others.empty()) {
      // Nothing but the constant: the variable equals b/a.
      n0.kind = Const;
      n0.value = b / a;
      return true;
    }
    // The node that starts the chain of terms: a new sum's right child when
    // there is a constant, else the node itself.
    int chain = node;
    // A right-hand side of magnitude 1e-6 or less is left out of the sum. A row with no other
    // entries keeps its constant whatever the size.
    if (std::fabs(b) > 1e-6) {
      const int c = addconst(b / a, node);
      chain = add(Var, 0, 0.0, node);
      TreeNode& n = nodes_[static_cast<std::size_t>(node)];
      n.kind = Sum;
      n.left = c;
      n.right = chain;
    }
    // Sums are chained to the right. For 2v + 3x - y = 4 the node becomes 2 + chain, the chain
    // becomes (-1.5) * x + rest, and the last term turns rest itself into 0.5 * y. The result is 2
    // + (-1.5) * x + 0.5 * y.
    for (std::size_t k = 0; k < others.size(); ++k) {
      int product = chain;
      if (k + 1 < others.size()) {
        // A sum whose left child is this term and whose right child goes on.
        product = add(Product, 0, 0.0, chain);
        const int rest = add(Var, 0, 0.0, chain);
        TreeNode& s = nodes_[static_cast<std::size_t>(chain)];
        s.kind = Sum;
        s.left = product;
        s.right = rest;
        chain = rest;
      }
      const int c = addconst(-others[k].second / a, product);
      const int x = addvar(others[k].first, product);
      TreeNode& pr = nodes_[static_cast<std::size_t>(product)];
      pr.kind = Product;
      pr.left = c;
      pr.right = x;
    }
    // Keep the variable on the expanded node, for the cycle test.
    nodes_[static_cast<std::size_t>(node)].var = v;
    openbracket(node);
    return true;
  }

  FILE* out_;
  int norig_;
  const Arr<int>& codes_;
  const Terms& t_;
  std::vector<TreeNode> nodes_;
  int count_ = 0;
};

}  // namespace

FILE* opensumfile() {
  // Closing the old stream first keeps a repeated open from leaking it. If fopen fails, null is
  // stored and the summary output stays silent.
  if (dg.sumstream != nullptr) std::fclose(dg.sumstream);
  dg.sumstream = std::fopen(sopt.sumname.c_str(), "a");
  return dg.sumstream;
}

void closesumfile() {
  if (dg.sumstream != nullptr) std::fclose(dg.sumstream);
  dg.sumstream = nullptr;
}

FILE* openresfile() {
  // Works like opensumfile(): at most one results stream is open at a time, and a failed open
  // leaves null.
  if (dg.resstream != nullptr) std::fclose(dg.resstream);
  dg.resstream = std::fopen(sopt.resname.c_str(), "a");
  return dg.resstream;
}

void closeresfile() {
  if (dg.resstream != nullptr) std::fclose(dg.resstream);
  dg.resstream = nullptr;
}

void printmissingbound(const int& kind, const int& v, const int& t, const int& norig,
                       const int& mlog, const Arr<int>& logx, const Arr<int>& logw,
                       const int& mpow, const Arr<int>& powx, const Arr<int>& poww,
                       const Arr<double>& powa, const int& mmono, const Arr<int>& monox,
                       const Arr<int>& monow, const Arr<double>& monop, const int& mbil,
                       const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw) {
  FILE* f = dg.sumstream;
  if (f == nullptr) return;
  std::fprintf(f, " Missing bound");
  std::fprintf(f, v > norig ? " for intermediate expression %s" : " for variable %s",
               varname(v).c_str());
  // Only variables numbered 1 to norig are shown in a relation. Others, and the fallback 0 for a
  // missing term, lead to the general wording.
  auto model = [&](int k) { return k >= 1 && k <= norig; };
  switch (kind) {
    case 0:
      std::fprintf(f, "\n");
      break;
    case 1: {
      const int x = at(logx, t, 0);
      if (model(x)) {
        std::fprintf(f, " in relation log(%s)\n", varname(x).c_str());
      } else {
        std::fprintf(f, " in log composition\n");
      }
      break;
    }
    case 2: {
      const int x = at(powx, t, 0);
      const double a = at(powa, t, 0.0);
      if (model(x)) {
        std::fprintf(f, " in relation %g^%s\n", a, varname(x).c_str());
      } else {
        std::fprintf(f, " that appears as an exponent of %g\n", a);
      }
      break;
    }
    case 3: {
      const int x = at(monox, t, 0);
      const double p = at(monop, t, 0.0);
      if (model(x)) {
        std::fprintf(f, " in relation %s^%g\n", varname(x).c_str(), p);
      } else {
        std::fprintf(f, " when raised to the power of %g\n", p);
      }
      break;
    }
    case 4: {
      // The relation is written with whichever two members are model variables. With norig = 10, x
      // = 12, y = 3 and w = 5, the second test fails on x and the third prints w/y.
      const int x = at(bilx, t, 0), y = at(bily, t, 0), w = at(bilw, t, 0);
      if (model(x) && model(y)) {
        std::fprintf(f, " in relation %s*%s\n", varname(x).c_str(), varname(y).c_str());
      } else if (model(x) && model(w)) {
        std::fprintf(f, " in relation %s/%s\n", varname(w).c_str(), varname(x).c_str());
      } else if (model(y) && model(w)) {
        std::fprintf(f, " in relation %s/%s\n", varname(w).c_str(), varname(y).c_str());
      } else {
        std::fprintf(f, " in bilinear or rational composition\n");
      }
      break;
    }
    default:
      break;
  }
}

void printintermediate(const int& v, const int& norig, const Arr<int>& termcodes,
                       const int& mlog, const Arr<int>& logx, const Arr<int>& logw,
                       const int& mpow, const Arr<int>& powx, const Arr<int>& poww,
                       const Arr<double>& powa, const int& mmono, const Arr<int>& monox,
                       const Arr<int>& monow, const Arr<double>& monop, const int& mbil,
                       const Arr<int>& bilx, const Arr<int>& bily, const Arr<int>& bilw,
                       const Arr<double>& linval, const Arr<int>& linstart,
                       const Arr<int>& lincol, const Arr<double>& linrhs,
                       const Arr<double>& linrhs2, const int& flag) {
  if (v <= norig) return;
  FILE* f = flag == 0 ? stdout : dg.sumstream;
  if (f == nullptr) return;
  std::fprintf(f, " Detail of the");
  std::fprintf(f, " intermediate expression:\n ");
  const Terms terms{logx, powx, powa, monox, monop, bilx, bily, bilw,
                    linval, linstart, lincol, linrhs};
  // The temporary writer refers to the local terms and is finished within this statement, so no
  // reference outlives its target.
  ExpressionWriter(f, norig, termcodes, terms).write(v);
  std::fprintf(f, "\n");
}

void printiisbounds(const Arr<int>& rows, const Arr<int>& rowsides, const Arr<int>& cols,
                    const Arr<int>& colsides, const int& nrows, const int& ncols,
                    const int& flag) {
  FILE* f = flag == 0 ? stdout : dg.resstream;
  if (f == nullptr) return;
  auto side = [](int code) { return code == 0 ? "Lower" : code == 1 ? "Upper" : "Both"; };
  const NlpData& d = nlpdata();
  for (int i = 1; i <= nrows; ++i) {
    // Model rows are numbered as the rows of the original Jacobian.
    const int r = at(rows, i, 0);
    // The fallback 0 and rows beyond morig have no model row to name, so they are skipped. rowlist
    // then translates the Jacobian row number into the number of the row's record.
    if (r < 1 || r > d.morig) continue;
    const RowRecord* rec = rowbyindex(at(d.rowlist, r, 0));
    if (rec == nullptr) continue;
    // A missing side code falls back to 2 and so prints as "Both".
    std::fprintf(f, "  %s   %s\n", rec->name.c_str(), side(at(rowsides, i, 2)));
  }
  for (int j = 1; j <= ncols; ++j) {
    const VarRecord* v = varbyindex(at(cols, j, 0));
    if (v == nullptr) continue;
    std::fprintf(f, "  %s   %s\n", v->name.c_str(), side(at(colsides, j, 2)));
  }
}

}  // namespace tov
