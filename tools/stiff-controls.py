#!/usr/bin/env python3
"""Accuracy of controls that advance with time under the stiff integrator.

The ventilated room of tests/e2e/prj/ventilated-co2.prj under its release G = 1e-5 kg/s,
its supply fan (0.05 kg/s at share 1) driven by a control network reading the room's CO2:
a PI controller, a lagged sensor, a running average, an exponential delay behind a
switch, a switch on a lagged sensor; or, under steady airflow, its release scaled by a
lagged sensor; or a schedule delay behind a switch. Each case is run under the stiff integrator at several tolerances and
largest steps, and under the trapezoidal method of 10 s and 1 s steps, and its listed
room CO2 is compared with the hand solution of the same network in continuous time (RK4
of 0.05 s).

    tools/stiff-controls.py build/vexlar-x [scratch-dir [case,case...]]

prints, per case, the worst error of the room against the hand solution relative to it.
"""
import math
import os
import sqlite3
import subprocess
import sys

G, F, VOLUME = 1e-5, 0.05, 50.0
SENSOR = "0 {scale} {tau} 0 1 1 0 0 0 1.5 0 CO2"

CASES = {
    # A PI controller on the error of the scaled CO2 against 0.75: u' = Kp e' + Ki e, in 0..1.
    "pi": dict(x0=2e-4, controls=[
        "1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n" + SENSOR.format(scale=2500, tau=0),
        "2 set 2 0 0 0 0 point\nSet point\n0.75",
        "3 sub 3 0 0 1 2 error\nError",
        "4 pi1 4 0 0 3 0 fan\nFan share\n1 0.005 0 -0.25"], fan=4),
    # A sensor lagging the scaled CO2 by 120 s drives the fan share: s' = (5000 x - s) / 120.
    "lag": dict(x0=0.0, controls=[
        "1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n" + SENSOR.format(scale=5000, tau=120)], fan=1),
    # The average of the scaled CO2 over the last 300 s (since the start before that).
    "rav": dict(x0=0.0, controls=[
        "1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n" + SENSOR.format(scale=5000, tau=0),
        "2 rav 2 0 0 1 0 average\nFan share averaged\n0:05:00"], fan=2),
    # A switch at 0.75 of the scaled CO2 (t* = 1.5e-4 M / G), the share rising behind it as
    # 1 - exp(-(t - t*) / 60).
    "dlx": dict(x0=0.0, controls=[
        "1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n" + SENSOR.format(scale=5000, tau=0),
        "2 set 2 0 0 0 0 point\nThreshold\n0.75",
        "3 uls 3 0 0 1 2 on\nOn above the threshold",
        "4 dlx 4 0 0 3 0 delayed\nFan share delayed\n0:01:00 0:01:00"], fan=4),
    # A switch at 0.75 of the scaled CO2, the share rising behind it along a schedule delay's
    # rising day schedule, linear from 0 to 1 over 60 s: min(1, (t - t*) / 60).
    "dls": dict(x0=0.0, controls=[
        "1 sns 1 1 0 0 0 sensed\nRoom CO2 scaled\n" + SENSOR.format(scale=5000, tau=0),
        "2 set 2 0 0 0 0 point\nThreshold\n0.75",
        "3 uls 3 0 0 1 2 on\nOn above the threshold",
        "4 dls 4 0 0 3 0 delayed\nFan share delayed\n1 1"], fan=4,
        more=[("0 ! day schedules", "1 ! day schedules\n1 3 1 0 0 rise\nRise over a minute\n"
                                    "0:00:00 0\n0:01:00 1\n24:00:00 1")]),
    # The fan full on where the sensor lagging by 120 s reaches 0.75.
    "lagswitch": dict(x0=0.0, controls=[
        "1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n" + SENSOR.format(scale=5000, tau=120),
        "2 set 2 0 0 0 0 point\nThreshold\n0.75",
        "3 uls 3 0 0 1 2 fan\nFan on above the threshold"], fan=3),
    # Steady airflow, the fan full on; the release scaled by the sensor lagging 2500 x by
    # 120 s: M x' = G s - R x, s' = (2500 x - s) / 120, R the relief's flow as solved (the
    # steady network balances the room to its airflow tolerance only).
    "source": dict(x0=2e-4, controls=[
        "1 sns 1 3 0 0 0 lagged\nRoom CO2 lagged\n" + SENSOR.format(scale=2500, tau=120)], fan=0, source=1),
}


