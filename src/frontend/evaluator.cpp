// The evaluator (interpreter of compiled programs), the differentiator that
// builds the reverse sweep of a function program, and the direct tree
// evaluator used as reference.

#include "frontend/evaluator.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace tov {

// Executes the instructions in order with no jumps, so each one may only read slots that an
// earlier one filled or that were preset in e. The dest field indexes a different array by opcode:
// f for a store, a for an accumulation, e for the rest. A derivative program has no loads of its
// own and must run on the same e straight after its function program, because its products read
// the values left there.
void evaluator(int len, const Instr* prog, double* e, const double* x, double* a, double* f) {
  for (const Instr* in = prog; in != prog + len; ++in) {
    switch (in->opcode) {
      case OpLoad: e[in->dest] = x[in->op2]; break;
      case OpStore: f[in->dest] = e[in->op2]; break;
      // Adds instead of assigning, so a variable loaded in several places collects one
      // contribution per load: with x = 3 in x * x and two loads, 3 + 3 gives 6. The entry
      // therefore has to be zero before a sweep starts.
      case OpAccum: a[in->dest] += e[in->op2]; break;
      case OpCopy: e[in->dest] = e[in->op2]; break;
      case OpNeg: e[in->dest] = -e[in->op2]; break;
      case OpExp: e[in->dest] = std::exp(e[in->op2]); break;
      case OpLog: e[in->dest] = std::log(e[in->op2]); break;
      case OpAdd: e[in->dest] = e[in->op1] + e[in->op2]; break;
      case OpSub: e[in->dest] = e[in->op1] - e[in->op2]; break;
      case OpDiv: e[in->dest] = e[in->op1] / e[in->op2]; break;
      case OpMul: e[in->dest] = e[in->op1] * e[in->op2]; break;
      case OpPow: e[in->dest] = std::pow(e[in->op1], e[in->op2]); break;
      default: std::printf("evaluator: unknown operator\n"); break;
    }
  }
}

double evalrow(int r, const double* x) {
  CompiledRows& cr = compiledrows();
  RowProgram& row = cr.rows[static_cast<std::size_t>(r)];
  // A slot count of 0 marks a row without program, so the work array is not touched for it.
  if (row.nslots == 0) return 0.0;
  double f[1] = {0.0};
  evaluator(row.func.len, row.func.data(), row.ework, x, cr.accum.data(), f);
  return f[0];
}

