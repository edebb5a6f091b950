// Optimizer passes over compiled programs.

#include "frontend/optimizer.h"

#include <cmath>
#include <cstdio>

#include "frontend/evaluator.h"

namespace tov {

namespace {

// Rewrites instruction programs in place so that they do the same work with fewer instructions and
// slots. simplify, dropzeroaccum and shareloads keep every program's length and leave copies
// behind; propagatecopies lets readers bypass such copies, and eliminatedead deletes what is no
// longer read. fopcompress then renumbers the slots that remain. The passes share no state beyond
// the programs, but load sharing and copy forwarding rely on a slot keeping its value once
// written, which fopcompress gives up by reusing slots.
constexpr int ClassNone = -100;  // the instruction has no operand 1
constexpr int ClassVar = -2;     // operand 2 of a load
constexpr int ClassBad = -1;     // slot number not below the slot count

bool canonical(int c) { return c == ClassOne || c == ClassZero || c == ClassMinusOne; }
// Relies on the numeric order of the classes: -6 to -3 are constants, while instruction numbers (0
// and up), -1, -2 and -100 all fall outside.
bool constclass(int c) { return c <= ClassOther && c >= ClassMinusOne; }

// Visits every instruction of the programs in order.
template <class Visit>
void forall(int nprogs, const ProgSpan* progs, Visit&& visit) {
  for (int p = 0; p < nprogs; ++p) {
    Instr* code = progs[p].code;
    // The length is read once per program, so a visitor may rewrite an instruction but must not
    // add or remove any.
    const int len = *progs[p].len;
    for (int i = 0; i < len; ++i) visit(code[i]);
  }
}

int totallength(int nprogs, const ProgSpan* progs) {
  int n = 0;
  for (int p = 0; p < nprogs; ++p) n += *progs[p].len;
  return n;
}

}  // namespace

int valueclass(double v) {
  // Zero is matched exactly (also -0.0), unlike 1 and -1: 1e-300 is ClassOther, but 1 + 1e-12
  // counts as ClassOne. A NaN fails all three tests and ends as ClassOther.
  if (std::fabs(v) <= 0.0) return ClassZero;
  if (std::fabs(v - 1.0) < 1e-11) return ClassOne;
  if (std::fabs(v + 1.0) < 1e-11) return ClassMinusOne;
  return ClassOther;
}

// A single forward walk: the operands are classified from what earlier instructions left in cls
// and e, then the destination's entry is updated. At each instruction both arrays therefore
// describe the state just before it.
void simplify(int nslots, int s1, int s0, int sm1, double* e, int nprogs, const ProgSpan* progs) {
  if (nslots <= 0) return;
  std::vector<int> cls(static_cast<std::size_t>(nslots));
  for (int s = 0; s < nslots; ++s) cls[static_cast<std::size_t>(s)] = valueclass(e[s]);
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  auto canonslot = [&](int c) { return c == ClassOne ? s1 : (c == ClassZero ? s0 : sm1); };
  auto canonvalue = [](int c) { return c == ClassOne ? 1.0 : (c == ClassZero ? 0.0 : -1.0); };

  int k = 0;
  forall(nprogs, progs, [&](Instr& in) {
    // The number runs on across all programs, and being 0 or more it can't collide with the
    // negative constant classes.
    const int me = k++;
    const int c1 = in.op1 == -1 ? ClassNone : (inrange(in.op1) ? cls[in.op1] : ClassBad);
    // Operand 2 of a load is a variable number, so looking it up in cls would read the class of an
    // unrelated slot.
    const int c2 = in.opcode < OpStore ? ClassVar : (inrange(in.op2) ? cls[in.op2] : ClassBad);
    if (canonical(c1)) in.op1 = canonslot(c1);
    if (in.opcode >= OpStore && canonical(c2)) in.op2 = canonslot(c2);
    if (!writesslot(in)) return;

    const bool dok = inrange(in.dest);
    // The destination's class; a constant class also puts the value into e so
    // that later folds that run instructions on e see the right number.
    auto setclass = [&](int c, double value) {
      if (!dok) return;
      cls[in.dest] = c;
      if (constclass(c)) e[in.dest] = value;
    };
    // Folds through the real evaluator on three scratch slots: operands in 0 and 1, result in 2. e
    // itself is not written here.
    auto runonce = [&]() {
      double s[3] = {e[in.op1], e[in.op2], 0.0};
      Instr t{in.opcode, 2, 2, 0, 1};
      evaluator(1, &t, s, nullptr, nullptr, nullptr);
      return s[2];
    };
    auto makecopy = [&](int src, int c) {
      const double v = inrange(src) ? e[src] : 0.0;
      in = Instr{OpCopy, in.nops, in.dest, -1, src};
      if (canonical(c)) in.op2 = canonslot(c);
      // The exact canonical value is recorded, so a source holding 1 + 1e-12 counts as 1.0 in
      // later folds.
      setclass(c, canonical(c) ? canonvalue(c) : v);
    };
    // Negation of src whose class is c, folded when c is 0, 1 or -1.
    auto makeneg = [&](int src, int c) {
      if (c == ClassZero) return makecopy(s0, ClassZero);
      if (c == ClassOne) return makecopy(sm1, ClassMinusOne);
      if (c == ClassMinusOne) return makecopy(s1, ClassOne);
      in = Instr{OpNeg, in.nops, in.dest, -1, src};
      setclass(me, 0.0);
    };

    // The instruction stays as it is; only class and value are recorded. For 2 * 0.5 the
    // destination becomes ClassOne with 1 in e, and later readers are redirected to s1.
    if (c1 == ClassOther && c2 == ClassOther) {
      const double v = runonce();
      setclass(valueclass(v), v);
      return;
    }
    // Default: the result depends on variables. The 0.0 is ignored because an instruction number
    // is no constant class; the cases below override this when they know more.
    setclass(me, 0.0);

    bool rewritten = true;
    switch (in.opcode) {
      case OpAdd:
        if (c1 == ClassZero) makecopy(in.op2, c2);
        else if (c2 == ClassZero) makecopy(in.op1, c1);
        else rewritten = false;
        break;
      case OpSub:
        if (c1 == ClassZero) makeneg(in.op2, c2);
        else if (c2 == ClassZero) makecopy(in.op1, c1);
        else rewritten = false;
        break;
      case OpDiv:
        if (c1 == ClassZero) makecopy(s0, ClassZero);
        else if (c2 == ClassOne) makecopy(in.op1, c1);
        else if (c2 == ClassMinusOne) makeneg(in.op1, c1);
        else rewritten = false;
        break;
      case OpMul:
        if (c1 == ClassZero || c2 == ClassZero) makecopy(s0, ClassZero);
        else if (c1 == ClassOne) makecopy(in.op2, c2);
        else if (c2 == ClassOne) makecopy(in.op1, c1);
        else if (c1 == ClassMinusOne) makeneg(in.op2, c2);
        else if (c2 == ClassMinusOne) makeneg(in.op1, c1);
        else rewritten = false;
        break;
      case OpPow:
        if (c2 == ClassZero) makecopy(s1, ClassOne);
        else if (c2 == ClassOne) makecopy(in.op1, c1);
        else rewritten = false;
        break;
      case OpCopy:
        if (dok) {
          // A copy takes over the class of its source, replacing the default set above.
          cls[in.dest] = c2;
          if (constclass(c2) && inrange(in.op2)) e[in.dest] = e[in.op2];
        }
        break;
      case OpNeg:
        makeneg(in.op2, c2);
        break;
      default:  // loads, exp and log keep their instruction and class
        rewritten = false;
        break;
    }
    // ClassNone is numerically below ClassOther, so the test against -99 keeps one-operand
    // instructions out. Examples: 1 / 2 stays and puts 0.5 into e, while 1 + -1 gives 0 and
    // becomes a copy of s0.
    if (!rewritten && in.op1 != -1 && in.opcode >= OpAdd && c1 <= ClassOther && c1 > -99 &&
        c2 <= ClassOther) {
      // Both operands constant (at least one of them 0, 1 or -1).
      const double v = runonce();
      const int c = valueclass(v);
      if (canonical(c)) makecopy(canonslot(c), c);
      else setclass(c, v);
    }
  });
}

void dropzeroaccum(int len, Instr* prog, int z) {
  for (int i = 0; i < len; ++i) {
    Instr& in = prog[i];
    // The self-copy does nothing when run and serves as a placeholder that keeps the length;
    // eliminatedead removes it.
    if (in.opcode == OpAccum && in.op2 == z) in = Instr{OpCopy, in.nops, z, -1, z};
  }
}

void shareloads(int len, Instr* prog, int loadop, int nvars) {
  // Maps a variable number to the slot of its earliest load. If x is loaded into slot 1 and again
  // into slot 4, the second load becomes a copy of slot 1, which must still hold x at that point.
  std::vector<int> first(static_cast<std::size_t>(nvars > 0 ? nvars : 0), -1);
  for (int i = 0; i < len; ++i) {
    Instr& in = prog[i];
    if (in.opcode != loadop || in.op2 < 0 || in.op2 >= nvars) continue;
    int& f = first[static_cast<std::size_t>(in.op2)];
    if (f < 0) {
      f = in.dest;
    } else {
      in = Instr{OpCopy, in.nops, in.dest, -1, f};
    }
  }
}

void propagatecopies(int nslots, int nprogs, const ProgSpan* progs) {
  if (nslots <= 0) return;
  std::vector<int> alias(static_cast<std::size_t>(nslots));
  for (int s = 0; s < nslots; ++s) alias[static_cast<std::size_t>(s)] = s;
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  forall(nprogs, progs, [&](Instr& in) {
    if (in.op1 != -1 && inrange(in.op1)) in.op1 = alias[in.op1];
    if (in.opcode >= OpStore && inrange(in.op2)) in.op2 = alias[in.op2];
    if (writesslot(in) && inrange(in.dest)) {
      // Operand 2 was already resolved above, so chains collapse: after b = a and c = b, the alias
      // of c is a. Any other write makes the slot its own alias again.
      alias[in.dest] = (in.opcode == OpCopy && inrange(in.op2)) ? alias[in.op2] : in.dest;
    }
  });
}

void eliminatedead(int nslots, int nprogs, const ProgSpan* progs) {
  std::vector<char> needed(static_cast<std::size_t>(nslots > 0 ? nslots : 0), 0);
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  auto mark = [&](int s) {
    if (inrange(s)) needed[static_cast<std::size_t>(s)] = 1;
  };
  // One flag per instruction over all programs together; k is the running number in both passes.
  std::vector<char> keep(static_cast<std::size_t>(totallength(nprogs, progs)), 0);
  int k = static_cast<int>(keep.size());
  // Programs are walked last to first because a later program may read slots written by an earlier
  // one.
  for (int p = nprogs - 1; p >= 0; --p) {
    Instr* code = progs[p].code;
    for (int i = *progs[p].len - 1; i >= 0; --i) {
      const Instr& in = code[i];
      --k;
      if (!writesslot(in)) {
        keep[static_cast<std::size_t>(k)] = 1;
        mark(in.op2);
        continue;
      }
      if (inrange(in.dest)) {
        const bool selfcopy = in.opcode == OpCopy && in.op2 == in.dest;
        // A self-copy is skipped without clearing the mark, since the value still has to come from
        // an earlier write.
        if (!needed[static_cast<std::size_t>(in.dest)] || selfcopy) continue;
        // Reads further down are served by this write, so an earlier write of the same slot is
        // needed only if something reads it in between.
        needed[static_cast<std::size_t>(in.dest)] = 0;
      }
      keep[static_cast<std::size_t>(k)] = 1;
      if (in.op1 != -1) mark(in.op1);
      if (in.opcode >= OpStore) mark(in.op2);
    }
  }
  k = 0;
  for (int p = 0; p < nprogs; ++p) {
    Instr* code = progs[p].code;
    int kept = 0;
    for (int i = 0; i < *progs[p].len; ++i, ++k) {
      if (keep[static_cast<std::size_t>(k)]) code[kept++] = code[i];
    }
    *progs[p].len = kept;
  }
}

int fopcompress(int nslots, std::vector<int>* map, int nprogs, const ProgSpan* progs, int* nconst) {
  const int total = totallength(nprogs, progs);
  const std::size_t ns = static_cast<std::size_t>(nslots > 0 ? nslots : 0);
  auto inrange = [nslots](int s) { return s >= 0 && s < nslots; };
  auto fail = []() { compilerfailure("error: fop compression failed. please report"); };

  // Backward pass: reads per value and the constant slots (read, never written).
  enum : char { Untouched = 1, Read = 2, Written = 3 };
  std::vector<int> counter(ns, 0);
  std::vector<char> state(ns, Untouched);
  // Entry k is the number of reads of the value written by instruction k, up to the next write of
  // that slot.
  std::vector<int> readsof(static_cast<std::size_t>(total), 0);
  auto readback = [&](int s) {
    if (!inrange(s)) fail();
    if (state[static_cast<std::size_t>(s)] == Untouched) state[static_cast<std::size_t>(s)] = Read;
    ++counter[static_cast<std::size_t>(s)];
  };
  int k = total;
  for (int p = nprogs - 1; p >= 0; --p) {
    const Instr* code = progs[p].code;
    for (int i = *progs[p].len - 1; i >= 0; --i) {
      const Instr& in = code[i];
      --k;
      // Going backward, the write is handled before the reads: in t = t + c the read of t belongs
      // to the previous value of t.
      if (writesslot(in)) {
        if (!inrange(in.dest)) fail();
        readsof[static_cast<std::size_t>(k)] = counter[static_cast<std::size_t>(in.dest)];
        counter[static_cast<std::size_t>(in.dest)] = 0;
        state[static_cast<std::size_t>(in.dest)] = Written;
      }
      if (in.op1 != -1) readback(in.op1);
      if (in.opcode >= OpStore) readback(in.op2);
    }
  }

  std::vector<int>& newof = *map;
  newof.assign(ns, -1);
  int nc = 0;
  for (std::size_t s = 0; s < ns; ++s)
    if (state[s] == Read) newof[s] = nc++;
  if (nconst != nullptr) *nconst = nc;

  // Forward pass: operands released on their last read, then the destination
  // takes the most recently freed slot or a fresh one.
  std::vector<int> freelist;
  std::vector<int> remaining;  // per new work slot (index new - nc)
  int fresh = nc;
  auto readfwd = [&](std::int32_t& s) {
    const int m = inrange(s) ? newof[static_cast<std::size_t>(s)] : -1;
    if (m < 0) fail();
    s = m;
    if (m >= nc) {
      int& left = remaining[static_cast<std::size_t>(m - nc)];
      // Each value carries its own read count, so an instruction using one slot for both operands
      // counts down twice and frees it once.
      if (--left == 0) freelist.push_back(m);
    }
  };
  k = 0;
  for (int p = 0; p < nprogs; ++p) {
    Instr* code = progs[p].code;
    for (int i = 0; i < *progs[p].len; ++i, ++k) {
      Instr& in = code[i];
      if (in.op1 != -1) readfwd(in.op1);
      if (in.opcode >= OpStore) readfwd(in.op2);
      if (writesslot(in)) {
        int slot;
        // Operands were released first, so a result may land in its own operand's slot. With two
        // constants, t5 = c0 + c1 gets slot 2; if t6 = t5 * c0 is the last read of t5, t6 gets
        // slot 2 again and 3 slots suffice.
        if (!freelist.empty()) {
          slot = freelist.back();
          freelist.pop_back();
        } else {
          slot = fresh++;
          remaining.push_back(0);
        }
        // A value with no reads starts at 0 and is never counted down, so its slot is not
        // released; dead writes should be removed beforehand.
        remaining[static_cast<std::size_t>(slot - nc)] = readsof[static_cast<std::size_t>(k)];
        newof[static_cast<std::size_t>(in.dest)] = slot;
        in.dest = slot;
      }
    }
  }
  return fresh;
}

}  // namespace tov
