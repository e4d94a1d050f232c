/* Round trip through an independent solver: a random task is prepared, the
 * prepared problem is written as a free MPS file and solved by glpsol or
 * clp (run as separate programs), their solution is handed back as the
 * optimizer's result, and the reverse mapping must give the task an
 * optimal solution: KKT conditions on the task's own data, the solver's
 * objective, and the task's A restored. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lp_fixture.h"

namespace {

using namespace lpfix;

bool havePeer(const std::string &name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string num(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

/* The prepared problem: rows R<r> as equalities, columns C<j>. */
void writeMps(const std::string &path, const optprep *q) {
  std::ofstream f(path);
  f << "NAME PREP\nROWS\n N OBJ\n";
  for (int r = 0; r < q->rnumcon; ++r) f << " E R" << r << "\n";
  f << "COLUMNS\n";
  for (int j = 0; j < q->rnumvar; ++j) {
    f << " C" << j << " OBJ " << num(q->c[j]) << "\n";
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k)
      f << " C" << j << " R" << q->a->sub[k] << " " << num(q->a->val[k]) << "\n";
  }
  f << "RHS\n";
  for (int r = 0; r < q->rnumcon; ++r) f << " RHS R" << r << " " << num(q->b[r]) << "\n";
  f << "BOUNDS\n";
  const int one = q->nbnd - q->nbup;
  for (int p = one; p < q->nbnd; ++p) f << " UP BND C" << q->bndsub[p] << " " << num(q->bu[p - one]) << "\n";
  for (int p = q->nbnd; p < q->rnumvar; ++p) f << " FR BND C" << q->bndsub[p] << "\n";
  f << "ENDATA\n";
}

/* What a peer reports: values and duals of rows and columns, and for
 * glpsol the status of each ('b', 'l', 'u', 'f', 's'). */
struct PeerSol {
  double obj = 0.0;
  std::vector<double> x, xd, y;
  std::vector<char> cst, rst;
  bool basic = false;
};

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

/* glpsol's plain text solution: "s bas m n p d obj", "i r st prim dual",
 * "j c st prim dual". */
bool readGlpsol(const std::string &path, int m, int n, PeerSol *s) {
  std::ifstream f(path);
  std::string line;
  s->x.assign(n, 0.0);
  s->xd.assign(n, 0.0);
  s->y.assign(m, 0.0);
  s->cst.assign(n, '?');
  s->rst.assign(m, '?');
  bool status = false;
  int rows = 0, cols = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "s") {
      std::string kind, p, d;
      int mm, nn;
      in >> kind >> mm >> nn >> p >> d >> s->obj;
      if (!in || kind != "bas" || mm != m || nn != n || p != "f" || d != "f") return false;
      status = true;
    } else if (tag == "i" || tag == "j") {
      int k;
      std::string st;
      double prim, dual;
      in >> k >> st >> prim >> dual;
      if (!in || st.size() != 1) return false;
      if (tag == "i") {
        if (k < 1 || k > m) return false;
        s->rst[k - 1] = st[0];
        s->y[k - 1] = dual;
        ++rows;
      } else {
        if (k < 1 || k > n) return false;
        s->cst[k - 1] = st[0];
        s->x[k - 1] = prim;
        s->xd[k - 1] = dual;
        ++cols;
      }
    }
  }
  s->basic = true;
  return status && rows == m && cols == n;
}

/* clp's solution file: a status line with the objective, then one line per
 * row and column: index, name, value, dual (a leading "**" marks an
 * infeasible item). */
