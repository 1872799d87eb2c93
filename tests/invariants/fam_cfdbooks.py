"""The books of a building with a coupled CFD zone. The office of tests/e2e/cfd/relief.prj
(5 x 5 x 3 m in cells of 0.5 m) gets 0.05 kg/s of clean outdoor air through its ceiling
and lets it out through its relief, to the corridor or outdoors, past a filter or not; CO2
is released in it by a block (also one that stops at a ceiling, removing as it goes), by a
source spread over its air or by an occupant, and one sink of each kind takes CO2 out of
its air. Over the last step of a run the building's books
close: what was released equals what the sinks and the filter removed, what the air stored
and what the envelope let out, within the coupling's tolerance (cfd_cnvg 1e-3), and a
surface holds what it took up less what it gave back. The contaminant summary is the
building's, whichever cell monitors the office. With steady species, per second: the
release leaves through the relief or is removed in the office's air, and the corridor
passes on what reached it (without a filter, which a steady run does not book), whichever
cell monitors the office.

Each transient member runs three times: to the end of its day less one step, to its end, and to its
end monitored at another cell. The last step's books are the second run's totals less the
first's; the office's air is taken at the mean of its cells (in mode 1 at the network's
mixed office).
"""
import os
import re
import sqlite3
import struct

NAME = "cfdbooks"

G = struct.unpack("f", struct.pack("f", 6e-5))[0]   # the release [kg/s], a float in the project
STEP_H = 1        # hours per step
HOURS = 12        # the run's length [h]
TOL = 2e-3        # the books' tolerance, a fraction of the step's release
RHO = 1.2041      # the air at 20 C [kg/m3]
# What each sink takes from the air per unit of its mass fraction once the species are
# steady [kg/s]: a surface sink then gives back what it takes up.
STEADY_UPTAKE = {"none": 0.0, "ccf": 0.02, "drs": 75 * RHO * 2e-4, "dvs": 1e-3 * RHO * 15, "dvr": 0.0, "bls": 0.0}

SINKS = {
    # kind: (element line, data line)
    "none": None,
    "ccf": ("ccf sink", "0 0.02 0 0"),                     # removes 0.02 kg/s of air
    "drs": ("drs settle", "2e-4 0"),                       # 2e-4 1/s of 75 m3
    "dvs": ("dvs deposit", "1e-3 15 0 0"),                 # 1e-3 m/s onto 15 m2
    "dvr": ("dvr deposit", "1e-3 1e-5 15 10 0 0 0 0"),     # 1e-3 m/s onto 15 m2, slow resuspension
    "bls": ("bls sorb", "1e-3 18 100 6.5 0 0 0"),          # film 1e-3 m/s, partition 100
}


def members(quick):
    out = []
    for species in ("transient", "steady"):
        for mode in (1, 2, 3):
            for release in ("block", "plain", "occupant", "cut"):
                for sink in SINKS:
                    for filt in (False, True):
                        for exit_ in ("corridor", "outdoors"):
                            mid = f"m{mode}-{release}-{sink}-{'filter' if filt else 'bare'}-{exit_}"
                            out.append({"id": mid if species == "transient" else "steady-" + mid, "mode": mode,
                                        "release": release, "sink": sink, "filter": filt, "exit": exit_,
                                        "steady": species == "steady"})
    if not quick:
        return out
    pick = {"m3-plain-dvr-bare-outdoors", "m3-block-bls-filter-corridor", "m3-occupant-drs-filter-outdoors",
            "m1-plain-dvs-bare-corridor", "m3-cut-none-filter-outdoors",
            "steady-m3-occupant-drs-bare-corridor"}
    return [m for m in out if m["id"] in pick]


def _replace(text, old, new):
    if old not in text:
        raise ValueError("piece not found: " + old[:60])
    return text.replace(old, new, 1)


