#!/usr/bin/env python3
"""Heated and unheated offices at air's own viscosity under the k-epsilon model.

A 4 x 4 x 3 m office in cells of 0.25 m (16 x 16 x 12), four air changes (0.064 kg/s),
coupled to the network in mode 2 or 3, with one of three layouts:
  diffuser  a ceiling diffuser in the middle and a ceiling exhaust in a corner,
  grille    a wall grille under the ceiling (x = 0) and a low exhaust on the far wall,
  door      an exhaust fan high on the far wall, the door from the corridor as the inlet,
  displacement  a low wall supply and a ceiling exhaust near the far wall,
each unheated and with a 500 W heater on the floor, or with the heat moved (HEATS: the
heater at a wall, a radiator under a cold window, a warm floor, cold and hot windows);
people release 1e-5 kg/s of CO2. A case is LAYOUT-HEAT-MODE; the layout office35 is a
3 x 4.95 x 2.7 m office in cells of 0.15 m with heats of its own (GRIDS, HEATS).

Each case runs the engine in its own folder and prints one row: converged or not, the
iterations of the last solve, the continuity residual, the air, heat and species books,
the largest speed at two distances from the inlet (a decaying jet) and the ceiling-to-floor
temperature difference (a warm layer). With --trace the .bal's residual lines (every
PINTV iterations) are kept in the case's folder.

    tools/cfd-offices.py build/vexlar-x [--cases grille-heated-3,...] [--pintv 100]
        [--itmax 20000] [--crite 1e-6] [--keep DIR] [--urft 0 --restart]

With --restart the zone starts from the .var a previous run left in the case's folder
(--keep); with --urft 0 as well its temperature field stays frozen at that file's.
"""
import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
N = (16, 16, 12)
# A layout on another grid: cells along x, y, z and their width [m].
GRIDS = {"office35": ((20, 33, 18), 0.15)}


def grid(layout):
    return GRIDS.get(layout, (N, 0.25))
FLOW = 0.064   # kg/s: four air changes of 48 m3
# False time step of u, v, w [s] where 1 s does not settle: under the heater the corridor's
# air entering below the two-way door forms a cold layer whose top swings between cold and
# warm every iteration with the vertical velocity; 0.5 s damped it (0.7 s did not).
# Under the swing the flow itself oscillates with a period of about half an hour (a
# transient run); since the buoyancy's answer is taken implicitly its slow cycle holds the
# residual between 1.5e-6 and 1.3e-5 at 0.5 s, and 0.3 s settles on the steady state.
CASE_DT = {"door-heated-3": 0.3}

LAYOUTS = {
    # name: (inlets, outlets) as (name, x cells, y cells, z cells)
    "diffuser": ([("supply", "8,9", "8,9", "12,12")], [("exhaust", "2,3", "2,3", "12,12")]),
    "grille": ([("supply", "1,1", "7,10", "11,11")], [("exhaust", "16,16", "7,10", "1,2")]),
    "door": ([("door", "1,1", "7,9", "1,8")], [("supply", "16,16", "7,8", "10,11")]),
    # displacement: a low wall supply of 1 x 0.5 m and a ceiling exhaust near the far wall
    "displacement": ([("supply", "1,1", "7,10", "1,2")], [("exhaust", "13,14", "7,10", "12,12")]),
    # office35: a 3 x 4.95 x 2.7 m office in cells of 0.15 m, a 0.6 x 0.6 m supply diffuser
    # and an exhaust diffuser in the ceiling, the window wall at y = 4.95 m
    "office35": ([("supply", "9,12", "9,12", "18,18")], [("exhaust", "9,12", "22,25", "18,18")]),
}


