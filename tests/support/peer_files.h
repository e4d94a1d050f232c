/* The files of the peer solvers (glpsol, clp): a prepared problem written
 * as a free MPS file, and the solutions they write. */
#ifndef KORVA_TESTS_SUPPORT_PEER_FILES_H
#define KORVA_TESTS_SUPPORT_PEER_FILES_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "optimize/optdat.h"

namespace peerfix {

inline std::string num(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

/* The prepared problem: rows R<r> as equalities, columns C<j>.  "FREE" on
 * the NAME line makes clp read the file as free MPS too (otherwise it
 * takes the bound lines by their fixed columns); glpsol accepts it.
 * With maxcol >= 0 the objective is -x_maxcol instead of c; noup[n] (or
 * NULL) marks columns whose upper bound is left out. */
inline void writeMps(const std::string &path, const optprep *q, int maxcol = -1,
                     const std::vector<char> *noup = nullptr) {
  std::ofstream f(path);
  f << "NAME PREP FREE\nROWS\n N OBJ\n";
  for (int r = 0; r < q->rnumcon; ++r) f << " E R" << r << "\n";
  f << "COLUMNS\n";
  for (int j = 0; j < q->rnumvar; ++j) {
    f << " C" << j << " OBJ " << num(maxcol < 0 ? q->c[j] : j == maxcol ? -1.0 : 0.0) << "\n";
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k)
      f << " C" << j << " R" << q->a->sub[k] << " " << num(q->a->val[k]) << "\n";
  }
  f << "RHS\n";
  for (int r = 0; r < q->rnumcon; ++r) f << " RHS R" << r << " " << num(q->b[r]) << "\n";
  f << "BOUNDS\n";
  const int one = q->nbnd - q->nbup;
  for (int p = one; p < q->nbnd; ++p)
    if (!noup || !(*noup)[q->bndsub[p]])
      f << " UP BND C" << q->bndsub[p] << " " << num(q->bu[p - one]) << "\n";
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

inline std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

/* glpsol's plain text solution: "s bas m n p d obj", "i r st prim dual",
 * "j c st prim dual".  primal_only: a primal feasible point is enough
 * (the vertex where an unbounded ray starts). */
inline bool readGlpsol(const std::string &path, int m, int n, PeerSol *s,
                       bool primal_only = false) {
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
      if (!in || kind != "bas" || mm != m || nn != n || p != "f" || (d != "f" && !primal_only))
        return false;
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
 * infeasible item; refused unless marked_ok). */
inline bool readClp(const std::string &path, int m, int n, PeerSol *s, bool marked_ok = false) {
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
    if (!tok.empty() && tok[0] == "**") {
      if (!marked_ok) return false;
      tok.erase(tok.begin());
    }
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

}  // namespace peerfix

#endif
