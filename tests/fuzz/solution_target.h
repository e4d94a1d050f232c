/* The solution file reader under arbitrary input.
 *
 * An input is one selector byte and the bytes of a solution file.  The
 * selector picks the solution read into (byte % 3: interior, basic,
 * integer), whether names are read by tokens or in a column of fixed width
 * (bit 3), and whether that solution is defined before the read (bit 4;
 * the interior one always is).  The file is read into a fresh named task;
 * then
 *   - a successful read leaves the solution defined with keys BS, SB, LL,
 *     UL or EQ only, and the writer's file of it reads back into another
 *     fresh task as the values at the written precision;
 *   - a failed read answers 1350, 1269, 1070, 1051, 1052 or 1053 and leaves
 *     the solution bit for bit as it was.
 * solution_one_input gives "" or the violated property. */
#ifndef KORVA_TESTS_FUZZ_SOLUTION_TARGET_H
#define KORVA_TESTS_FUZZ_SOLUTION_TARGET_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korva/korva_int.h"

namespace solfuzz {

constexpr size_t MAXINPUT = 1 << 20; /* larger inputs find nothing new */
constexpr int WIDTH = 20;            /* the name column of the task's files */

inline int sink(void *, const char *) { return 0; }

/* A file of the running process in the temporary folder. */
inline std::string temp_file(const char *tag) {
  const char *dir = getenv("TMPDIR");
  return std::string(dir && dir[0] ? dir : "/tmp") + "/korva_fuzz_solution_" +
         std::to_string(getpid()) + "_" + tag;
}

/* The task of every input: four constraints (one unnamed, read under its
 * generic name c3), four variables in one quadratic cone, objective "obj";
 * with width names hold blanks. */
inline KRVtask_t maketask(KRVenv_t env, bool width) {
  KRVtask_t task = nullptr;
  if (KRV_maketask(env, nullptr, 4, 4, &task)) return nullptr;
  const double c[4] = {1.0, -2.0, 0.5, 0.0};
  const int aptrb[4] = {0, 2, 3, 5}, aptre[4] = {2, 3, 5, 6}, asub[6] = {0, 1, 2, 0, 3, 1};
  const double aval[6] = {1.0, 2.0, -1.0, 3.0, 1.0, 0.5};
  const int bkc[4] = {KRV_BK_UP, KRV_BK_RA, KRV_BK_FX, KRV_BK_LO};
  const double blc[4] = {-KRV_INFINITY, -1.0, 2.0, 0.0}, buc[4] = {8.0, 5.0, 2.0, KRV_INFINITY};
  const int bkx[4] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR, KRV_BK_UP};
  const double blx[4] = {0.0, 0.0, -KRV_INFINITY, -KRV_INFINITY},
               bux[4] = {KRV_INFINITY, 3.0, KRV_INFINITY, 4.0};
  const int mem[4] = {0, 1, 2, 3};
  const char *con[4] = {"cap", width ? "a constraint" : "a_constraint", "", "floor"};
  const char *var[4] = {"alpha", width ? "beta gamma" : "beta", "gamma", "x4"};
  bool ok = KRV_inputdata(env, task, 4, 4, 4, 4, c, 0.25, aptrb, aptre, asub, aval, bkc, blc,
                          buc, bkx, blx, bux) == 0 &&
            KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 4, mem) == 0 &&
            KRV_putobjname(env, task, "obj") == 0 &&
            KRV_puttaskname(env, task, "fuzz") == 0 &&
            KRV_putintparam(env, task, KRV_IPAR_SOL_NAME_WIDTH, width ? WIDTH : -1) == 0 &&
            KRV_putintparam(env, task, KRV_IPAR_READ_SOL_WIDTH, 64) == 0;
  for (int i = 0; i < 4 && ok; ++i) ok = KRV_putname(env, task, KRV_PI_CON, i, con[i]) == 0;
  for (int j = 0; j < 4 && ok; ++j) ok = KRV_putname(env, task, KRV_PI_VAR, j, var[j]) == 0;
  /* the widest name sets the writer's column: 20 wide */
  ok = ok && KRV_putname(env, task, KRV_PI_VAR, 3, "x4_with_a_long_name_") == 0;
  if (!ok) KRV_deletetask(env, &task);
  return task;
}

