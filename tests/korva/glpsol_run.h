/* The peer program glpsol, run as a separate process on an LP file: the
 * row and column counts it read and the optimum it found. */
#ifndef KORVA_TESTS_KORVA_GLPSOL_RUN_H
#define KORVA_TESTS_KORVA_GLPSOL_RUN_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/on_path.h"

namespace glpsol {

inline bool available() { return on_path("glpsol"); }

struct Result {
  bool ran = false;     /* glpsol ended normally and wrote its report */
  int rows = -1, cols = -1;
  std::string status;   /* "OPTIMAL", "INTEGER OPTIMAL", ... */
  double objective = 0.0;
};

/* glpsol --lp on lpfile; its report goes to report. */
inline Result solve(const std::string &lpfile, const std::string &report) {
  Result res;
  std::remove(report.c_str());
  const std::string cmd = "glpsol --lp '" + lpfile + "' -o '" + report + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return res;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    auto field = [&](const char *key) -> const char * {
      return line.compare(0, strlen(key), key) == 0 ? line.c_str() + strlen(key) : nullptr;
    };
    if (const char *v = field("Rows:")) res.rows = std::atoi(v);
    if (const char *v = field("Columns:")) res.cols = std::atoi(v);
    if (const char *v = field("Status:")) {
      res.status = v;
      res.status.erase(0, res.status.find_first_not_of(' '));
    }
    if (field("Objective:")) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) res.objective = std::strtod(line.c_str() + eq + 1, nullptr);
      res.ran = true;
    }
  }
  std::remove(report.c_str());
  return res;
}

}  // namespace glpsol

#endif