def project(src, m, end_hours):
    """The project text of member m running to end_hours."""
    p = open(os.path.join(src, "relief.prj")).read()
    p = _replace(p, "\n1 0 1e-4 1e-15 0 0\n", f"\n{1 if m['steady'] else 2} 0 1e-4 1e-15 0 0\n")
    p = _replace(p, "Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00",
                 f"Jan01 0:00:00 Jan01 0:00:00 Jan01 {end_hours}:00:00 {STEP_H}:00:00 {STEP_H}:00:00 "
                 f"{STEP_H}:00:00")
    p = _replace(p, "0 0 0 0 0 0 0 0\n0 0 0 0 0 0\n! cex_bldg", "0 0 0 0 0 0 0 0\n0 0 0 1 0 0\n! cex_bldg")
    p = _replace(p, "\n3 1e-3 0 0 10 1 0 0 0 0\n", f"\n{m['mode']} 1e-3 0 0 10 1 0 0 0 0\n")
    p = _replace(p, "1.6e-5 6.08e-4 840", "1.6e-5 0 840")
    elements = ["1 CO2 ccf people\nPeople breathing\n6e-5 0 0 0"]
    if m["release"] == "cut":   # 6e-5 kg/s until the air holds 2e-3: removes 0.03 kg/s of air
        elements = ["1 CO2 cut people\nPeople breathing, up to a ceiling\n6e-5 2e-3 0 0"]
    sources = []
    if m["release"] in ("block", "cut"):
        sources.append("1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 people")
    elif m["release"] == "plain":
        sources.append("1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0")
    else:
        p = _replace(p, "0 ! occupancy schedules\n-999\n0 ! occupants\n-999",
                     "1 ! occupancy schedules\n1 2 0 day\nIn the office all day\n0:00:00 1 0 0 0\n"
                     "24:00:00 1 0 0 0\n-999\n1 ! occupants\n1 1 1 1.0 0\nA worker\n"
                     "1 1 1 1 1 1 1 1 1 1 1 1\nCO2 0 6e-5 0 0\n-999")
    if SINKS[m["sink"]]:
        kind, data = SINKS[m["sink"]]
        elements.append(f"2 CO2 {kind}\nA sink\n{data}")
        sources.append(f"{len(sources) + 1} 1 2 0 0 1 0 0 0 0 0 0 0 0 0 0 0")
    p = _replace(p, "1\n1 CO2 ccf people\nPeople breathing, 6e-5 kg/s of CO2\n6e-5 0 0 0\n-999",
                 f"{len(elements)}\n" + "\n".join(elements) + "\n-999")
    p = _replace(p, "1\n1 1 1 0 0 1 0 0 0 0 0 0 0 0 0 0 1 people\n-999",
                 f"{len(sources)}\n" + "".join(s + "\n" for s in sources) + "-999")
    exhaust = "2 0 1 2 1 0 0"
    to = "-1" if m["exit"] == "outdoors" else "2"
    flt = "1" if m["filter"] else "0"
    p = _replace(p, exhaust, f"2 0 1 {to} 1 {flt} 0")
    if m["filter"]:
        p = _replace(p, "0 ! filter elements\n-999\n0 ! filters\n-999",
                     "1 ! filter elements\n1 cef 1 1 1 0 0 half\nHalf of the CO2\n1\nCO2 0.5\n-999\n"
                     "1 ! filters\n1 1 1\n0.0 0\n-999")
    return p


def cfd_file(src, monitor_far):
    """The office, monitored near the people or in a far corner."""
    c = open(os.path.join(src, "relief_office.CFD")).read()
    return _replace(c, "\n4,4,3\n", "\n9,9,5\n" if monitor_far else "\n4,4,3\n")


def _floats(fields):
    return [float(f) for f in fields]


