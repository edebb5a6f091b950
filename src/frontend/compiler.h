// Expression compiler: turns the expression tree of the objective (row 0) and
// of every nonlinear row into a straight-line function program and a reverse
// mode derivative program over a per-row work array of doubles.
//
// A program is a contiguous array of five-integer instructions. The arrays a
// program works on:
//   e  the row's work array; slots 0..nc-1 hold constants, the rest are work
//      slots whose contents between runs are meaningless;
//   x  the point, one double per variable, 0-based;
//   f  the result, only f[0] is used;
//   a  the gradient accumulator, one double per model variable, all zero
//      between evaluations (whoever reads an entry sets it back to 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/exprnode.h"

namespace tov {

// Opcodes. Below 2 means "operand 2 is a variable"; 2 and 3 write no slot.
enum Opcode : std::int32_t {
  OpLoad = 0,     // e[dest] = x[op2]
  OpStore = 2,    // f[dest] = e[op2]
  OpAccum = 3,    // a[dest] += e[op2]
  OpCopy = 50,    // e[dest] = e[op2]
  OpNeg = 51,     // e[dest] = -e[op2]
  OpExp = 52,     // e[dest] = exp(e[op2])
  OpLog = 53,     // e[dest] = log(e[op2])
  OpAdd = 100,    // e[dest] = e[op1] + e[op2]
  OpSub = 101,    // e[dest] = e[op1] - e[op2]
  OpDiv = 102,    // e[dest] = e[op1] / e[op2]
  OpMul = 103,    // e[dest] = e[op1] * e[op2]
  OpPow = 104,    // e[dest] = pow(e[op1], e[op2])
};

struct Instr {
  std::int32_t opcode = 0;
  std::int32_t nops = 0;  // operand count (1 or 2); informational only
  std::int32_t dest = 0;  // slot written; store: index into f; accumulate: variable
  std::int32_t op1 = -1;  // first operand slot, -1 when none
  std::int32_t op2 = 0;   // second (or only) operand slot; load: 0-based variable
};

inline bool operator==(const Instr& p, const Instr& q) {
  return p.opcode == q.opcode && p.nops == q.nops && p.dest == q.dest && p.op1 == q.op1 &&
         p.op2 == q.op2;
}

// True when the instruction writes a work slot (everything but store and accumulate).
inline bool writesslot(const Instr& in) { return in.opcode != OpStore && in.opcode != OpAccum; }

// Definition links: where each operand of an instruction got its value.
// A value >= 0 is the number of the instruction that last wrote the slot.
constexpr std::int32_t LinkNone = -100;  // the instruction has no operand 1
constexpr std::int32_t LinkVar = -2;     // operand 2 is a variable (load)
constexpr std::int32_t LinkConst = -3;   // the slot holds a constant
constexpr std::int32_t LinkBad = -1;     // slot number not below the slot count

struct Link {
  std::int32_t l1 = LinkNone;
  std::int32_t l2 = LinkConst;
};

// An instruction array of fixed room with the number of instructions in use.
// Appends check the room; running out of it is an internal error.
struct InstrList {
  std::vector<Instr> code;  // code.size() is the room (at least 1 once reserved)
  int len = 0;

  // Allocates room for n instructions (at least one) and empties the list.
  void reserve(int n);
  void append(const Instr& in);
  int room() const { return static_cast<int>(code.size()); }
  Instr* data() { return code.data(); }
  const Instr* data() const { return code.data(); }
};

// One program handed to a pass: its instructions and its length. Passes that
// shorten programs write the new length through the pointer.
struct ProgSpan {
  Instr* code = nullptr;
  int* len = nullptr;
};

// The compiled programs of one row. Moving a RowProgram keeps its work array
// where it is, so pointers to it held elsewhere stay valid (move rows, do not
// copy them, when other tables share their work arrays); a copy gets its own
// work array and points ework at it.
struct RowProgram {
  RowProgram() = default;
  RowProgram(const RowProgram& o);
  RowProgram& operator=(const RowProgram& o);
  RowProgram(RowProgram&&) noexcept = default;
  RowProgram& operator=(RowProgram&&) noexcept = default;

