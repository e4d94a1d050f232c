/* CVXOPT run as a separate process on a generated problem (qc_cvxopt.py). */
#ifndef KORVA_TESTS_QCOPTDIR_QC_CVXRUN_H
#define KORVA_TESTS_QCOPTDIR_QC_CVXRUN_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qc_gen.h"

namespace qccvx {

// Prefers the system interpreter over whichever python3 comes first on PATH; the import probe and
// the solve both call this, so they run the same one.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline bool havecvxopt() {
  // Being static, the probe starts Python once per process and later calls reuse its exit status.
  static const int ok = std::system((python() + " -c 'import cvxopt' >/dev/null 2>&1").c_str());
  return ok == 0;
}

/* CVXOPT's optimum of P; NaN when it did not report optimal. */
inline double cvxopt(const qcgen::Problem &P, const std::string &tag) {
  // The pid keeps concurrent test processes apart, the tag the problems within one process.
  const std::string in = ::testing::TempDir() + "korva_qcgen_" + std::to_string(getpid()) + "_" + tag + ".txt";
  const std::string out = in + ".out";
  if (!qcgen::writecvx(P, in)) return NAN;
  // Only stdout is discarded, so Python's error messages still reach the test log.
  const std::string cmd = "OPENBLAS_NUM_THREADS=1 " + python() + " " KORVA_SOURCE_DIR
                          "/tests/qcoptdir/qc_cvxopt.py " + in + " " + out + " >/dev/null";
  const int rc = std::system(cmd.c_str());
  std::ifstream f(out);
  std::string st;
  double v = NAN;
  // A failed numeric extraction stores 0 in v, and a non-optimal status may come with a number, so
  // v is set back to NaN.
  if (rc != 0 || !(f >> st >> v) || st != "optimal") v = NAN;
  std::remove(in.c_str());
  std::remove(out.c_str());
  return v;
}

}  // namespace qccvx

#endif
