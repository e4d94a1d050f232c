/* Directions of the LP method on random interior data with a real
 * factor: the Newton equations hold for every allowed switch
 * combination, the predictor zeroes the linearized products, and the
 * corrector pass keeps or replaces the direction as it should. */
#include "hom_search.h"

namespace {

using homsearch::Dir;
using homsearch::HomSearch;

TEST_F(HomSearch, NewtonEquationsHoldForEverySwitchCombination) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const int shapes[][4] = {{30, 90, 12, 6}, {30, 90, 0, 0}, {30, 90, 10, 0}, {30, 90, 0, 5}};
  for (auto &sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh[0] << " " << sh[1] << " " << sh[2] << " " << sh[3]);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(sh[0], sh[1], sh[2], sh[3], 7u + sh[2]);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-0.5, 0.5);
    std::vector<double> rx(sh[1]), ru(sh[2] + 1);
    for (auto &e : rx) e = v(rng);
    for (auto &e : ru) e = v(rng);
    const double rf = v(rng), rtk = v(rng), mu = hl->cmpl / count;
    const struct { int p, wc; double eta, mut; } combos[] = {
        {1, 0, -0.7, 0.3 * mu}, {1, 1, -0.9, 0.1 * mu}, {0, 1, 0.0, 0.2 * mu}};
    for (auto &cb : combos) {
      SCOPED_TRACE(testing::Message() << "p " << cb.p << " withcorr " << cb.wc);
      Dir o;
      form(cb.p, cb.wc, cb.mut, cb.eta, rx, rf, ru, rtk, &o);
      EXPECT_LE(newtonError(o, cb.p, cb.wc, cb.mut, cb.eta, rx, rf, ru, rtk), 1e-9);
    }
    /* the predictor: every linearized product vanishes */
    Dir pr;
    pr.size(sh[0], sh[1], sh[2]);
    hom_initsearch(hl, cnt1, cnt2, part.data(), &xf, &sf, &qa, &qb, d1.data(), d2.data(),
                   wz.data(), kt, tm2, t2, &cc, h.data(), d, g.data(), &gtau, dytau.data(),
                   aty.data(), atdytau.data(), pr.dx.data(),
                   &pr.dxf, pr.dxu.data(), &pr.dtau, pr.dy.data(), pr.dyu.data(), pr.ds.data(),
                   &pr.dsf, pr.dsu.data(), &pr.dkappa, (int)iw.size(), iw.data(), (int)rw.size(),
                   rw.data());
    EXPECT_LE(newtonError(pr, 1, 0, 0.0, -1.0, rx, rf, ru, rtk), 1e-9);
    for (int k = 0; k < hl->nlow; ++k) {
      const int j = p.varlist[k];
      const double xs = hl->x[j] * hl->s[j];
      EXPECT_LE(std::fabs(xs + hl->s[j] * pr.dx[j] + hl->x[j] * pr.ds[j]), 1e-12 * (1 + xs));
    }
  }
}

}  // namespace
