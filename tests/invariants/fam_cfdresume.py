"""Coupled CFD offices run whole and resumed.

Each member is an office solved by the CFD zone solver (a small laminar grid) beside a
corridor that leaks to outdoors: a fan supplies F kg/s of clean outdoor air through the
ceiling, a block releases G kg/s of CO2, and the office lets its air out to the corridor
through a relief or an open door. Members span coupling modes 1 to 3, steady and transient
airflow and steady and transient contaminants, with the office's size, flows, release, heat,
opening and monitoring cell drawn from the member's seed.

  transient contaminants  the two days Jan01 and Jan02 run whole, then again from a restart
                          record: the record of Jan01 24:00 (midnight), or one of Jan02 12:00
                          (mid-day) written by a run that ended there. At Jan02 24:00 the
                          resumed run lists what the whole run lists, within the README's
                          bounds (1e-4 resumed at midnight, 1e-3 at mid-day); both let out of
                          the building what the office releases (the corridor at G / F), and
                          the resumed run writes the zone's results.
  steady contaminants     over steady airflow, the steady run runs; over transient airflow the
                          coupling refuses the run before any result, naming the Run Control
                          field.
  door                    the 5 x 3 x 3 m office of a new user under transient airflow in
                          mode 3: a ceiling fan, an open door to the corridor, an occupant and
                          (supplied) a heater, minute steps; the fan supplies the office, or
                          draws its air out so that the door feeds it; or the door opens to
                          outdoors in a wind of 1 Pa: it runs, and the door passes the fan's
                          air.
"""
import os
import random
import re
import sqlite3

NAME = "cfdresume"

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(os.path.dirname(HERE), "e2e", "cfd")
# The README's bounds of a resumed coupled run against the whole one at the next day's end
# (relative): the resumed zone's species start uniform, and its slowest exchange, hours in
# these laminar offices, sets how long that start shows.
RESUME_BOUND = {"midnight": 1e-4, "midday": 1e-3}
BOOKS = 1e-3            # the coupling's tolerance (cfd_cnvg)


def members(quick):
    out = []
    for mode in (1, 2, 3):
        for airflow in ("steady", "transient"):
            for ctm in ("steady", "transient"):
                resumes = ("midnight", "midday") if ctm == "transient" else ("none",)
                for at in resumes:
                    for seed in ((1,) if quick else (1, 2, 3)):
                        out.append({"id": f"mode{mode}-{airflow}-air-{ctm}-ctm-{at}-{seed}", "kind": "office",
                                    "mode": mode, "airflow": airflow, "ctm": ctm, "at": at, "seed": seed})
    out += [{"id": f"door-mode3-transient-air-{seed}", "kind": "door", "seed": seed}
            for seed in ((1, 2, 3) if quick else (1, 2, 3, 4))]
    if quick:
        keep = {"mode3-steady-air-transient-ctm-midnight-1", "mode3-transient-air-transient-ctm-midday-1",
                "mode2-steady-air-transient-ctm-midday-1", "mode3-transient-air-steady-ctm-none-1",
                "door-mode3-transient-air-1", "door-mode3-transient-air-2", "door-mode3-transient-air-3"}
        out = [m for m in out if m["id"] in keep]
    return out


# ---- Generated inputs -------------------------------------------------------------------

def office(seed):
    """The office's draw: sizes, flows, release, heat, opening and monitoring cell."""
    r = random.Random(seed)
    nx, ny, nz = r.choice((4, 5)), 3, 3
    dx, dy, dz = r.choice((1.0, 1.25)), 1.0, 1.0
    return {
        "nx": nx, "ny": ny, "nz": nz, "dx": dx, "dy": dy, "dz": dz,
        "F": round(r.uniform(0.03, 0.08), 3),           # supply [kg/s]
        "G": round(r.uniform(2e-5, 8e-5), 7),           # release [kg/s]
        "heat": r.choice((0, 0, 200)),                  # W in the releasing block
        "relief_z": r.choice(("1,2", "2,3", "1,3")),    # z cells of the relief on the x-high wall
        "reversed": r.random() < 0.5,                   # the relief path drawn from the corridor
        "monitor": "%d,%d,%d" % (r.randint(2, nx + 1), r.randint(2, ny + 1), r.randint(2, nz + 1)),
    }


