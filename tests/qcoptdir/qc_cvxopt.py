"""Reference optimum of a generated convex QCQP by CVXOPT's cone solver.

    qc_cvxopt.py problem-file result-file

The problem file (written by qc_gen.h) lists the columns, rows, linear
entries and the structure of every quadratic part:
    soc i t w...          row i is  sum w^2 <= t^2
    rsoc i x u v          row i is  x^2 <= u*v
    quad i k  + f lines   row i is  1/2 x'FF'x + a'x <= u (F: n by k)
    qobj k    + f lines   the objective has 1/2 x'FF'x
The cone program: x (and tau for a quadratic objective), linear rows and
bounds as inequalities or equalities, and
    1/2 x'FF'x <= s := u - a'x   as   ||(sqrt2 F'x, 1 - s)|| <= 1 + s,
    sum w^2 <= t^2               as   ||w|| <= t,
    x^2 <= u v                   as   ||(2x, u - v)|| <= u + v.
The result file gets one line: "status objective" (status optimal, or
CVXOPT's word for what it reached); standard output the line "RESULT
status objective seconds" with only the solver call timed.
"""
import math
import sys
import time

from cvxopt import matrix, solvers, spmatrix


def main(src, dst):
    cols, rows, lin, soc, rsoc, quad, qobj = {}, {}, [], [], [], {}, None
    c, cfix = [], 0.0
    cur = None
    with open(src) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            k = p[0]
            if k == "n":
                n, m = int(p[1]), int(p[2])
            elif k == "c":
                c = [float(v) for v in p[1:]]
            elif k == "cfix":
                cfix = float(p[1])
            elif k == "x":
                cols[int(p[1])] = (p[2], float(p[3]), float(p[4]))
            elif k == "r":
                rows[int(p[1])] = (p[2], float(p[3]), float(p[4]))
            elif k == "a":
                lin.append((int(p[1]), int(p[2]), float(p[3])))
            elif k == "soc":
                soc.append((int(p[1]), int(p[2]), [int(v) for v in p[3:]]))
            elif k == "rsoc":
                rsoc.append(tuple(int(v) for v in p[1:5]))
            elif k == "quad":
                cur = quad.setdefault(int(p[1]), (int(p[2]), []))[1]
            elif k == "qobj":
                qobj = (int(p[1]), [])
                cur = qobj[1]
            elif k == "f":
                cur.append((int(p[1]), int(p[2]), float(p[3])))
    special = {s[0] for s in soc} | {s[0] for s in rsoc} | set(quad)
    nv = n + (1 if qobj else 0)
    tau = n
    arow = {}
    for i, j, v in lin:
        arow.setdefault(i, []).append((j, v))

    # inequalities G v <= h ('l' cone) and equalities A v = b
    gl, hl, ae, be = [], [], [], []

    def ineq(terms, rhs):
        gl.append(terms)
        hl.append(rhs)

    for j in range(n):
        bk, lo, up = cols[j]
        if bk == "FX":
            continue
        if bk in ("LO", "RA"):
            ineq([(j, -1.0)], -lo)
        if bk in ("UP", "RA"):
            ineq([(j, 1.0)], up)
    for i in range(m):
        if i in special:
            continue
        bk, lo, up = rows[i]
        t = arow.get(i, [])
        if bk == "FX":
            ae.append(t)
            be.append(lo)
            continue
        if bk in ("LO", "RA"):
            ineq([(j, -v) for j, v in t], -lo)
        if bk in ("UP", "RA"):
            ineq(t, up)

    # second-order cones: h - G v in Q, each a list of (terms, h) rows
    qc = []

    def epigraph(a, u, F, k):
        """1/2 x'FF'x + a'x <= u as ||(sqrt2 F'x, 1 - s)|| <= 1 + s."""
        rws = [([(j, v) for j, v in a], 1.0 + u)]
        fr = [[] for _ in range(k)]
        for j, r, v in F:
            fr[r].append((j, -math.sqrt(2.0) * v))
        rws += [(t, 0.0) for t in fr]
        rws.append(([(j, -v) for j, v in a], 1.0 - u))
        return rws

    for i, t, w in soc:
        qc.append([([(t, -1.0)], 0.0)] + [([(j, -1.0)], 0.0) for j in w])
    for i, x, u, v in rsoc:
        qc.append([([(u, -1.0), (v, -1.0)], 0.0), ([(x, -2.0)], 0.0),
                   ([(u, -1.0), (v, 1.0)], 0.0)])
    for i in sorted(quad):
        k, F = quad[i]
        qc.append(epigraph(arow.get(i, []), rows[i][2], F, k))
    if qobj:
        k, F = qobj
        qc.append(epigraph([(tau, -1.0)], 0.0, F, k))

    # fixed columns become constants (CVXOPT wants [G; A] of full rank)
    fixed = {j: cols[j][1] for j in range(n) if cols[j][0] == "FX"}
    free = [j for j in range(nv) if j not in fixed]
    pos = {j: k for k, j in enumerate(free)}

    def substitute(terms, rhs):
        return ([(pos[j], v) for j, v in terms if j not in fixed],
                rhs - sum(v * fixed[j] for j, v in terms if j in fixed))

    allrows = [substitute(t, r) for t, r in zip(gl + [r[0] for cone in qc for r in cone],
                                                hl + [r[1] for cone in qc for r in cone])]
    eqrows = [substitute(t, r) for t, r in zip(ae, be)]
    eqrows = [(t, r) for t, r in eqrows if t]
    cfix += sum(c[j] * v for j, v in fixed.items())
    call = c + ([1.0] if qobj else [])
    def sparse(rws):
        I, J, V = [], [], []
        for r, (terms, _) in enumerate(rws):
            for j, v in terms:
                I.append(r)
                J.append(j)
                V.append(v)
        return spmatrix(V, I, J, (len(rws), len(free)))

    G = sparse(allrows)
    h = matrix([r for _, r in allrows])
    cv = matrix([call[j] for j in free])
    dims = {"l": len(gl), "q": [len(cone) for cone in qc], "s": []}
    kw = {}
    if eqrows:
        kw = {"A": sparse(eqrows), "b": matrix([r for _, r in eqrows])}
    solvers.options.update({"show_progress": False, "abstol": 1e-9, "reltol": 1e-9,
                            "feastol": 1e-9, "maxiters": 200})
    t0 = time.process_time()
    try:
        sol = solvers.conelp(cv, G, h, dims, **kw)
        status, obj = sol["status"], sol["primal objective"]
        obj = obj + cfix if obj is not None else float("nan")
    except Exception as e:  # rank errors and the like count as failures
        status, obj = "error", float("nan")
        print(e, file=sys.stderr)
    sec = time.process_time() - t0
    with open(dst, "w") as f:
        f.write("%s %.17g\n" % (status.replace(" ", "_"), obj))
    print("RESULT %s %.17g %.6f" % (status.replace(" ", "_"), obj, sec))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
