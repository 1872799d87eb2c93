#!/usr/bin/env python3
"""The swing of the ventilated room's flow in a transient run of cfd-room-study.

cfd-room-study prints a line per step (or every EVERY steps) of a transient run with u/U0
under the jet (x 2.4 m, 0.6 m under the ceiling). This reads those lines and prints each
turning point of that velocity, the swing between one turning point and the next, the
period (from a turning point to the next of the same kind) and the swing over the one a
period before: a ratio under 1 decays, a ratio of 1 holds a cycle.

A turning point is the largest or smallest value within WINDOW lines either side (3 unless
told), so that the small wobbles of a step's convergence are not taken for the swing.

    tools/cfd-room-swing.py RUN.txt [RUN.txt ...] [--window 3] [--last 8]
"""
import argparse
import re

LINE = re.compile(r"^t\s+([\d.]+) s .*under the jet \(x 2\.4 m, depth 0\.6 m\) (-?[\d.]+)")


def series(path):
    t, u = [], []
    with open(path) as f:
        for line in f:
            m = LINE.match(line)
            if m:
                t.append(float(m.group(1)))
                u.append(float(m.group(2)))
    return t, u


def turning_points(t, u, window):
    points = []
    for i in range(window, len(u) - window):
        near = u[i - window:i + window + 1]
        top = u[i] == max(near) and u[i] > u[i - 1]
        bottom = u[i] == min(near) and u[i] < u[i - 1]
        if top or bottom:
            kind = 1 if top else -1
            if points and points[-1][2] == kind:   # a flat top: keep the first
                continue
            points.append((t[i], u[i], kind))
    return points


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runs", nargs="+")
    ap.add_argument("--window", type=int, default=3)
    ap.add_argument("--last", type=int, default=8, help="turning points shown per run (0: all)")
    a = ap.parse_args()
    for path in a.runs:
        t, u = series(path)
        p = turning_points(t, u, a.window)
        print("%s: %d lines to t %.1f s, %d turning points" % (path, len(u), t[-1] if t else 0, len(p)))
        rows = []
        for n in range(1, len(p)):
            swing = abs(p[n][1] - p[n - 1][1])
            period = p[n][0] - p[n - 2][0] if n >= 2 else float("nan")
            before = abs(p[n - 2][1] - p[n - 3][1]) if n >= 3 else 0
            ratio = swing / before if before > 0 else float("nan")
            rows.append("  t %7.1f s  u/U0 %8.5f  swing %.5f  period %5.1f s  over a period %.3f"
                        % (p[n][0], p[n][1], swing, period, ratio))
        for r in rows[-a.last:] if a.last else rows:
            print(r)


if __name__ == "__main__":
    main()
