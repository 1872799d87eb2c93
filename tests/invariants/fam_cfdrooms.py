"""The CFD rooms: the docs' offices (tools/cfd-offices.py: 4 x 4 x 3 m in cells of 0.25 m,
k-epsilon at air's viscosity, upwind, relaxation 0.5 / 0.3, k and epsilon 0.5, false time
steps of 1 s, the criterion 1e-6 and 20 000 iterations, coupled in mode 2) with their heat
moved about: the 500 W heater against a wall, as a radiator under an 8 C window, a 28 C
floor instead, the heater with an 8 C window, a 35 C window alone; in the grille, diffuser
and door offices and in a displacement-ventilated room (a low wall supply, a ceiling
exhaust). Every member converges within the iteration limit at those settings and closes
its books: the run ends in success, no solve stops at its limit, and no balance of the
zone's air, heat or species misses. Members ending in "-t60" run transient, ten steps of a
minute after the steady start, each step's solve converging as well.
"""
import importlib.util
import os

NAME = "cfdrooms"

_HERE = os.path.dirname(os.path.abspath(__file__))
_TOOL = os.path.join(os.path.dirname(os.path.dirname(_HERE)), "tools", "cfd-offices.py")

LAYOUTS = ("grille", "diffuser", "door", "displacement")
HEATS = ("heated", "wallheater", "radiator", "warmfloor", "coldwindow", "hotwindow")
# One room fast enough for `make test` (about 2 200 iterations): the grille office with its
# heater against a wall, which stalled at a continuity residual of 2.7e-2.
QUICK = ("grille-wallheater-2",)
# Transient at minute steps: a 35 C window, and the radiator under the cold window of the
# door office.
TRANSIENT = ("grille-hotwindow-2-t60", "door-radiator-2-t60")


def _offices():
    spec = importlib.util.spec_from_file_location("cfd_offices", _TOOL)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def members(quick):
    names = QUICK if quick else ["%s-%s-2" % (l, h) for l in LAYOUTS for h in HEATS] + list(TRANSIENT)
    return [{"id": n} for n in names]


def check(member, ctx):
    offices = _offices()
    name, _, steps = member["id"].partition("-t")
    a = offices.settings(transient="0:%02d:%02d,0:%02d:00" % (int(steps) // 60, int(steps) % 60, int(steps) // 6)
                         if steps else "")
    offices.write_case(ctx.scratch, name, a)
    status, err, secs = ctx.run("office.prj", timeout=900)
    fails = []
    if status is None:
        return ["the run ends within 900 s: it was still running"]
    if status != 0:
        fails.append("the run ends in success: exit status %s" % status)
    for line in err.splitlines():
        if "FATAL" in line:
            fails.append("no FATAL: " + line.strip())
        if "continuity equation stopped at its iteration limit" in line:
            fails.append("the zone converges within its 20 000 iterations: " + line.strip())
        if "balance misses" in line:
            fails.append("the zone's books close: " + line.strip())
    bal = ctx.path("office_office.bal")
    if not os.path.exists(bal) or "Writing Result file" not in open(bal).read():
        fails.append("the zone's solver log records its solve")
    return fails