def project(src, case, method):
    c = CASES[case]
    text = open(src).read()
    edits = [] if c["fan"] == 0 else [("0 1 30 1e-4 1e-5 0.75 0 50 0", "1 1 30 1e-4 1e-5 0.75 0 50 0")]
    edits += [
        ("1 0 0 44.0 0 0 0 1.6e-5 6.08e-4 840", "1 0 0 44.0 0 0 0 1.6e-5 0 840"),
        ("1 6.08e-4", "1 %g" % c["x0"]),
        ("0 ! controls", "%d ! controls\n" % len(c["controls"]) + "\n".join(c["controls"])),
        ("1 0 -1 1 2 0 0 0 0 0 1", "1 0 -1 1 2 0 0 0 0 %d 1" % c["fan"]),
        ("1 1 1 0 0 1 0 0", "1 1 1 0 %d 1 0 0" % c.get("source", 0)),
        ("Jan01 0:00:00 Jan01 0:00:00 Jan01 24:00:00 0:10:00 1:00:00 6:00:00",
         "Jan01 0:00:00 Jan01 0:00:00 Jan01 1:00:00 0:00:10 0:00:10 6:00:00"),
        ("1 0 1e-4 1e-15 0 0", "2 0 1e-4 1e-15 0 0"),
    ]
    if method[0] == "cvode":
        rtol, atol, h = method[1:]
        edits += [("0 0 0 0.1 0 0", "2 0 0 0.1 0 0"), ("1 1e-4 1e-15 0", "0 %s %s %s" % (rtol, atol, h))]
    else:
        step = method[1]
        edits += [("0 1 100 1e-4 1e-15 1.1 1 0", "0 1 100 1e-12 1e-15 1.1 0.5 0"),
                  ("0:00:10 0:00:10 6:00:00", "%s 0:00:10 6:00:00" % step)]
    edits += c.get("more", [])
    for old, new in edits:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text


def hand(case, M, times, R=F):
    """RK4 of the room and the network's state in continuous time; the room at each time."""
    h, W = 0.05, 300.0
    on = [False]
    if case == "pi":
        def f(t, y):
            x, u = y
            xd = (G - F * u * x) / M
            ud = 1.0 * 2500 * xd + 0.005 * (2500 * x - 0.75)
            if (u <= 0 and ud < 0) or (u >= 1 and ud > 0):
                ud = 0.0
            return [xd, ud]
        y = [2e-4, 0.0]
    elif case in ("lag", "lagswitch"):
        def f(t, y):
            x, s = y
            u = (1.0 if on[0] else 0.0) if case == "lagswitch" else s
            return [(G - F * u * x) / M, (5000 * x - s) / 120.0]
        y = [0.0, 0.0]
    elif case == "source":
        def f(t, y):
            x, s = y
            return [(G * s - R * x) / M, (2500 * x - s) / 120.0]
        y = [2e-4, 0.5]
    elif case in ("dlx", "dls"):
        ts = 1.5e-4 * M / G

        def f(t, y):
            if case == "dls":
                u = min(1.0, (t - ts) / 60.0) if t > ts else 0.0
            else:
                u = 1.0 - math.exp(-(t - ts) / 60.0) if t > ts else 0.0
            return [(G - F * u * y[0]) / M]
        y = [0.0]
    else:
        hist = [0.0]   # integral of 5000 x at every multiple of h

        def back(a):
            if a <= 0:
                return 0.0
            k = int(a / h)
            r = a / h - k
            return hist[k] + r * (hist[k + 1] - hist[k]) if k + 1 < len(hist) else hist[k]

        def f(t, y):
            x, Y = y
            a = max(0.0, t - W)
            u = (Y - back(a)) / (t - a) if t > a else 5000 * x
            return [(G - F * u * x) / M, 5000 * x]
        y = [0.0, 0.0]
    def rk4(t, y, h):
        k1 = f(t, y)
        k2 = f(t + h / 2, [a + h / 2 * b for a, b in zip(y, k1)])
        k3 = f(t + h / 2, [a + h / 2 * b for a, b in zip(y, k2)])
        k4 = f(t + h, [a + h * b for a, b in zip(y, k3)])
        return [a + h / 6 * (p + 2 * q + 2 * r + s) for a, p, q, r, s in zip(y, k1, k2, k3, k4)]
    out, t, i = {}, 0.0, 0
    want = sorted(times)
    end = want[-1]
    n = int(round(end / h))
    for step in range(n + 1):
        t = step * h
        while i < len(want) and abs(want[i] - t) < 1e-9:
            out[want[i]] = y[0]
            i += 1
        if step == n:
            break
        y0, y = y, rk4(t, y, h)
        if case == "lagswitch" and not on[0] and y[1] > 0.75:
            lo, hi = 0.0, h   # the switch's instant inside the step, by bisection
            for _ in range(50):
                mid = (lo + hi) / 2
                if rk4(t, y0, mid)[1] > 0.75:
                    hi = mid
                else:
                    lo = mid
            y = rk4(t, y0, hi)
            on[0] = True
            y = rk4(t + hi, y, h - hi)
        if case == "rav":
            hist.append(y[1])
    return out


