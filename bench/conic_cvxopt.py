#!/usr/bin/env python3
"""CVXOPT's conelp on a task written by bench_conic_export:
    conic_cvxopt.py TASKFILE
The task  min c'x + cfix,  lc <= A x <= uc,  lx <= x <= ux,  x in the cones
becomes conelp's  min c'x  s.t.  G x + s = h, s in (R+^l, Q^q...),  E x = d:
equality rows and fixed variables go to E x = d, the other row and bound
sides to the nonnegative part of G, a quadratic cone to -x over its members
and a rotated cone 2 x1 x2 >= ||x_r||^2 to the quadratic cone of
T x = ((x1 + x2)/sqrt 2, (x1 - x2)/sqrt 2, x_r).  Tolerances 1e-8, at most
400 iterations.  Prints one line: status iterations objective seconds
(seconds of conelp alone), then the n values of x (none when conelp gives no
point)."""
import math
import sys
import time

from cvxopt import matrix, solvers, spmatrix

LO, UP, FX, FR, RA = 0, 1, 2, 3, 4
INF = 1e30


def main():
    tok = open(sys.argv[1]).read().split()
    pos = 0

    def nxt():
        nonlocal pos
        pos += 1
        return tok[pos - 1]

    m, n = int(nxt()), int(nxt())
    nxt()
    c = [float(nxt()) for _ in range(n)]
    nxt()
    cfix = float(nxt())
    nxt()
    nz = int(nxt())
    rows = [[] for _ in range(m)]
    for _ in range(nz):
        i, j, v = int(nxt()), int(nxt()), float(nxt())
        rows[i].append((j, v))
    nxt()
    bc = [(int(nxt()), float(nxt()), float(nxt())) for _ in range(m)]
    nxt()
    bx = [(int(nxt()), float(nxt()), float(nxt())) for _ in range(n)]
    nxt()
    ncone = int(nxt())
    cones = []
    for _ in range(ncone):
        ty, sz = int(nxt()), int(nxt())
        cones.append((ty, [int(nxt()) for _ in range(sz)]))

    gi, gj, gv, h = [], [], [], []
    ei, ej, ev, d = [], [], [], []

    def grow(entries, rhs):
        r = len(h)
        for j, v in entries:
            gi.append(r), gj.append(j), gv.append(v)
        h.append(rhs)

    def erow(entries, rhs):
        r = len(d)
        for j, v in entries:
            ei.append(r), ej.append(j), ev.append(v)
        d.append(rhs)

    for i in range(m):
        key, lo, up = bc[i]
        if key == FX:
            erow(rows[i], lo)
            continue
        if key in (LO, RA):
            grow([(j, -v) for j, v in rows[i]], -lo)
        if key in (UP, RA):
            grow(rows[i], up)
    for j in range(n):
        key, lo, up = bx[j]
        if key == FX:
            erow([(j, 1.0)], lo)
            continue
        if key in (LO, RA):
            grow([(j, -1.0)], -lo)
        if key in (UP, RA):
            grow([(j, 1.0)], up)
    nl = len(h)
    q = []
    r2 = 1.0 / math.sqrt(2.0)
    for ty, mem in cones:
        if ty == 0:
            for j in mem:
                grow([(j, -1.0)], 0.0)
        else:
            a, b = mem[0], mem[1]
            grow([(a, -r2), (b, -r2)], 0.0)
            grow([(a, -r2), (b, r2)], 0.0)
            for j in mem[2:]:
                grow([(j, -1.0)], 0.0)
        q.append(len(mem))
    G = spmatrix(gv, gi, gj, (len(h), n))
    kw = {}
    if d:
        kw["A"] = spmatrix(ev, ei, ej, (len(d), n))
        kw["b"] = matrix(d)
    solvers.options.update(
        {"abstol": 1e-8, "reltol": 1e-8, "feastol": 1e-8, "maxiters": 400, "show_progress": False})
    t0 = time.perf_counter()
    sol = solvers.conelp(matrix(c), G, matrix(h), {"l": nl, "q": q, "s": []}, **kw)
    sec = time.perf_counter() - t0
    obj = sol["primal objective"]
    obj = obj + cfix if obj is not None else float("nan")
    print(sol["status"].replace(" ", "_"), sol["iterations"], repr(obj), repr(sec))
    if sol["x"] is not None:
        print(" ".join(repr(v) for v in sol["x"]))


if __name__ == "__main__":
    main()
