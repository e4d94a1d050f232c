/* Processor and cache detection.
 *
 * Identifies the processor with the CPUID instruction and reports the
 * first-level data-cache size and the second-level cache size in KB and a
 * processor type code.  Intel processors are read through the cache
 * descriptors of leaf 2, AMD processors through the extended leaves
 * 0x80000005 and 0x80000006.  Where the instruction gives no size (current
 * processors describe their caches elsewhere), the sizes come from the
 * system: sysconf, then the cache directory of cpu0 in sysfs.
 *
 * The module keeps no state: every call runs the detection again.  The
 * instruction is reached through a source record, so that recorded register
 * values can be decoded like the processor's own. */
#ifndef KORVA_CPUB_MCACHE_H
#define KORVA_CPUB_MCACHE_H

#include <cstdint>

/* Processor type codes. */
enum {
  MCACHE_INTEL_OTHER = 1,   /* "GenuineIntel", any other family */
  MCACHE_INTEL_FAM5 = 4,    /* "GenuineIntel", family 5 */
  MCACHE_INTEL_FAM6 = 5,    /* "GenuineIntel", family 6 without SSE */
  MCACHE_INTEL_FAM6SSE = 6, /* "GenuineIntel", family 6 with SSE */
  MCACHE_INTEL_FAM15 = 7,   /* "GenuineIntel", family 15 */
  MCACHE_OTHER = 10,        /* every other processor, or no CPUID */
  MCACHE_AMD_CLASS6 = 12    /* "AuthenticAMD", family 6 */
};

/* Executes CPUID for a leaf (sub-leaf 0): regs[4] out = EAX, EBX, ECX, EDX. */
typedef void (*mcache_cpuidfn)(void *handle, uint32_t leaf, uint32_t regs[4]);

/* Where the register values come from. */
struct mcache_source {
  int32_t hascpuid;     /* 0: the processor has no CPUID */
  mcache_cpuidfn cpuid; /* used only when hascpuid is nonzero */
  void *handle;         /* first argument of cpuid */
};

/* Processor data of the feature query; all zero (strings empty) until read. */
struct mcache_cpudata {
  uint32_t feat;      /* leaf 1 EDX: feature flags */
  uint32_t extfeat;   /* leaf 0x80000001 EDX: extended flags */
  uint32_t signature; /* leaf 1 EAX: stepping, model, family */
  char vendor[13];    /* leaf 0 EBX, EDX, ECX: 12 characters and a NUL */
  char brand[49];     /* leaves 0x80000002 … 0x80000004: 48 characters and a NUL */
  uint32_t l1[4];     /* leaf 0x80000005 EAX … EDX: first-level caches and TLBs */
  uint32_t l2[4];     /* leaf 0x80000006 EAX … EDX: second-level cache and TLBs */
};

/* The processor's own instruction. */
const mcache_source *mcache_native();

/* L1, L2 out (KB): the sizes, from CPUID or else from the system; 0 where
 * nothing reports a size. */
void mcache_getsizes(int32_t *l1, int32_t *l2);
/* As mcache_getsizes, and type out: the processor type code. */
void mcache_getinfo(int32_t *l1, int32_t *l2, int32_t *type);
/* The CPUID detection alone, on this processor: L1, L2 (KB, 0 when not
 * reported) and type out. */
void mcache_detect(int32_t *l1, int32_t *l2, int32_t *type);
/* The same detection on the registers of src. */
void mcache_detectfrom(const mcache_source *src, int32_t *l1, int32_t *l2, int32_t *type);

/* 1 when bit 21 (ID) of EFLAGS can be toggled, that is, CPUID exists. */
int mcache_cpuidok();
/* Executes the leaves into data (out, cleared first).  −1 without CPUID;
 * 1 when leaf 0 reports no further leaf; the highest extended leaf when it
 * is below 0x80000001; otherwise 1 after reading the extended leaves that
 * exist. */
int mcache_readcpuid(const mcache_source *src, mcache_cpudata *data);
/* General feature query for index 0 … 57 (vendor code, processor class,
 * feature bits, AMD cache and TLB fields; 0 for other indices).  state
 * (in/out) is 0 until data has been read: the first call reads data with
 * mcache_readcpuid.  −1 when the processor has no CPUID.  Indices 2 and 3
 * answer the addresses of data's vendor and brand strings. */
intptr_t mcache_feature(const mcache_source *src, int index, int32_t *state,
                        mcache_cpudata *data);

/* Sizes reported by sysconf, in KB; 0 where it reports none. */
void mcache_sysconfsizes(int32_t *l1, int32_t *l2);
/* Sizes from a sysfs cache directory (index0, index1, … with the files
 * "level", "type" and "size"); 0 where none is found. */
void mcache_sysfssizes(const char *dir, int32_t *l1, int32_t *l2);

#endif