def project(layout, mode, transient=None):
    """The project: office (CFD zone) and corridor; a fan, the exhaust or door, a leak."""
    src = open(os.path.join(ROOT, "examples", "heated-office.prj")).read()
    src = src.replace("3 1e-3 0 0 10 1 0 0 0 0", "%d 1e-3 0 0 30 1 0 0 0 0" % mode)
    src = src.replace("\n0.12\n", "\n%g\n" % FLOW)
    # the network's flows balance to 1e-10: in mode 2 the zone takes them as given, and its
    # continuity cannot close better than they do (the example's 1e-4 leaves 6e-5 open)
    src = src.replace("0 1 30 1e-4 1e-5 0.75 0 50 0", "0 1 30 1e-10 1e-15 0.75 0 50 0")
    if transient:
        # transient airflow and species: time step and end as h:mm:ss
        step, end = transient.split(",")
        src = src.replace("0 1 30 1e-10", "1 1 30 1e-10").replace("\n1 0 1e-4 1e-15 0 0", "\n2 0 1e-4 1e-15 0 0")
        src = re.sub(r"Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 \S+ \S+ \S+",
                     "Jan01 0:00:00 Jan01 0:00:00 Jan01 %s %s %s %s" % (end, step, step, end), src)
    # the office's volume
    (nx, ny, nz), h = grid(layout)
    src = src.replace("1 35 0 0 0 1 0 30 293.15 0 Office", "1 35 0 0 0 1 0 %g 293.15 0 Office" % (nx * ny * nz * h ** 3))
    if layout == "door":
        # the fan blows the office's air outdoors; the corridor's air enters through the door
        src = src.replace("1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1",
                          "1 0 1 -1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1")
        src = src.replace("2 0 1 2 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 exhaust 1 1 1",
                          "2 0 2 1 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 door 1 1 1")
    return src


# The office's heat: the heater block (x, y, z cells and W) and the walls of given
# temperature (x, y, z cells and C). The window is 2 m wide and 1.5 m high on the far wall
# (x = 4 m), its sill 0.75 m above the floor; the radiator, 1.5 m long and 0.25 m high,
# just under it.
WINDOW = ("16,16", "5,12", "4,9")
HEATS = {
    "unheated": ([("3,4", "3,4", "1,1", 0)], []),
    "heated": ([("3,4", "3,4", "1,1", 500)], []),
    "wallheater": ([("7,10", "1,1", "1,2", 500)], []),
    "radiator": ([("16,16", "6,11", "3,3", 500)], [WINDOW + (8.0,)]),
    "coldwindow": ([("3,4", "3,4", "1,1", 500)], [WINDOW + (8.0,)]),
    "hotwindow": ([("3,4", "3,4", "1,1", 0)], [WINDOW + (35.0,)]),
    "warmfloor": ([("3,4", "3,4", "1,1", 0)], [("1,16", "1,16", "1,1", 28.0)]),
    # office35's 400 W radiator (2.1 m long, 0.45 m high, 0.15 m up) under its 8 C window
    # (2.1 x 1.5 m, its sill 0.9 m up), the occupant's block holding no heat
    "radiator35": ([("4,17", "33,33", "2,4", 400)], [("4,17", "33,33", "7,16", 8.0)]),
    "window35": ([("4,17", "33,33", "2,4", 400)], [("4,17", "33,33", "7,16", 20.0)]),
    "warmfloor35": ([("4,17", "33,33", "2,4", 0)], [("1,20", "1,33", "1,1", 28.0)]),
    "unheated35": ([("4,17", "33,33", "2,4", 0)], []),
}


