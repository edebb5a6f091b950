#!/usr/bin/env python3
"""Writes the multilinear fixtures of products of four factors in two
writings: left to right (a*b*c*d, read ((a*b)*c)*d) and nested
(a*(b*(c*d))).

  four-factor model: the five products of four of x1..x5 over [-1, 2]^5
  bound t from below; minimize t under x1 + .. + x5 <= 10 (optimum -16).
  low-autocorrelation model of N spins s = 2b - 1: the energy
  sum_k (sum_i s_i s_(i+k))^2 expanded, with s^2 = 1, into a constant and
  products of two and four distinct spins.
"""
import itertools
import sys


def prod(names, nested):
    if nested and len(names) > 2:
        s = names[-1]
        for v in reversed(names[:-1]):
            s = "%s*(%s)" % (v, s) if "*" in s else "%s*%s" % (v, s)
        return s
    return "*".join(names)


def fourfactor(nested):
    xs = ["x%d" % i for i in range(1, 6)]
    terms = [prod(list(c), nested) for c in itertools.combinations(xs, 4)]
    out = ["// The five products of four of x1..x5 over [-1, 2]^5 bound t from below;",
           "// the optimum -16 lies at one variable at -1 and the others at 2.",
           "// Products written %s." % ("nested, x1*(x2*(x3*x4))" if nested else
                                       "left to right, x1*x2*x3*x4"),
           "OPTIONS {", "  lpsol: 8;", "}",
           "VARIABLES %s, t;" % ", ".join(xs),
           "LOWER_BOUNDS { %s t: -100; }" % " ".join("%s: -1;" % x for x in xs),
           "UPPER_BOUNDS { %s t: 100; }" % " ".join("%s: 2;" % x for x in xs),
           "EQUATIONS lin, quad;",
           "lin: %s <= 10;" % " + ".join(xs),
           "quad: %s - t <= 0;" % " + ".join(terms),
           "OBJ: minimize t;"]
    return "\n".join(out) + "\n"


def labs(n, nested):
    coef = {}
    const = 0
    for k in range(1, n):
        pairs = [(i, i + k) for i in range(1, n - k + 1)]
        for p in pairs:
            for q in pairs:
                key = frozenset(p) ^ frozenset(q)
                if not key:
                    const += 1
                else:
                    key = tuple(sorted(key))
                    coef[key] = coef.get(key, 0) + 1
    terms = []
    for key in sorted(coef, key=lambda k: (len(k), k)):
        c = coef[key]
        if c == 0:
            continue
        names = ["s%d" % i for i in key]
        p = prod(names, nested)
        terms.append("%s%s" % ("" if c == 1 else "%d*" % c, p))
    bs = ["b%d" % i for i in range(1, n + 1)]
    ss = ["s%d" % i for i in range(1, n + 1)]
    out = ["// Low-autocorrelation binary sequence of %d spins s = 2b - 1: the energy" % n,
           "// sum over k of (sum over i of s_i s_(i+k))^2, expanded with s^2 = 1 into",
           "// products of two and four spins, written %s." % (
               "nested, a*(b*(c*d))" if nested else "left to right, a*b*c*d"),
           "OPTIONS {", "  lpsol: 8;", "}",
           "BINARY_VARIABLES %s;" % ", ".join(bs),
           "VARIABLES %s;" % ", ".join(ss),
           "LOWER_BOUNDS { %s }" % " ".join("%s: -1;" % s for s in ss),
           "UPPER_BOUNDS { %s }" % " ".join("%s: 1;" % s for s in ss),
           "EQUATIONS %s;" % ", ".join("d%d" % i for i in range(1, n + 1))]
    for i in range(1, n + 1):
        out.append("d%d: s%d - 2*b%d == -1;" % (i, i, i))
    out.append("OBJ: minimize %d + %s;" % (const, " + ".join(terms)))
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    # Usage: mult_products.py DIR [SPINS ...]; the fixtures are 8 spins.
    d = sys.argv[1]
    spins = [int(a) for a in sys.argv[2:]] or [8]
    for nested, tag in ((False, ""), (True, "_nested")):
        open("%s/mult_fourfactor%s.tov" % (d, tag), "w").write(fourfactor(nested))
        for n in spins:
            open("%s/mult_labs%d%s.tov" % (d, n, tag), "w").write(labs(n, nested))
