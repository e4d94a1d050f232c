/* The test stand-in for the outside branch-and-bound library: what it
 * records of every call and what a test can script.  The stand-in
 * (liblindo.so, built in several variants) gives its state through the
 * entry LSstandin, which is not one of the library's entry points; tests
 * reach it with dlopen / dlsym on the same library the bridge loads.
 *
 * Unscripted, LSbnbSolve runs a depth-first branch and bound whose node
 * relaxations are solved through the public interface of this library,
 * in an environment of the stand-in's own. */
#ifndef KORVA_TESTS_MIO_STANDIN_STANDIN_H
#define KORVA_TESTS_MIO_STANDIN_STANDIN_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace standin {

/* One call of an entry point: its name, then its number arguments in
 * order (ints as doubles) and its pointer arguments as 0 (NULL) or 1. */
struct call {
  std::string name;
  std::vector<double> args;
};

/* What LSloadLPData received, copied. */
struct lpload {
  int numcon = 0, ncols = 0, sense = 0, nz = 0;
  double cfix = 0.0;
  bool collennull = false;
  std::vector<double> c, rhs, val, lb, ub;
  std::string rowtype;
  std::vector<int> colbeg, rowidx;
};

/* What LSloadQCData received. */
struct qcload {
  std::vector<int> con, subi, subj;
  std::vector<double> val;
};

/* One callback of a scripted search. */
struct step {
  bool mip = false;            /* the new-integer-solution callback instead of the progress one */
  double obj = 0.0;            /* objective handed to the new-integer-solution callback */
  std::map<int, double> items; /* item values from this step on (ints are truncated) */
  std::set<int> failing;       /* items whose read fails during this step */
  double delay = 0.0;          /* seconds slept before the callback */
};

struct script {
  std::map<std::string, int> code; /* answer of an entry point (the create functions: *code) */
  bool search = true;              /* real branch and bound; false: the steps below */
  std::vector<step> steps;
  int bnbcode = 0;                 /* answer of a scripted LSbnbSolve that ran all its steps */
  int status = 0;                  /* status after a scripted search */
  std::vector<double> x, slacks;   /* values and slacks after a scripted search */
  double nodedelay = 0.0;          /* seconds slept per node of a real search */
};

struct state {
  std::string variant;             /* "full" or "nomipslacks" */
  script sc;
  /* called with the stand-in's own environment once it is made: a test
   * can put optimizers of its own into it for the node relaxations */
  void (*envhook)(void *env) = nullptr;
  std::vector<call> calls;
  lpload lp;
  qcload qc;
  std::string coltype;
  std::vector<double> start;       /* the last start point */
  int envs = 0, models = 0;        /* live library environments and models */
  /* the last real search */
  int incumbents = 0, branches = 0, relaxs = 0;
  int progresscalls = 0, mipcalls = 0;

  int count(const std::string &name) const {
    int n = 0;
    for (const call &c : calls) n += c.name == name;
    return n;
  }
  /* Clears the records and the script; the variant stays. */
  void reset() {
    const std::string v = variant;
    *this = state{};
    variant = v;
  }
};

}  // namespace standin

extern "C" standin::state *LSstandin(void);

#endif
