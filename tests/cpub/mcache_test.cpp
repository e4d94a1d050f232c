/* Processor and cache detection: decoding of recorded CPUID registers, the
 * system's report, and what this machine says. */
#include "cpub/mcache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "korva/korva_int.h"

namespace {

typedef std::array<uint32_t, 4> Regs; /* EAX, EBX, ECX, EDX */

/* A processor given by its recorded registers; absent leaves read as 0. */
struct Recorded {
  bool hascpuid = true;
  std::map<uint32_t, Regs> leaves;
  mutable int calls = 0;

  static void fn(void *h, uint32_t leaf, uint32_t regs[4]) {
    const Recorded *r = static_cast<const Recorded *>(h);
    r->calls++;
    auto it = r->leaves.find(leaf);
    for (int i = 0; i < 4; ++i) regs[i] = it == r->leaves.end() ? 0 : it->second[i];
  }
  mcache_source source() const {
    return {hascpuid ? 1 : 0, fn, const_cast<Recorded *>(this)};
  }
};

uint32_t chars(const char *s) {
  return uint32_t((unsigned char)s[0]) | uint32_t((unsigned char)s[1]) << 8 |
         uint32_t((unsigned char)s[2]) << 16 | uint32_t((unsigned char)s[3]) << 24;
}

/* Leaf 0 for a vendor: the highest leaf and the name in EBX, EDX, ECX. */
Regs leaf0(uint32_t maxleaf, const char *vendor) {
  return {maxleaf, chars(vendor), chars(vendor + 8), chars(vendor + 4)};
}

uint32_t sig(uint32_t family, uint32_t model) { return family << 8 | model << 4 | 3; }

const uint32_t SSE = 1u << 25;

Recorded intel(uint32_t maxleaf, uint32_t family, uint32_t edx, Regs leaf2 = {0, 0, 0, 0}) {
  Recorded r;
  r.leaves[0] = leaf0(maxleaf, "GenuineIntel");
  r.leaves[1] = {sig(family, 2), 0, 0, edx};
  r.leaves[2] = leaf2;
  return r;
}

Recorded amd(uint32_t family, uint32_t model, uint32_t maxext, uint32_t l1ecx, uint32_t l2ecx) {
  Recorded r;
  r.leaves[0] = leaf0(1, "AuthenticAMD");
  r.leaves[1] = {sig(family, model), 0, 0, SSE};
  r.leaves[0x80000000u] = {maxext, 0, 0, 0};
  r.leaves[0x80000005u] = {0x11223344u, 0x55667788u, l1ecx, 0x99aabbccu};
  r.leaves[0x80000006u] = {0x12345678u, 0x9abcdef0u, l2ecx, 0};
  return r;
}

TEST(Mcache, DecodesRecordedRegisters) {
  struct Case {
    const char *what;
    Recorded cpu;
    int32_t l1, l2, type;
  } cases[] = {
      {"Intel 0x0c and 0x43", intel(2, 6, SSE, {0x0c430001u, 0, 0, 0}), 16, 512, 6},
      {"Intel 0x42 before 0x0a", intel(2, 6, 0, {0x0a420001u, 0, 0, 0}), 8, 256, 5},
      {"Intel family 6 without leaf 2", intel(1, 6, 0), 0, 0, 5},
      {"Intel family 6 with SSE, no leaf 2", intel(1, 6, SSE), 0, 0, 6},
      {"Intel family 15", intel(2, 15, SSE, {0x00000001u, 0, 0, 0x66440000u}), 8, 1024, 7},
      {"Intel family 5 without leaf 2", intel(1, 5, 0, {0x0c430001u, 0, 0, 0}), 0, 0, 4},
      {"Intel family 4", intel(1, 4, 0), 0, 0, 1},
      {"Intel leaf 0 only", intel(0, 6, SSE), 0, 0, 1},
      /* a later descriptor overwrites, in EAX, EBX, ECX, EDX order */
      {"Intel later match wins", intel(2, 6, SSE, {0x00430001u, 0x0a000000u, 0x45, 0x0c7a0000u}),
       16, 256, 6},
      /* descriptors that need a second call are not read */
      {"Intel two calls", intel(2, 6, SSE, {0x0c430002u, 0, 0, 0}), 0, 0, 6},
      {"Intel unknown descriptors", intel(2, 6, SSE, {0x30ff0001u, 0x2c2c2c2cu, 0, 0}), 0, 0, 6},
      {"AMD family 6, L1 128, no L2 leaf", amd(6, 2, 0x80000005u, 128u << 24, 0), 128, 128, 12},
      {"AMD family 6, L1 64, no L2 leaf", amd(6, 2, 0x80000005u, 64u << 24, 0), 64, 0, 12},
      {"AMD family 6 with L2 leaf", amd(6, 4, 0x80000008u, 64u << 24, 256u << 16 | 0x4140),
       64, 256, 12},
      {"AMD family 5", amd(5, 8, 0x80000006u, 32u << 24, 512u << 16), 32, 512, 10},
      {"AMD family 4", amd(4, 1, 0x80000006u, 8u << 24, 0), 8, 0, 10},
      {"AMD without extended leaves", amd(6, 1, 0x80000000u, 64u << 24, 0), 0, 0, 12},
      {"AMD family 15", amd(15, 1, 0x80000008u, 64u << 24, 512u << 16), 0, 0, 10},
      {"other vendor", [] {
         Recorded r;
         r.leaves[0] = leaf0(2, "CyrixInstead");
         r.leaves[1] = {sig(6, 0), 0, 0, SSE};
         r.leaves[2] = {0x0c430001u, 0, 0, 0};
         return r;
       }(), 0, 0, 10},
      {"no CPUID", [] {
         Recorded r;
         r.hascpuid = false;
         r.leaves[0] = leaf0(2, "GenuineIntel");
         return r;
       }(), 0, 0, 10},
  };
  for (const Case &c : cases) {
    mcache_source src = c.cpu.source();
    int32_t l1 = -7, l2 = -7, type = -7;
    mcache_detectfrom(&src, &l1, &l2, &type);
    EXPECT_EQ(l1, c.l1) << c.what;
    EXPECT_EQ(l2, c.l2) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    if (!c.cpu.hascpuid) {
      EXPECT_EQ(c.cpu.calls, 0) << c.what;
    }
  }
}

TEST(Mcache, ReadCpuidAnswersAndFills) {
  Recorded none;
  none.hascpuid = false;
  mcache_source s0 = none.source();
  mcache_cpudata d;
  memset(&d, 0x5a, sizeof d);
  EXPECT_EQ(mcache_readcpuid(&s0, &d), -1);
  EXPECT_EQ(d.feat, 0u);
  EXPECT_STREQ(d.vendor, "");

  Recorded only0 = intel(0, 6, SSE);
  mcache_source s1 = only0.source();
  EXPECT_EQ(mcache_readcpuid(&s1, &d), 1);
  EXPECT_STREQ(d.vendor, "GenuineIntel");
  EXPECT_EQ(d.signature, 0u); /* leaf 1 was not read */

  Recorded noext = amd(6, 1, 0x80000000u, 0, 0);
  mcache_source s2 = noext.source();
  EXPECT_EQ(mcache_readcpuid(&s2, &d), (int)0x80000000u);
  EXPECT_EQ(d.signature, sig(6, 1));
  EXPECT_EQ(d.l1[2], 0u);

  Recorded full = amd(6, 1, 0x80000006u, 64u << 24, 256u << 16);
  const char *brand = "AMD Recorded Processor Model 1234 with 48 chars!";
  ASSERT_EQ(strlen(brand), 48u);
  for (uint32_t l = 0; l < 3; ++l)
    full.leaves[0x80000002u + l] = {chars(brand + 16 * l), chars(brand + 16 * l + 4),
                                    chars(brand + 16 * l + 8), chars(brand + 16 * l + 12)};
  full.leaves[0x80000001u] = {0, 0, 0, 0xc0400000u};
  mcache_source s3 = full.source();
  EXPECT_EQ(mcache_readcpuid(&s3, &d), 1);
  EXPECT_STREQ(d.vendor, "AuthenticAMD");
  EXPECT_STREQ(d.brand, brand);
  EXPECT_EQ(d.feat, SSE);
  EXPECT_EQ(d.extfeat, 0xc0400000u);
  EXPECT_EQ(d.l1[0], 0x11223344u);
  EXPECT_EQ(d.l1[2], 64u << 24);
  EXPECT_EQ(d.l2[2], 256u << 16);

  /* the extended leaves that do not exist are not read */
  Recorded part = full;
  part.leaves[0x80000000u] = {0x80000004u, 0, 0, 0};
  mcache_source s4 = part.source();
  EXPECT_EQ(mcache_readcpuid(&s4, &d), 1);
  EXPECT_EQ(d.l1[2], 0u);
  EXPECT_EQ(d.l2[2], 0u);
  EXPECT_STREQ(d.brand, brand);
}

TEST(Mcache, FeatureQueryFields) {
  Recorded cpu = amd(6, 1, 0x80000006u, 0x40020140u, 0x01004140u | 0x2000u);
  /* EDX flags: bits 0, 3, 9, 11, 17, 23, 24, 25; extended 22, 30, 31 */
  uint32_t edx = 1u | 1u << 3 | 1u << 9 | 1u << 11 | 1u << 17 | 1u << 23 | 1u << 24 | SSE;
  cpu.leaves[1][3] = edx;
  cpu.leaves[0x80000001u] = {0, 0, 0, 1u << 22 | 1u << 30 | 1u << 31};
  mcache_source src = cpu.source();
  mcache_cpudata d;
  int32_t state = 0;
  struct Case {
    int index;
    intptr_t want;
  } cases[] = {
      {0, 1},  {1, 6},  {4, 1},
      {5, 1},  {6, 0},  {8, 1},  {14, 1}, {15, 1}, {16, 0}, {21, 1}, /* bits 0, 1, 3, 9, 11, 12, 17 */
      {22, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {29, 1},
      /* leaf 0x80000005: EBX 0x55667788, EAX 0x11223344, ECX 0x40020140, EDX 0x99aabbcc */
      {30, 0x55}, {31, 0x66}, {32, 0x77}, {33, 0x88},
      {34, 0x11}, {35, 0x22}, {36, 0x33}, {37, 0x44},
      {38, 0x40}, {39, 0x02}, {40, 0x01}, {41, 0x40},
      {42, 0x99}, {43, 0xaa}, {44, 0xbb}, {45, 0xcc},
      /* leaf 0x80000006: ECX 0x01006140, EAX 0x12345678, EBX 0x9abcdef0 */
      {46, 0x0100}, {47, 6}, {48, 1}, {49, 0x40},
      {50, 0x1}, {51, 0x234}, {52, 0x5}, {53, 0x678},
      {54, 0x9}, {55, 0xabc}, {56, 0xd}, {57, 0xef0},
      {58, 0},  {-1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mcache_feature(&src, c.index, &state, &d), c.want) << "index " << c.index;
  EXPECT_NE(state, 0);
  int calls = cpu.calls;
  EXPECT_EQ(mcache_feature(&src, 1, &state, &d), 6);
  EXPECT_EQ(cpu.calls, calls) << "the data is read once";
  EXPECT_EQ(mcache_feature(&src, 2, &state, &d), reinterpret_cast<intptr_t>(d.vendor));
  EXPECT_STREQ(reinterpret_cast<const char *>(mcache_feature(&src, 2, &state, &d)),
               "AuthenticAMD");
  EXPECT_EQ(mcache_feature(&src, 3, &state, &d), reinterpret_cast<intptr_t>(d.brand));

  /* not class 6: the TLB fields of the first group read 0 */
  Recorded k5 = amd(5, 9, 0x80000006u, 0x40020140u, 0x01004140u);
  mcache_source s5 = k5.source();
  state = 0;
  EXPECT_EQ(mcache_feature(&s5, 1, &state, &d), 5);
  EXPECT_EQ(mcache_feature(&s5, 30, &state, &d), 0x55);
  EXPECT_EQ(mcache_feature(&s5, 34, &state, &d), 0);
  EXPECT_EQ(mcache_feature(&s5, 38, &state, &d), 0x40);
  EXPECT_EQ(mcache_feature(&s5, 46, &state, &d), 0x0100);
  EXPECT_EQ(mcache_feature(&s5, 51, &state, &d), 0);
  EXPECT_EQ(mcache_feature(&s5, 55, &state, &d), 0);

  /* not AMD: the cache fields read 0; without SSE index 29 is 0 */
  Recorded in = intel(2, 6, 0, {0x0c430001u, 0, 0, 0});
  in.leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
  in.leaves[0x80000005u] = {1, 2, 3u << 24, 4};
  mcache_source si = in.source();
  state = 0;
  EXPECT_EQ(mcache_feature(&si, 0, &state, &d), 2);
  EXPECT_EQ(mcache_feature(&si, 38, &state, &d), 0);
  EXPECT_EQ(mcache_feature(&si, 28, &state, &d), 0);
  EXPECT_EQ(mcache_feature(&si, 29, &state, &d), 0);

  Recorded none;
  none.hascpuid = false;
  mcache_source sn = none.source();
  state = 0;
  for (int index : {0, 1, 4, 38})
    EXPECT_EQ(mcache_feature(&sn, index, &state, &d), -1) << "index " << index;
}

TEST(Mcache, VendorCodesAndProcessorClasses) {
  struct Vendor {
    const char *name;
    int code;
  } vendors[] = {{"AuthenticAMD", 1}, {"GenuineIntel", 2}, {"CyrixInstead", 3},
                 {"CentaurHauls", 4}, {"GenuineIotel", 0}};
  for (const Vendor &v : vendors) {
    Recorded r;
    r.leaves[0] = leaf0(1, v.name);
    mcache_source src = r.source();
    mcache_cpudata d;
    int32_t state = 0;
    EXPECT_EQ(mcache_feature(&src, 0, &state, &d), v.code) << v.name;
  }
  struct Class {
    const char *vendor;
    uint32_t family, model;
    int cls;
  } classes[] = {
      {"AuthenticAMD", 4, 9, 1},  {"AuthenticAMD", 5, 0, 2},  {"AuthenticAMD", 5, 3, 2},
      {"AuthenticAMD", 5, 4, 3},  {"AuthenticAMD", 5, 7, 3},  {"AuthenticAMD", 5, 8, 4},
      {"AuthenticAMD", 5, 9, 5},  {"AuthenticAMD", 5, 15, 5}, {"AuthenticAMD", 6, 0, 6},
      {"AuthenticAMD", 15, 1, 0}, {"AuthenticAMD", 3, 1, 0},
      {"GenuineIntel", 4, 0, 7},  {"GenuineIntel", 4, 1, 7},  {"GenuineIntel", 4, 2, 8},
      {"GenuineIntel", 4, 3, 9},  {"GenuineIntel", 4, 4, 10}, {"GenuineIntel", 4, 5, 11},
      {"GenuineIntel", 4, 6, 0},  {"GenuineIntel", 4, 7, 12}, {"GenuineIntel", 4, 8, 13},
      {"GenuineIntel", 4, 9, 0},  {"GenuineIntel", 5, 0, 0},  {"GenuineIntel", 5, 1, 14},
      {"GenuineIntel", 5, 3, 14}, {"GenuineIntel", 5, 4, 15}, {"GenuineIntel", 5, 5, 0},
      {"GenuineIntel", 6, 1, 16}, {"GenuineIntel", 6, 2, 0},  {"GenuineIntel", 6, 3, 17},
      {"GenuineIntel", 6, 5, 17}, {"GenuineIntel", 6, 6, 18}, {"GenuineIntel", 6, 7, 19},
      {"GenuineIntel", 6, 8, 0},  {"GenuineIntel", 15, 2, 0}, {"CentaurHauls", 6, 7, 0},
  };
  for (const Class &c : classes) {
    Recorded r;
    r.leaves[0] = leaf0(1, c.vendor);
    r.leaves[1] = {sig(c.family, c.model) | 0x0fff0000u, 0, 0, 0}; /* extended bits ignored */
    mcache_source src = r.source();
    mcache_cpudata d;
    int32_t state = 0;
    EXPECT_EQ(mcache_feature(&src, 1, &state, &d), c.cls)
        << c.vendor << " family " << c.family << " model " << c.model;
  }
}

/* ---- the system's report ---- */

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/mcache_XXXXXX";
    path = mkdtemp(tmpl);
  }
  void file(const std::string &rel, const std::string &text) {
    std::string p = path + "/" + rel;
    mkdir(p.substr(0, p.rfind('/')).c_str(), 0755);
    std::ofstream(p) << text;
  }
  ~TempDir() { std::system(("rm -rf " + path).c_str()); }
};

TEST(Mcache, SysfsDirectory) {
  TempDir d;
  d.file("index0/level", "1\n");
  d.file("index0/type", "Instruction\n");
  d.file("index0/size", "64K\n");
  d.file("index1/level", "1\n");
  d.file("index1/type", "Data\n");
  d.file("index1/size", "48K\n");
  d.file("index2/level", "2\n");
  d.file("index2/type", "Unified\n");
  d.file("index2/size", "2M\n");
  d.file("index4/level", "3\n"); /* index3 is missing */
  d.file("index4/type", "Unified\n");
  d.file("index4/size", "32768K\n");
  int32_t l1 = -1, l2 = -1;
  mcache_sysfssizes(d.path.c_str(), &l1, &l2);
  EXPECT_EQ(l1, 48);
  EXPECT_EQ(l2, 2048);

  TempDir e;
  e.file("index0/level", "2\n");
  e.file("index0/type", "Unified\n"); /* no size file */
  mcache_sysfssizes(e.path.c_str(), &l1, &l2);
  EXPECT_EQ(l1, 0);
  EXPECT_EQ(l2, 0);
  mcache_sysfssizes("/nonexistent/cache", &l1, &l2);
  EXPECT_EQ(l1, 0);
  EXPECT_EQ(l2, 0);
}

/* Size in KB of cpu0's cache of the level, read plainly from sysfs. */
int32_t sysfs_kb(int level) {
  for (int i = 0; i < 16; ++i) {
    std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    std::ifstream fl(dir + "level"), ft(dir + "type"), fs(dir + "size");
    int lv = 0;
    std::string type, size;
    if (!(fl >> lv) || !(ft >> type) || !(fs >> size)) continue;
    if (lv == level && (type == "Data" || type == "Unified")) return std::atoi(size.c_str());
  }
  return 0;
}

TEST(Mcache, ThisMachineAgreesWithTheSystem) {
  int32_t l1, l2, type, d1, d2;
  mcache_getinfo(&l1, &l2, &type);
  mcache_detect(&d1, &d2, &type);
  long c1 = sysconf(_SC_LEVEL1_DCACHE_SIZE) / 1024, c2 = sysconf(_SC_LEVEL2_CACHE_SIZE) / 1024;
  int32_t f1 = sysfs_kb(1), f2 = sysfs_kb(2);
  std::printf("detected L1 %d KB, L2 %d KB, type %d (CPUID alone: %d, %d); sysconf %ld, %ld; "
              "sysfs %d, %d\n",
              l1, l2, type, d1, d2, c1, c2, f1, f2);
  /* CPUID's own sizes win; otherwise the system's report */
  if (d1 > 0) {
    EXPECT_EQ(l1, d1);
  } else if (c1 > 0 || f1 > 0) {
    EXPECT_TRUE(l1 == c1 || l1 == f1) << l1;
  }
  if (d2 > 0) {
    EXPECT_EQ(l2, d2);
  } else if (c2 > 0 || f2 > 0) {
    EXPECT_TRUE(l2 == c2 || l2 == f2) << l2;
  }
  if (c1 > 0 || f1 > 0) {
    EXPECT_GT(l1, 0);
  }
  if (c2 > 0 || f2 > 0) {
    EXPECT_GT(l2, 0);
  }
  int32_t s1, s2;
  mcache_getsizes(&s1, &s2);
  EXPECT_EQ(s1, l1);
  EXPECT_EQ(s2, l2);
#if defined(__x86_64__)
  EXPECT_EQ(mcache_cpuidok(), 1);
#endif

  /* the environment's defaults take the sizes */
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(env->ipardef[KRV_IPAR_CACHE_SIZE_L1], l1 > 0 ? l1 : 32);
  EXPECT_EQ(env->ipardef[KRV_IPAR_CACHE_SIZE_L2], l2 > 0 ? l2 : 256);
  KRV_deleteenv(&env);
}

}  // namespace
