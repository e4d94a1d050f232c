/* Cache sizes as the operating system reports them. */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/mcache.h"

static int32_t mcache_kb(long bytes) { return bytes > 0 ? static_cast<int32_t>(bytes / 1024) : 0; }

void mcache_sysconfsizes(int32_t *l1, int32_t *l2) {
  *l1 = *l2 = 0;
#ifdef _SC_LEVEL1_DCACHE_SIZE
  *l1 = mcache_kb(sysconf(_SC_LEVEL1_DCACHE_SIZE));
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
  *l2 = mcache_kb(sysconf(_SC_LEVEL2_CACHE_SIZE));
#endif
}

/* First line of dir/name into buf (without its line end); 0 when unreadable. */
static int mcache_readline(const char *dir, const char *name, char *buf, int len) {
  char path[1024];
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) return 0;
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  char *ok = fgets(buf, len, f);
  fclose(f);
  if (!ok) return 0;
  buf[strcspn(buf, "\r\n")] = '\0';
  return 1;
}

/* A size such as "32K", "1024K" or "2M" in KB; 0 when unreadable. */
static int32_t mcache_parsesize(const char *s) {
  char *end;
  long v = strtol(s, &end, 10);
  if (end == s || v <= 0) return 0;
  while (*end == ' ') ++end;
  switch (*end) {
    case 'M': case 'm': v *= 1024; break;
    case 'G': case 'g': v *= 1024 * 1024; break;
    default: break; /* the kernel writes kilobytes */
  }
  return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

void mcache_sysfssizes(const char *dir, int32_t *l1, int32_t *l2) {
  *l1 = *l2 = 0;
  for (int i = 0; i < 32; ++i) {
    char sub[1024], buf[64];
    snprintf(sub, sizeof sub, "%s/index%d", dir, i);
    if (!mcache_readline(sub, "level", buf, sizeof buf)) continue;
    int level = atoi(buf);
    if (!mcache_readline(sub, "type", buf, sizeof buf)) continue;
    int data = !strcmp(buf, "Data") || !strcmp(buf, "Unified");
    if (!data) continue;
    if (!mcache_readline(sub, "size", buf, sizeof buf)) continue;
    int32_t kb = mcache_parsesize(buf);
    if (level == 1 && *l1 == 0) *l1 = kb;
    if (level == 2 && *l2 == 0) *l2 = kb;
  }
}