  int nslots = 0;          // slots of e; 0 means the row has no program
  std::vector<double> e;   // work array: constant slots first, then work slots
  double* ework = nullptr; // the evaluators' pointer to e (e.data() once compiled)
  InstrList func;          // function program: computes f[0]
  InstrList deriv;         // derivative program: adds the gradient into a
  // Definition links (mode 1) of the function program followed by those of the
  // derivative program. Recompute with relinkrow after changing a program.
  std::vector<Link> links;

  const Link* funclinks() const { return links.data(); }
  const Link* derivlinks() const { return links.data() + func.len; }
};

// Per-row tables of all compiled rows, rows 0 (objective) .. nneq.
struct CompiledRows {
  int nneq = 0;
  int nvars = 0;                 // model variables (norig): size of the accumulator
  std::vector<RowProgram> rows;  // nneq + 1 entries
  std::vector<double> accum;     // gradient accumulator a, shared by all rows
};

// The module's tables, filled by compiler(); the evaluation services and the
// preparation steps read and change them through this reference.
CompiledRows& compiledrows();

// What the compiler needs from the parsed model.
struct RowSource {
  ExprNode* tree = nullptr;  // the row's expression tree (null: no tree)
  std::string name;          // row name, quoted by the missing-row warning
};
struct CompileInput {
  int nneq = 0;                 // nonlinear rows
  int norig = 0;                // model variables 1..norig
  // Entry 0 the objective, entry j (1..nneq) the tree and name of the row whose
  // number is entry j of the row list (compiled row j = OrigJacobian row j).
  std::vector<RowSource> rows;
};

// Compiles the objective and rows 1..nneq into compiledrows() (replacing what
// was there) and sizes the accumulator to norig zeros. Returns 0. A missing
// tree prints a warning on standard output and leaves that row without program.
int compiler(const CompileInput& in);

// Compiles one tree into row (the whole pipeline: lowering, constant split,
// differentiation, optimizer passes, renumbering and slot compression).
// nvars bounds the variable numbers of the tree. Returns the final slot count,
// 0 when the tree is null. The tree's work fields are overwritten.
int compilerow(ExprNode* tree, int nvars, RowProgram& row);

// Lowers a tree into prog (room allocated here) with one slot per node in post
// order; constant leaves are written into e. With fold on, operator nodes
// whose operands hold no variable are computed at once instead of emitted.
// e is allocated zero-filled with nslots + extra entries when it is empty
// (grown when it is too short). Returns the program length (0 for a null tree,
// which also gives nslots 0 and leaves prog and e alone).
int lowertree(ExprNode* tree, bool fold, int extra, InstrList& prog, int& nslots,
              std::vector<double>& e);

// Definition links of the programs, numbered across them in order, into links
// (one per instruction). Mode 1 records -3 for all-constant instructions.
void deflinks(int nslots, int mode, int nprogs, const ProgSpan* progs, Link* links);

// Recomputes row.links (mode 1) over the row's function and derivative programs.
void relinkrow(RowProgram& row);

// Moves the all-constant instructions of prog to its front (stable) and
// renumbers the links that point into it; base is the link number of its first
// instruction. Returns the number of constant instructions.
int splitconstants(Instr* prog, int len, Link* links, int base);

// Reorders instructions and their links in place: position i receives what was
// at position src[i]. src must be a permutation of 0..len-1; anything else is an
// internal error that ends the run.
void permuteprogram(Instr* prog, Link* links, int len, const int* src);

// Renumbers the programs to single assignment: every write gets a fresh slot and
// every constant the number of its first reading. map receives, per old slot,
// its new number (-1 when unused). Returns the new slot count.
int renumberslots(int nslots, int nprogs, const ProgSpan* progs, std::vector<int>& map);

// Moves e[old] to e[map[old]] for every old slot with a number (others dropped)
// and resizes e to newcount. map must be one-to-one into 0..newcount-1.
void permuteslots(std::vector<double>& e, int oldcount, int newcount, const std::vector<int>& map);

// Sets flags[k-1] = 1 for every variable k of the tree; skips subtrees that
// hold no variable.
void treevars(const ExprNode* tree, int* flags);

// Ends the run after an internal inconsistency of the compiler or its passes:
// prints detail (when not null) as a line on standard output, then stops
// through fatal with exit status CompilerFailStatus and no times record.
constexpr int CompilerFailStatus = 9;
[[noreturn]] void compilerfailure(const char* detail);

}  // namespace tov