def summary(path):
    """The .csm's totals: released, removed, stored over the source/sink rows, the filter
    loading, what the envelope brought in and let out."""
    text = open(path).read()
    s = {"released": 0.0, "removed": 0.0, "stored": 0.0, "held": 0.0, "challenge": 0.0, "in": 0.0, "out": 0.0,
         "rows": []}
    block = text.split("\nContaminant source/sink summary.\n", 1)
    if len(block) == 2:
        for line in block[1].split("\n\n", 1)[0].splitlines()[2:]:
            f = line.split("\t")
            if len(f) == 15:
                s["released"] += float(f[12])
                s["removed"] += float(f[13])
                s["stored"] += float(f[14])
                s["rows"].append((f[1], float(f[12]), float(f[13]), float(f[14])))
    ch = text.split("\nFilter challenge summary.\n", 1)
    if len(ch) == 2:
        m = re.search(r"\n\d+p\t(\S+)", ch[1])
        if m:
            s["challenge"] = float(m.group(1))
    ld = text.split("\nFilter loading summary.\n", 1)
    if len(ld) == 2:
        m = re.search(r"\n\d+p\t(\S+)", ld[1])
        if m:
            s["held"] = float(m.group(1))
    amb = text.split("\nInteractions with ambient.\n", 1)
    if len(amb) == 2:
        m = re.search(r"\nCO2\t(\S+)\t(\S+)", amb[1])
        if m:
            s["in"], s["out"] = float(m.group(1)), float(m.group(2))
    return s


def listed(db, zone):
    """The zone's mass fraction at the last listed time."""
    con = sqlite3.connect(db)
    try:
        row = con.execute("SELECT C0 FROM NODEZONECCDATA WHERE ZoneNumber = ? ORDER BY TimeID DESC",
                          (zone,)).fetchone()
    finally:
        con.close()
    return row[0] if row else float("nan")


def air_at_end(mode, ret, db):
    """The species mass [kg] in the air at the end, at 1.2041 kg/m3: the corridor's 50 m3 at
    its last listed value; the office's 75 m3 at the mean of its 600 cells of one size as the
    result file lists them last, or in mode 1, where the network's office is mixed and the
    zone's solution only shows what is in it, at its listed value."""
    office = listed(db, 1) if mode == 1 else cell_mean(ret)
    return RHO * (75 * office + 50 * listed(db, 2))


def cell_mean(ret):
    """The mean of the office's 600 cells of one size, as the result file lists them last."""
    cells = []
    with open(ret) as f:
        for line in f:
            if line.startswith(" C1="):
                cells.extend(float(v) for v in line[4:].split())
    return sum(cells) / len(cells) if len(cells) == 600 else float("nan")


def leaving(ret):
    """What the office lets out through its relief [kg/s], as its result file lists it."""
    with open(ret) as f:
        m = re.search(r"\*Outlet #1 :exhaust .*ContaminantMass=(\S+)\[kg/s\]", f.read())
    return abs(float(m.group(1))) if m else float("nan")


def run_member(m, ctx, name, end_hours, monitor_far):
    """Writes the member's relief building into a folder of its own and runs it; returns the
    folder, or None and what went wrong."""
    src = os.path.join(ctx.source_dir, "tests", "e2e", "cfd")
    d = ctx.path(name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "relief.prj"), "w") as f:
        f.write(project(src, m, end_hours))
    with open(os.path.join(d, "relief_office.CFD"), "w") as f:
        f.write(cfd_file(src, monitor_far))
    status, err, _ = ctx.run("relief.prj", cwd=d)
    if status != 0:
        return None, f"{name}: exit {status}: {err.strip()[-400:]}"
    return d, None


def run_one(m, ctx, name, end_hours, monitor_far):
    d, failed = run_member(m, ctx, name, end_hours, monitor_far)
    if failed:
        return None, failed
    return (summary(os.path.join(d, "relief.csm")),
            air_at_end(m["mode"], os.path.join(d, "relief_office.ret"), os.path.join(d, "relief.sqlite3"))), None


def run_steady(m, ctx, name, monitor_far):
    d, failed = run_member(m, ctx, name, HOURS, monitor_far)
    if failed:
        return None, failed
    ret, db = os.path.join(d, "relief_office.ret"), os.path.join(d, "relief.sqlite3")
    return {"ret": ret, "db": db, "mean": cell_mean(ret), "out": leaving(ret), "office": listed(db, 1),
            "corridor": listed(db, 2)}, None


