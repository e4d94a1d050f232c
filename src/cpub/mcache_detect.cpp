/* Cache sizes and processor type: the CPUID detection, with the system's
 * report where the instruction gives no size. */
#include <cstring>

#include "cpub/mcache.h"

/* Sizes named by the Intel leaf-2 cache descriptors that are recognised. */
static void mcache_descriptor(uint32_t desc, int32_t *l1, int32_t *l2) {
  // An unlisted descriptor leaves both sizes alone, so the zeros set by mcache_detectfrom survive
  // when nothing matches.
  switch (desc) {
    case 0x0a: *l1 = 8; break;
    case 0x0c: *l1 = 16; break;
    case 0x66: *l1 = 8; break;
    case 0x42: *l2 = 256; break;
    case 0x43: *l2 = 512; break;
    case 0x44: *l2 = 1024; break;
    case 0x45: *l2 = 2048; break;
    case 0x7a: *l2 = 256; break;
    case 0x82: *l2 = 256; break;
    case 0x84: *l2 = 1024; break;
    case 0x85: *l2 = 2048; break;
    default: break;
  }
}

static void mcache_intel(const mcache_source *src, uint32_t maxleaf, int32_t *l1, int32_t *l2,
                         int32_t *type) {
  // Zeroed so that a processor without leaf 1 shows family 0 and falls to MCACHE_INTEL_OTHER.
  uint32_t r[4] = {0, 0, 0, 0};
  if (maxleaf >= 1) src->cpuid(src->handle, 1, r);
  uint32_t family = (r[0] >> 8) & 0xf;
  int sse = (r[3] >> 25) & 1u;
  switch (family) {
    case 15: *type = MCACHE_INTEL_FAM15; break;
    case 6: *type = sse ? MCACHE_INTEL_FAM6SSE : MCACHE_INTEL_FAM6; break;
    case 5: *type = MCACHE_INTEL_FAM5; break;
    default: *type = MCACHE_INTEL_OTHER; break;
  }
  if (maxleaf < 2) return;
  src->cpuid(src->handle, 2, r);
  if ((r[0] & 0xff) != 1) return; /* the descriptors take more than one call */
  /* every byte, the count byte included; a later match overwrites */
  for (int reg = 0; reg < 4; ++reg)
    for (int b = 0; b < 4; ++b) mcache_descriptor((r[reg] >> (8 * b)) & 0xff, l1, l2);
}

// Handles every processor that is not Intel, including one without CPUID. The first mcache_feature
// call fills data and sets state; the later ones decode the same registers.
static void mcache_other(const mcache_source *src, int32_t *l1, int32_t *l2, int32_t *type) {
  *type = MCACHE_OTHER;
  int32_t state = 0;
  mcache_cpudata data;
  intptr_t cls = mcache_feature(src, 1, &state, &data);
  // Rejects -1 (no CPUID) and 0 (no known class). What passes is AMD classes 1 to 6, for which
  // indices 38 and 46 hold the cache sizes in KB.
  if (cls < 1 || cls > 6) return;
  if (cls == 6) *type = MCACHE_AMD_CLASS6;
  *l1 = static_cast<int32_t>(mcache_feature(src, 38, &state, &data));
  *l2 = static_cast<int32_t>(mcache_feature(src, 46, &state, &data));
  // A first-level size above 100 KB without a second level is reported for both: 128 and 0 become
  // 128 and 128, while 64 and 0 stay.
  if (*l1 > 100 && *l2 == 0) *l2 = *l1;
}

void mcache_detectfrom(const mcache_source *src, int32_t *l1, int32_t *l2, int32_t *type) {
  int32_t s1 = 0, s2 = 0, t = MCACHE_OTHER;
  int intel = 0;
  uint32_t maxleaf = 0;
  if (src->hascpuid) {
    uint32_t r[4];
    src->cpuid(src->handle, 0, r);
    maxleaf = r[0];
    char vendor[12];
    // Registers are taken in the order EBX, EDX, ECX, which spells the vendor name.
    memcpy(vendor, &r[1], 4);
    memcpy(vendor + 4, &r[3], 4);
    memcpy(vendor + 8, &r[2], 4);
    intel = !memcmp(vendor, "GenuineIntel", 12);
  }
  if (intel)
    mcache_intel(src, maxleaf, &s1, &s2, &t);
  else
    mcache_other(src, &s1, &s2, &t);
  *l1 = s1;
  *l2 = s2;
  *type = t;
}

void mcache_detect(int32_t *l1, int32_t *l2, int32_t *type) {
  mcache_detectfrom(mcache_native(), l1, l2, type);
}

// Each later source fills only what is still missing, so a CPUID size is never replaced. With 32
// and 0 from CPUID, sysconf can supply only the second size, and sysfs is read only if a size is
// still 0. The type comes from CPUID alone.
void mcache_getinfo(int32_t *l1, int32_t *l2, int32_t *type) {
  mcache_detect(l1, l2, type);
  if (*l1 > 0 && *l2 > 0) return;
  int32_t c1, c2;
  mcache_sysconfsizes(&c1, &c2);
  if (*l1 <= 0) *l1 = c1;
  if (*l2 <= 0) *l2 = c2;
  if (*l1 > 0 && *l2 > 0) return;
  mcache_sysfssizes("/sys/devices/system/cpu/cpu0/cache", &c1, &c2);
  if (*l1 <= 0) *l1 = c1;
  if (*l2 <= 0) *l2 = c2;
}

void mcache_getsizes(int32_t *l1, int32_t *l2) {
  int32_t type;
  mcache_getinfo(l1, l2, &type);
}
