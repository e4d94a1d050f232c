/* The CPUID instruction, the reading of the processor data and the general
 * feature query. */
#include <cstring>

#include "cpub/mcache.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define MCACHE_X86 1
#else
#define MCACHE_X86 0
#endif

// Positions in the regs[4] arrays, in the order every mcache_cpuidfn must fill them.
enum { EAX = 0, EBX = 1, ECX = 2, EDX = 3 };

// Serves as the cpuid member of the native source; the handle is ignored because the processor
// itself is the source. On other architectures it yields zeros, and mcache_cpuidok gives 0 there,
// so readers that test hascpuid first do not get this far.
static void mcache_nativecpuid(void *, uint32_t leaf, uint32_t regs[4]) {
#if MCACHE_X86
  unsigned a, b, c, d;
  __cpuid_count(leaf, 0, a, b, c, d);
  regs[EAX] = a;
  regs[EBX] = b;
  regs[ECX] = c;
  regs[EDX] = d;
#else
  regs[EAX] = regs[EBX] = regs[ECX] = regs[EDX] = 0;
#endif
}

int mcache_cpuidok() {
#if defined(__x86_64__)
  unsigned long long f = __readeflags();
  // Flips only bit 21 (0x200000) and reads the flags back: if the flip held, f ^ g has that bit
  // set. The saved flags are then written back so that the caller sees them unchanged.
  __writeeflags(f ^ 0x200000ULL);
  unsigned long long g = __readeflags();
  __writeeflags(f);
  return ((f ^ g) & 0x200000ULL) ? 1 : 0;
#elif defined(__i386__)
  unsigned int f = __readeflags();
  __writeeflags(f ^ 0x200000U);
  unsigned int g = __readeflags();
  __writeeflags(f);
  return ((f ^ g) & 0x200000U) ? 1 : 0;
#else
  return 0;
#endif
}

const mcache_source *mcache_native() {
  // A function-local static, so the EFLAGS test runs once, on the first call, and later calls
  // return the same record.
  static const mcache_source native = {mcache_cpuidok(), mcache_nativecpuid, nullptr};
  return &native;
}

/* Four little-endian register bytes as characters. */
static void mcache_regchars(uint32_t r, char *out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((r >> (8 * i)) & 0xff);
}

// Asks for the highest supported leaf of each range before reading from it, since a leaf beyond
// the maximum need not return meaningful data. Fields whose leaf is absent keep the zeros of the
// initial memset, so callers can decode them without a separate validity check.
int mcache_readcpuid(const mcache_source *src, mcache_cpudata *data) {
  memset(data, 0, sizeof *data);
  if (!src->hascpuid) return -1;
  uint32_t r[4];
  src->cpuid(src->handle, 0, r);
  uint32_t maxleaf = r[EAX];
  // The vendor text is spread over EBX, EDX, ECX in that order, not in register order.
  mcache_regchars(r[EBX], data->vendor);
  mcache_regchars(r[EDX], data->vendor + 4);
  mcache_regchars(r[ECX], data->vendor + 8);
  data->vendor[12] = '\0';
  if (maxleaf < 1) return 1;
  src->cpuid(src->handle, 1, r);
  data->signature = r[EAX];
  data->feat = r[EDX];
  src->cpuid(src->handle, 0x80000000u, r);
  uint32_t maxext = r[EAX];
  if (maxext < 0x80000001u) return static_cast<int>(maxext);
  // The l2 and l1 arrays are passed as the register buffer itself, so they keep the EAX to EDX
  // order that mcache_feature indexes.
  if (maxext >= 0x80000006u) src->cpuid(src->handle, 0x80000006u, data->l2);
  if (maxext >= 0x80000005u) src->cpuid(src->handle, 0x80000005u, data->l1);
  if (maxext >= 0x80000004u) {
    for (uint32_t leaf = 0; leaf < 3; ++leaf) {
      src->cpuid(src->handle, 0x80000002u + leaf, r);
      // Each leaf gives 16 characters, four per register: leaf index 1 and register 2 land at
      // offset 16 + 8 = 24.
      for (int j = 0; j < 4; ++j) mcache_regchars(r[j], data->brand + 16 * leaf + 4 * j);
    }
    data->brand[48] = '\0';
  }
  src->cpuid(src->handle, 0x80000001u, r);
  data->extfeat = r[EDX];
  return 1;
}

static int mcache_vendorcode(const mcache_cpudata *d) {
  if (!strncmp(d->vendor, "AuthenticAMD", 12)) return 1;
  if (!strncmp(d->vendor, "GenuineIntel", 12)) return 2;
  if (!strncmp(d->vendor, "CyrixInstead", 12)) return 3;
  if (!strncmp(d->vendor, "CentaurHauls", 12)) return 4;
  return 0;
}

