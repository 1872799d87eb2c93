"""The results family: no run loses an earlier run's results.

Every member is a small generated office building (tools/gen-building.py: a few zones, with
or without a CO2 source) run transient over two days with every result file switched on,
or the CFD room of the end-to-end tests, whose zone writes its own result files.
A first run leaves its results; then the project is changed so that a second run must fail
at a chosen point, and the earlier results are compared byte for byte afterwards:

  longname   a species name that makes "<project>_<species>.cex" pass the folder's limit
             on a name (the project's own name is as long as the folder allows)
  blocked    one earlier result that cannot be replaced (a folder in its place, or a
             read-only file when not run by the superuser)
  damaged    one bit of the restart record the resume reads flipped
  stopped    a stop by SIGTERM in the middle of a long run: the run ends at a whole step
             and says so, its database is whole and its restart file holds whole records

For every failing change the input test (-t) must refuse as the run does, and neither may
touch the earlier results. A stopped run keeps its own results, which must be whole.
"""
import datetime
import os
import random
import signal
import sqlite3
import stat
import struct
import subprocess
import sys
import time

NAME = "results"

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "gen-building.py")

# Run Control lines, counted as the reader counts them (comments skipped, from the third
# line of the file): the period, the restart, and every result file switched on.
RC_PERIOD, RC_RESTART = 24, 25
ALL_RESULTS = {26: "1 0 1 1 1", 27: "0 1 1 1 1 1 1 1", 28: "1 1 0 1 1 1", 29: "1 1 1 1 1"}
INPUTS = (".prj", ".xlog", ".CFD")
LONGEST_NAME = 255 - len(".sqlite3-journal")   # the longest project name a folder takes


def members(quick):
    out = []
    kinds = ["longname", "blocked", "damaged", "stopped"]
    for zones in (3, 5, 8):
        for species in (False, True):
            for kind in kinds:
                if kind == "longname" and not species:
                    continue   # the per-species files make the long name
                seed = zones * 100 + (10 if species else 0) + kinds.index(kind)
                out.append({"id": f"{kind}-{zones}z-{'co2' if species else 'air'}", "zones": zones,
                            "species": species, "kind": kind, "seed": seed})
    # The CFD room of the end-to-end tests: its zone's files are results too.
    out.append({"id": "blocked-cfd-room", "zones": 1, "species": True, "kind": "blocked", "seed": 7, "cfd": True})
    if quick:
        keep = {"blocked-3z-co2", "damaged-3z-air", "longname-3z-co2", "blocked-cfd-room", "stopped-3z-air"}
        out = [m for m in out if m["id"] in keep]
    return out


def generated(m):
    args = [sys.executable, GENERATOR, str(m["zones"]), "--per-floor", "4", "--transient", "--results"]
    if m["species"]:
        args.append("--species")
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout.decode()


def with_run_control(text, lines):
    """The project text with Run Control lines (numbered as the reader counts them) replaced."""
    out, n = [], 0
    for k, line in enumerate(text.split("\n")):
        if k >= 2 and not line.startswith("!") and n < 34:
            n += 1
            if n in lines:
                line = lines[n]
        out.append(line)
    return "\n".join(out)


def date(day):
    """Day of the year as the project file writes it (Jan01, Feb15, ...)."""
    d = datetime.date(2001, 1, 1) + datetime.timedelta(days=day - 1)
    return d.strftime("%b%d")


def project_text(m, days=2, restart=None, species_name=None, step="0:10:00"):
    last = date(days)
    lines = dict(ALL_RESULTS)
    start = "Jan01" if restart is None else date(restart + 1)
    lines[RC_PERIOD] = f"Jan01 0:00:00 {start} 0:00:00 {last} 24:00:00 {step} 1:00:00 1:00:00"
    lines[RC_RESTART] = "0 Jan01 0:00:00" if restart is None else "1 %s 0:00:00" % date(restart)
    text = with_run_control(generated(m), lines)
    if species_name:
        text = text.replace("CO2", species_name)
    return text


def results(ctx, name):
    """Every file of the scratch folder that is no input of the project: name to bytes."""
    out = {}
    for f in sorted(os.listdir(ctx.scratch)):
        p = ctx.path(f)
        if f.startswith(name) and not f.endswith(INPUTS) and os.path.isfile(p):
            with open(p, "rb") as h:
                out[f] = h.read()
    return out


def compare(before, after, when):
    fails = []
    for f, b in before.items():
        if f not in after:
            fails.append(f"{when}: the earlier result {f} is gone")
        elif after[f] != b:
            fails.append(f"{when}: the earlier result {f} changed ({len(b)} bytes, now {len(after[f])})")
    for f in after:
        if f not in before:
            fails.append(f"{when}: {f} was left besides the earlier results")
    return fails


def first_run(ctx, m, name, text):
    ctx.write(name + ".prj", text)
    status, err, _ = ctx.run(name + ".prj")
    if status != 0:
        return [f"the first run ended with status {status}: {err.strip()[-400:]}"]
    return []