def check_steady(m, ctx):
    """Steady species: per second, the release leaves through the relief or is removed in the
    office's air, and the corridor passes on what the relief lets through to it."""
    fails = []
    runs = {}
    for name, far in (("end", False), ("far", True)):
        r, fail = run_steady(m, ctx, name, far)
        if fail:
            return [fail]
        runs[name] = r
    r = runs["end"]
    removal = STEADY_UPTAKE[m["sink"]] + (0.03 if m["release"] == "cut" else 0.0)
    # Mode 1 books the network's mixed office; the zone's solution only shows what is in it.
    mean, out = (r["office"], 0.05 * r["office"]) if m["mode"] == 1 else (r["mean"], r["out"])
    miss = G - out - removal * mean
    if abs(miss) > TOL * G:
        fails.append(f"steady: released {G:.6e} kg/s != let out {out:.6e} + removed {removal * mean:.6e} "
                     f"(misses {miss / G:.2e} of the release)")
    # Without a filter the corridor lets out what the relief let through to it, net of what
    # the warm office draws back through the relief's lower part. (A filter holds part of
    # both ways, which a steady run does not list.)
    if m["exit"] == "corridor" and not m["filter"]:
        if abs(0.05 * r["corridor"] - out) > TOL * G:
            fails.append(f"steady: the corridor lets out {0.05 * r['corridor']:.6e} kg/s, the relief let "
                         f"{out:.6e} kg/s through to it")
    f = runs["far"]
    if abs(f["corridor"] - r["corridor"]) > 1e-4 * max(r["corridor"], 1e-12):
        fails.append(f"steady: the corridor moves with the monitoring cell: {r['corridor']:.6e} there, "
                     f"{f['corridor']:.6e} in the far corner")
    return fails


def check(m, ctx):
    if m["steady"]:
        return check_steady(m, ctx)
    fails = []
    runs = {}
    for name, hours, far in (("before", HOURS - STEP_H, False), ("end", HOURS, False), ("far", HOURS, True)):
        r, fail = run_one(m, ctx, name, hours, far)
        if fail:
            return [fail]
        runs[name] = r
    (a, air_a), (b, air_b) = runs["before"], runs["end"]
    released = b["released"] - a["released"]
    if m["release"] == "occupant":
        released += G * STEP_H * 3600
    removed = (b["removed"] - a["removed"]) + (b["held"] - a["held"])
    stored = air_b - air_a
    outdoors = (b["out"] - b["in"]) - (a["out"] - a["in"])
    due = G * STEP_H * 3600
    miss = released - removed - stored - outdoors
    if abs(miss) > TOL * due:
        fails.append(f"last step: released {released:.6e} kg != removed {removed:.6e} + stored in the air "
                     f"{stored:.6e} + to outdoors {outdoors:.6e} (misses {miss / due:.2e} of the release)")
    # A surface sink holds what it took up less what it gave back.
    if m["sink"] in ("dvr", "bls"):
        took = b["rows"][-1][2] - a["rows"][-1][2]
        gave = b["rows"][-1][1] - a["rows"][-1][1]
        held = b["rows"][-1][3] - a["rows"][-1][3]
        if abs(took - gave - held) > TOL * due:
            fails.append(f"last step: the {m['sink']} sink took up {took:.6e} kg and gave back {gave:.6e} kg, "
                         f"but its surface gained {held:.6e} kg")
    f = runs["far"][0]
    for key in ("released", "removed", "stored", "challenge", "held", "out"):
        x, y = b[key], f[key]
        if abs(x - y) > 1e-4 * max(abs(x), abs(y), 1e-3 * due):
            fails.append(f"summary {key} moves with the monitoring cell: {x:.6e} there, {y:.6e} in the far corner")
    return fails
