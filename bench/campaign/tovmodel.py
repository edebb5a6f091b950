"""Models of the campaign as data: variables with boxes, rows and an objective
whose expressions are text in the model language, evaluated in Python with
'^' read as '**'. Writes and reads the .tov layout the generators produce (one
declaration, bound or row per line), and the point files of the watch point.
"""
import math
import re

KINDS = (("b", "BINARY_VARIABLES"), ("i", "INTEGER_VARIABLES"), ("c", "VARIABLES"))
ENV = {"exp": math.exp, "log": math.log, "__builtins__": {}}


def num(v):
    """A number as plain decimal text (no exponent), exact for the values the
    generators draw (a few decimals)."""
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    s = ("%.9f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def evaluate(expr, point):
    """The value of an expression at a point (dict name -> value)."""
    return eval(expr.replace("^", "**"), ENV, dict(point))


def splitterms(expr):
    """The terms of a sum at parenthesis depth 0, each with its sign ('+' or
    '-'); the generators separate terms by ' + ' and ' - '."""
    terms, depth, start, sign = [], 0, 0, "+"
    i = 0
    s = expr.strip()
    if s.startswith("- "):
        sign, s = "-", s[2:]
    while i < len(s):
        c = s[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and s[i:i + 3] in (" + ", " - "):
            terms.append((sign, s[start:i].strip()))
            sign = s[i + 1]
            start = i + 3
            i += 3
            continue
        i += 1
    terms.append((sign, s[start:].strip()))
    return [t for t in terms if t[1]]


def jointerms(terms):
    if not terms:
        return "0"
    out = ("- " if terms[0][0] == "-" else "") + terms[0][1]
    for sign, t in terms[1:]:
        out += " %s %s" % (sign, t)
    return out


class Model:
    """vars: list of [name, kind, lo, up]; rows: list of [name, expr, sense, rhs]
    (sense '<=', '>=' or '=='); obj: (sense 'minimize'|'maximize', expr)."""

    def __init__(self):
        self.vars, self.rows, self.obj, self.options = [], [], ("minimize", "0"), []

    def solverorder(self):
        """Names in the solver's numbering: discrete variables first, then the
        continuous ones, each in declaration order."""
        return [v[0] for k, _ in KINDS for v in self.vars if v[1] == k]

    def text(self):
        out = []
        if self.options:
            out.append("OPTIONS {\n" + "".join("  %s;\n" % o for o in self.options) + "}")
        for k, word in KINDS:
            names = [v[0] for v in self.vars if v[1] == k]
            if names:
                out.append("%s %s;" % (word, ", ".join(names)))
        boxed = [v for v in self.vars if v[1] != "b" or v[2] != 0 or v[3] != 1]
        if boxed:
            out.append("LOWER_BOUNDS {\n" + "".join("%s: %s;\n" % (v[0], num(v[2])) for v in boxed) + "}")
            out.append("UPPER_BOUNDS {\n" + "".join("%s: %s;\n" % (v[0], num(v[3])) for v in boxed) + "}")
        if self.rows:
            out.append("EQUATIONS %s;" % ", ".join(r[0] for r in self.rows))
            for name, expr, sense, rhs in self.rows:
                out.append("%s: %s %s %s;" % (name, expr, sense, num(rhs)))
        out.append("OBJ: %s %s;" % self.obj)
        return "\n".join(out) + "\n"


def parse(text):
    """A model written by Model.text (the OPTIONS section is kept as lines)."""
    m = Model()
    section = None
    bounds = {"LOWER_BOUNDS": {}, "UPPER_BOUNDS": {}}
    decl = {word: k for k, word in KINDS}
    for line in text.splitlines():
        s = line.strip()
        if not s or s.startswith("//"):
            continue
        if section:
            if s == "}":
                section = None
            elif section == "OPTIONS":
                m.options += [o.strip() for o in s.split(";") if o.strip()]
            else:
                for item in s.split(";"):
                    if item.strip():
                        name, val = item.split(":")
                        bounds[section][name.strip()] = float(val)
            continue
        word = s.split()[0].rstrip("{")
        if word in ("OPTIONS", "LOWER_BOUNDS", "UPPER_BOUNDS"):
            section = word
            if word == "OPTIONS" and s.endswith("}"):  # one-line section
                m.options += [o.strip() for o in s[s.index("{") + 1:-1].split(";") if o.strip()]
                section = None
            continue
        if word in decl:
            for name in s[len(word):].rstrip(";").split(","):
                m.vars.append([name.strip(), decl[word], 0.0, 1.0 if decl[word] == "b" else 0.0])
            continue
        if word == "EQUATIONS":
            continue
        mo = re.match(r"OBJ:\s*(minimize|maximize)\s+(.*);$", s)
        if mo:
            m.obj = (mo.group(1), mo.group(2))
            continue
        mo = re.match(r"(\w+):\s*(.*)\s(<=|>=|==)\s(\S+);$", s)
        if not mo:
            raise ValueError("cannot read the line: %s" % s)
        m.rows.append([mo.group(1), mo.group(2), mo.group(3), float(mo.group(4))])
    for v in m.vars:
        v[2] = bounds["LOWER_BOUNDS"].get(v[0], v[2])
        v[3] = bounds["UPPER_BOUNDS"].get(v[0], v[3])
    return m


def parsefile(path):
    with open(path) as f:
        return parse(f.read())


def writepoint(path, point, order):
    """A point file of the watch point: 'name value' per variable in the
    solver's order."""
    with open(path, "w") as f:
        for name in order:
            f.write("%s %r\n" % (name, float(point[name])))


def readpoint(path):
    point = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, v = line.split()
                point[name] = float(v)
    return point
