/* Normal equations with dense columns: the columns that detection (d = 40)
 * finds go to the dense Schur complement, against the same matrix with
 * every column left in A·Aᵀ.
 *   bench_schur_bench [reps] [problem ...]
 * M = A·D·Aᵀ + 1e-8·(max diagonal)·I, D uniform in [0.5, 2] (fixed seed).
 * A problem is a Netlib or Kennington name; "name+5" appends 5 full
 * columns.  Without names: every Netlib problem in which detection finds
 * dense columns, every Kennington problem as it is (none found: the idle
 * cost of the detection), and ken-11+5, pds-06+5.  Timed (wall clock, best
 * of reps), for t = 1 and 8: load of the values, numeric factorization and
 * one solve; the detection, ordering and symbolic phases are not timed.
 * nnz(L) counts the sparse factor; passes are the refinement passes of the
 * Schur solve; res = ‖M·x − b‖₂/‖b‖₂ from A, D and the shift, with b
 * random.  ratio = Schur path / columns in A·Aᵀ. */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/chfactor.h"
#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "ata_problems.h"

namespace {

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/* A with its weights and the shift of the diagonal. */
struct Normal {
  atabench::Cols a;
  std::vector<double> d;
  double shift = 0.0;
};

Normal normal(const atabench::Cols &a, int nfull) {
  Normal p;
  p.a = a;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < nfull; ++k) {
    for (int r = 0; r < a.m; ++r) {
      p.a.sub.push_back(r);
      p.a.val.push_back(u(rng));
    }
    p.a.ptr.push_back((int)p.a.sub.size());
    ++p.a.n;
  }
  std::uniform_real_distribution<double> w(0.5, 2.0);
  p.d.resize(p.a.n);
  for (double &x : p.d) x = w(rng);
  std::vector<double> diag(a.m, 0.0);
  for (int j = 0; j < p.a.n; ++j)
    for (int q = p.a.ptr[j]; q < p.a.ptr[j + 1]; ++q)
      diag[p.a.sub[q]] += p.d[j] * p.a.val[q] * p.a.val[q];
  double mx = 0.0;
  for (double x : diag) mx = std::max(mx, x);
  p.shift = 1e-8 * std::max(mx, 1.0);
  return p;
}

/* M·x from A, D and the shift. */
std::vector<double> apply(const Normal &p, const std::vector<double> &x) {
  std::vector<double> y(p.a.m);
  for (int i = 0; i < p.a.m; ++i) y[i] = p.shift * x[i];
  for (int j = 0; j < p.a.n; ++j) {
    double t = 0.0;
    for (int q = p.a.ptr[j]; q < p.a.ptr[j + 1]; ++q) t += p.a.val[q] * x[p.a.sub[q]];
    t *= p.d[j];
    for (int q = p.a.ptr[j]; q < p.a.ptr[j + 1]; ++q) y[p.a.sub[q]] += p.a.val[q] * t;
  }
  return y;
}

/* The factor object of one problem through the symbolic phase and the
 * Schur selection, for a team of t. */
struct Run {
  const Normal &p;
  memman *mm;
  int t;
  symface *f = nullptr;
  spmat *A = nullptr;
  std::vector<int32_t> pb, pe;
  std::vector<int> dflag;
  std::vector<double> buf1, w;
  std::vector<int32_t> buf2;
  std::vector<char> inschur;
  int detected = 0;