def refused_alike(ctx, m, name, before):
    """-t and the run both refuse, and neither touches the earlier results."""
    fails = []
    t_status, t_err, _ = ctx.run(name + ".prj", "-t")
    fails += compare(before, results(ctx, name), "after -t")
    status, err, _ = ctx.run(name + ".prj")
    fails += compare(before, results(ctx, name), "after the run")
    if status in (0, None):
        fails.append(f"the run was not refused (status {status}): {err.strip()[-300:]}")
    if t_status in (0, None):
        fails.append(f"-t did not refuse what the run refuses (status {t_status}; the run said "
                     f"{err.strip().splitlines()[-1:] or ''}): {t_err.strip()[-300:]}")
    return fails


def check_longname(ctx, m):
    name = ("b" * LONGEST_NAME)
    fails = first_run(ctx, m, name, project_text(m))
    if fails:
        return fails
    before = results(ctx, name)
    # A species name of 12 or more characters passes the folder's limit on a name.
    species = "CO2_tracer" + "x" * random.Random(m["seed"]).randint(2, 5)
    ctx.write(name + ".prj", project_text(m, species_name=species))
    return refused_alike(ctx, m, name, before)


def check_blocked(ctx, m):
    name = "room" if m.get("cfd") else "office"
    if m.get("cfd"):
        cfd = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e", "cfd")
        with open(os.path.join(cfd, "room_room.CFD")) as f:
            ctx.write("room_room.CFD", f.read())
        with open(os.path.join(cfd, "room.prj")) as f:
            text = f.read()
    else:
        text = project_text(m)
    fails = first_run(ctx, m, name, text)
    if fails:
        return fails
    before = results(ctx, name)
    rng = random.Random(m["seed"])
    victim = rng.choice(sorted(f for f in before if not f.endswith((".xlog",))))
    path = ctx.path(victim)
    if os.geteuid() != 0 and rng.random() < 0.5:
        os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    else:   # a folder, not empty, in its place
        os.remove(path)
        os.mkdir(path)
        with open(os.path.join(path, "keep"), "w") as f:
            f.write("x")
        del before[victim]
    fails = refused_alike(ctx, m, name, before)
    return [f"{victim} blocked: {f}" for f in fails]


def check_damaged(ctx, m):
    name = "office"
    fails = first_run(ctx, m, name, project_text(m))
    if fails:
        return fails
    rst = ctx.path(name + ".rst")
    with open(rst, "rb") as f:
        data = bytearray(f.read())
    size = struct.unpack_from("<i", data, 36)[0]
    if len(data) < 40 + 2 * size:
        return [f"the restart file holds {len(data)} bytes, not two records of {size}"]
    rng = random.Random(m["seed"])
    at = 40 + rng.randrange(8, size)   # a value of the record of day 1, which the resume reads
    bit = rng.randrange(8)
    data[at] ^= 1 << bit
    with open(rst, "wb") as f:
        f.write(data)
    ctx.write(name + ".prj", project_text(m, restart=1))
    before = results(ctx, name)
    fails = refused_alike(ctx, m, name, before)
    return [f"record byte {at - 40} bit {bit}: {f}" for f in fails]


def wait_for(path, text, proc, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            with open(path, "rb") as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


def check_stopped(ctx, m):
    name = "office"
    fails = first_run(ctx, m, name, project_text(m))
    if fails:
        return fails
    # A year of minute steps: several seconds, so that the stop comes well before the end.
    ctx.write(name + ".prj", project_text(m, days=365, step="0:01:00"))
    said = ctx.path("said.txt")
    with open(said, "wb") as out:
        proc = subprocess.Popen([ctx.bin, name + ".prj"], cwd=ctx.scratch, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
    try:
        if not wait_for(said, b"Press <ctrl>-c", proc, 60):
            proc.kill()
            return ["the long run never reached its transient loop"]
        time.sleep(random.Random(m["seed"]).uniform(0.05, 0.5))
        proc.send_signal(signal.SIGTERM)
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        return ["the stopped run did not end within a minute"]
    with open(said, "rb") as f:
        err = f.read().decode("utf-8", "replace")
    if status != 1 or "NOTE Simulation stopped on request after the step ending " not in err:
        return [f"a stop ended with status {status}: {err.strip()[-300:]}"]
    fails = []
    with open(ctx.path(name + ".rst"), "rb") as f:
        rst = f.read()
    size = struct.unpack_from("<i", rst, 36)[0] if len(rst) >= 40 else 0
    if size <= 0 or (len(rst) - 40) % size:
        fails.append(f"the restart file of {len(rst)} bytes holds no whole records of {size}")
    try:
        db = sqlite3.connect(f"file:{ctx.path(name + '.sqlite3')}?mode=ro", uri=True)
        ok = db.execute("PRAGMA integrity_check").fetchone()[0]
        rows = db.execute("SELECT COUNT(*) FROM TIME").fetchone()[0]
        db.close()
        if ok != "ok" or rows < 1:
            fails.append(f"the database is not whole: {ok}, {rows} listed times")
    except sqlite3.Error as e:
        fails.append(f"the database cannot be read: {e}")
    with open(ctx.path(name + ".xlog"), "rb") as f:
        log = f.read()
    if not log.endswith(b"VexlarX finish(1)\n"):
        fails.append("the log does not end with the stop's finish line")
    return fails


def check(member, ctx):
    return {"longname": check_longname, "blocked": check_blocked, "damaged": check_damaged,
            "stopped": check_stopped}[member["kind"]](ctx, member)