def run(engine, src, scratch, case, method):
    os.makedirs(scratch, exist_ok=True)
    prj = os.path.join(scratch, "room.prj")
    open(prj, "w").write(project(src, case, method))
    db = os.path.join(scratch, "room.sqlite3")
    if os.path.exists(db):
        os.remove(db)
    r = subprocess.run([engine, "room.prj"], cwd=scratch, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr[-500:]
    con = sqlite3.connect(db)
    rows = con.execute("SELECT t.Time, c.C0, z.Density, r.Flow0 FROM TIME t "
                       "JOIN NODEZONECCDATA c ON c.TimeID = t.TimeID AND c.ZoneNumber = 1 "
                       "JOIN NODEZONEFLOWDATA z ON z.TimeID = t.TimeID AND z.ZoneNumber = 1 "
                       "JOIN LINKPATHDATA r ON r.TimeID = t.TimeID AND r.PathNumber = 2 "
                       "ORDER BY t.TimeID").fetchall()
    con.close()
    return rows, ""


def worst(rows, case):
    M = rows[0][2] * VOLUME
    ref = hand(case, M, [float(r[0]) for r in rows], rows[0][3])
    return max(abs(r[1] - ref[float(r[0])]) / ref[float(r[0])] for r in rows if r[0] > 0 and ref[float(r[0])] > 0)


def main():
    engine = os.path.abspath(sys.argv[1])
    scratch = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "stiff-controls-scratch")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "prj", "ventilated-co2.prj")
    methods = [("trap", "0:00:10"), ("trap", "0:00:01"),
               ("cvode", "1e-6", "1e-15", "0"), ("cvode", "1e-8", "1e-15", "0"), ("cvode", "1e-10", "1e-18", "0"),
               ("cvode", "1e-6", "1e-15", "30"), ("cvode", "1e-6", "1e-15", "3"), ("cvode", "1e-6", "1e-15", "0.3"),
               ("cvode", "1e-8", "1e-15", "3")]
    cases = sys.argv[3].split(",") if len(sys.argv) > 3 else list(CASES)
    print("| case | " + " | ".join(" ".join(m[1:]) if m[0] == "cvode" else "trapezoidal " + m[1] for m in methods) + " |")
    for case in cases:
        cells = []
        for m in methods:
            rows, err = run(engine, src, scratch, case, m)
            cells.append("%.1e" % worst(rows, case) if rows else "failed")
        print("| %s | %s |" % (case, " | ".join(cells)), flush=True)


if __name__ == "__main__":
    main()