/* A solution w that KRV_putsolution accepts, defined. */
inline bool putsolution(KRVenv_t env, KRVtask_t task, int w) {
  const bool bas = w == KRV_SOL_BAS; /* as many BS keys as constraints */
  const int skc[4] = {bas ? KRV_SK_BAS : KRV_SK_UPR, KRV_SK_BAS, KRV_SK_FIX, KRV_SK_BAS};
  const int skx[4] = {KRV_SK_LOW, KRV_SK_BAS, bas ? KRV_SK_SUPBAS : KRV_SK_BAS, KRV_SK_UPR};
  const int skn[1] = {KRV_SK_SUPBAS};
  const double xc[4] = {8.0, 0.125, 2.0, 1e-3}, xx[4] = {0.0, 1.5, -7.25, 4.0};
  const double y[4] = {-1, 2, 3e-9, 0}, s[4] = {0.5, 0.0, 1e10, 3.0};
  return KRV_putsolution(env, task, w, skc, skx, skn, xc, xx, y, s, s, s, s, s) == 0;
}

/* A seed: the selector and the writer's file of solution w of the task. */
inline std::string seed(uint8_t selector) {
  const int w = selector % 3;
  std::string text(1, (char)selector);
  KRVenv_t env = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return text;
  for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, nullptr, sink);
  KRVtask_t task = maketask(env, (selector >> 3) & 1);
  const std::string path = temp_file("seed.sol");
  if (task && putsolution(env, task, KRV_SOL_ITR) && putsolution(env, task, w) &&
      KRV_writesolution(env, task, w, path.c_str()) == 0) {
    if (FILE *f = fopen(path.c_str(), "rb")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      fclose(f);
    }
  }
  std::remove(path.c_str());
  if (task) KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return text;
}

inline double at8(double v) {
  char t[64];
  snprintf(t, sizeof t, "%.8e", v);
  return strtod(t, nullptr);
}

inline bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

/* Keys, values, statuses and the flag of solution w, bit for bit. */
struct snapshot {
  int32_t prosta, solsta, def;
  std::vector<int32_t> sk;
  std::vector<double> val;
  explicit snapshot(KRVtask_t t, int w) : prosta(t->prosta[w]), solsta(t->solsta[w]), def(t->soldef[w]) {
    const size_t m = (size_t)t->maxnumcon, n = (size_t)t->maxnumvar;
    const size_t nsk = m + n + (w == KRV_SOL_ITR ? (size_t)t->maxnumcone : 0);
    const size_t nval = w == KRV_SOL_ITR ? 4 * m + 4 * n : w == KRV_SOL_BAS ? 4 * m + 3 * n : m + n;
    if (t->solsk[w]) sk.assign(t->solsk[w], t->solsk[w] + nsk);
    if (t->solval[w]) val.assign(t->solval[w], t->solval[w] + nval);
  }
  bool operator==(const snapshot &o) const {
    return prosta == o.prosta && solsta == o.solsta && def == o.def && sk == o.sk &&
           val.size() == o.val.size() &&
           (val.empty() || memcmp(val.data(), o.val.data(), val.size() * sizeof(double)) == 0);
  }
};

/* The parts of solution w: keys of constraints and variables, then the
 * values the file carries (xc, xx, slc, suc, slx, sux, snx as w has them). */
struct parts {
  std::vector<int> sk;
  std::vector<double> v;
};