def replace_all(text, pairs):
    for a, b in pairs:
        if a not in text:
            raise ValueError("generator: %r not in the template" % a)
        text = text.replace(a, b, 1)
    return text


def cfd_text(o, door=False):
    """The zone's solver input from the relief office's."""
    src = open(os.path.join(SRC, "relief_office.CFD")).read()
    widths = lambda n, w: " ".join(["%g" % w] * n)
    pairs = [
        ("5.0,5.0,3.0", "%g,%g,%g" % (o["nx"] * o["dx"], o["ny"] * o["dy"], o["nz"] * o["dz"])),
        ("10,10,6", "%d,%d,%d" % (o["nx"], o["ny"], o["nz"])),
        ("\n0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n! 10: along y\n0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n"
         "! 11: along z\n0.5 0.5 0.5 0.5 0.5 0.5\n",
         "\n%s\n! 10: along y\n%s\n! 11: along z\n%s\n" % (widths(o["nx"], o["dx"]), widths(o["ny"], o["dy"]),
                                                          widths(o["nz"], o["dz"]))),
        ("supply\n! x cells (first, last)\n5,6\n! y cells\n5,6\n! z cells: 6,6 is the ceiling\n6,6\n",
         "supply\n! x cells (first, last)\n2,2\n! y cells\n2,2\n! z cells: the ceiling\n%d,%d\n" % (o["nz"], o["nz"])),
        ("exhaust\n! x cells: 10,10 is the x = 5 m wall\n10,10\n! y cells\n5,6\n! z cells of the relief\n4,5\n",
         "%s\n! x cells: the x-high wall\n%d,%d\n! y cells\n2,3\n! z cells of the relief\n%s\n"
         % ("door" if door else "exhaust", o["nx"], o["nx"], o["relief_z"])),
        ("people\n! x cells\n3,4\n! y cells\n3,4\n! z cells\n1,2\n", "people\n! x cells\n2,3\n! y cells\n2,2\n! z cells\n1,1\n"),
        ("2,420", "2,%d" % o["heat"]),
        ("\n4,4,3\n", "\n%s\n" % o["monitor"]),
        ("1,10,1 1,10,1", "1,%d,1 1,%d,1" % (o["nx"], o["ny"])),
    ]
    return replace_all(src, pairs)


PERIOD = "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00"
RELIEF = "2 0 1 2 1 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 exhaust 1 1 1"


def project(o, mode, airflow, ctm, period, restart="0 Jan01 0:00:00"):
    src = open(os.path.join(SRC, "relief.prj")).read()
    relief = RELIEF
    if o["reversed"]:
        relief = relief.replace("2 0 1 2 1", "2 0 2 1 1", 1)
    pairs = [
        ("\n0 1 30 1e-4 1e-5 0.75 0 50 0\n", "\n%d 1 30 1e-6 1e-9 0.75 0 50 0\n" % (airflow == "transient")),
        ("\n1 0 1e-4 1e-15 0 0\n", "\n%d 0 1e-4 1e-15 0 0\n" % (1 if ctm == "steady" else 2)),
        (PERIOD, period),
        ("\n0 Jan01 0:00:00\n", "\n%s\n" % restart),
        ("3 1e-3 0 0 10 1 0 0 0 0", "%d 1e-3 0 0 20 1 0 0 0 0" % mode),
        ("6.08e-4 840", "0 840"),
        ("Supply fan, 0.05 kg/s\n0.05\n", "Supply fan\n%g\n" % o["F"]),
        ("6e-5 0 0 0", "%g 0 0 0" % o["G"]),
        ("1 35 0 0 0 1 0 75 293.15", "1 35 0 0 0 1 0 %g 293.15" % (o["nx"] * o["dx"] * o["ny"] * o["dy"] * o["nz"] * o["dz"])),
        (RELIEF, relief),
    ]
    return replace_all(src, pairs)


SUPPLY = "1 0 -1 1 2 0 0 0 0 0 1 0 0 0 1 0 1 180 0 0 0 0 0 0 0 0 0 0 0 1 supply 1 0 1"