  Run(const Normal &prob, memman *m, int team, int d) : p(prob), mm(m), t(team) {
    const int n = p.a.m, c = p.a.n;
    for (int j = 0; j < c; ++j) pb.push_back(p.a.ptr[j]), pe.push_back(p.a.ptr[j + 1]);
    A = spmat_makewrap(mm, nullptr, std::max(c, 1), std::max(n, 1), c, n, 0,
                       std::max((int)p.a.sub.size(), 1), pb.data(), pe.data(),
                       const_cast<int32_t *>(p.a.sub.data()),
                       const_cast<double *>(p.a.val.data()));
    kopenmp_setnumthreads(t);
    f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 1, d, n, nullptr, mm, nullptr);
    if (!A || !f) return;
    dflag.assign(c, 0);
    if (d > 0) {
      std::vector<int> rowcnt(n), rowsing(n), rowhit(n);
      detected = symface_densecols(f, A, nullptr, n, 0, rowcnt.data(), rowsing.data(),
                                   rowhit.data(), 0, nullptr, nullptr, nullptr, 0, dflag.data(),
                                   nullptr, -1);
    }
    std::vector<int> pos(c), next(c), head(n), seen(n, 0), list(n), work(n + 1);
    symface_aatcount(f, A, nullptr, nullptr, nullptr, pos.data(), next.data(), head.data(),
                     seen.data(), nullptr, list.data(), 0, 1, 1, dflag.data(), nullptr);
    int nnz;
    double fl;
    bool ok = symface_patstarts(f, nullptr) == 0;
    if (ok)
      symface_aatpattern(f, A, nullptr, nullptr, head.data(), next.data(), pos.data(), list.data(),
                         nullptr, seen.data(), 1, 0, dflag.data(), nullptr);
    ok = ok && symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0,
                             -1.0, nullptr, nullptr) == 0;
    ok = ok && symface_symfac(f, n, 1, 0, 1) == 1;
    int nd = 0;
    for (int j = 0; j < c; ++j) nd += dflag[j] == 1;
    if (ok && nd > 0) {
      int32_t *mark = static_cast<int32_t *>(memman_calloc(mm, (size_t)c + 1, sizeof(int32_t)));
      for (int j = 0; j < c; ++j) mark[j] = dflag[j] == 1;
      std::vector<int32_t> rc(n);
      ok = mark && symface_mkschur(f, A, nullptr, n, rc.data(), nd, mark, nullptr) == 1;
    }
    if (ok && t > 1) {
      buf1.assign((size_t)t * n + 1, 0.0);
      buf2.assign(2 * (size_t)t * n + 1, 0);
      symface_setbuf1(f, buf1.data(), t * n);
      symface_setbuf2(f, buf2.data(), 2 * t * n);
    }
    ok = ok && symface_allocnum(f) == 1;
    if (!ok) symface_free(&f);
    w.assign((size_t)std::max(t - 1, 1) * n, 0.0);
    inschur.assign(c, 0);
    if (f && f->schur)
      for (int i = 0; i < f->schur->ncol - f->schur->ndef; ++i) inschur[f->schur->cols[i]] = 1;
    kopenmp_setnumthreads(1);
  }
  ~Run() {
    symface_free(&f);
    spmat_free(&A);
  }

  /* The sparse part, the shift and the dense lists √d_j·a_j (weight 1). */
  void load() {
    symface_zeronum(f);
    for (int i = 0; i < p.a.m; ++i) symface_adddiag(f, i, p.shift);
    for (int j = 0; j < p.a.n; ++j) {
      if (inschur[j]) continue;
      for (int x = p.a.ptr[j]; x < p.a.ptr[j + 1]; ++x) {
        const double ax = p.d[j] * p.a.val[x];
        symface_adddiag(f, p.a.sub[x], ax * p.a.val[x]);
        for (int y = x + 1; y < p.a.ptr[j + 1]; ++y)
          insLij(f, p.a.sub[y], p.a.sub[x], ax * p.a.val[y]);
      }
    }
    symschur *s = f->schur;
    if (!s) return;
    std::vector<double> &v = buf1vals;
    v.assign(p.a.m, 0.0);
    for (int i = 0; i < s->ncol - s->ndef; ++i) {
      const int j = s->cols[i];
      const double sd = std::sqrt(p.d[j]);
      for (int q = p.a.ptr[j]; q < p.a.ptr[j + 1]; ++q) v[f->iperm[p.a.sub[q]]] = sd * p.a.val[q];
      schurcol &l = s->col[i];
      for (int k = 0; k < l.cnt; ++k) {
        l.val[k] = v[l.idx[k]];
        v[l.idx[k]] = 0.0;
      }
      s->wgt[i] = 1.0;
    }
  }
  std::vector<double> buf1vals;
};

struct Row {
  double ms = 1e300, res = -1.0;
  int64_t nzl = 0;
  int passes = 0, ncol = 0, ndef = 0;
  bool ok = false;
};