bool readClp(const std::string &path, int m, int n, PeerSol *s) {
  std::ifstream f(path);
  std::string line;
  s->x.assign(n, 0.0);
  s->xd.assign(n, 0.0);
  s->y.assign(m, 0.0);
  if (!std::getline(f, line) || line.find("Optimal") == std::string::npos) return false;
  size_t at = line.find("objective value");
  if (at == std::string::npos) return false;
  s->obj = std::strtod(line.c_str() + at + 15, nullptr);
  std::vector<bool> seenr(m, false), seenc(n, false);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::vector<std::string> tok;
    for (std::string t; in >> t;) tok.push_back(t);
    if (!tok.empty() && tok[0] == "**") return false;
    if (tok.size() < 4) continue;
    const std::string &name = tok[1];
    if (name.size() < 2 || (name[0] != 'R' && name[0] != 'C')) continue;
    int k = std::atoi(name.c_str() + 1);
    double val = std::strtod(tok[2].c_str(), nullptr), dual = std::strtod(tok[3].c_str(), nullptr);
    if (name[0] == 'R' && k < m) {
      s->y[k] = dual;
      seenr[k] = true;
    } else if (name[0] == 'C' && k < n) {
      s->x[k] = val;
      s->xd[k] = dual;
      seenc[k] = true;
    }
  }
  for (bool b : seenr)
    if (!b) return false;
  for (bool b : seenc)
    if (!b) return false;
  return true;
}

bool solveWithPeer(const std::string &peer, const std::string &dir, const optprep *q, PeerSol *s,
                   std::string *why) {
  /* one set of files per peer and process: tests run side by side */
  const std::string base = dir + "korva_prep_" + peer + "_" + std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol", log = base + ".log";
  writeMps(mps, q);
  std::remove(sol.c_str());
  std::string cmd = peer == "glpsol"
                        ? "glpsol --freemps " + mps + " -w " + sol + " >" + log + " 2>&1"
                        : "clp " + mps + " -primalsimplex -printingOptions all -solution " + sol +
                              " >" + log + " 2>&1";
  int rc = std::system(cmd.c_str());
  bool ok = rc == 0 && (peer == "glpsol" ? readGlpsol(sol, q->rnumcon, q->rnumvar, s)
                                         : readClp(sol, q->rnumcon, q->rnumvar, s));
  if (!ok) *why = cmd + "\n--- log\n" + slurp(log) + "--- solution\n" + slurp(sol);
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

/* Solves G z = r for a small symmetric positive definite G (n x n, row
 * major) by Gaussian elimination with partial pivoting; false when singular. */
bool denseSolve(int n, std::vector<double> G, std::vector<double> &r) {
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(G[i * n + k]) > std::fabs(G[piv * n + k])) piv = i;
    if (std::fabs(G[piv * n + k]) < 1e-12) return false;
    for (int j = 0; j < n; ++j) std::swap(G[k * n + j], G[piv * n + j]);
    std::swap(r[k], r[piv]);
    for (int i = k + 1; i < n; ++i) {
      double f = G[i * n + k] / G[k * n + k];
      for (int j = k; j < n; ++j) G[i * n + j] -= f * G[k * n + j];
      r[i] -= f * r[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    for (int j = k + 1; j < n; ++j) r[k] -= G[k * n + j] * r[j];
    r[k] /= G[k * n + k];
  }
  return true;
}

/* clp prints eight digits.  Its point is polished to full precision for
 * its own active set: the columns at a bound are put exactly there, a set B
 * of independent other columns solves A_B x_B = b - A_N x_N, and y moves
 * least from clp's y to satisfy A_B' y = c_B.  Both use the Gram matrix
 * A_B'A_B.  Columns dependent on B (an empty free column, say) keep clp's
 * value. */
bool polish(const optprep *q, PeerSol *s) {
  const int nr = q->rnumcon, nv = q->rnumvar, one = q->nbnd - q->nbup;
  std::vector<std::vector<double>> A(nr, std::vector<double>(nv, 0.0));
  for (int j = 0; j < nv; ++j)
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) A[q->a->sub[k]][j] += q->a->val[k];
  std::vector<int> B;
  std::vector<std::vector<double>> basisq; /* orthonormal basis of span A_B */
  for (int p = 0; p < nv; ++p) {
    const int v = q->bndsub[p];
    if (p < q->nbnd && std::fabs(s->x[v]) <= 1e-6) {
      s->x[v] = 0.0;
      continue;
    }
    if (p >= one && p < q->nbnd && std::fabs(s->x[v] - q->bu[p - one]) <= 1e-6) {
      s->x[v] = q->bu[p - one];
      continue;
    }
    std::vector<double> w(nr);
    double norm0 = 0.0, norm = 0.0;
    for (int r = 0; r < nr; ++r) norm0 += (w[r] = A[r][v]) * A[r][v];
    for (auto &e : basisq) {
      double d = 0.0;
      for (int r = 0; r < nr; ++r) d += e[r] * w[r];
      for (int r = 0; r < nr; ++r) w[r] -= d * e[r];
    }
    for (int r = 0; r < nr; ++r) norm += w[r] * w[r];
    if (norm <= 1e-20 * std::max(1.0, norm0)) continue;
    for (double &x : w) x /= std::sqrt(norm);
    basisq.push_back(w);
    B.push_back(v);
  }
  const int nb = (int)B.size();
  std::vector<double> rhs(q->b, q->b + nr);
  for (int j = 0; j < nv; ++j)
    if (std::find(B.begin(), B.end(), j) == B.end())
      for (int r = 0; r < nr; ++r) rhs[r] -= A[r][j] * s->x[j];
  std::vector<double> G(nb * nb, 0.0), gx(nb, 0.0), gy(nb, 0.0);
  for (int a = 0; a < nb; ++a) {
    for (int b = 0; b < nb; ++b)
      for (int r = 0; r < nr; ++r) G[a * nb + b] += A[r][B[a]] * A[r][B[b]];
    gy[a] = q->c[B[a]];
    for (int r = 0; r < nr; ++r) {
      gx[a] += A[r][B[a]] * rhs[r];
      gy[a] -= A[r][B[a]] * s->y[r];
    }
  }
  if (!denseSolve(nb, G, gx) || !denseSolve(nb, G, gy)) return false;
  for (int a = 0; a < nb; ++a) s->x[B[a]] = gx[a];
  for (int r = 0; r < nr; ++r)
    for (int a = 0; a < nb; ++a) s->y[r] += A[r][B[a]] * gy[a];
  return true;
}