def door_project(o, fed, windy=False):
    """The new user's office floor: occupant and heater, an open door, minute steps. Fed:
    the fan draws the office's air out, and the door lets the corridor's air in."""
    text = project(o, 3, "transient", "transient", "Jan01 0:00:00 Jan01 0:00:00 Jan01 0:30:00 0:01:00 0:01:00 0:01:00")
    pairs = [(SUPPLY, SUPPLY.replace("1 0 -1 1 2", "1 0 1 -1 2", 1))] if fed else []
    pairs += [
        ("\n2\n1 0 plr_orfc grille\nExhaust grille and corridor leak, 0.1 m2\n0.002 0.1 0.5\n",
         "\n3\n1 0 plr_orfc grille\nCorridor leak, 0.1 m2\n0.002 0.1 0.5\n"),
        ("Supply fan\n%g\n" % o["F"], "Supply fan\n%g\n3 0 plr_orfc door\nOpen door 1 x 2 m\n0.002 2.0 0.5\n" % o["F"]),
        (" 1 exhaust 1 1 1", " 1 door 1 1 1"),
        ("1\n1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 people\n-999", "0\n-999"),
        ("0 ! occupancy schedules\n-999\n0 ! occupants\n-999",
         "1 ! occupancy schedules\n1 2 0 day\nIn the office all day\n0:00:00 1 0 0 0\n24:00:00 1 0 0 0\n-999\n"
         "1 ! occupants\n1 1 1 1.0 0\nA worker\n1 1 1 1 1 1 1 1 1 1 1 1\nCO2 0 %g 0 0\n-999" % o["G"]),
    ]
    text = replace_all(text, pairs)
    if windy:   # the door leads outdoors, the wind pressing on it with 1 Pa
        text = re.sub(r"\n2 0 [12] [12] 1 0 0 0 0 0 1 0 0 0 1 0 ", "\n2 1 1 -1 3 0 0 0 0 0 1 0 0 0 1 1.0 ", text, count=1)
    # the door path's element is the door
    return re.sub(r"\n(2 0 [12] [12]) 1 ", r"\n\1 3 ", text, count=1)


# ---- Running and reading -------------------------------------------------------------------

def write_zone(ctx, name, o, door=False):
    ctx.write(name + "_office.CFD", cfd_text(o, door))


def conc(db, zone, day, time):
    with sqlite3.connect(db) as c:
        row = c.execute("SELECT C0 FROM NODEZONECCDATA JOIN TIME USING (TimeID) WHERE ZoneNumber = ? AND "
                        "dayofyear = ? AND Time = ? ORDER BY TimeID DESC", (zone, day, time)).fetchone()
    return row[0] if row else float("nan")


def path_flow(db, path):
    with sqlite3.connect(db) as c:
        row = c.execute("SELECT Flow0 + Flow1 FROM LINKPATHDATA WHERE PathNumber = ? ORDER BY TimeID DESC",
                        (path,)).fetchone()
    return row[0] if row else float("nan")


def close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b))


def run(ctx, name, fails, what):
    status, err, secs = ctx.run(name + ".prj", timeout=300)
    if status != 0:
        tail = [l for l in err.splitlines() if l.startswith(("FATAL", "ERROR"))][:2]
        fails.append("%s: exit %s, expected 0: %s" % (what, status, " | ".join(tail) or err[-300:]))
    return status == 0