Row measure(const Normal &p, memman *mm, int t, int d, int reps) {
  Row r;
  Run run(p, mm, t, d);
  if (!run.f) return r;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(p.a.m), x;
  for (double &v : b) v = u(rng);
  bool ok = true;
  for (int k = 0; ok && k < reps; ++k) {
    x = b;
    kopenmp_setnumthreads(t);
    const double t0 = now_ms();
    run.load();
    ok = chfac_numfac(run.f) == 0;
    chfac_solve(run.f, x.data(), t > 1 ? run.w.data() : nullptr);
    r.ms = std::min(r.ms, now_ms() - t0);
    kopenmp_setnumthreads(1);
  }
  if (!ok) return r;
  const std::vector<double> y = apply(p, x);
  double r2 = 0.0, b2 = 0.0;
  for (int i = 0; i < p.a.m; ++i) r2 += (y[i] - b[i]) * (y[i] - b[i]), b2 += b[i] * b[i];
  r.res = std::sqrt(r2 / b2);
  r.nzl = run.f->nzl;
  if (run.f->schur) {
    r.passes = run.f->schur->npass;
    r.ncol = run.f->schur->ncol - run.f->schur->ndef;
    r.ndef = run.f->schur->ndef;
  }
  r.ok = true;
  return r;
}

/* Detected dense columns of a problem (d = 40), without the factorization. */
int detect(const Normal &p, memman *mm) {
  Run run(p, mm, 1, 40);
  return run.detected;
}

std::vector<std::string> files(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *dp = opendir(dir.c_str())) {
    while (dirent *e = readdir(dp)) {
      const std::string nm = e->d_name;
      const std::string ext = ".mps.gz";
      if (nm.size() > ext.size() && nm.compare(nm.size() - ext.size(), ext.size(), ext) == 0)
        out.push_back(nm.substr(0, nm.size() - ext.size()));
    }
    closedir(dp);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  int reps = argc > 1 ? atoi(argv[1]) : 3;
  if (reps < 1) reps = 1;
  std::vector<std::string> names;
  for (int k = 2; k < argc; ++k) names.push_back(argv[k]);
  memman *mm = memman_make(malloc, free);
  const std::string base = std::string(KORVA_SHARED_DATA) + "/netlib";
  bool scan = names.empty();
  if (scan) {
    names = files(base);
    for (auto &nm : files(base + "/kennington")) names.push_back(nm);
    names.push_back("ken-11+5");
    names.push_back("pds-06+5");
  }
  const std::vector<std::string> kenn = files(base + "/kennington");
  printf("%-10s %7s %4s %4s | %3s %9s %9s %6s | %10s %10s | %3s %9s %9s\n", "problem", "m", "nd",
         "def", "t", "schur ms", "in AAt ms", "ratio", "nnzL schur", "nnzL AAt", "pas", "res schur",
         "res AAt");
  for (const std::string &name : names) {
    const size_t plus = name.find('+');
    const std::string file = name.substr(0, plus);
    const int nfull = plus == std::string::npos ? 0 : atoi(name.c_str() + plus + 1);
    atabench::Cols a;
    if (!atabench::problem(file, &a)) {
      printf("%-10s skipped\n", name.c_str());
      continue;
    }
    const Normal p = normal(a, nfull);
    const bool iskenn = std::find(kenn.begin(), kenn.end(), file) != kenn.end();
    if (scan && !iskenn && nfull == 0 && detect(p, mm) == 0) continue;
    for (int t : {1, 8}) {
      const Row s = measure(p, mm, t, 40, reps), o = measure(p, mm, t, 0, reps);
      if (!s.ok || !o.ok) {
        printf("%-10s failed (t = %d)\n", name.c_str(), t);
        continue;
      }
      printf("%-10s %7d %4d %4d | %3d %9.2f %9.2f %6.2f | %10lld %10lld | %3d %9.2e %9.2e\n",
             name.c_str(), p.a.m, s.ncol, s.ndef, t, s.ms, o.ms, s.ms / o.ms, (long long)s.nzl,
             (long long)o.nzl, s.passes, s.res, o.res);
      fflush(stdout);
    }
  }
  memman_delete(&mm);
  return 0;
}