inline parts getparts(KRVtask_t t, int w) {
  parts p;
  int *skc = nullptr, *skx = nullptr;
  double *sec[8] = {};
  KRV_getsolptrs(t, w, nullptr, nullptr, &skc, &skx, nullptr, &sec[0], &sec[1], &sec[2], &sec[3],
                 &sec[4], &sec[5], &sec[6], &sec[7]);
  const int m = t->numcon, n = t->numvar;
  for (int i = 0; i < m; ++i) p.sk.push_back(skc[i]);
  for (int j = 0; j < n; ++j) p.sk.push_back(skx[j]);
  const int len[8] = {m, n, m, m, m, n, n, n};
  for (int k = 0; k < 8; ++k)
    if (sec[k] && k != 2) p.v.insert(p.v.end(), sec[k], sec[k] + len[k]);
  return p;
}

class session {
 public:
  session() {
    if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) env = nullptr;
    for (int s = 0; env && s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, nullptr, sink);
  }
  ~session() {
    for (KRVtask_t *t : {&a, &b})
      if (*t) KRV_deletetask(env, t);
    KRV_deleteenv(&env);
    for (const std::string &f : files) std::remove(f.c_str());
  }
  KRVenv_t env = nullptr;
  KRVtask_t a = nullptr, b = nullptr;
  std::vector<std::string> files;
};

inline std::string solution_one_input(const uint8_t *data, size_t size) {
  if (size == 0 || size > MAXINPUT) return "";
  const int w = data[0] % 3;
  const bool width = (data[0] >> 3) & 1, defined = (data[0] >> 4) & 1;
  session s;
  if (!s.env || !(s.a = maketask(s.env, width))) return "no task";
  if (!putsolution(s.env, s.a, KRV_SOL_ITR)) return "no interior solution";
  if (w != KRV_SOL_ITR && !putsolution(s.env, s.a, w)) return "no solution to start from";
  s.a->soldef[w] = w == KRV_SOL_ITR || defined;
  s.a->prosta[w] = KRV_PRO_STA_PRIM_FEAS;
  const snapshot before(s.a, w);

  const std::string in = temp_file("in.sol"), out = temp_file("out.sol");
  s.files = {in, out};
  FILE *f = fopen(in.c_str(), "wb");
  if (!f) return "";
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  const int r = KRV_readsolution(s.env, s.a, w, in.c_str());
  if (r != 0) {
    switch (r) {
      case KRV_RES_ERR_SOL_FILE_NUMBER: case KRV_RES_ERR_INV_SK_STR: case KRV_RES_ERR_NULL_NAME:
      case KRV_RES_ERR_SPACE: case KRV_RES_ERR_FILE_OPEN: case KRV_RES_ERR_FILE_READ: break;
      default: return "failed read answered " + std::to_string(r);
    }
    if (!(snapshot(s.a, w) == before)) return "a failed read changed the solution";
    return "";
  }
  int isdef = 0;
  KRV_solutiondef(s.env, s.a, w, &isdef);
  if (!isdef) return "a read solution is not defined";
  if (s.a->prosta[w] != KRV_PRO_STA_PRIM_FEAS) return "the problem status changed";
  const parts got = getparts(s.a, w);
  for (int k : got.sk)
    if (k != KRV_SK_BAS && k != KRV_SK_SUPBAS && k != KRV_SK_LOW && k != KRV_SK_UPR &&
        k != KRV_SK_FIX)
      return "key " + std::to_string(k) + " read";
  if (KRV_writesolution(s.env, s.a, w, out.c_str())) return "the solution read cannot be written";
  if (!(s.b = maketask(s.env, width))) return "no second task";
  if (KRV_readsolution(s.env, s.b, w, out.c_str())) return "the written file does not read back";
  const parts back = getparts(s.b, w);
  if (back.sk != got.sk) return "keys differ after writing";
  for (size_t k = 0; k < got.v.size(); ++k)
    if (!same_bits(back.v[k], at8(got.v[k])))
      return "value " + std::to_string(k) + " differs after writing";
  return "";
}

}  // namespace solfuzz

#endif
