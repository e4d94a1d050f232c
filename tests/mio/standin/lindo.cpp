/* Stand-in for the outside branch-and-bound library, for the tests only:
 * the twenty entry points the bridge expects (korva/korvaglb_lib.h), each
 * recorded, with answers a test can script (standin.h).  Built without
 * LSgetMIPSlacks when STANDIN_NO_MIPSLACKS is defined. */
#include <chrono>
#include <initializer_list>
#include <cmath>
#include <thread>

#include "korva.h"
#include "korva/korvaglb_lib.h"
#include "standin.h"

namespace {

// One state for the whole process, made at the first use and shared by every environment and
// model. The pointer that LSstandin hands out therefore stays valid.
standin::state &st() {
  static standin::state s;
  return s;
}

/* Records a call; its scripted answer. */
int record(const char *name, std::vector<double> args) {
  // The call is stored before its answer is looked up, so calls scripted to fail are counted too.
  // An entry without a scripted code answers 0.
  st().calls.push_back({name, std::move(args)});
  auto it = st().sc.code.find(name);
  return it == st().sc.code.end() ? 0 : it->second;
}

// Pointers are recorded only as given or null, since addresses differ from run to run.
double ptr(const void *p) { return p ? 1.0 : 0.0; }

struct lsenv {
  KRVenv_t kenv = nullptr; /* for the relaxations */
};

// What one model gathers: parameters and callbacks from the setters, then the items, status and
// values that a search leaves for the getters. The environment is borrowed and must outlive the
// model's search.
struct lsmodel {
  lsenv *env = nullptr;
  std::map<int, int> ipar;
  std::map<int, double> dpar;
  glb_cbfunc cb = nullptr;
  void *cbuser = nullptr;
  glb_mipcbfunc mipcb = nullptr;
  void *mipuser = nullptr;
  /* during and after a search */
  std::map<int, double> items;
  // Items whose read answers 1 during the current scripted step.
  std::set<int> failing;
  int status = GLB_STA_NONE;
  std::vector<double> x;
};

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void sleepfor(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

/* Time limit code of the search after elapsed seconds, or 0. */
int timelimit(const lsmodel *m, double elapsed, bool incumbent) {
  // A parameter that was never set means no limit. The comparison is strict, so a limit of 1 lets
  // the search go on at exactly 1.0 seconds. This limit is tested first and wins when both are
  // exceeded.
  auto t = m->ipar.find(GLB_IPAR_MAX_TIME);
  if (t != m->ipar.end() && elapsed > t->second) return GLB_TIMELIMIT;
  auto a = m->ipar.find(GLB_IPAR_APRX_TIME);
  if (incumbent && a != m->ipar.end() && elapsed > a->second) return GLB_APRXTIMELIMIT;
  return GLB_OK;
}

/* The relaxation of the loaded model as a task without integer variables,
 * solved for the bounds of one node. */
struct relaxation {
  // The environment is borrowed, the task is owned. build is called once, then solve once per
  // node; the destructor deletes the task also after a build that failed halfway.
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  int ncols = 0;

  bool build(KRVenv_t e) {
    env = e;
    const standin::lpload &lp = st().lp;
    ncols = lp.ncols;
    if (KRV_maketask(env, nullptr, lp.numcon, lp.ncols, &task)) return false;
    // The columns start free, because solve puts the bounds of each node before it optimizes.
    std::vector<int> bkc(lp.numcon), bkx(ncols, KRV_BK_FR);
    std::vector<double> blc(lp.numcon), buc(lp.numcon), blx(ncols, 0.0), bux(ncols, 0.0);
    for (int i = 0; i < lp.numcon; ++i) {
      const char t = lp.rowtype[i];
      // Any row type other than G and L becomes an equality. Both bounds take rhs, and the key
      // tells which of them count.
      bkc[i] = t == 'G' ? KRV_BK_LO : t == 'L' ? KRV_BK_UP : KRV_BK_FX;
      blc[i] = buc[i] = lp.rhs[i];
    }
    // Column ends are the starts shifted by one: colbeg {0, 2, 5} gives starts 0, 2 and ends 2, 5.
    std::vector<int> aptre(lp.colbeg.begin() + 1, lp.colbeg.end());
    if (KRV_inputdata(env, task, lp.numcon, ncols, lp.numcon, ncols, lp.c.data(), lp.cfix,
                      lp.colbeg.data(), aptre.data(), lp.rowidx.data(), lp.val.data(),
                      bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()))
      return false;
    KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE,
                    lp.sense == 1 ? KRV_OBJECTIVE_SENSE_MIN : KRV_OBJECTIVE_SENSE_MAX);
    const standin::qcload &q = st().qc;
    // The terms arrive in one mixed list, but each constraint is put with a single call. With con
    // {-1, 0, -1} the objective gets positions 0 and 2 and constraint 0 gets position 1.
    std::map<int, std::vector<int>> terms; /* positions by constraint, -1 the objective */
    for (size_t t = 0; t < q.con.size(); ++t) terms[q.con[t]].push_back((int)t);
    for (auto &[k, pos] : terms) {
      std::vector<int> i, j;
      std::vector<double> v;
      for (int t : pos) i.push_back(q.subi[t]), j.push_back(q.subj[t]), v.push_back(q.val[t]);
      const int r = k < 0 ? KRV_putqobj(env, task, (int)v.size(), i.data(), j.data(), v.data())
                          : KRV_putqconk(env, task, k, (int)v.size(), i.data(), j.data(),
                                         v.data());
      if (r) return false;
    }
    return true;
  }
  ~relaxation() {
    if (task) KRV_deletetask(env, &task);
  }

  /* 0 solved (x, obj), 1 infeasible, 2 failed. */
  int solve(const std::vector<double> &lb, const std::vector<double> &ub, std::vector<double> *x,
            double *obj) {
    // Only the column bounds differ between nodes; rows, costs and quadratic terms stay in the
    // task from build.
    std::vector<int> sub(ncols), bk(ncols);
    for (int j = 0; j < ncols; ++j) {
      sub[j] = j;
      // Values of 1e30 and beyond count as infinite: [0, 1e30] becomes a lower bound only, and [2,
      // 2] becomes fixed.
      const bool lo = lb[j] > -1.0e30, up = ub[j] < 1.0e30;
      bk[j] = lo && up ? (lb[j] == ub[j] ? KRV_BK_FX : KRV_BK_RA)
              : lo     ? KRV_BK_LO
              : up     ? KRV_BK_UP
                       : KRV_BK_FR;
    }
    if (ncols > 0 && KRV_putboundlist(env, task, 0, ncols, sub.data(), bk.data(), lb.data(),
                                      ub.data()))
      return 2;
    if (KRV_optimize(env, task) != 0) return 2;
    bool infeasible = false;
    // Which solution is defined depends on the optimizer that ran, so both are tried, the basic
    // one first.
    for (int w : {KRV_SOL_BAS, KRV_SOL_ITR}) {
      int isdef = 0, prosta = 0, solsta = 0;
      KRV_solutiondef(env, task, w, &isdef);
      if (!isdef) continue;
      x->assign(ncols, 0.0);
      KRV_getsolution(env, task, w, &prosta, &solsta, nullptr, nullptr, nullptr, nullptr,
                      x->data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (solsta == KRV_SOL_STA_OPTIMAL) return KRV_getprimalobj(env, task, w, obj) ? 2 : 0;
      // Infeasibility is only noted here, so an optimal second solution still wins. If neither
      // solution shows one of the two, for example when the relaxation is unbounded, the answer is
      // 2.
      infeasible = infeasible || prosta == KRV_PRO_STA_PRIM_INFEAS ||
                   prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS ||
                   solsta == KRV_SOL_STA_PRIM_INFEAS_CER;
    }
    return infeasible ? 1 : 2;
  }
};

/* Depth-first branch and bound; the search code. */
int search(lsmodel *m, void *model) {
  standin::state &s = st();
  const standin::lpload &lp = s.lp;
  // Multiplying by sense turns a maximized 25 into -25 for the comparisons, and multiplying again
  // restores it for the items.
  const double sense = lp.sense == 1 ? 1.0 : -1.0; /* objectives below are minimized */
  auto tolp = m->dpar.find(GLB_DPAR_ABS_RELAX_INT);
  const double tol = tolp == m->dpar.end() ? 1.0e-6 : tolp->second;
  relaxation rel;
  if (!rel.build(m->env->kenv)) return 9;

  struct node {
    std::vector<double> lb, ub;
    double parent; /* minimized objective of the parent relaxation */
  };
  // Used as a stack. The root has no parent, and its bound of minus infinity makes no claim about
  // the optimum.
  std::vector<node> open{{lp.lb, lp.ub, -HUGE_VAL}};
  bool incumbent = false, newint = false;
  double best = HUGE_VAL;
  int code = GLB_OK;
  const auto t0 = clock_type::now();
  // Refreshes the items that callbacks read. The bound is the smallest of the incumbent and the
  // parents of the open nodes: best 25 with open parents 20 and 22 gives 20, and with no open node
  // it equals best.
  auto publish = [&] {
    double bound = best;
    for (const node &n : open) bound = std::fmin(bound, n.parent);
    m->items[GLB_ITEM_OBJBOUND] = sense * bound;
    m->items[GLB_ITEM_BRANCHES] = s.branches;
    m->items[GLB_ITEM_HASINT] = incumbent ? 1 : 0;
    m->items[GLB_ITEM_NEWINT] = newint ? 1 : 0;
    m->items[GLB_ITEM_RELAXS] = s.relaxs;
    m->items[GLB_ITEM_OBJINT] = sense * best;
  };
  while (!open.empty()) {
    // Tested only between nodes, so a relaxation that is being solved is never cut short.
    code = timelimit(m, since(t0), incumbent);
    if (code) break;
    node nd = std::move(open.back());
    open.pop_back();
    sleepfor(s.sc.nodedelay);
    std::vector<double> x;
    double obj = 0.0;
    const int r = rel.solve(nd.lb, nd.ub, &x, &obj);
    ++s.relaxs;
    if (r == 2) {
      code = 9;
      break;
    }
    const double mobj = sense * obj;
    // A node must beat the incumbent by more than a relative 1e-9. With best = 25, a node at
    // 24.99999999 is pruned, which keeps rounding noise from yielding new incumbents.
    const bool pruned = r == 1 || (incumbent && mobj >= best - 1e-9 * std::fmax(1.0, std::fabs(best)));
    if (!pruned) {
      int jb = -1;
      // Starting at tol makes smaller deviations count as integral. Among the rest the most
      // fractional column is branched on: 1.5 is chosen before 2.7, and the first index wins a
      // tie.
      double worst = tol;
      for (int j = 0; j < lp.ncols; ++j) {
        if (s.coltype[j] != 'I') continue;
        const double f = std::fabs(x[j] - std::round(x[j]));
        if (f > worst) worst = f, jb = j;
      }
      if (jb < 0) {
        // The node was not pruned, so its objective improves on best. The values are kept
        // unrounded, as the relaxation gave them.
        incumbent = newint = true;
        best = mobj;
        m->x = x;
        ++s.incumbents;
        // Must come before the callback, which may ask for the new objective and bound.
        publish();
        if (m->mipcb) {
          ++s.mipcalls;
          m->mipcb(model, m->mipuser, obj, nullptr);
        }
      } else {
        ++s.branches;
        // Both children take this node's objective as their bound, which holds because a smaller
        // box cannot have a better optimum.
        node down{nd.lb, nd.ub, mobj}, up{nd.lb, nd.ub, mobj};
        // With x = 2.4 one child gets the upper bound 2 and the other the lower bound 3, so 2.4
        // itself is cut off and no integer value is lost.
        down.ub[jb] = std::floor(x[jb]);
        up.lb[jb] = std::ceil(x[jb]);
        /* the child nearer the value is searched first; a child whose
         * bounds cross (a value just outside its bounds) is left out */
        const bool downfirst = x[jb] - std::floor(x[jb]) <= 0.5;
        // The preferred child is pushed last because the back is popped next: for 2.4 the order is
        // up, then down, and down is searched first.
        for (node *c : {downfirst ? &up : &down, downfirst ? &down : &up})
          if (c->lb[jb] <= c->ub[jb]) open.push_back(std::move(*c));
      }
    }
    // Needed for every node, since pruning and branching also change the open list and the
    // counters.
    publish();
    if (m->cb) {
      ++s.progresscalls;
      const int answer = m->cb(model, 0, m->cbuser);
      // Cleared once a progress call has been made, so the next publish no longer reports the same
      // incumbent as new.
      newint = false;
      if (answer == -1) {
        code = GLB_STOPPED;
        break;
      }
    }
  }
  // A stop at the last node leaves the list empty but sets code, so the incumbent is then reported
  // as feasible and not as optimal.
  const bool complete = open.empty() && code == GLB_OK;
  m->status = incumbent ? (complete ? GLB_STA_OPTIMAL : GLB_STA_FEASIBLE)
                        : (complete ? GLB_STA_INFEASIBLE : GLB_STA_NONE);
  return code;
}

/* The steps of a scripted search; the search code. */
int scripted(lsmodel *m, void *model) {
  const standin::script &sc = st().sc;
  const auto t0 = clock_type::now();
  bool incumbent = false;
  for (const standin::step &sp : sc.steps) {
    sleepfor(sp.delay);
    // Items add up over the steps: one that a step does not name keeps its value. The failing set,
    // in contrast, is replaced by each step.
    for (auto &[item, v] : sp.items) m->items[item] = v;
    m->failing = sp.failing;
    // Once set it stays set, so the approximate limit applies to all later steps.
    incumbent = incumbent || sp.mip || m->items[GLB_ITEM_HASINT] != 0;
    // Comes after the delay and before the callback, so a step that passes the limit makes no
    // call.
    const int code = timelimit(m, since(t0), incumbent);
    if (code) return code;
    if (sp.mip) {
      ++st().mipcalls;
      if (m->mipcb) m->mipcb(model, m->mipuser, sp.obj, nullptr);
    } else {
      ++st().progresscalls;
      if (m->cb && m->cb(model, 0, m->cbuser) == -1) return GLB_STOPPED;
    }
  }
  // Reads made after the steps have run through should no longer fail.
  m->failing.clear();
  return sc.bnbcode;
}

#ifndef STANDIN_NO_MIPSLACKS
/* Per row rhs - a'x - x'Qx/2. */
std::vector<double> slacks(const std::vector<double> &x) {
  const standin::lpload &lp = st().lp;
  const standin::qcload &q = st().qc;
  std::vector<double> act(lp.numcon, 0.0);
  for (int j = 0; j < lp.ncols; ++j)
    for (int p = lp.colbeg[j]; p < lp.colbeg[j + 1]; ++p) act[lp.rowidx[p]] += lp.val[p] * x[j];
  for (size_t t = 0; t < q.con.size(); ++t) {
    // A negative index marks a term of the objective, which belongs to no row.
    if (q.con[t] < 0) continue;
    const int i = q.subi[t], j = q.subj[t];
    // Only one triangle is given, so an off-diagonal term stands for both symmetric entries and
    // the half cancels. With x = (3, 1), a value of 2 adds 9 on the diagonal of the first column
    // and 6 for the pair.
    act[q.con[t]] += (i == j ? 0.5 : 1.0) * q.val[t] * x[i] * x[j];
  }
  std::vector<double> s(lp.numcon);
  // The sign is the same for all row types, so a satisfied G row has a slack of zero or less: rhs
  // 3 with activity 5 gives -2.
  for (int i = 0; i < lp.numcon; ++i) s[i] = lp.rhs[i] - act[i];
  return s;
}
#endif

}  // namespace

extern "C" {

standin::state *LSstandin(void) {
#ifdef STANDIN_NO_MIPSLACKS
  st().variant = "nomipslacks";
#else
  st().variant = "full";
#endif
  return &st();
}

void *LScreateEnv(int *code) {
  *code = record("LScreateEnv", {ptr(code)});
  // A scripted failure returns before anything is allocated, so the caller has nothing to delete.
  if (*code) return nullptr;
  lsenv *e = new lsenv;
  if (KRV_makeenv(&e->kenv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    delete e;
    *code = GLB_NOMEMORY;
    return nullptr;
  }
  // Runs before any relaxation task exists, which lets a test put its own optimizer into the
  // environment in time for the first node.
  if (st().envhook) st().envhook(e->kenv);
  // Counts the live environments: up here, down in LSdeleteEnv. Models are counted in the same
  // way, so a leak shows as a count above zero.
  ++st().envs;
  return e;
}

void *LScreateModel(void *env, int *code) {
  *code = record("LScreateModel", {ptr(env), ptr(code)});
  if (*code) return nullptr;
  lsmodel *m = new lsmodel;
  m->env = static_cast<lsenv *>(env);
  ++st().models;
  return m;
}

int LSdeleteEnv(void *env) {
  const int r = record("LSdeleteEnv", {ptr(env)});
  // The scripted answer changes only the return value; the environment is freed all the same. A
  // null pointer is recorded and otherwise ignored.
  if (lsenv *e = static_cast<lsenv *>(env)) {
    KRV_deleteenv(&e->kenv);
    delete e;
    --st().envs;
  }
  return r;
}

int LSdeleteModel(void *model) {
  const int r = record("LSdeleteModel", {ptr(model)});
  if (model) {
    delete static_cast<lsmodel *>(model);
    --st().models;
  }
  return r;
}

int LSbnbSolve(void *model, const char *reserved) {
  const int r = record("LSbnbSolve", {ptr(model), ptr(reserved)});
  lsmodel *m = static_cast<lsmodel *>(model);
  standin::state &s = st();
  // Items and search counters start fresh for each solve, while the counts of callback calls run
  // on.
  m->items.clear();
  s.incumbents = s.branches = s.relaxs = 0;
  // A real search sets status and x itself. In the other case both are taken from the script
  // below, even when the entry was scripted to fail.
  if (s.sc.search && !r) return search(m, model);
  /* a scripted answer of this entry ends the search at once */
  const int code = r ? r : scripted(m, model);
  m->status = s.sc.status;
  m->x = s.sc.x;
  return code;
}

int LSgetMIPSolutionStatus(void *model, void *reserved, double *x, int *status) {
  const int r = record("LSgetMIPSolutionStatus", {ptr(model), ptr(reserved), ptr(x), ptr(status)});
  const lsmodel *m = static_cast<lsmodel *>(model);
  if (status) *status = m->status;
  // Either output may be null, so the status can be asked for alone. Columns beyond the stored
  // values read as 0, which covers a model with no solution.
  if (x)
    for (int j = 0; j < st().lp.ncols; ++j) x[j] = j < (int)m->x.size() ? m->x[j] : 0.0;
  return r;
}

#ifndef STANDIN_NO_MIPSLACKS
int LSgetMIPSlacks(void *model, double *s) {
  const int r = record("LSgetMIPSlacks", {ptr(model), ptr(s)});
  const lsmodel *m = static_cast<lsmodel *>(model);
  // After a real search the slacks are computed from its x; otherwise the scripted list is used,
  // with 0 for rows it does not reach.
  std::vector<double> v = st().sc.search ? slacks(m->x) : st().sc.slacks;
  for (int i = 0; i < st().lp.numcon; ++i) s[i] = i < (int)v.size() ? v[i] : 0.0;
  return r;
}
#endif

int LSsetModelDouParameter(void *model, int number, double value) {
  // Stored even if the scripted answer is a failure. A later value for the same number replaces
  // the earlier one.
  static_cast<lsmodel *>(model)->dpar[number] = value;
  return record("LSsetModelDouParameter", {ptr(model), (double)number, value});
}

int LSsetModelIntParameter(void *model, int number, int value) {
  static_cast<lsmodel *>(model)->ipar[number] = value;
  return record("LSsetModelIntParameter", {ptr(model), (double)number, (double)value});
}

int LSsetEnvDouParameter(void *env, int number, double value) {
  // Parameters of the environment are only recorded; the search reads those of the model.
  return record("LSsetEnvDouParameter", {ptr(env), (double)number, value});
}

int LSsetEnvIntParameter(void *env, int number, int value) {
  return record("LSsetEnvIntParameter", {ptr(env), (double)number, (double)value});
}

int LSloadLPData(void *model, int numcon, int ncols, int sense, double cfix, const double *c,
                 const double *rhs, const char *rowtype, int nz, const int *colbeg,
                 const int *collen, const double *val, const int *rowidx, const double *lb,
                 const double *ub) {
  standin::lpload &lp = st().lp;
  // The load is kept in the shared state, not in the model, so the model loaded last is the one
  // that gets solved. The arrays are copied, and the caller may free them after the call.
  lp = standin::lpload{};
  lp.numcon = numcon, lp.ncols = ncols, lp.sense = sense, lp.nz = nz, lp.cfix = cfix;
  lp.collennull = collen == nullptr;
  lp.c.assign(c, c + ncols);
  lp.rhs.assign(rhs, rhs + numcon);
  lp.rowtype.assign(rowtype, rowtype + numcon);
  // One entry more than there are columns: the last is the end of the last column, on which build
  // and slacks rely.
  lp.colbeg.assign(colbeg, colbeg + ncols + 1);
  lp.val.assign(val, val + nz);
  lp.rowidx.assign(rowidx, rowidx + nz);
  lp.lb.assign(lb, lb + ncols);
  lp.ub.assign(ub, ub + ncols);
  // Drops the quadratic terms of the previous model, so LSloadQCData has to be called after this
  // entry.
  st().qc = standin::qcload{};
  return record("LSloadLPData", {ptr(model), (double)numcon, (double)ncols, (double)sense, cfix,
                                 ptr(c), ptr(rhs), ptr(rowtype), (double)nz, ptr(colbeg),
                                 ptr(collen), ptr(val), ptr(rowidx), ptr(lb), ptr(ub)});
}

int LSloadQCData(void *model, int qnz, const int *qcon, const int *qsubi, const int *qsubj,
                 const double *qval) {
  standin::qcload &q = st().qc;
  q.con.assign(qcon, qcon + qnz);
  q.subi.assign(qsubi, qsubi + qnz);
  q.subj.assign(qsubj, qsubj + qnz);
  q.val.assign(qval, qval + qnz);
  return record("LSloadQCData", {ptr(model), (double)qnz, ptr(qcon), ptr(qsubi), ptr(qsubj),
                                 ptr(qval)});
}

int LSloadMIPData(void *model, const char *coltype) {
  // The length is taken from the loaded LP, so LSloadLPData must come first. The search branches
  // only on columns of type I.
  st().coltype.assign(coltype, coltype + st().lp.ncols);
  return record("LSloadMIPData", {ptr(model), ptr(coltype)});
}

int LSloadVarPriorities(void *model, const int *priority) {
  // The priorities themselves are not kept, and the branching does not depend on them.
  return record("LSloadVarPriorities", {ptr(model), ptr(priority)});
}

int LSloadVarStartPoint(void *model, const double *x) {
  // Kept for tests to look at; the search does not start from it. The length again comes from the
  // loaded LP.
  st().start.assign(x, x + st().lp.ncols);
  return record("LSloadVarStartPoint", {ptr(model), ptr(x)});
}

int LSsetCallback(void *model, glb_cbfunc func, void *user) {
  lsmodel *m = static_cast<lsmodel *>(model);
  // A later call replaces the earlier callback, and a null function turns the calls off.
  m->cb = func, m->cbuser = user;
  return record("LSsetCallback", {ptr(model), ptr((void *)func), ptr(user)});
}

int LSsetMIPCallback(void *model, glb_mipcbfunc func, void *user) {
  lsmodel *m = static_cast<lsmodel *>(model);
  m->mipcb = func, m->mipuser = user;
  return record("LSsetMIPCallback", {ptr(model), ptr((void *)func), ptr(user)});
}

int LSgetCallbackInfo(void *model, int item, void *value) {
  // The output is left unwritten, also when the answer is 0.
  return record("LSgetCallbackInfo", {ptr(model), (double)item, ptr(value)});
}

int LSgetMIPCallbackInfo(void *model, int item, void *value) {
  int r = record("LSgetMIPCallbackInfo", {ptr(model), (double)item, ptr(value)});
  lsmodel *m = static_cast<lsmodel *>(model);
  // Items outside the known range fail like those a step lists as failing, and the value is then
  // left untouched.
  if (r == 0 && (m->failing.count(item) || item < GLB_ITEM_OBJBOUND || item > GLB_ITEM_OBJINT))
    r = 1;
  if (r) return r;
  // An item not yet published reads as 0.
  const double v = m->items.count(item) ? m->items[item] : 0.0;
  // The two objective items are written as double and the rest as int, so the caller must pass a
  // pointer of the matching type.
  if (item == GLB_ITEM_OBJBOUND || item == GLB_ITEM_OBJINT)
    *static_cast<double *>(value) = v;
  else
    *static_cast<int *>(value) = (int)v;
  return 0;
}

}  // extern "C"
