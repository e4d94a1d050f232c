/* Scripted optimizers behind the environment's road table, and a small
 * problem of every type, for the tests of the optimize road.
 *
 * Each road of the fixture forwards to a std::function that a test sets;
 * a road left unset is not in the table (NULL), as in a library without
 * that optimizer.  Every call is counted by road. */
#ifndef KORVA_TESTS_KORVA_ROAD_SCRIPT_H
#define KORVA_TESTS_KORVA_ROAD_SCRIPT_H

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpub/genutils.h"
#include "korva/korva_int.h"
#include "korva/korva_optimize.h"
#include "korva/korvalog.h"
#include "optimize/optslv.h"
#include "task_fixture.h"

namespace roads {

/* What a scripted optimizer is handed. */
struct call {
  optpar *par = nullptr;
  optprob *prob = nullptr;
  optitrsol *itr = nullptr;
  optbassol *bas = nullptr;
  optinf *inf = nullptr;
  lufactor *lu = nullptr;
  optprogfunc cb = nullptr; /* the main progress function */
  void *handle = nullptr;
  optprogfunc bicb = nullptr;
  void *bihandle = nullptr;
  /* raises event with the record */
  int32_t event(int32_t e, void *record = nullptr) const { return cb(handle, e, record); }
};

enum road { IPM, SIM, CONIC, QC, MIO, NROADS };

using script = std::function<void(call &)>;

/* The problem types of the routing table, one small task each. */
const int PROBTYPES[] = {KRV_PROBTYPE_LO,   KRV_PROBTYPE_QO,    KRV_PROBTYPE_QCQO,
                         KRV_PROBTYPE_GECO, KRV_PROBTYPE_CONIC, KRV_PROBTYPE_MIXED};

inline int nlstruct(void *, int *numgrdobjnz, int *, int, int *convali, int *grdconinz, int *,
                    int, int, const int *, int, int *numhesnz, int *, int *) {
  if (numgrdobjnz) *numgrdobjnz = 0;
  if (convali) *convali = 0;
  if (grdconinz) *grdconinz = 0;
  if (numhesnz) *numhesnz = 0;
  return 0;
}

class RoadTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    current() = this;
    prev = env->roads;
    install();
    fresh();
  }
  /* A new task with the plain LO, room for one more constraint:
   *   minimize x0 + 2 x1 - x2 + 0.5
   *   c0: x0 + x1        >= 1
   *   c1:      x1 + x2   <= 4,  0 <= x <= 10 */
  void fresh() {
    if (task) {
      ASSERT_EQ(KRV_deletetask(env, &task), 0);
    }
    ASSERT_EQ(KRV_maketask(env, nullptr, 3, 3, &task), 0);
    ASSERT_EQ(KRV_resizetask(env, task, 3, 3, 1, 0, 3), 0);
    const double c[3] = {1.0, 2.0, -1.0};
    const int aptrb[3] = {0, 1, 3}, aptre[3] = {1, 3, 4}, asub[4] = {0, 0, 1, 1};
    const double aval[4] = {1.0, 1.0, 1.0, 1.0};
    const int bkc[2] = {KRV_BK_LO, KRV_BK_UP}, bkx[3] = {KRV_BK_RA, KRV_BK_RA, KRV_BK_RA};
    const double blc[2] = {1.0, -1e30}, buc[2] = {1e30, 4.0};
    const double blx[3] = {0, 0, 0}, bux[3] = {10, 10, 10};
    ASSERT_EQ(KRV_inputdata(env, task, 3, 3, 2, 3, c, 0.5, aptrb, aptre, asub, aval, bkc, blc,
                            buc, bkx, blx, bux),
              0);
  }
  void TearDown() override {
    env->roads = prev;
    current() = nullptr;
    signal(SIGINT, SIG_DFL);
    TaskTest::TearDown();
  }
  static RoadTest *&current() {
    static RoadTest *t = nullptr;
    return t;
  }

  /* The table: a road with a script forwards to it, the others are NULL. */
  void install() {
    env->roads.intpnt = scripts.count(IPM) ? ipm : nullptr;
    env->roads.primsim = scripts.count(SIM) ? sim : nullptr;
    env->roads.qcone = scripts.count(QC) ? qc : nullptr;
    env->roads.conic = scripts.count(CONIC) ? conic : nullptr;
    if (scripts.count(MIO)) env->roads.mixint = mio;
  }
  void set(road r, script s) {
    scripts[r] = std::move(s);
    install();
  }
  /* Every continuous road with a script that only counts its call. */
  void countall() {
    for (road r : {IPM, SIM, CONIC, QC}) set(r, [](call &) {});
  }

  /* Gives the task the terms of problem type t (from the plain LO). */
  void maketype(int t) {
    if (t == KRV_PROBTYPE_QO || t == KRV_PROBTYPE_MIXED) {
      ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 2.0), 0);
    }
    if (t == KRV_PROBTYPE_QCQO) {
      const int k[1] = {1}, i[1] = {2}, j[1] = {2};
      const double v[1] = {1.0};
      ASSERT_EQ(KRV_putqcon(env, task, 1, k, i, j, v), 0);
    }
    if (t == KRV_PROBTYPE_GECO) {
      ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nlstruct, nullptr), 0);
    }
    if (t == KRV_PROBTYPE_CONIC || t == KRV_PROBTYPE_MIXED) {
      const int mem[2] = {1, 2};
      ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem), 0);
    }
    int got = -1;
    ASSERT_EQ(KRV_getprobtype(env, task, &got), 0);
    ASSERT_EQ(got, t);
  }

  int optimize() { return KRV_optimize(env, task); }
  int calls(road r) const { return count.count(r) ? count.at(r) : 0; }
  int totalcalls() const {
    int n = 0;
    for (auto &c : count) n += c.second;
    return n;
  }

  /* Copies of what the last scripted optimizer was handed (the driver's
   * records live only during the run). */
  struct seen {
    bool hasbas = false;
    optpar par{};
    optprob prob{};
    optitrsol itr{};
    optbassol bas{};
    lufactor *lu = nullptr;
    optprogfunc cb = nullptr, bicb = nullptr;
  };

  std::map<road, script> scripts;
  std::map<road, int> count;
  seen last;
  krvoptroads prev{};

 private:
  void run(road r, call &c) {
    ++count[r];
    last = seen{};
    last.hasbas = c.bas != nullptr;
    if (c.par) last.par = *c.par;
    if (c.prob) last.prob = *c.prob;
    if (c.itr) last.itr = *c.itr;
    if (c.bas) last.bas = *c.bas;
    last.lu = c.lu;
    last.cb = c.cb;
    last.bicb = c.bicb;
    scripts.at(r)(c);
  }
  static void ipm(optpar *par, optprob *prob, optitrsol *itr, optinf *inf, optbassol *bas,
                  void *, optnamefunc, optprogfunc cb, void *h, optprogfunc bicb, void *bih) {
    call c;
    c.par = par, c.prob = prob, c.itr = itr, c.inf = inf, c.bas = bas;
    c.cb = cb, c.handle = h, c.bicb = bicb, c.bihandle = bih;
    current()->run(IPM, c);
  }
  static void sim(optpar *par, optprob *prob, optbassol *bas, optinf *inf, lufactor *lu,
                  void *h, optprogfunc cb, int32_t, int32_t *, int32_t, int32_t *, int32_t,
                  double *, int32_t, double *) {
    call c;
    c.par = par, c.prob = prob, c.bas = bas, c.inf = inf, c.lu = lu, c.cb = cb, c.handle = h;
    current()->run(SIM, c);
  }
  static void qc(memman *, errhdl *, optpar *par, optprob *prob, optitrsol *itr, optinf *inf,
                 optprogfunc cb, void *h) {
    call c;
    c.par = par, c.prob = prob, c.itr = itr, c.inf = inf, c.cb = cb, c.handle = h;
    current()->run(QC, c);
  }
  static int conic(krvtask *, cputimer *, walltimer *) {
    call c;
    current()->run(CONIC, c);
    return 0;
  }
  static int mio(krvenv *, krvtask *, cputimer *, walltimer *) {
    call c;
    current()->run(MIO, c);
    return 0;
  }
};

/* A host progress function that records the codes it sees and answers
 * stop at one of them. */
struct HostProgress {
  std::vector<int> codes;
  int stopat = -1;
  std::function<void(int)> onevent;
  static int func(KRVenv_t, KRVtask_t, void *h, int code) {
    auto *p = static_cast<HostProgress *>(h);
    p->codes.push_back(code);
    if (p->onevent) p->onevent(code);
    return code == p->stopat;
  }
};

}  // namespace roads

#endif