class RoundTripTest : public LpTask, public ::testing::WithParamInterface<const char *> {};

TEST_P(RoundTripTest, PeerSolutionMapsToAnOptimalTaskSolution) {
  const std::string peer = GetParam();
  if (!havePeer(peer)) GTEST_SKIP() << peer << " is not installed; round trip not run";
  const std::string dir = ::testing::TempDir();
  std::mt19937 rng(peer == "glpsol" ? 101 : 202);
  int solved = 0;
  for (int trial = 0; trial < 25; ++trial) {
    const int m = 2 + (int)(rng() % 10), n = 2 + (int)(rng() % 10);
    Lp lp = randomLp(m, n, rng);
    load(lp);
    const auto cols0 = columnsOf(task);
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    if (q->rnumcon == 0) { /* nothing for a peer to solve */
      opt_reverse(&prob, q, nullptr, nullptr);
      opt_freeprep(&q);
      continue;
    }
    PeerSol ps;
    std::string why;
    ASSERT_TRUE(solveWithPeer(peer, dir, q, &ps, &why)) << why;
    if (peer == "clp") {
      ASSERT_TRUE(polish(q, &ps)) << "trial " << trial;
    }
    ++solved;

    /* the prepared interior result: keys from the point, dual slacks from
     * the reduced costs r' = c' - A'y' */
    const int nv = q->rnumvar, nr = q->rnumcon, one = q->nbnd - q->nbup;
    std::vector<double> red(nv);
    for (int j = 0; j < nv; ++j) {
      double aty = 0.0;
      for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) aty += q->a->val[k] * ps.y[q->a->sub[k]];
      red[j] = q->c[j] - aty;
    }
    for (int r = 0; r < nr; ++r) q->iy[r] = ps.y[r];
    for (int p = 0; p < nv; ++p) {
      const int v = q->bndsub[p];
      q->ix[v] = ps.x[v];
      q->isk[v] = p < q->nbnd && std::fabs(ps.x[v]) <= 1e-9 ? OPT_SK_LOW : OPT_SK_SUPBAS;
      if (p >= one && p < q->nbnd) {
        const int k = p - one;
        q->iskup[k] = std::fabs(ps.x[v] - q->bu[k]) <= 1e-9 ? OPT_SK_LOW : OPT_SK_SUPBAS;
        q->is[v] = std::max(red[v], 0.0);
        q->iyu[k] = std::min(red[v], 0.0);
        q->isu[k] = -q->iyu[k];
      } else {
        q->is[v] = red[v];
      }
    }

    /* the prepared basic result from glpsol's statuses */
    std::vector<optbasrec> bb(nr);
    std::vector<int32_t> bsk(nv);
    std::vector<double> bxb(nr), bx(ps.x), by(ps.y);
    if (ps.basic) {
      int t = 0;
      for (int j = 0; j < nv; ++j) {
        const char st = ps.cst[j];
        bsk[j] = st == 'b' ? OPT_SK_BAS : st == 'l' ? OPT_SK_LOW : st == 'u' ? OPT_SK_UPR
                 : st == 's' ? OPT_SK_FIX : OPT_SK_SUPBAS;
        if (st == 'b' && t < nr) {
          bb[t] = {OPT_BAS_VAR, j};
          bxb[t++] = ps.x[j];
        }
      }
      for (int r = 0; r < nr; ++r)
        if (ps.rst[r] == 'b' && t < nr) {
          bb[t] = {OPT_BAS_ART, r};
          bxb[t++] = 0.0;
        }
      ASSERT_EQ(t, nr) << "basis size";
      q->bbasis = bb.data();
      q->bsk = bsk.data();
      q->bxb = bxb.data();
      q->bx = bx.data();
      q->by = by.data();
    }

    double objp = q->cfix;
    for (int j = 0; j < nv; ++j) objp += q->c[j] * ps.x[j];
    ASSERT_EQ(opt_reverse(&prob, q, &itr, ps.basic ? &bas : nullptr), 0);
    const double cfixp = q->cfix;
    q->bbasis = nullptr;
    q->bsk = nullptr;
    q->bxb = q->bx = q->by = nullptr;
    opt_freeprep(&q);

    Kkt ki = kkt(lp, itr.xc, itr.xx, itr.y, itr.slc, itr.suc, itr.slx, itr.sux);
    EXPECT_LE(ki.primal, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.dual, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.compl_, 1e-8) << "trial " << trial;
    /* the task's objective is the prepared one, and that is the peer's:
     * glpsol reports it in full precision, clp within its own feasibility
     * tolerance (1e-7) */
    const double want = ps.obj + cfixp, objtol = peer == "clp" ? 1e-6 : 1e-9;
    const double got = lp.objective(std::vector<double>(itr.xc, itr.xc + m),
                                    std::vector<double>(itr.xx, itr.xx + n));
    EXPECT_NEAR(got, objp, 1e-9 * std::max(1.0, std::fabs(objp))) << "trial " << trial;
    EXPECT_NEAR(objp, want, objtol * std::max(1.0, std::fabs(want))) << "trial " << trial;
    if (ps.basic) {
      Kkt kb = kkt(lp, bas.xc, bas.xx, bas.y, bas.slc, bas.suc, bas.slx, bas.sux);
      EXPECT_LE(kb.primal, 1e-8) << "trial " << trial;
      EXPECT_LE(kb.dual, 1e-8) << "trial " << trial;
      EXPECT_LE(kb.compl_, 1e-8) << "trial " << trial;
      const double gotb = lp.objective(std::vector<double>(bas.xc, bas.xc + m),
                                       std::vector<double>(bas.xx, bas.xx + n));
      EXPECT_NEAR(gotb, want, 1e-9 * std::max(1.0, std::fabs(want)));
      /* the basis: one record per constraint, each naming a basic item */
      for (int t = 0; t < m; ++t) {
        const optbasrec &br = basis[t];
        if (br.kind == OPT_BAS_VAR) {
          EXPECT_EQ(bas.skx[br.index], KRV_SK_BAS);
          EXPECT_EQ(xb[t], bas.xx[br.index]);
        } else if (br.kind == OPT_BAS_CON) {
          EXPECT_EQ(bas.skc[br.index], KRV_SK_BAS);
          EXPECT_EQ(xb[t], bas.xc[br.index]);
        } else {
          EXPECT_EQ(br.kind, OPT_BAS_ART);
          EXPECT_TRUE(br.index >= 0 && br.index < m);
        }
      }
    }
    EXPECT_EQ(columnsOf(task), cols0);
    expectTaskStorage(task);
  }
  EXPECT_GT(solved, 15);
}

INSTANTIATE_TEST_SUITE_P(Peers, RoundTripTest, ::testing::Values("glpsol", "clp"));

}  // namespace