def cfd_file(layout, heat, itmax, pintv, a):
    """The zone's .CFD file from the example's, item by item."""
    lines = open(os.path.join(ROOT, "examples", "heated-office_office.CFD")).read().split("\n")
    cells, h = grid(layout)
    out = []
    inlets, outlets = LAYOUTS[layout]
    i = 0
    item = None
    while i < len(lines):
        l = lines[i]
        m = re.match(r"! (\d+):", l)
        if m:
            item = int(m.group(1))
        if l == "True":
            out += ["False", "!", "!", "1"]
        elif l == "1e-8,5000":
            out.append("%g,%d" % (a.crite, itmax))
        elif l == "4.0,3.0,2.5":
            out.append(",".join(repr(round(m * h, 3)) for m in cells))
        elif l == "8,6,5":
            out.append("%d,%d,%d" % cells)
        elif l.startswith("0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"):
            out.append(" ".join(["%g" % h] * cells[0]))
        elif l == "0.5 0.5 0.5 0.5 0.5 0.5":
            out.append(" ".join(["%g" % h] * cells[1]))
        elif l == "0.5 0.5 0.5 0.5 0.5":
            out.append(" ".join(["%g" % h] * cells[2]))
        elif item == 12 and l == "1,1":
            out.append("%d,%d" % (len(inlets), len(outlets)))
            for n, o in enumerate(inlets + outlets):
                out += (["! opening"] if n == 0 else ["! opening", "!"]) + [o[0], "! x", o[1], "! y", o[2], "! z",
                                                                          o[3], "! end"]
            # skip the example's two openings
            while not lines[i + 1].startswith("! 13:"):
                i += 1
        elif item == 13 and l == "2":
            out.append("2")
            out += ["! block", "people", "! x", "7,10", "! y", "7,10", "! z", "3,6", "! kind", "2,0"]
            x, y, z, watts = HEATS[heat][0][0]
            out += ["! block", "heater", "! x", x, "! y", y, "! z", z, "! kind", "1,%d" % watts]
            while not lines[i + 1].startswith("! 14:"):
                i += 1
        elif item == 14 and l == "0":
            walls = HEATS[heat][1]
            out.append(str(len(walls)))
            for x, y, z, t in walls:
                out += ["! wall", "!", "! x", x, "! y", y, "! z", z, "! temperature [C]", "%g" % t]
        elif l == "1,1,1,1,1" and item == 16:
            out.append(l)
        elif l == "0.7,0.7,0.7,0.3,1,1,1,1":
            out.append("%g,%g,%g,0.3,%g,%g,%g,1" % (a.urf, a.urf, a.urf, a.urft, a.urfke, a.urfke))
        elif l == "0,0,0" and item == 31:
            out.append("1,0,0" if a.restart else l)
        elif l == "1e30,1e30,1e30,1e30,1,1,1e30":
            out.append("%g,%g,%g,1e30,1,1,1e30" % (a.dt, a.dt, a.dt))
        elif l == "100000" and item == 24:
            out.append(str(pintv))
        elif l == "4,3,3":
            out.append(a.monitor)
        elif l == "1,8,1 1,6,1":
            out.append("1,%d,1 1,%d,1" % cells[:2])
        elif l == "0.01":
            out.append("1.5e-5")
        elif l == "0.9" and item == 37:
            out.append("0.71")
        else:
            out.append(l)
        i += 1
    return "\n".join(out)


def read_var(path, n=N):
    ni, nj, nk = n[0] + 2, n[1] + 2, n[2] + 2
    data = open(path, "rb").read()
    n = ni * nj * nk
    v = struct.unpack("%dd" % (6 * n), data[:48 * n])
    f = lambda a, i, j, k: v[(((i - 1) * nj + j - 1) * nk + k - 1) * 6 + a]
    return f


def plausibility(var, layout):
    """Largest speed 1 m and 2 m from the inlet (the planes x = 1 m and 2 m from the grille or
    door; for the diffuser the rings of 0.5 m and 1.5 m radius under the ceiling), and the
    mean temperature of the top layer of cells less that of the bottom one."""
    N, h = grid(layout)
    f = read_var(var, N)
    speeds = []
    for dist in ((0.5, 1.5) if layout == "diffuser" else (1.0, 2.0)):
        best = 0.0
        for i in range(2, N[0] + 2):
            for j in range(2, N[1] + 2):
                for k in range(2, N[2] + 2):
                    x, y, z = (i - 1.5) * h, (j - 1.5) * h, (k - 1.5) * h
                    # centres within half a cell of the plane (or ring, under the ceiling)
                    if layout == "diffuser":
                        d = abs(math.hypot(x - 2.0, y - 2.0) - dist) <= 0.501 * h and z > 2.5
                    elif layout == "grille":
                        d = abs(x - dist) <= 0.501 * h
                    else:
                        d = abs(x - dist) <= 0.501 * h
                    if not d:
                        continue
                    u = 0.5 * (f(0, i, j, k) + f(0, i - 1, j, k))
                    v = 0.5 * (f(1, i, j, k) + f(1, i, j - 1, k))
                    w = 0.5 * (f(2, i, j, k) + f(2, i, j, k - 1))
                    best = max(best, math.sqrt(u * u + v * v + w * w))
        speeds.append(best)
    layer = lambda k: sum(f(4, i, j, k) for i in range(2, N[0] + 2) for j in range(2, N[1] + 2)) / (N[0] * N[1])
    return speeds, layer(N[2] + 1) - layer(2)


def settings(**changes):
    """The docs' settings of every office, as the command line's defaults give them."""
    a = dict(itmax=20000, pintv=100, crite=1e-6, transient="", monitor="8,8,6", urf=0.5, urfke=0.5,
             dt=None, urft=1.0, restart=False)
    a.update(changes)
    return argparse.Namespace(**a)


