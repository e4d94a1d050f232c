#!/usr/bin/env python3
"""CVXOPT's solvers.qp on a triplet file of min x'Px/2 + q'x, G x <= h,
A x = b (written by bench_qp_ipm); prints "RESULT status objective seconds"
with the objective constant added and only the solver call timed."""
import sys
import time

from cvxopt import matrix, solvers, spmatrix


def main(path):
    with open(path) as f:
        n, meq, mineq, cfix = f.readline().split()
        n, meq, mineq, cfix = int(n), int(meq), int(mineq), float(cfix)
        P, q, A, b, G, h = ([], [], []), [0.0] * n, ([], [], []), [0.0] * meq, ([], [], []), [0.0] * mineq
        for line in f:
            t = line.split()
            if t[0] in ("P", "A", "G"):
                m = {"P": P, "A": A, "G": G}[t[0]]
                m[0].append(float(t[3]))
                m[1].append(int(t[1]))
                m[2].append(int(t[2]))
            else:
                v = {"q": q, "b": b, "h": h}[t[0]]
                v[int(t[1])] = float(t[2])
    solvers.options["show_progress"] = False
    Pm = spmatrix(P[0], P[1], P[2], (n, n))
    args = [Pm, matrix(q, (n, 1), "d"), spmatrix(G[0], G[1], G[2], (mineq, n)), matrix(h, (mineq, 1), "d")]
    if meq > 0:
        args += [spmatrix(A[0], A[1], A[2], (meq, n)), matrix(b, (meq, 1), "d")]
    t0 = time.process_time()
    try:
        sol = solvers.qp(*args)
        status = sol["status"]
        obj = sol["primal objective"] + cfix if sol["primal objective"] is not None else float("nan")
    except Exception as e:  # rank errors and the like count as failures
        status, obj = "error", float("nan")
        print(e, file=sys.stderr)
    print("RESULT %s %.17g %.6f" % (status.replace(" ", "_"), obj, time.process_time() - t0))


if __name__ == "__main__":
    main(sys.argv[1])
