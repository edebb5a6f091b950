"""Runs of tovak for the campaign: one run of a model under an option set,
the best point of a run read from its results file, the model's own verdict
on a point (the watch point), and the faults of a run against certified
points. Shared by bench/campaign/run and bench/campaign/shrink.
"""
import importlib.machinery
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import tovmodel

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def _benchrun():
    """bench/run as a module: its reading of the times record and its
    tolerances are the ones used here."""
    path = os.path.join(ROOT, "bench", "run")
    loader = importlib.machinery.SourceFileLoader("benchrun", path)
    spec = importlib.util.spec_from_loader("benchrun", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


benchrun = _benchrun()
readrecord, optiontext, tol, NOBOUND = benchrun.readrecord, benchrun.optiontext, benchrun.tol, benchrun.NOBOUND

# The option sets of the differential runs: name -> option text.
OPTIONSETS = {
    "default": "",
    "pdo0": "pdo: 0",
    "mdo0": "mdo: 0",
    "tdo0": "tdo: 0",
    "miprel0": "miprel: 0",
    "cvxrel0": "cvxrel: 0",
    "crdo0": "crdo: 0",
    "nlpsol9": "nlpsol: 9",
    "nlpsol10": "nlpsol: 10",
    # Probing at every node of every level, on every branching variable,
    # and never scaled back.
    "probe": "pdo: 1000000; pfreq: 1; manyprobes: 1000000",
    "relax0": "bilrel: 0; ldenv: 0",
    "iscvx0": "iscvxdo: 0",
    "ldenv4": "ldenv: 4",
}

EPSA, EPSR = 1e-6, 1e-4  # the default termination tolerances of the gap


def solve(modeltext, options, binary, maxtime, keepdir=None, watch=None):
    """One run in a fresh folder; returns a dict with exit, stderr, record,
    point (name -> value, or None), elapsed and dir (removed unless keepdir).
    watch: (point, order) to watch during the run, or None."""
    work = tempfile.mkdtemp(prefix="tovak-camp-")
    env = None
    if watch:
        tovmodel.writepoint(os.path.join(work, "watch.pt"), watch[0], watch[1])
        env = dict(os.environ, TOVAK_WATCHPOINT=os.path.join(work, "watch.pt"))
    with open(os.path.join(work, "m.tov"), "w") as f:
        f.write("OPTIONS {\n  maxtime: %g;\n%s}\n" % (maxtime, optiontext(options)) + modeltext)
    guard = 2 * maxtime + 60
    start = time.monotonic()
    run = {"dir": work, "record": None, "point": None}
    try:
        with open(os.path.join(work, "stdout.txt"), "w") as out, \
                open(os.path.join(work, "stderr.txt"), "w") as err:
            p = subprocess.run([binary, "m.tov"], cwd=work, stdin=subprocess.DEVNULL, env=env,
                               stdout=out, stderr=err, timeout=guard)
        run["exit"] = p.returncode
    except subprocess.TimeoutExpired:
        run["exit"] = None
    run["elapsed"] = time.monotonic() - start
    with open(os.path.join(work, "stderr.txt"), errors="replace") as f:
        run["stderr"] = f.read()
    run["guard"] = guard
    run["record"] = readrecord(os.path.join(work, "tim.lst"))
    run["point"] = bestpoint(os.path.join(work, "res.lst"))
    if keepdir:
        shutil.copytree(work, keepdir, dirs_exist_ok=True)
    shutil.rmtree(work, ignore_errors=True)
    return run


def bestpoint(path):
    """The best point of the results file: the names from the final table of
    the best solution, the values from the last full-precision solution vector
    before it when it has one value per name (else the table's values)."""
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    at = text.rfind("The best solution found is:")
    if at < 0:
        return None
    names, short = [], []
    lines = text[at:].splitlines()
    head = next((i for i, l in enumerate(lines) if l.split()[:1] == ["variable"]), len(lines))
    for line in lines[head + 1:]:
        cols = line.split()
        if len(cols) != 4:
            break
        names.append(cols[0])
        short.append(float(cols[2]))
    vec = text.rfind("Corresponding solution vector is:", 0, at)
    values = []
    if vec >= 0:
        for line in text[vec:at].splitlines()[2:]:
            m = re.match(r"\s*>>>\s+\d+\s+(\S+)\s*$", line)
            if not m:
                break
            values.append(float(m.group(1).replace("D", "E")))
    if len(values) != len(names):
        values = short
    return dict(zip(names, values)) if names else None


def certify(modeltext, point, order, binary):
    """The model's verdict on a point: (value, feasible, inside the root box),
    or None when the solver gave none. The watch point is checked before the
    search starts, so the run is stopped as soon as it reports."""
    work = tempfile.mkdtemp(prefix="tovak-cert-")
    try:
        tovmodel.writepoint(os.path.join(work, "pt.txt"), point, order)
        with open(os.path.join(work, "m.tov"), "w") as f:
            f.write("OPTIONS {\n  maxtime: 30;\n  maxiter: 0;\n}\n" + modeltext)
        env = dict(os.environ, TOVAK_WATCHPOINT=os.path.join(work, "pt.txt"))
        p = subprocess.Popen([binary, "m.tov"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # A solver that hangs before its verdict is killed; its stderr then ends.
        guard = threading.Timer(60, p.kill)
        guard.start()
        verdict = None
        for line in p.stderr:
            m = re.match(r"watch point: value (\S+), (feasible|infeasible), (inside|outside) the box", line)
            if m:
                verdict = (float(m.group(1)), m.group(2) == "feasible", m.group(3) == "inside")
                break
        guard.cancel()
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
        p.wait()
        return verdict
    finally:
        shutil.rmtree(work, ignore_errors=True)


def inbox(model, point):
    """The point lies in the declared box (1e-6) and is integral where it must."""
    for name, kind, lo, up in model.vars:
        v = point.get(name)
        if v is None or v < lo - 1e-6 or v > up + 1e-6:
            return False
        if kind != "c" and abs(v - round(v)) > 1e-5:
            return False
    return True


def watchfaults(run):
    """The steps that removed the watched point, as faults 'watch-STEP: ...'."""
    out = []
    for line in run["stderr"].splitlines():
        m = re.match(r"watch point violation: (.+?) at node (\d+)(.*)", line)
        if m:
            f = "watch-%s: node %s%s" % (m.group(1).replace(" ", "-"), m.group(2), m.group(3))
            if f.split(":")[0] not in [o.split(":")[0] for o in out]:
                out.append(f)
    return out


def faults(run, best, sense, pointcheck):
    """The faults of one run: best is the best certified value (model sense, or
    None), pointcheck the verdict on the run's own point (or None)."""
    out = []
    ex, rec = run["exit"], run["record"]
    if ex is None:
        return ["failed: no end after %g s" % run["guard"]]
    if ex < 0:
        return ["failed: killed by signal %d" % -ex]
    if ex != 0 and not (ex == 1 and rec is not None and rec["status"] == 4):
        return ["failed: exit status %d" % ex]
    if rec is None:
        return ["failed: no times record"]
    lo, up, code = rec["lower"], rec["upper"], rec["code"]
    if sense == "max":
        lo, up = -up, -lo
    b = None if best is None else (-best if sense == "max" else best)
    if code == 3:
        out.append("unbounded claimed (finite box)")
    if b is not None:
        if code == 2:
            out.append("infeasible claimed, certified %.10g" % best)
        if abs(lo) < NOBOUND and lo > b + tol(b):
            out.append("bound %.10g beyond certified %.10g" % (rec["lower" if sense == "min" else "upper"], best))
        if code == 1 and abs(up) < NOBOUND and up > b + tol(b) + max(EPSA, EPSR * abs(b)):
            out.append("optimum %.10g claimed, certified %.10g" % (-up if sense == "max" else up, best))
    if pointcheck is not None:
        value, feasible, _ = pointcheck
        if not feasible:
            out.append("own point infeasible")
        elif abs(up) < NOBOUND:
            own = -up if sense == "max" else up
            if abs(own - value) > tol(value):
                out.append("own point value %.10g, reported %.10g" % (value, own))
    return out
