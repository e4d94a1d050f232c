/* Parameter defaults and the clamps of the solver record. */
#include <gtest/gtest.h>

#include <cstring>

#include "homo/homo.h"

namespace {

TEST(HomPar, DefaultsOverwriteEveryField) {
  hompar p;
  // Every byte starts as 0xA5, so a field that hs_setdefaults skips shows up as garbage. With a
  // zeroed record, the many defaults that are 0 would pass even if they were never written.
  std::memset(&p, 0xA5, sizeof p);
  hs_setdefaults(&p);
  // The comparisons are exact, doubles included: a default must be the very value written here,
  // not one that rounding brings close to it.
  EXPECT_EQ(p.maxiter, 200);
  EXPECT_EQ(p.prtlev, 0);
  EXPECT_EQ(p.dbglev, 0);
  EXPECT_EQ(p.kktcbfreq, 0.0);
  EXPECT_EQ(p.l1cache, 0);
  EXPECT_EQ(p.l2cache, 256);
  EXPECT_EQ(p.kkttype, 0);
  EXPECT_EQ(p.kktlevel, 0);
  EXPECT_EQ(p.ordmethod, 0);
  EXPECT_EQ(p.kktdpar, 1.0);
  EXPECT_EQ(p.pivtol, 1e-13);
  EXPECT_EQ(p.densecol, 40);
  EXPECT_EQ(p.norows, 0);
  EXPECT_EQ(p.noscale, 0);
  EXPECT_EQ(p.nlstepfloor, 1e-12);
  EXPECT_EQ(p.tolpfeas, 1e-8);
  EXPECT_EQ(p.toldfeas, 1e-8);
  EXPECT_EQ(p.tolgfeas, 1e-8);
  EXPECT_EQ(p.tolrgap, 1e-10);
  EXPECT_EQ(p.tolmured, 1e-8);
  EXPECT_EQ(p.tolpath, 1e-8);
  EXPECT_EQ(p.meritbal, 0.0);
  EXPECT_EQ(p.tolinfeas, 1e-8);
  EXPECT_EQ(p.stagfac, 10.0);
  EXPECT_EQ(p.tolstall, 1e-10);
  EXPECT_EQ(p.sptype, 1);
  EXPECT_EQ(p.psafe, 1.0);
  EXPECT_EQ(p.dsafe, 1.0);
  EXPECT_EQ(p.gamma, 1.0);
  EXPECT_EQ(p.sigma0, 0.1);
  EXPECT_EQ(p.relstep, 0.9999);
  EXPECT_EQ(p.nlrelstep, 0.995);
  EXPECT_EQ(p.diffstep, 1);
  EXPECT_EQ(p.maxcor, 10);
  EXPECT_EQ(p.corbox, 0.001);
  EXPECT_EQ(p.corgain, 0.1);
  EXPECT_EQ(p.basis, 0);
  EXPECT_EQ(p.fastlong, 0.1);
  EXPECT_EQ(p.tolrtigh, 100.0);
  EXPECT_EQ(p.fastfeas, 100.0);
  EXPECT_EQ(p.objsign, 1.0);
}

/* A record with every clamped field at one end or the other. */
homlp clamped(bool high) {
  // Fields not set below start at zero, so the ncomp checked after hom_checkpar comes from that
  // call.
  homlp h{};
  h.nlow = 7;
  h.nupp = 3;
  h.relstep = high ? 1.0 : 0.05;
  h.sigma0 = high ? 1.0 : 1e-9;
  h.tolstall = high ? 1e-3 : 1e-20;
  h.stepred = high ? 0.95 : 0.01;
  h.maxtrial = high ? 5000 : 1;
  h.tolpath = high ? 0.9 : 1e-12;
  h.stagfac = high ? 50.0 : 1.0;
  h.flopdiv = 9;
  h.fastlong = high ? 0.3 : -1.0;
  h.tolrtigh = high ? 500.0 : 0.5;
  h.fastfeas = high ? 500.0 : 0.2;
  h.corbox = high ? 5.0 : 1e-12;
  h.corgain = high ? 0.7 : 0.0;
  return h;
}

TEST(HomPar, CheckparClampsBothEnds) {
  homlp h = clamped(true);
  hom_checkpar(&h);
  EXPECT_EQ(h.relstep, 0.999995);
  EXPECT_EQ(h.sigma0, 0.9999);
  // Unlike relstep, which is cut from 1.0 to 0.999995, this high value comes back unchanged. So do
  // stagfac, fastlong, tolrtigh, fastfeas and corgain; an upper limit below these inputs would
  // fail here.
  EXPECT_EQ(h.tolstall, 1e-3);
  EXPECT_EQ(h.stepred, 0.9);
  EXPECT_EQ(h.maxtrial, 1000);
  EXPECT_EQ(h.tolpath, 0.5);
  EXPECT_EQ(h.stagfac, 50.0);
  EXPECT_EQ(h.fastlong, 0.3);
  EXPECT_EQ(h.tolrtigh, 500.0);
  EXPECT_EQ(h.fastfeas, 500.0);
  EXPECT_EQ(h.corbox, 1.0);
  EXPECT_EQ(h.corgain, 0.7);
  // Derived from the counts: nlow 7 + nupp 3 + 1 = 11, held as a double.
  EXPECT_EQ(h.ncomp, 11.0);
  EXPECT_EQ(h.flopdiv, 1);

  // A fresh record, since the first call has already changed h in place.
  h = clamped(false);
  hom_checkpar(&h);
  EXPECT_EQ(h.relstep, 0.1);
  EXPECT_EQ(h.sigma0, 1e-6);
  EXPECT_EQ(h.tolstall, 1e-10);
  EXPECT_EQ(h.stepred, 0.1);
  EXPECT_EQ(h.maxtrial, 2);
  EXPECT_EQ(h.tolpath, 1e-10);
  // The lower limit lies just above 1, so an input of exactly 1.0 is raised too.
  EXPECT_EQ(h.stagfac, 1.000001);
  EXPECT_EQ(h.fastlong, 0.0);
  EXPECT_EQ(h.tolrtigh, 1.0);
  EXPECT_EQ(h.fastfeas, 1.0);
  EXPECT_EQ(h.corbox, 1e-10);
  EXPECT_EQ(h.corgain, 1e-4);

  /* values inside the ranges stay */
  h = clamped(true);
  // The six fields replaced here are the ones the high case cuts down; the others keep their high
  // inputs, which that case has shown to pass unchanged.
  h.relstep = 0.5;
  h.sigma0 = 0.3;
  h.stepred = 0.5;
  h.maxtrial = 20;
  h.tolpath = 0.1;
  h.corbox = 0.01;
  hom_checkpar(&h);
  EXPECT_EQ(h.relstep, 0.5);
  EXPECT_EQ(h.sigma0, 0.3);
  EXPECT_EQ(h.stepred, 0.5);
  EXPECT_EQ(h.maxtrial, 20);
  EXPECT_EQ(h.tolpath, 0.1);
  EXPECT_EQ(h.corbox, 0.01);
}

}  // namespace
