"""Controls under the stiff integrator against the implicit method at a short step.

Each member is a ventilated room (tests/e2e/prj/ventilated-co2.prj: 50 m3, a CO2 release of
1e-5 kg/s, a supply fan of 0.05 kg/s, a relief opening) whose fan or release is driven by a
control network on the room's CO2: every comparator alone (uls, lls, bin, lbs, ubs, hys),
switches chained through other switches and plain nodes, logic gates of switches, a switch
that has to slide at its threshold, switches behind lags and delays. Each member runs under
the stiff integrator (at two listing steps) and under the trapezoidal method at 1 s steps,
and must
- end, within a time bound, in success;
- list the same room at the common listing times under both listing steps;
- agree with the trapezoidal method's room within the member's tolerance (relative to the
  room's scale; the short step's own error at a switch sets it).
The 100-zone office of tools/gen-building.py, a day with the windows of 20 rooms on lower
band switches of their CO2 (threshold 7e-4, bands 1e-4 and 3e-5), must end within its bound
under the stiff integrator and stay, on the average over its rooms and hours, within a
share of the scale of the trapezoidal method at 2 s (the switches' relay cycles drift in
phase from one method to the other; the average does not).

    python3 tests/invariants/run.py --family controls [--quick]
"""
import os
import sqlite3

NAME = "controls"

HERE = os.path.dirname(os.path.abspath(__file__))
ROOM = os.path.join(HERE, "..", "e2e", "prj", "ventilated-co2.prj")

# A sensor of the room's CO2 scaled by 1e4 (s = 1e4 x); with a lag of tau seconds.
def sensor(n, tau=0.0, scale=1e4, name="sensed"):
    kind = 3 if tau > 0 else 1
    return "%d sns %d %d 0 0 0 %s\nRoom CO2 scaled\n0 %g %g 0 1 1 0 0 0 1.5 0 CO2" % (n, n, kind, name, scale, tau)


def const(n, v, name="point"):
    return "%d set %d 0 0 0 0 %s\nConstant\n%g" % (n, n, name, v)


def node(n, kind, a, b=0, name=None, data=None):
    text = "%d %s %d 0 0 %d %d %s\nNode %d" % (n, kind, n, a, b, name or "n%d" % n, n)
    return text + ("\n" + data if data is not None else "")


def sequenced(text, seq):
    """A node evaluated at place seq of the network's sequence."""
    f = text.split(" ", 3)
    return " ".join([f[0], f[1], str(seq), f[3]])


