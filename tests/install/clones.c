/* Checks which build of each processor-specific kernel a shared library
 * dispatched to when it was loaded.
 *
 *   clones LIBRARY
 *
 * Loads LIBRARY, then reads its relocations from the file: every slot that
 * the loader filled from a load-time resolver (an IRELATIVE relocation, or a
 * symbol relocation against an IFUNC symbol) holds the address of the build
 * it chose.  The address is named through the file's full symbol table;
 * builds are named "<function>.arch_x86_64_v3" and "<function>.default".
 * Passes when at least one slot was filled and every slot holds the
 * x86-64-v3 build on a processor that has it, the default build otherwise.
 * Exit 0 pass, 1 fail, 2 cannot check. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  unsigned char *buf = NULL;
  if (fseek(f, 0, SEEK_END) == 0) {
    long n = ftell(f);
    if (n > 0 && fseek(f, 0, SEEK_SET) == 0 && (buf = malloc((size_t)n)) != NULL) {
      if (fread(buf, 1, (size_t)n, f) != (size_t)n) {
        free(buf);
        buf = NULL;
      } else {
        *size = (size_t)n;
      }
    }
  }
  fclose(f);
  return buf;
}

/* The name of a function symbol of the symbol table at address value, or
 * NULL; a build's own name (with a dot) is preferred over an alias. */
static const char *name_at(const unsigned char *img, const Elf64_Shdr *symtab, uint64_t value) {
  const Elf64_Shdr *sh = (const Elf64_Shdr *)(img + ((const Elf64_Ehdr *)img)->e_shoff);
  const Elf64_Sym *sym = (const Elf64_Sym *)(img + symtab->sh_offset);
  const char *str = (const char *)(img + sh[symtab->sh_link].sh_offset);
  size_t n = symtab->sh_size / sizeof(Elf64_Sym);
  const char *found = NULL;
  for (size_t i = 0; i < n; ++i) {
    if (sym[i].st_value != value || ELF64_ST_TYPE(sym[i].st_info) != STT_FUNC) continue;
    const char *name = str + sym[i].st_name;
    if (!found || strchr(name, '.')) found = name;
  }
  return found;
}

static int ends_with(const char *s, const char *tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
#if !defined(__x86_64__)
  printf("not an x86-64 machine: the library has no processor-specific builds\n");
  return 0;
#else
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  struct link_map *lm = NULL;
  if (!lib || dlinfo(lib, RTLD_DI_LINKMAP, &lm) != 0) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  size_t size = 0;
  unsigned char *img = read_file(argv[1], &size);
  const Elf64_Ehdr *eh = (const Elf64_Ehdr *)img;
  if (!img || size < sizeof *eh || memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
      eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_shoff + (uint64_t)eh->e_shnum * sizeof(Elf64_Shdr) > size) {
    fprintf(stderr, "%s: not a readable 64-bit ELF file\n", argv[1]);
    return 2;
  }
  const Elf64_Shdr *sh = (const Elf64_Shdr *)(img + eh->e_shoff);
  const Elf64_Shdr *symtab = NULL;
  for (int i = 0; i < eh->e_shnum; ++i)
    if (sh[i].sh_type == SHT_SYMTAB) symtab = &sh[i];
  if (!symtab) {
    fprintf(stderr, "%s: no symbol table (stripped?)\n", argv[1]);
    return 2;
  }

  __builtin_cpu_init();
  const int v3 = __builtin_cpu_supports("x86-64-v3");
  const char *want = v3 ? ".arch_x86_64_v3" : ".default";
  int slots = 0, good = 0;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_RELA) continue;
    const Elf64_Rela *rel = (const Elf64_Rela *)(img + sh[i].sh_offset);
    const Elf64_Shdr *dynsym = &sh[sh[i].sh_link];
    const Elf64_Sym *dsym = (const Elf64_Sym *)(img + dynsym->sh_offset);
    size_t n = sh[i].sh_size / sizeof(Elf64_Rela);
    for (size_t k = 0; k < n; ++k) {
      uint32_t type = ELF64_R_TYPE(rel[k].r_info), s = ELF64_R_SYM(rel[k].r_info);
      int dispatched = type == R_X86_64_IRELATIVE ||
                       (s != 0 && ELF64_ST_TYPE(dsym[s].st_info) == STT_GNU_IFUNC &&
                        dsym[s].st_shndx != SHN_UNDEF);
      if (!dispatched) continue;
      uintptr_t slot;
      memcpy(&slot, (const void *)(lm->l_addr + rel[k].r_offset), sizeof slot);
      const char *name = name_at(img, symtab, (uint64_t)(slot - lm->l_addr));
      ++slots;
      if (name && ends_with(name, want))
        ++good;
      else
        printf("slot at 0x%llx holds %s\n", (unsigned long long)rel[k].r_offset,
               name ? name : "an unnamed address");
    }
  }
  printf("%d dispatched slots, %d to the %s builds (this processor %s x86-64-v3)\n", slots, good,
         want + 1, v3 ? "has" : "lacks");
  free(img);
  dlclose(lib);
  return slots > 0 && good == slots ? 0 : 1;
#endif
}