def check_resume(m, o, ctx):
    fails = []
    whole = "Jan01 0:00:00 Jan01 0:00:00 Jan02 24:00:00 1:00:00 1:00:00 1:00:00"
    write_zone(ctx, "whole", o)
    ctx.write("whole.prj", project(o, m["mode"], m["airflow"], m["ctm"], whole))
    if not run(ctx, "whole", fails, "the whole run"):
        return fails
    if m["at"] == "midnight":
        rst = open(ctx.path("whole.rst"), "rb").read()
        start, rday = "Jan02 0:00:00", "Jan01"
    else:
        write_zone(ctx, "part", o)
        ctx.write("part.prj", project(o, m["mode"], m["airflow"], m["ctm"],
                                      "Jan01 0:00:00 Jan01 0:00:00 Jan02 12:00:00 1:00:00 1:00:00 1:00:00"))
        if not run(ctx, "part", fails, "the run to Jan02 12:00"):
            return fails
        rst = open(ctx.path("part.rst"), "rb").read()
        start, rday = "Jan02 12:00:00", "Jan02"
    write_zone(ctx, "resumed", o)
    with open(ctx.path("resumed.rst"), "wb") as f:
        f.write(rst)
    ctx.write("resumed.prj", project(o, m["mode"], m["airflow"], m["ctm"],
                                     "Jan01 0:00:00 %s Jan02 24:00:00 1:00:00 1:00:00 1:00:00" % start,
                                     restart="1 %s 0:00:00" % rday))
    if not run(ctx, "resumed", fails, "the resumed run"):
        return fails
    for ext in (".ret", ".var", ".bal"):
        if not os.path.exists(ctx.path("resumed_office" + ext)):
            fails.append("the resumed run wrote no zone file resumed_office%s: its zone was not solved" % ext)
    # books: after two days (time constants of minutes) the corridor lets out G with F
    steady = o["G"] / o["F"]
    for zone, label in ((1, "office"), (2, "corridor")):
        u = conc(ctx.path("whole.sqlite3"), zone, 2, 86400)
        r = conc(ctx.path("resumed.sqlite3"), zone, 2, 86400)
        bound = RESUME_BOUND[m["at"]]
        if not close(u, r, bound):
            fails.append("%s at Jan02 24:00: resumed %.9e, whole %.9e, %.2e apart (relative), above %.1e"
                         % (label, r, u, abs(r - u) / max(abs(u), 1e-30), bound))
    for run_name in ("whole", "resumed"):
        c = conc(ctx.path(run_name + ".sqlite3"), 2, 2, 86400)
        if not close(c, steady, BOOKS):
            fails.append("%s run: corridor %.6e at Jan02 24:00, expected G / F = %.6e (what the office releases)"
                         % (run_name, c, steady))
    return fails


def check_steady_ctm(m, o, ctx):
    fails = []
    write_zone(ctx, "steady", o)
    ctx.write("steady.prj", project(o, m["mode"], m["airflow"], "steady", PERIOD))
    status, err, _ = ctx.run("steady.prj", timeout=300)
    if m["airflow"] == "transient":
        if status != 2 or "FATAL" not in err or "sim_mf" not in err:
            fails.append("transient airflow with steady contaminants: exit %s, expected 2 and a FATAL naming sim_mf; "
                         "stderr ends %r" % (status, err[-300:]))
        if os.path.exists(ctx.path("steady.sqlite3")) or os.path.exists(ctx.path("steady.sim")):
            fails.append("the refused run left results")
        return fails
    # Its books are the steady species coupling's (not this family's): it runs.
    if status != 0:
        return ["the steady run: exit %s: %s" % (status, err[-300:])]
    return fails


def check_door(m, o, ctx):
    fails = []
    fed = m["seed"] % 2 == 0
    # Heated, the door-fed office's zone converges in no mode 3 solve on this coarse grid
    # (steady airflow alike): a matter of the zone's convergence, not of the coupling.
    heat = 500 if m["seed"] == 1 else 0
    o = dict(o, nx=5, ny=3, nz=3, dx=1.0, dy=1.0, dz=1.0, heat=heat, relief_z="1,2")
    write_zone(ctx, "door", o, door=True)
    ctx.write("door.prj", door_project(o, fed, windy=m["seed"] == 3))
    if not run(ctx, "door", fails, "the office with an open door under transient airflow"):
        return fails
    door = abs(path_flow(ctx.path("door.sqlite3"), 2))
    if not close(door, o["F"], BOOKS):
        fails.append("the door passes %.6e kg/s, the supply %.6e kg/s" % (door, o["F"]))
    return fails


def check(member, ctx):
    o = office(member["seed"])
    if member["kind"] == "door":
        return check_door(member, o, ctx)
    if member["ctm"] == "steady":
        return check_steady_ctm(member, o, ctx)
    return check_resume(member, o, ctx)