# The room under its release from clean air rises at G / M (some 1.7e-7 1/s; s by 1.7e-3 per
# second); the fan alone holds it at G / F = 2e-4 (s = 2). A threshold of s = 0.75 is passed
# at some 450 s and the fan, once on, keeps it below; one of s = 3 is passed at some 1800 s
# and the fan brings the room back below it: a switch without a dead band slides there
# (x = 3e-4, the fan on two thirds of the time).
NETWORKS = {
    # Each comparator alone at s = 0.75, the fan full on past it.
    "uls": ([sensor(1), const(2, 0.75), node(3, "uls", 1, 2, "fan")], 3),
    "lls": ([sensor(1, scale=-1e4), const(2, -0.75), node(3, "lls", 1, 2, "fan")], 3),
    "bin": ([sensor(1), const(2, 0.75), node(3, "sub", 1, 2), node(4, "bin", 3, 0, "fan")], 4),
    "lbs": ([sensor(1), const(2, 0.5), node(3, "lbs", 1, 2, "fan", "0.25")], 3),
    "ubs": ([sensor(1, scale=-1e4), const(2, -0.5), node(3, "ubs", 1, 2, "fan", "0.25")], 3),
    "hys": ([sensor(1), node(2, "hys", 1, 0, "fan", "0.75 10 0")], 2),
    # A switch fed by a switch: the fan on an and of a uls and a constant; on uls -> mul -> bin.
    "and-const": ([sensor(1), const(2, 0.75), node(3, "uls", 1, 2), const(4, 1.0, "one"),
                   node(5, "and", 3, 4, "fan")], 5),
    "chain": ([sensor(1), const(2, 0.75), node(3, "uls", 1, 2), const(4, 2.0, "two"),
               node(5, "mul", 3, 4), node(6, "bin", 5, 0, "fan")], 6),
    # Listed out of their order: the switch after the nodes it drives.
    "chain-reversed": ([sequenced(sensor(1), 6), sequenced(const(2, 0.75), 5), sequenced(node(3, "uls", 1, 2), 4),
                        sequenced(const(4, 2.0, "two"), 3), sequenced(node(5, "mul", 3, 4), 2),
                        sequenced(node(6, "bin", 5, 0, "fan"), 1)], 6),
    # Gates of two switches on the room at 0.75 and 1.5 (passed at some 450 s and 900 s while
    # the fan is off): and turns the fan on at the second, or at the first, xor at the first
    # and off again at the second.
    "and": ([sensor(1), const(2, 0.75), const(3, 1.5, "high"), node(4, "uls", 1, 2), node(5, "uls", 1, 3),
             node(6, "and", 4, 5, "fan")], 6),
    "or": ([sensor(1), const(2, 0.75), const(3, 1.5, "high"), node(4, "uls", 1, 2), node(5, "uls", 1, 3),
            node(6, "or", 4, 5, "fan")], 6),
    "xor": ([sensor(1), const(2, 0.75), const(3, 1.5, "high"), node(4, "uls", 1, 2), node(5, "uls", 1, 3),
             node(6, "xor", 4, 5, "fan")], 6),
    # An on/off switch that turns off at its own root: the fan on above 1.5 (at some 900 s);
    # the release ends at 0:30 and the fan brings the room back below 1.5 (at some 2080 s),
    # where it stops.
    "onoff": ([sensor(1), const(2, 1.5), node(3, "sub", 1, 2), node(4, "bin", 3, 0, "fan"),
               node(5, "sch", 0, 0, "release", "1")], 4, 5),
    # A switch behind a delay: the fan's share follows the switch at 0.75 with 60 s.
    "dlx": ([sensor(1), const(2, 0.75), node(3, "uls", 1, 2), node(4, "dlx", 3, 0, "fan", "0:01:00 0:01:00")], 4),
    # A threshold that has to slide: uls, lls and bin at s = 3.
    "slide-uls": ([sensor(1), const(2, 3.0), node(3, "uls", 1, 2, "fan")], 3),
    "slide-lls": ([sensor(1, scale=-1e4), const(2, -3.0), node(3, "lls", 1, 2, "fan")], 3),
    "slide-bin": ([sensor(1), const(2, 3.0), node(3, "sub", 1, 2), node(4, "bin", 3, 0, "fan")], 4),
    # Started exactly at a sliding threshold (s = 2.5, the room's float reading exactly 2.5).
    "slide-start": ([sensor(1), const(2, 2.5), node(3, "uls", 1, 2, "fan")], 3, 0, 2.5e-4),
}

# Of the room's scale: what the trapezoidal method at 1 s may be off its own limit, a switch's
# second of lag (at a sliding threshold, its chatter) included.
TOLERANCE = 2e-3


def project(case, method, end="1:00:00", listing="0:00:10"):
    """The room under the network `case`; method ("cvode", rtol) or ("trap", step)."""
    controls, fan, source, start = (NETWORKS[case] + (0, 0.0))[:4]
    text = open(ROOM).read()
    edits = [("1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840", "1 0 0 44.0 0 0 0 1.6e-5 0 840"),
             ("1 6.08e-4", "1 %g" % start),
             ("0 ! controls", "%d ! controls\n" % len(controls) + "\n".join(controls)),
             ("1 0 -1 1 2 0 0 0 0 0 1", "1 0 -1 1 2 0 0 0 0 %d 1" % fan),
             ("1 1 1 0 0 1 0 0", "1 1 1 0 %d 1 0 0" % source),
             ("1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"),
             ("0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0")]
    if source:   # the release from 0:00 to 0:30
        edits += [("0 ! day schedules", "1 ! day schedules\n1 3 0 0 0 day\nDay\n0:00:00 1\n0:30:00 0\n24:00:00 0"),
                  ("0 ! week schedules", "1 ! week schedules\n1 0 0 week\nWeek\n1 1 1 1 1 1 1 1 1 1 1 1")]
    if method[0] == "cvode":
        edits += [("0 0 0 0.1 0 0", "2 0 0 0.1 0 0"), ("1 1e-4 1e-15 0", "0 %s 1e-15 0" % method[1])]
        step = "0:00:10"
    else:
        edits += [("0 1 100 1e-4 1e-15 1.1 1 0", "0 1 100 1e-12 1e-15 1.1 0.5 0")]
        step = method[1]
    edits.append(("Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00",
                  "Jan01 0:00:00 Jan01 0:00:00 Jan01 %s %s %s 6:00:00" % (end, step, listing)))
    for old, new in edits:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text


def listed(db):
    """{time: room CO2} of a run's database."""
    con = sqlite3.connect(db)
    rows = con.execute("SELECT t.Time, c.C0 FROM TIME t JOIN NODEZONECCDATA c ON c.TimeID = t.TimeID "
                       "AND c.ZoneNumber = 1 ORDER BY t.TimeID").fetchall()
    con.close()
    return {int(t): c for t, c in rows}


