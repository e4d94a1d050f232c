/* What the benchmarks that run peer programs share: the reference optima
 * of a REFERENCE.tsv, child processes with a time limit, CPU clocks,
 * objective errors and shifted geometric means. */
#ifndef KORVA_BENCH_BENCH_PROCS_H
#define KORVA_BENCH_BENCH_PROCS_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/largest_files.h"
#include "support/peer_files.h"

namespace benchproc {

using clock_type = std::chrono::steady_clock;

/* REFERENCE.tsv: name -> objective. */
inline void read_refs(const std::string &file, std::map<std::string, double> *refs) {
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0) continue;
    std::vector<std::string> c;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, '\t')) c.push_back(x);
    if (c.size() > 2 && !c[2].empty()) (*refs)[c[0]] = std::stod(c[2]);
  }
}

/* Waits for child pid, killing its process group after limit seconds;
 * true when it ran out. */
inline bool wait_limited(pid_t pid, clock_type::time_point t0, double limit) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (std::chrono::duration<double>(clock_type::now() - t0).count() > limit) {
      /* the child's own children too: they hold the pipe open */
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
    usleep(2000);
  }
}

/* Runs f in a child process that writes its report to the pipe. */
template <class F>
bool in_child(double limit, F f, std::string *out) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(fd[0]);
    std::string r = f();
    if (write(fd[1], r.data(), r.size()) < 0) _exit(2);
    _exit(0);
  }
  setpgid(pid, pid);
  close(fd[1]);
  const bool timeout = wait_limited(pid, t0, limit);
  char buf[4096];
  ssize_t k;
  while ((k = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)k);
  close(fd[0]);
  return !timeout;
}

/* A peer program with its output in *text; false when it ran out. */
inline bool run_peer(double limit, const std::vector<std::string> &argv, std::string *text) {
  char tmpl[] = "/tmp/bi_benchXXXXXX";
  int tfd = mkstemp(tmpl);
  if (tfd < 0) return false;
  auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(tfd, 1);
    dup2(tfd, 2);
    std::vector<char *> a;
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  setpgid(pid, pid);
  const bool timeout = wait_limited(pid, t0, limit);
  close(tfd);
  *text = peerfix::slurp(tmpl);
  unlink(tmpl);
  return !timeout;
}

/* The arguments [-t seconds] [name ...] and the LP files of the Netlib
 * and Kennington sets in dir, sorted, with their reference optima. */
inline std::vector<std::string> lp_files(int argc, char **argv, const std::string &dir,
                                         double *limit, std::vector<std::string> *only,
                                         std::map<std::string, double> *refs) {
  for (int k = 1; k < argc; ++k) {
    if (!strcmp(argv[k], "-t") && k + 1 < argc)
      *limit = atof(argv[++k]);
    else
      only->push_back(argv[k]);
  }
  read_refs(dir + "/REFERENCE.tsv", refs);
  read_refs(dir + "/kennington/REFERENCE.tsv", refs);
  std::vector<std::string> files = largest_mps(dir, 1000),
                           ken = largest_mps(dir + "/kennington", 1000);
  files.insert(files.end(), ken.begin(), ken.end());
  std::sort(files.begin(), files.end());
  return files;
}

/* User plus system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN. */
inline double cputime(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

/* |a - b| / max(1, |a|, |b|) */
inline double relerr(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

/* exp(mean log(t + shift)) - shift; NaN for no times. */
inline double shifted_geomean(const std::vector<double> &t, double shift) {
  double s = 0.0;
  for (double v : t) s += std::log(v + shift);
  return t.empty() ? NAN : std::exp(s / t.size()) - shift;
}

}  // namespace benchproc

#endif