def write_case(d, name, a):
    """The project and the zone's .CFD file of office `name` (layout-heat-mode) in folder d."""
    layout, heat, mode = name.split("-")
    open(os.path.join(d, "office.prj"), "w").write(project(layout, int(mode), a.transient))
    dt = a.dt if a.dt is not None else CASE_DT.get(name, 1.0)
    open(os.path.join(d, "office_office.CFD"), "w").write(
        cfd_file(layout, heat, a.itmax, a.pintv, argparse.Namespace(**dict(vars(a), dt=dt))))


def run_case(exe, name, keep, a):
    layout = name.split("-")[0]
    d = os.path.join(keep, name) if keep else tempfile.mkdtemp(prefix="vx-office-")
    os.makedirs(d, exist_ok=True)
    write_case(d, name, a)
    p = subprocess.run([os.path.abspath(exe), "office.prj"], cwd=d, capture_output=True, text=True, timeout=a.timeout)
    err = p.stderr
    bal = open(os.path.join(d, "office_office.bal")).read() if os.path.exists(os.path.join(d, "office_office.bal")) else ""
    lines = re.findall(r"I=(\d+), Continuity=([-+0-9.e]+)", bal)
    last = lines[-1] if lines else ("?", "?")
    # the airflow solves of the run (a contaminant solve writes its result at iteration 0 or 1)
    solves = [int(n) for n in re.findall(r"Writing Result file\(RET\) at iteration (\d+)", bal) if int(n) > 1]
    iters = "+".join(str(n) for n in solves) or last[0]
    fatal = re.search(r"FATAL[^\n]*", err)
    conv = "continuity equation stopped at its iteration limit" not in err and not fatal
    ret = open(os.path.join(d, "office_office.ret")).read() if os.path.exists(os.path.join(d, "office_office.ret")) else ""
    air = re.findall(r"(?:Inlet|Outlet)#\d+\s*: \S+\n\s+\S+\s+(\S+)", ret)
    airsum = sum(float(x) for x in air) if air else float("nan")
    tin = re.findall(r"TotalInput=([-+0-9.eE]+)", ret)
    tout = re.findall(r"TotalOutput=([-+0-9.eE]+)", ret)
    species = (float(tout[-1]) - float(tin[-1])) / float(tin[-1]) if tin and tout else float("nan")
    heatmiss = "miss" if "energy balance misses" in err else "ok"
    heatmiss += " species-miss" if re.search(r"species \d balance misses", err) else ""
    try:
        speeds, dt = plausibility(os.path.join(d, "office_office.var"), layout)
    except Exception:
        speeds, dt = [float("nan")] * 2, float("nan")
    print("%-22s %-4s %12s %9s air %9.2e species %9.2e heat %-4s jet %.3f %.3f m/s  dT %.2f K %s" %
          (name, "yes" if conv else "no", iters, last[1], airsum / FLOW, species, heatmiss, speeds[0],
           speeds[1], dt, (fatal.group(0)[:90] if fatal else "")), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--cases", default=",".join("%s-%s-%d" % (l, h, m) for m in (2, 3) for l in LAYOUTS
                                                  for h in ("unheated", "heated")))
    ap.add_argument("--pintv", type=int, default=100)
    ap.add_argument("--itmax", type=int, default=20000)
    ap.add_argument("--timeout", type=int, default=1800)
    ap.add_argument("--keep", default="")
    ap.add_argument("--crite", type=float, default=1e-6)
    ap.add_argument("--transient", default="", help="a transient run: time step and end, h:mm:ss,h:mm:ss")
    ap.add_argument("--monitor", default="8,8,6", help="the monitoring cell (the .mon file's)")
    ap.add_argument("--urf", type=float, default=0.5, help="under-relaxation of u, v, w")
    ap.add_argument("--urfke", type=float, default=0.5, help="under-relaxation of k and epsilon")
    ap.add_argument("--dt", type=float, default=None,
                    help="false time step of u, v, w [s]; 1 s, or the case's own in CASE_DT")
    ap.add_argument("--urft", type=float, default=1.0, help="under-relaxation of T (0 freezes it)")
    ap.add_argument("--restart", action="store_true", help="start from the case folder's .var")
    a = ap.parse_args()
    for name in a.cases.split(","):
        run_case(a.exe, name, a.keep, a)


if __name__ == "__main__":
    sys.exit(main())