def run(ctx, case, method, name, listing="0:00:10", end="1:00:00", bound=60):
    prj = ctx.write(name + ".prj", project(case, method, end, listing))
    status, err, secs = ctx.run(prj, timeout=bound)
    if status != 0:
        return None, "%s %s: %s after %.1f s: %s" % (case, method, "killed" if status is None else "status %s" % status,
                                                     secs, err[-300:])
    if "identically 0" in err:
        return None, "%s %s: the integrator warned of a root function identically 0" % (case, method)
    return listed(ctx.path(name + ".sqlite3")), ""


def members(quick):
    cases = list(NETWORKS)
    if quick:
        return [{"id": c, "case": c} for c in ["bin", "and-const", "chain-reversed", "xor", "onoff", "slide-bin",
                                               "slide-start"]]
    return [{"id": c, "case": c} for c in cases] + [{"id": "building-band-" + b, "band": b} for b in ("1e-4", "3e-5")]


def zones_listed(db):
    """{(time, zone): CO2} of a run's database."""
    con = sqlite3.connect(db)
    rows = con.execute("SELECT t.Time, c.ZoneNumber, c.C0 FROM TIME t JOIN NODEZONECCDATA c "
                       "ON c.TimeID = t.TimeID").fetchall()
    con.close()
    return {(t, z): c for t, z, c in rows}


def check_building(member, ctx):
    gen = os.path.join(HERE, "..", "..", "tools", "gen-building.py")
    import subprocess
    runs = {}
    for name, extra in (("stiff", ["--stiff"]), ("trap", [])):
        text = subprocess.run(["python3", gen, "100", "--species", "--transient", "--day", "--results", "--switches",
                               "20", "--band", member["band"]] + extra, capture_output=True, text=True).stdout
        if name == "trap":
            text = text.replace("Jan01 24:00:00 1:00:00 1:00:00", "Jan01 24:00:00 0:00:02 1:00:00")
            text = text.replace("\n0 1 100 1e-4 1e-15 1.1 1 0\n", "\n0 1 100 1e-9 1e-15 1.1 0.5 0\n")
        status, err, secs = ctx.run(ctx.write(name + ".prj", text), timeout=60)
        if status != 0:
            return ["building %s: %s after %.1f s: %s" % (name, "killed" if status is None else "status %s" % status,
                                                         secs, err[-300:])]
        runs[name] = zones_listed(ctx.path(name + ".sqlite3"))
    a, b = runs["stiff"], runs["trap"]
    keys = [k for k in b if k in a]
    scale = max(b.values())
    mean = sum(abs(a[k] - b[k]) for k in keys) / max(1, len(keys)) / scale
    return [] if keys and mean <= 5e-3 else ["building: stiff against trapezoidal 2 s: %.3g of the scale on the "
                                             "average, allowed 5e-3" % mean]


def check(member, ctx):
    if "band" in member:
        return check_building(member, ctx)
    case = member["case"]
    fails = []
    ref, why = run(ctx, case, ("trap", "0:00:01"), "trap")
    if ref is None:
        return [why]
    a, why = run(ctx, case, ("cvode", "1e-8"), "cv10", "0:00:10")
    if a is None:
        return [why]
    b, why = run(ctx, case, ("cvode", "1e-8"), "cv60", "0:01:00")
    if b is None:
        return [why]
    scale = max(ref.values())
    tol = TOLERANCE
    worst = max(abs(a[t] - ref[t]) for t in ref if t in a) / scale
    if worst > tol:
        fails.append("stiff against trapezoidal 1 s: %.3g of the scale, allowed %.3g" % (worst, tol))
    two = max(abs(a[t] - b[t]) for t in b if t in a) / scale
    if two > 1e-5:
        fails.append("listed every 10 s against every 60 s: %.3g of the scale apart" % two)
    return fails


if __name__ == "__main__":
    import sys
    import tempfile

    class Ctx:
        def __init__(self, binary):
            self.bin = os.path.abspath(binary)
            self.scratch = tempfile.mkdtemp(prefix="fam-controls-")

        def path(self, n):
            return os.path.join(self.scratch, n)

        def write(self, n, text):
            open(self.path(n), "w").write(text)
            return self.path(n)

        def run(self, prj, timeout=60):
            import subprocess
            import time
            s = time.monotonic()
            try:
                p = subprocess.run([self.bin, prj], cwd=self.scratch, capture_output=True, timeout=timeout)
                return p.returncode, p.stderr.decode(), time.monotonic() - s
            except subprocess.TimeoutExpired:
                return None, "", time.monotonic() - s

    for c in sys.argv[2:]:
        ctx = Ctx(sys.argv[1])
        print(c, check({"case": c}, ctx), ctx.scratch)
