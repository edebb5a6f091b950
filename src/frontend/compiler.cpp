// Expression compiler: lowering of trees, the compile pipeline of a row, the
// constant split, the renumbering to single assignment and the tree query.

#include "frontend/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/evaluator.h"
#include "frontend/optimizer.h"
#include "frontend/run.h"

namespace tov {

namespace {

// The compiled rows of the model; lives until the process ends.
CompiledRows compiled;

// Real opcodes are zero or higher, so this value cannot collide with one; lowertree tests for it
// after the operator lookup.
constexpr int NoFlag = -1;

// A unary node keeps its operand in right and leaves left unused, so the descent has to start on
// the right there. The null returned for a leaf is what ends the descent.
ExprNode* firstchild(ExprNode* n) {
  if (n->arity == 2) return n->left;
  if (n->arity == 1) return n->right;
  return nullptr;
}

// Checks the shape of a node before the walk goes through it.
void checknode(const ExprNode* n) {
  if (n->arity == 0) {
    if (n->kind != 0 && n->kind != 1) compilerfailure("error: malformed expression tree (leaf kind)");
  } else if (n->arity == 1) {
    if (n->right == nullptr) compilerfailure("error: malformed expression tree (missing operand)");
  } else if (n->arity == 2) {
    if (n->left == nullptr || n->right == nullptr)
      compilerfailure("error: malformed expression tree (missing operand)");
  } else {
    compilerfailure("error: malformed expression tree (arity)");
  }
}

// Post-order walk (left child, right child or unary operand, node) without
// recursion: each child records its parent on the way down and the walk climbs
// back through those links.
template <class Visit>
void postorder(ExprNode* root, Visit&& visit) {
  auto descend = [](ExprNode* n) {
    checknode(n);
    for (ExprNode* c = firstchild(n); c != nullptr; c = firstchild(n)) {
      // The link is rewritten on the way down, so whatever parent held before the walk does not
      // matter and a tree can be walked several times.
      c->parent = n;
      n = c;
      checknode(n);
    }
    return n;
  };
  ExprNode* n = descend(root);
  for (;;) {
    visit(n);
    // The test for the root comes before parent is read, because the walk sets no parent for the
    // root and its old value may point anywhere.
    if (n == root) break;
    ExprNode* p = n->parent;
    // Coming up from the left child means the right subtree is still to be done; coming from the
    // right or from a unary operand means the parent is ready to be visited. The side is told by
    // address, so the two children must be distinct nodes.
    if (p->arity == 2 && n == p->left) {
      p->right->parent = p;
      n = descend(p->right);
    } else {
      n = p;
    }
  }
}

// Only the first character of op decides. A minus sign is negation here and subtraction in
// binaryopcode, so the caller must choose the function by arity.
int unaryopcode(const ExprNode* n) {
  switch (n->op[0]) {
    case '-': return OpNeg;
    case 'e': return OpExp;
    case 'l': return OpLog;
    default: return NoFlag;
  }
}

int binaryopcode(const ExprNode* n) {
  switch (n->op[0]) {
    case '+': return OpAdd;
    case '-': return OpSub;
    case '/': return OpDiv;
    case '*': return OpMul;
    case '^': return OpPow;
    default: return NoFlag;
  }
}

// Value of one operation on constants, computed by the evaluator itself so that
// folding and evaluation agree to the bit.
double foldop(int opcode, double u, double v) {
  // Slots 0 and 1 hold the operands and slot 2 takes the result. Opcodes below OpAdd are unary and
  // read slot 1 only, so a unary operand must be passed as v, and u is ignored. For example, OpSub
  // with u = 5 and v = 3 leaves 2 in s[2].
  double s[3] = {u, v, 0.0};
  Instr in{opcode, 2, 2, 0, 1};
  if (opcode < OpAdd) in = Instr{opcode, 1, 2, -1, 1};
  evaluator(1, &in, s, nullptr, nullptr, nullptr);
  return s[2];
}

// Grows e to room zero entries (never shrinks).
void growzero(std::vector<double>& e, int room) {
  if (static_cast<int>(e.size()) < room) e.resize(static_cast<std::size_t>(room), 0.0);
}

}  // namespace

CompiledRows& compiledrows() { return compiled; }

RowProgram::RowProgram(const RowProgram& o)
    : nslots(o.nslots), e(o.e), ework(o.ework), func(o.func), deriv(o.deriv), links(o.links) {
  // Without this the copy would keep pointing into the source row's work array. A pointer that did
  // not refer to the source's own array is kept unchanged.
  if (o.ework == o.e.data()) ework = e.data();
}

RowProgram& RowProgram::operator=(const RowProgram& o) {
  // The full copy is built first and then moved in. The move hands over the vector's buffer, so
  // the ework set by the copy constructor still points at the right storage.
  if (this != &o) *this = RowProgram(o);
  return *this;
}

void compilerfailure(const char* detail) {
  if (detail != nullptr) {
    std::printf("%s\n", detail);
    std::fflush(stdout);
  }
  fatal(CompilerFailStatus, 0, "Internal error in the expression compiler. Please report", 0);
  std::exit(CompilerFailStatus);  // fatal does not return for a nonzero status
}

void InstrList::reserve(int n) {
  code.assign(static_cast<std::size_t>(n < 1 ? 1 : n), Instr{});
  len = 0;
}

void InstrList::append(const Instr& in) {
  if (len >= room()) compilerfailure("error: instruction list full");
  code[static_cast<std::size_t>(len++)] = in;
}

int lowertree(ExprNode* tree, bool fold, int extra, InstrList& prog, int& nslots,
              std::vector<double>& e) {
  if (tree == nullptr) {
    nslots = 0;
    return 0;
  }
  // First pass: slots in post order and instruction flags.
  int count = 0, flagged = 0;
  postorder(tree, [&](ExprNode* n) {
    // Children get lower numbers than their parent. In x1*(2+3) the slots are x1 = 0, 2 = 1, 3 =
    // 2, the sum = 3 and the product = 4.
    n->slot = count++;
    int flag;
    if (n->arity == 0) {
      flag = n->kind == 1 ? 1 : 0;
    } else if (n->arity == 1) {
      flag = (n->right->mark == 1 || !fold) ? 1 : 0;
    } else {
      flag = (n->left->mark == 1 || n->right->mark == 1 || !fold) ? 1 : 0;
    }
    // A mark of 1 means the node gets an instruction. With fold on, x1*(2+3) marks x1 and the
    // product only; with fold off the sum is marked too. Constant leaves stay unmarked in both
    // cases. The second pass relies on these marks and slots.
    n->mark = flag;
    flagged += flag;
  });
  nslots = count;
  if (e.empty()) {
    e.assign(static_cast<std::size_t>(std::max(1, count + extra)), 0.0);
  } else {
    growzero(e, count + extra);
  }
  // One extra place is for the closing store, so the appends below fill the room exactly.
  prog.reserve(flagged + 1);

  // Second pass: constants into e, one instruction per flagged node.
  postorder(tree, [&](ExprNode* n) {
    const int s = n->slot;
    if (n->arity == 0) {
      if (n->kind == 0) {
        e[static_cast<std::size_t>(s)] = n->value;
      } else {
        // Variables are numbered from 1 in the tree and from 0 in the programs.
        prog.append(Instr{OpLoad, 1, s, -1, n->var - 1});
      }
      return;
    }
    const int opcode = n->arity == 1 ? unaryopcode(n) : binaryopcode(n);
    if (opcode == NoFlag) compilerfailure("error: unknown operator in an expression tree");
    const int a = n->arity == 2 ? n->left->slot : -1;
    const int b = n->right->slot;
    if (n->mark == 1) {
      if (n->arity == 1) {
        prog.append(Instr{opcode, 1, s, -1, b});
      } else {
        prog.append(Instr{opcode, 2, s, a, b});
      }
    } else {
      const double u = a >= 0 ? e[static_cast<std::size_t>(a)] : 0.0;
      // Post order guarantees that the operand values are already in e, whether they came from
      // leaves or from earlier folds. In the example the fold puts 5 into slot 3 and emits
      // nothing.
      e[static_cast<std::size_t>(s)] = foldop(opcode, u, e[static_cast<std::size_t>(b)]);
    }
  });
  prog.append(Instr{OpStore, 1, 0, -1, tree->slot});
  return prog.len;
}

void deflinks(int nslots, int mode, int nprogs, const ProgSpan* progs, Link* links) {
  // A slot that no instruction has written yet counts as a constant, which is why leaf values
  // placed straight into e need no instruction.
  std::vector<std::int32_t> last(static_cast<std::size_t>(nslots > 0 ? nslots : 1), LinkConst);
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  int k = 0;
  for (int p = 0; p < nprogs; ++p) {
    const Instr* code = progs[p].code;
    const int len = *progs[p].len;
    for (int i = 0; i < len; ++i, ++k) {
      const Instr& in = code[i];
      Link lk;
      // Operand links are taken before last is updated for the destination, so an instruction that
      // reads and writes the same slot is linked to the earlier definition.
      lk.l1 = in.op1 == -1 ? LinkNone : (inrange(in.op1) ? last[in.op1] : LinkBad);
      lk.l2 = in.opcode < OpStore ? LinkVar : (inrange(in.op2) ? last[in.op2] : LinkBad);
      links[k] = lk;
      if (writesslot(in) && inrange(in.dest)) {
        // In mode 1 constancy spreads forward through the programs. For x1*(2+3) lowered without
        // folding, the sum reads two constants, so slot 3 stays LinkConst; the product then gets
        // l1 = 0, the number of the load, and l2 = LinkConst, and its own slot is recorded as
        // instruction 2.
        const bool allconst = (lk.l1 == LinkNone || lk.l1 == LinkConst) && lk.l2 == LinkConst;
        last[in.dest] = (mode == 1 && allconst) ? LinkConst : k;
      }
    }
  }
}

void relinkrow(RowProgram& row) {
  row.links.assign(static_cast<std::size_t>(std::max(1, row.func.len + row.deriv.len)), Link{});
  ProgSpan spans[2] = {{row.func.data(), &row.func.len}, {row.deriv.data(), &row.deriv.len}};
  deflinks(row.nslots, 1, 2, spans, row.links.data());
}

void permuteprogram(Instr* prog, Link* links, int len, const int* src) {
  // As many in-range entries as there are positions, with none repeated, can only be a
  // permutation. The check finishes before anything is moved.
  std::vector<char> used(static_cast<std::size_t>(len), 0);
  for (int i = 0; i < len; ++i) {
    const int j = src[i];
    if (j < 0 || j >= len || used[static_cast<std::size_t>(j)]) {
      compilerfailure("error: splitting constants. please report");
    }
    used[static_cast<std::size_t>(j)] = 1;
  }
  std::vector<Instr> ins(prog, prog + len);
  std::vector<Link> lks(links, links + len);
  for (int i = 0; i < len; ++i) {
    prog[i] = ins[static_cast<std::size_t>(src[i])];
    links[i] = lks[static_cast<std::size_t>(src[i])];
  }
}

int splitconstants(Instr* prog, int len, Link* links, int base) {
  if (len <= 0) return 0;
  // Stores and accumulates stay behind even when they read a constant, because they write to f or
  // a and have to run at every evaluation.
  auto isconst = [&](int i) {
    const Link& lk = links[i];
    const int op = prog[i].opcode;
    return (lk.l1 == LinkNone || lk.l1 == LinkConst) && lk.l2 == LinkConst && op != OpStore &&
           op != OpAccum;
  };
  std::vector<int> src;  // src[new position] = old position
  src.reserve(static_cast<std::size_t>(len));
  // Both groups keep their relative order. Constant instructions depend only on constants, so they
  // still find their operands computed when moved ahead of the rest.
  for (int i = 0; i < len; ++i)
    if (isconst(i)) src.push_back(i);
  const int nconst = static_cast<int>(src.size());
  for (int i = 0; i < len; ++i)
    if (!isconst(i)) src.push_back(i);
  std::vector<int> newpos(static_cast<std::size_t>(len));
  for (int i = 0; i < len; ++i) newpos[static_cast<std::size_t>(src[static_cast<std::size_t>(i)])] = i;
  auto remap = [&](std::int32_t& l) {
    // Links to other programs and the negative link codes fall outside this range and stay as they
    // are. With base 5, length 3 and only the last instruction constant, src is {2, 0, 1}: link 5
    // becomes 6, link 7 becomes 5, and link 3 is untouched.
    if (l >= base && l < base + len) l = base + newpos[static_cast<std::size_t>(l - base)];
  };
  for (int i = 0; i < len; ++i) {
    remap(links[i].l1);
    remap(links[i].l2);
  }
  permuteprogram(prog, links, len, src.data());
  return nconst;
}

int renumberslots(int nslots, int nprogs, const ProgSpan* progs, std::vector<int>& map) {
  map.assign(static_cast<std::size_t>(nslots > 0 ? nslots : 0), -1);
  auto check = [nslots](int s) {
    if (s < 0 || s >= nslots) compilerfailure("error: slot renumbering found a slot out of range");
  };
  int n = 0;
  for (int p = 0; p < nprogs; ++p) {
    Instr* code = progs[p].code;
    const int len = *progs[p].len;
    for (int i = 0; i < len; ++i) {
      Instr& in = code[i];
      // Operands are renamed before the destination, so e[0] = e[0] + e[1] becomes e[2] = e[0] +
      // e[1], and map[0] ends as 2. After the scan, map holds the latest number of an old slot,
      // not its first.
      if (in.op1 != -1) {
        check(in.op1);
        int& m = map[static_cast<std::size_t>(in.op1)];
        if (m < 0) m = n++;
        in.op1 = m;
      }
      // A load's op2 is a variable number, not a slot, and must not be renamed.
      if (in.opcode >= OpStore) {
        check(in.op2);
        int& m = map[static_cast<std::size_t>(in.op2)];
        if (m < 0) m = n++;
        in.op2 = m;
      }
      if (writesslot(in)) {
        check(in.dest);
        map[static_cast<std::size_t>(in.dest)] = n;
        in.dest = n++;
      }
    }
  }
  return n;
}

void permuteslots(std::vector<double>& e, int oldcount, int newcount, const std::vector<int>& map) {
  std::vector<double> moved(static_cast<std::size_t>(std::max(1, newcount)), 0.0);
  std::vector<char> taken(moved.size(), 0);
  for (int old = 0; old < oldcount && old < static_cast<int>(map.size()); ++old) {
    const int m = map[static_cast<std::size_t>(old)];
    if (m < 0) continue;
    // Two old slots sent to the same new one would silently lose a value, so this ends the run.
    if (m >= newcount || taken[static_cast<std::size_t>(m)]) {
      compilerfailure("error: slot permutation is not one-to-one. please report");
    }
    taken[static_cast<std::size_t>(m)] = 1;
    moved[static_cast<std::size_t>(m)] = old < static_cast<int>(e.size()) ? e[static_cast<std::size_t>(old)] : 0.0;
  }
  e.swap(moved);
}

void treevars(const ExprNode* tree, int* flags) {
  // Down the right side iteratively; left subtrees wait on an explicit stack
  // (sums are left-deep, so recursion could be as deep as the number of terms).
  std::vector<const ExprNode*> pending;
  const ExprNode* n = tree;
  for (;;) {
    // A kind of 0 marks a subtree without variables, operator nodes included, so it is skipped
    // whole. Flags are only set here, not cleared; the caller has to zero them, or may gather
    // several trees into one array.
    while (n != nullptr && n->kind != 0) {
      if (n->arity == 0) {
        if (n->kind == 1 && n->var >= 1) flags[n->var - 1] = 1;
        break;
      }
      if (n->arity == 2 && n->left != nullptr) pending.push_back(n->left);
      n = n->right;
    }
    if (pending.empty()) break;
    n = pending.back();
    pending.pop_back();
  }
}

int compilerow(ExprNode* tree, int nvars, RowProgram& row) {
  row = RowProgram{};
  if (tree == nullptr) return 0;

  // Lowering, fold off, three extra slots for the canonical constants.
  InstrList fblock;
  std::vector<double> e;
  int N = 0;
  // With folding off, operations on constants stay in the program as instructions; the split below
  // gathers them and the evaluator computes them once.
  const int lowered = lowertree(tree, false, 3, fblock, N, e);
  for (int i = 0; i < lowered; ++i) {
    const Instr& in = fblock.code[static_cast<std::size_t>(i)];
    if (in.opcode == OpLoad && (in.op2 < 0 || in.op2 >= nvars)) {
      compilerfailure("error: variable number out of range in an expression tree");
    }
  }
  // The constants 1, 0 and -1 take the three slots just past the tree's own, which is why the
  // lowering was asked for three extra.
  int s1 = N, s0 = N + 1, sm1 = N + 2;
  e[static_cast<std::size_t>(s1)] = 1.0;
  e[static_cast<std::size_t>(s0)] = 0.0;
  e[static_cast<std::size_t>(sm1)] = -1.0;
  int ns = N + 3;
  // These stores are not run. They only read the canonical slots, so that the first renumbering
  // gives them a number even when no program uses them.
  Instr markers[3] = {{OpStore, 1, 0, -1, s1}, {OpStore, 1, 0, -1, s0}, {OpStore, 1, 0, -1, sm1}};
  int nmarkers = 3;

  // Constant program = all-constant head of the lowered program.
  int flen = lowered;
  std::vector<Link> links(static_cast<std::size_t>(flen));
  {
    ProgSpan sp[1] = {{fblock.data(), &flen}};
    deflinks(ns, 1, 1, sp, links.data());
  }
  int nconst = splitconstants(fblock.data(), flen, links.data(), 0);
  int nfunc = flen - nconst;
  // Both programs are views into fblock, and the derivative programs below are views into dblock.
  // The lists must not be reallocated until the results are copied into the row.
  Instr* cprog = fblock.data();
  Instr* fprog = fblock.data() + nconst;

  // Reverse sweep.
  InstrList dblock;
  int nd = differentiator(nfunc, fprog, links.data() + nconst, &ns, &dblock, s1);

  // Single assignment over constant, function and derivative programs; then the
  // all-constant head of the derivative program.
  links.assign(static_cast<std::size_t>(std::max(1, nconst + nfunc + nd)), Link{});
  {
    ProgSpan sp[3] = {{cprog, &nconst}, {fprog, &nfunc}, {dblock.data(), &nd}};
    deflinks(ns, 1, 3, sp, links.data());
  }
  std::vector<int> map;
  int renumbered;
  {
    ProgSpan sp[4] = {{cprog, &nconst}, {fprog, &nfunc}, {dblock.data(), &nd}, {markers, &nmarkers}};
    renumbered = renumberslots(ns, 4, sp, map);
  }
  s1 = map[static_cast<std::size_t>(s1)];
  s0 = map[static_cast<std::size_t>(s0)];
  sm1 = map[static_cast<std::size_t>(sm1)];
  if (s1 < 0 || s0 < 0 || sm1 < 0) compilerfailure("error: canonical constants lost. please report");
  // The split waits for the renumbering: once no slot is written twice, moving a constant
  // instruction forward cannot overwrite a value that another instruction still needs. Positions
  // have not changed since the links were computed, so they are still valid here.
  int ndconst = splitconstants(dblock.data(), nd, links.data() + nconst + nfunc, nconst + nfunc);
  int nderiv = nd - ndconst;
  Instr* dcprog = dblock.data();
  Instr* dprog = dblock.data() + ndconst;

  growzero(e, std::max(ns, renumbered));
  permuteslots(e, ns, renumbered, map);
  ns = renumbered;
  // Null pointers for x, f and a are enough because constant programs hold no loads, stores or
  // accumulates. The function's constants go first, since those of the derivative may read them.
  evaluator(nconst, cprog, e.data(), nullptr, nullptr, nullptr);
  evaluator(ndconst, dcprog, e.data(), nullptr, nullptr, nullptr);

  // Optimizer passes.
  ProgSpan four[4] = {{cprog, &nconst}, {fprog, &nfunc}, {dcprog, &ndconst}, {dprog, &nderiv}};
  simplify(ns, s1, s0, sm1, e.data(), 4, four);
  dropzeroaccum(nderiv, dprog, s0);
  shareloads(nfunc, fprog, OpLoad, nvars);
  propagatecopies(ns, 4, four);
  eliminatedead(ns, 4, four);

  // The markers are left out this time, so a canonical constant that no program reads any longer
  // drops out. s1, s0 and sm1 are stale from here on.
  renumbered = renumberslots(ns, 4, four, map);
  growzero(e, std::max(ns, renumbered));
  permuteslots(e, ns, renumbered, map);
  ns = renumbered;
  // The passes may have changed the constant programs and their slots have new numbers, so the
  // values are computed again before those programs are dropped.
  evaluator(nconst, cprog, e.data(), nullptr, nullptr, nullptr);
  evaluator(ndconst, dcprog, e.data(), nullptr, nullptr, nullptr);

  // Liveness compression of the function and derivative programs; the constant
  // programs have done their work and are dropped.
  int nc = 0;
  int final;
  {
    ProgSpan two[2] = {{fprog, &nfunc}, {dprog, &nderiv}};
    final = fopcompress(ns, &map, 2, two, &nc);
  }
  std::vector<double> fe(static_cast<std::size_t>(std::max(1, final)), 0.0);
  std::vector<char> taken(fe.size(), 0);
  for (int old = 0; old < ns; ++old) {
    const int m = map[static_cast<std::size_t>(old)];
    // Several old slots may share one work slot, but a constant slot must have a single source,
    // hence the check applies below nc only.
    if (m < 0 || m >= nc) continue;  // work slots carry no value between runs
    if (taken[static_cast<std::size_t>(m)]) compilerfailure("error: fop compression failed. please report");
    taken[static_cast<std::size_t>(m)] = 1;
    fe[static_cast<std::size_t>(m)] = e[static_cast<std::size_t>(old)];
  }
  if (final < 1) compilerfailure("error: fop compression failed. please report");

  row.nslots = final;
  row.e.swap(fe);
  // This must follow the swap, which changes the buffer that e owns.
  row.ework = row.e.data();
  row.func.reserve(nfunc);
  for (int i = 0; i < nfunc; ++i) row.func.append(fprog[i]);
  row.deriv.reserve(nderiv);
  for (int i = 0; i < nderiv; ++i) row.deriv.append(dprog[i]);
  relinkrow(row);
  return row.nslots;
}

int compiler(const CompileInput& in) {
  CompiledRows& cr = compiled;
  cr.nneq = in.nneq;
  cr.nvars = in.norig;
  cr.rows.clear();
  cr.rows.resize(static_cast<std::size_t>(in.nneq + 1));
  cr.accum.assign(static_cast<std::size_t>(std::max(1, in.norig)), 0.0);
  for (int r = 0; r <= in.nneq; ++r) {
    // A row beyond the end of the supplied list is treated like one with a null tree.
    ExprNode* tree = r < static_cast<int>(in.rows.size()) ? in.rows[static_cast<std::size_t>(r)].tree : nullptr;
    RowProgram& row = cr.rows[static_cast<std::size_t>(r)];
    // Zero can only mean a null tree, because compilerow ends the run rather than return fewer
    // than one slot for a real one. A missing row is reported and the loop goes on.
    if (compilerow(tree, in.norig, row) == 0) {
      if (r == 0) {
        std::printf("warning: compiler could not detect objective\n");
      } else {
        const std::string name =
            r < static_cast<int>(in.rows.size()) ? in.rows[static_cast<std::size_t>(r)].name : std::string();
        std::printf("warning: row %s is missing, rowindex %d\n", name.c_str(), r);
      }
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace tov