/* Processor class from the vendor and the leaf-1 family and model. */
static int mcache_class(const mcache_cpudata *d) {
  int vendor = mcache_vendorcode(d);
  // Only the base family and model fields are taken, four bits each; a signature of 0x580 gives
  // family 5 and model 8, which is class 4 for vendor 1.
  int family = (d->signature >> 8) & 0xf;
  int model = (d->signature >> 4) & 0xf;
  if (vendor == 1) {
    switch (family) {
      case 4: return 1;
      case 5: return model <= 3 ? 2 : model <= 7 ? 3 : model == 8 ? 4 : 5;
      case 6: return 6;
      default: return 0;
    }
  }
  if (vendor == 2) {
    if (family == 4) {
      // Indexed by model; the 0 at model 6 means no class, the same answer as for models above 8.
      static const int cls[9] = {7, 7, 8, 9, 10, 11, 0, 12, 13};
      return model <= 8 ? cls[model] : 0;
    }
    if (family == 5) return model >= 1 && model <= 3 ? 14 : model == 4 ? 15 : 0;
    if (family == 6) {
      switch (model) {
        case 1: return 16;
        case 3: case 5: return 17;
        case 6: return 18;
        case 7: return 19;
        default: return 0;
      }
    }
  }
  return 0;
}

static int mcache_bit(uint32_t r, int bit) { return (r >> bit) & 1u; }

static int mcache_byte(uint32_t r, int byte) { return (r >> (8 * byte)) & 0xffu; }

/* Whether an SSE instruction runs.  SSE belongs to the x86-64 base
 * architecture, so there it cannot fault. */
static int mcache_sseruns() {
#if defined(__x86_64__)
  __asm__ volatile("orps %%xmm0, %%xmm0" ::: "xmm0");
  return 1;
#else
  return 1;
#endif
}

intptr_t mcache_feature(const mcache_source *src, int index, int32_t *state,
                        mcache_cpudata *data) {
  // The leaves are read only while *state is 0, so the caller must keep state and data together
  // and pass both again on later calls.
  if (*state == 0) *state = mcache_readcpuid(src, data);
  if (*state == -1) return -1;
  const mcache_cpudata *d = data;
  if (index < 0) return 0;
  switch (index) {
    case 0: return mcache_vendorcode(d);
    case 1: return mcache_class(d);
    case 2: return reinterpret_cast<intptr_t>(data->vendor);
    case 3: return reinterpret_cast<intptr_t>(data->brand);
    case 4: return 1;
    // The indices answered in this switch must leave before the range tests below, which assume
    // that 5 to 21 and 30 upwards are what remains.
    case 22: return mcache_bit(d->feat, 25) | mcache_bit(d->extfeat, 22);
    case 23: return mcache_bit(d->feat, 23);
    case 24: return mcache_bit(d->feat, 24);
    case 25: return mcache_bit(d->extfeat, 30);
    case 26: return mcache_bit(d->extfeat, 31);
    case 27: return mcache_bit(d->extfeat, 22);
    case 28: return mcache_bit(d->feat, 25);
    case 29: return mcache_bit(d->feat, 25) ? mcache_sseruns() : 0;
    default: break;
  }
  // Bit 10 has no index: 14 maps to bit 9 and 15 to bit 11.
  if (index <= 14) return mcache_bit(d->feat, index - 5);  /* bits 0 … 9 */
  if (index <= 21) return mcache_bit(d->feat, index - 4);  /* bits 11 … 17 */
  // From index 30 on the fields have the AMD layout, so other vendors get 0 even where the
  // extended leaves were read.
  if (index > 57 || mcache_vendorcode(d) != 1) return 0;
  int class6 = mcache_class(d) == 6;
  // Each group of four indices walks one register from its top byte down: 30 gives byte 3 of EBX
  // and 33 gives byte 0.
  if (index <= 33) return mcache_byte(d->l1[EBX], 33 - index);
  if (index <= 37) return class6 ? mcache_byte(d->l1[EAX], 37 - index) : 0;
  if (index <= 41) return mcache_byte(d->l1[ECX], 41 - index);
  if (index <= 45) return mcache_byte(d->l1[EDX], 45 - index);
  uint32_t c = d->l2[ECX];
  switch (index) {
    case 46: return c >> 16;
    case 47: return (c >> 12) & 0xf;
    case 48: return (c >> 8) & 0xf;
    case 49: return c & 0xff;
    default: break;
  }
  if (!class6) return 0;
  // Indices 50 to 53 split EAX and 54 to 57 split EBX into the same four fields; 55, for example,
  // gives (55 - 50) % 4 = 1, so bits 16 to 27 of EBX.
  uint32_t r = index <= 53 ? d->l2[EAX] : d->l2[EBX];
  switch ((index - 50) % 4) {
    case 0: return r >> 28;
    case 1: return (r >> 16) & 0xfff;
    case 2: return (r >> 12) & 0xf;
    default: return r & 0xfff;
  }
}
