// Optimizer passes over compiled programs: constant and identity folding,
// dropping of zero accumulations, load sharing, copy propagation, dead code
// elimination, and slot compression by liveness ("fop compression"). Several
// programs given together are treated as one sequence in the order given.
#pragma once

#include <vector>

#include "frontend/compiler.h"

namespace tov {

// Value classes used by simplify (a class >= 0 is the number of the writing
// instruction, i.e. a value that depends on the variables).
constexpr int ClassOther = -3;  // a constant other than 0, 1, -1
constexpr int ClassOne = -4;
constexpr int ClassZero = -5;
constexpr int ClassMinusOne = -6;

// Class of a constant value: 0 (|v| <= 0), 1 or -1 (within 1e-11), else other.
int valueclass(double v);

// Folds identities (x+0, 1*x, x^1, 0*x, ...) into copies and negations and
// redirects reads of 0, 1 and -1 to the canonical slots s1, s0, sm1. Classes
// start from the values in e, so e must hold the constants and the results of
// the constant programs. Lengths do not change. Where a result is known to be
// constant its value is also written into e, so later folds see it.
void simplify(int nslots, int s1, int s0, int sm1, double* e, int nprogs, const ProgSpan* progs);

// Accumulations of the zero slot z become self-copies of z.
void dropzeroaccum(int len, Instr* prog, int z);

// Every load of a variable after its first becomes a copy of the first load.
void shareloads(int len, Instr* prog, int loadop, int nvars);

// Redirects reads of copied values to the slot that was copied (programs in
// single-assignment form).
void propagatecopies(int nslots, int nprogs, const ProgSpan* progs);

// Removes instructions whose results are never needed and self-copies;
// compacts each program and updates its length.
void eliminatedead(int nslots, int nprogs, const ProgSpan* progs);

// Reassigns the slots of the programs by liveness: slots read but never written
// (constants) come first in the order of their old numbers, work slots are
// reused as soon as their last read is done. map (resized here) gives each old
// slot its new number (last write; -1 when unused). Returns the new slot count;
// nconst, when given, receives the number of constant slots. A read of a slot
// that was never written is an internal error that ends the run.
int fopcompress(int nslots, std::vector<int>* map, int nprogs, const ProgSpan* progs,
                int* nconst = nullptr);

}  // namespace tov