// Walks the function program backwards and emits code that carries the adjoint of each result to
// its operands. Slots 0..N-1 keep the function values, N..2N-1 hold adjoints, and 2N and 2N+1 are
// scratch. An adjoint is written once and not summed, so a slot that depends on a variable must be
// read by one instruction only; repeated variables are summed in the accumulator through their
// separate loads.
int differentiator(int len, const Instr* fprog, const Link* links, int* nslots, InstrList* deriv,
                   int seed) {
  const int N = *nslots;
  auto dep = [](std::int32_t l) { return l != LinkConst; };

  // Room: an upper bound on the instructions emitted per function instruction.
  int room = 0;
  // Addition is counted although it emits nothing; the other counts match the second loop exactly.
  // Raise the count here when a case below emits more.
  for (int i = 0; i < len; ++i) {
    const Instr& in = fprog[i];
    const bool d1 = dep(links[i].l1), d2 = dep(links[i].l2);
    switch (in.opcode) {
      case OpLoad: room += 1; break;
      case OpStore: case OpAccum: case OpCopy: break;
      case OpNeg: case OpExp: case OpLog: case OpAdd: case OpSub: room += d2 ? 1 : 0; break;
      case OpDiv: room += (d1 ? 1 : 0) + (d2 ? 4 : 0); break;
      case OpMul: room += (d1 ? 1 : 0) + (d2 ? 1 : 0); break;
      case OpPow: room += (d1 ? 4 : 0) + (d2 ? 3 : 0); break;
      default: compilerfailure("differentiator: unknown operator");
    }
  }
  deriv->reserve(room);

  // adj[s]: the slot holding the adjoint of slot s.
  std::vector<int> adj(static_cast<std::size_t>(N + 2));
  // Each slot starts with an adjoint slot of its own. Store, copy, addition and the left side of a
  // subtraction only redirect this entry, which saves an instruction that would just copy a
  // number.
  for (int s = 0; s < N + 2; ++s) adj[static_cast<std::size_t>(s)] = N + s;
  const int T0 = 2 * N, T1 = 2 * N + 1;
  auto slot = [N](int s) {
    if (s < 0 || s >= N) compilerfailure("error: differentiator found a slot out of range");
    return static_cast<std::size_t>(s);
  };

  for (int i = len - 1; i >= 0; --i) {
    const Instr& in = fprog[i];
    const bool d1 = dep(links[i].l1), d2 = dep(links[i].l2);
    const int d = in.dest, a = in.op1, b = in.op2;
    switch (in.opcode) {
      case OpLoad:
        deriv->append(Instr{OpAccum, 1, b, -1, adj[slot(d)]});
        break;
      case OpStore:
        // The derivative of the result with respect to itself is 1, so the stored slot takes the
        // seed slot as its adjoint.
        adj[slot(b)] = seed;
        break;
      case OpAccum:
        break;
      case OpCopy:
        adj[slot(b)] = adj[slot(d)];
        break;
      case OpNeg:
        if (d2) deriv->append(Instr{OpNeg, 1, adj[slot(b)], -1, adj[slot(d)]});
        break;
      case OpExp:
        if (d2) deriv->append(Instr{OpMul, 2, adj[slot(b)], adj[slot(d)], d});
        break;
      case OpLog:
        if (d2) deriv->append(Instr{OpDiv, 2, adj[slot(b)], adj[slot(d)], b});
        break;
      case OpAdd: {
        const int D = adj[slot(d)];
        adj[slot(a)] = D;
        adj[slot(b)] = D;
        break;
      }
      case OpSub: {
        const int D = adj[slot(d)];
        adj[slot(a)] = D;
        if (d2) deriv->append(Instr{OpNeg, 1, adj[slot(b)], -1, D});
        break;
      }
      case OpDiv: {
        const int D = adj[slot(d)];
        if (d1) deriv->append(Instr{OpDiv, 2, adj[slot(a)], D, b});
        // Forms D * (a / -(b * b)) in the two scratch slots. With a = 6, b = 2 and D = 1 they run
        // through 4, -4 and -1.5, and the adjoint of b becomes -1.5.
        if (d2) {
          deriv->append(Instr{OpMul, 2, T0, b, b});
          deriv->append(Instr{OpNeg, 1, T1, -1, T0});
          deriv->append(Instr{OpDiv, 2, T0, a, T1});
          deriv->append(Instr{OpMul, 2, adj[slot(b)], D, T0});
        }
        break;
      }
      case OpMul: {
        const int D = adj[slot(d)];
        if (d1) deriv->append(Instr{OpMul, 2, adj[slot(a)], D, b});
        if (d2) deriv->append(Instr{OpMul, 2, adj[slot(b)], D, a});
        break;
      }
      case OpPow: {
        const int D = adj[slot(d)];
        // Uses b * a^(b-1), taking the 1 from the seed slot. For a = 3 and b = 2 the scratch
        // values are 1, 3 and 6, so the adjoint of a is 6 * D.
        if (d1) {
          deriv->append(Instr{OpSub, 2, T0, b, seed});
          deriv->append(Instr{OpPow, 2, T1, a, T0});
          deriv->append(Instr{OpMul, 2, T0, b, T1});
          deriv->append(Instr{OpMul, 2, adj[slot(a)], D, T0});
        }
        // The logarithm is emitted only for an exponent that depends on a variable. With a
        // constant exponent a negative base thus keeps a finite derivative, such as -6 for (-3)^2.
        if (d2) {
          deriv->append(Instr{OpLog, 1, T0, -1, a});
          deriv->append(Instr{OpMul, 2, T1, d, T0});
          deriv->append(Instr{OpMul, 2, adj[slot(b)], D, T1});
        }
        break;
      }
      default:
        compilerfailure("differentiator: unknown operator");
    }
  }
  *nslots = 2 * N + 2;
  return deriv->len;
}

double treeeval(const ExprNode* tree, const double* x) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (tree == nullptr) return nan;
  // Post-order with an explicit stack of (node, children done) and a value stack.
  struct Frame {
    const ExprNode* node;
    bool expanded;
  };
  std::vector<Frame> todo{{tree, false}};
  std::vector<double> vals;
  while (!todo.empty()) {
    Frame fr = todo.back();
    todo.pop_back();
    const ExprNode* n = fr.node;
    if (n->arity == 0) {
      vals.push_back(n->kind == 1 ? x[n->var - 1] : n->value);
      continue;
    }
    if (!fr.expanded) {
      todo.push_back({n, true});
      // A missing child makes the whole tree NaN at once; partial values are dropped.
      if (n->right == nullptr || (n->arity == 2 && n->left == nullptr)) return nan;
      todo.push_back({n->right, false});
      // The left child is pushed last and so evaluated first, which leaves the right value on top
      // of vals. For 7 - 2, v is 2 and u is 7.
      if (n->arity == 2) todo.push_back({n->left, false});
      continue;
    }
    const double v = vals.back();
    vals.pop_back();
    double r = nan;
    if (n->arity == 1) {
      // The first character is enough to tell the operators apart, because the arity already
      // separates unary from binary minus.
      switch (n->op[0]) {
        case '-': r = -v; break;
        case 'e': r = std::exp(v); break;
        case 'l': r = std::log(v); break;
        default: break;
      }
    } else {
      const double u = vals.back();
      vals.pop_back();
      switch (n->op[0]) {
        case '+': r = u + v; break;
        case '-': r = u - v; break;
        case '*': r = u * v; break;
        case '/': r = u / v; break;
        case '^': r = std::pow(u, v); break;
        default: break;
      }
    }
    vals.push_back(r);
  }
  return vals.empty() ? nan : vals.back();
}

}  // namespace tov
