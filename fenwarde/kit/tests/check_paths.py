"""Bezier path lengths and trimming through fwtool path, against a numpy Gauss-Legendre
integration of the arc length: straight, S-shaped, looped and degenerate curves; arrow arms."""
import math

import numpy as np

from fwtool_check import expect, finish, fwtool, keys

nodes, weights = np.polynomial.legendre.leggauss(64)


def derivative(c, t):
    p0, p1, p2, p3 = (np.array(p, dtype=float) for p in c)
    s = 1 - t
    return 3 * (np.outer(s * s, p1 - p0) + np.outer(2 * s * t, p2 - p1) + np.outer(t * t, p3 - p2))


def point(c, t):
    p0, p1, p2, p3 = (np.array(p, dtype=float) for p in c)
    s = 1 - t
    return s ** 3 * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t ** 3 * p3


def arc_length(c, a=0.0, b=1.0, pieces=64):
    """Composite Gauss-Legendre over `pieces` intervals: exact to far below the kit's errors."""
    total = 0.0
    edges = np.linspace(a, b, pieces + 1)
    for lo, hi in zip(edges[:-1], edges[1:]):
        t = (hi - lo) / 2 * nodes + (hi + lo) / 2
        total += (hi - lo) / 2 * np.sum(weights * np.linalg.norm(derivative(c, t), axis=1))
    return total


def path_text(c):
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = c
    return f"M {x0} {y0}\nC {x1} {y1} {x2} {y2} {x3} {y3}\n"


def parse_path(text):
    return [line.split() for line in text.strip().splitlines()]


curves = {
    "straight": ((0, 0), (10, 5), (20, 10), (30, 15)),
    "s-shaped": ((0, 0), (100, 120), (-20, 80), (90, 200)),
    "looped": ((0, 0), (200, 200), (-200, 200), (10, 0)),
    "cusp": ((0, 0), (100, 100), (0, 100), (100, 0)),
    "degenerate": ((5, 5), (5, 5), (5, 5), (5, 5)),
    "coincident-controls": ((0, 0), (0, 0), (50, 50), (50, 50)),
}
for name, c in curves.items():
    reference = arc_length(c)
    for error in (1.0, 0.1, 0.001):
        got = float(keys(fwtool("path", "length", "--error", error, stdin=path_text(c)).stdout)["length"])
        expect(abs(got - reference) <= error, f"{name} error {error}: {got} vs {reference}")
    if reference == 0:
        continue
    for fraction in (0.2, 0.5, 0.9):
        L = reference * fraction
        error = 0.01
        head = parse_path(fwtool("path", "trim-to", L, "--error", error, stdin=path_text(c)).stdout)
        expect([e[0] for e in head] == ["M", "C"], f"{name} trim-to {L}: {head}")
        piece = ((float(head[0][1]), float(head[0][2])), *((float(head[1][i]), float(head[1][i + 1])) for i in (1, 3, 5)))
        expect(abs(arc_length(piece) - L) <= 2 * error, f"{name} trim-to {fraction}: {arc_length(piece)} vs {L}")
        ts = np.linspace(0, 1, 20001)
        cut = np.array(piece[3])
        gap = np.min(np.linalg.norm(np.array([point(c, t) for t in ts]) - cut, axis=1))
        expect(gap < 0.05, f"{name} trim-to {fraction}: cut point {gap} off the curve")
        tail = parse_path(fwtool("path", "trim-from", L, "--error", error, stdin=path_text(c)).stdout)
        rest = ((float(tail[0][1]), float(tail[0][2])), *((float(tail[1][i]), float(tail[1][i + 1])) for i in (1, 3, 5)))
        expect(abs(arc_length(rest) - (reference - L)) <= 2 * error, f"{name} trim-from {fraction}")

# Arrow arms: 10 long at 15 degrees either side of the line, at both ends.
arrow = parse_path(fwtool("path", "arrowline", 0, 0, 100, 0).stdout)
points = [(float(e[1]), float(e[2])) for e in arrow if e[0] in ("M", "L")]
for apex, arms in ((points[1], (points[0], points[2])), (points[6], (points[5], points[7]))):
    for arm in arms:
        dx, dy = arm[0] - apex[0], arm[1] - apex[1]
        expect(abs(math.hypot(dx, dy) - 10) < 1e-3, f"arm length {math.hypot(dx, dy)}")
        expect(abs(math.degrees(math.atan2(abs(dy), abs(dx))) - 15) < 1e-3, "arm angle")
expect(fwtool("path", "polygon", 0, 0, 0, 5).stdout == "", "a 0-gon appends nothing")
nan = keys(fwtool("path", "length", stdin="M 0 0\nC nan 0 1 1 2 2\n").stdout)["length"]
expect(nan == "nan", f"NaN in gives {nan}")
finish()
