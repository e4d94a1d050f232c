#!/usr/bin/env bash
# Installs the library into a temporary prefix, moves the installed tree,
# and uses it as a user would: checks its exports, soname and links, builds
# the host program once as an outside CMake project (find_package) and once
# with pkg-config and the plain C compiler, and runs both.  The outside
# builds run in a clean environment and must not refer to the source or
# build tree.
#
#   run.sh BUILD_DIR SOURCE_DIR CMAKE CC VERSION LIBDIR INCLUDEDIR BINDIR HAVE_PROGRAM
#
# LIBDIR, INCLUDEDIR and BINDIR are the install directories relative to
# the prefix; HAVE_PROGRAM is 1 when the build has the command-line program.
set -euo pipefail
build=$(cd "$1" && pwd -P)
src=$(cd "$2" && pwd -P)
cmake=$3 cc=$4 version=$5 libdir_rel=$6 incdir_rel=$7 bindir_rel=$8 have_program=$9
major=${version%%.*}
here=$src/tests/install

base=${TMPDIR:-/tmp}
case "$(cd "$base" && pwd -P)/" in "$src"/*) base=/tmp ;; esac
tmp=$(mktemp -d "$base/korva-install.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A clean environment: no inherited search paths or flags, an empty home
# (so no user package registry).
mkdir "$tmp/home"
clean() { env -i PATH="$PATH" HOME="$tmp/home" LC_ALL=C "$@"; }

"$cmake" --install "$build" --prefix "$tmp/stage" >"$tmp/install.log" || {
  cat "$tmp/install.log"
  fail "cmake --install"
}
mv "$tmp/stage" "$tmp/prefix"
prefix=$tmp/prefix
lib=$prefix/$libdir_rel
inc=$prefix/$incdir_rel

# Nothing installed names the tree it came from or where it was installed.
if grep -rIlF -e "$src" -e "$build" -e "$tmp/stage" "$prefix"; then
  fail "installed files above refer to the source, build or staging tree"
fi

# The soname and its two links.
[ -f "$lib/libkorva.so.$version" ] && [ ! -L "$lib/libkorva.so.$version" ] ||
  fail "no regular file $libdir_rel/libkorva.so.$version"
[ "$(readlink "$lib/libkorva.so.$major")" = "libkorva.so.$version" ] ||
  fail "$libdir_rel/libkorva.so.$major does not link to libkorva.so.$version"
[ "$(readlink "$lib/libkorva.so")" = "libkorva.so.$major" ] ||
  fail "$libdir_rel/libkorva.so does not link to libkorva.so.$major"
soname=$(readelf -d "$lib/libkorva.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libkorva.so.$major" ] || fail "SONAME is '$soname', not libkorva.so.$major"
if readelf -d "$lib/libkorva.so" | grep -E 'RPATH|RUNPATH'; then
  fail "the installed library carries a search path"
fi

# Exactly the KRV_ interface is exported, and all of it.
nm -D --defined-only "$lib/libkorva.so" | awk '{print $NF}' | sort -u >"$tmp/exported"
if grep -v '^KRV_' "$tmp/exported"; then
  fail "the library exports the symbols above"
fi
tr '\n' ' ' <"$inc/korva.h" | grep -oE 'KRVAPI[^;(]*\(' | grep -oE 'KRV_[A-Za-z0-9_]+ *\($' |
  tr -d ' (' | sort -u >"$tmp/declared"
ndecl=$(grep -v '^#' "$inc/korva.h" | grep -o '\bKRVAPI\b' | wc -l)
[ "$ndecl" -gt 0 ] && [ "$(wc -l <"$tmp/declared")" -eq "$ndecl" ] ||
  fail "read $(wc -l <"$tmp/declared") names from $ndecl KRVAPI declarations of korva.h"
if comm -23 "$tmp/declared" "$tmp/exported" | grep .; then
  fail "functions declared in korva.h above are not exported"
fi

# The kernels' processor-specific builds are still chosen at load time.
clean "$cc" -std=c99 -O1 -Wall -Werror "$here/clones.c" -o "$tmp/clones" -ldl
"$tmp/clones" "$lib/libkorva.so" || fail "kernel dispatch of the installed library"

# Resolves the library of a program to the installed copy.
loads_installed() {
  local found
  found=$(clean ${2:+LD_LIBRARY_PATH="$2"} ldd "$1" | awk '$1 == "libkorva.so.'"$major"'" {print $3}')
  [ -n "$found" ] && [ "$(realpath -e "$found")" = "$lib/libkorva.so.$version" ] ||
    fail "$1 loads libkorva from '$found'"
}

mkdir "$tmp/hostsrc"
cp "$here/CMakeLists.txt" "$here/host.c" "$src/tests/data/mps_quadcone.mps" "$tmp/hostsrc/"
expected="3 constraints, 7 variables, 7 nonzeros"

# An outside CMake project.
clean "$cmake" -S "$tmp/hostsrc" -B "$tmp/cmakebuild" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cmake.log" 2>&1 &&
  clean "$cmake" --build "$tmp/cmakebuild" --verbose >>"$tmp/cmake.log" 2>&1 || {
  cat "$tmp/cmake.log"
  fail "outside CMake project"
}
grep -qxF "korva_DIR:PATH=$lib/cmake/korva" "$tmp/cmakebuild/CMakeCache.txt" ||
  fail "find_package did not take the installed package"
if grep -rlF -e "$src" -e "$build" "$tmp/cmakebuild"; then
  fail "the outside CMake build above refers to the source or build tree"
fi
line=$(grep -- '-c .*/host\.c$' "$tmp/cmake.log") || fail "no compile line of host.c in the build log"
for flag in -std=c99 -pedantic -Wall -Werror "-I$inc"; do
  case " $line " in *" $flag "*) ;; *) fail "host.c compiled without $flag: $line" ;; esac
done
loads_installed "$tmp/cmakebuild/host"
out=$(clean "$tmp/cmakebuild/host" "$tmp/hostsrc/mps_quadcone.mps") || fail "CMake-built host failed"
[ "$out" = "$expected" ] || fail "CMake-built host printed '$out', expected '$expected'"

# pkg-config with the plain C compiler, seeing only the installed file.
pc() { clean PKG_CONFIG_LIBDIR="$lib/pkgconfig" pkg-config "$@"; }
flags=$(pc --cflags --libs korva) || fail "pkg-config does not find korva"
case "$flags" in *"$src"* | *"$build"*) fail "pkg-config flags '$flags' refer to the source or build tree" ;; esac
[ "$(pc --modversion korva)" = "$version" ] || fail "pkg-config version $(pc --modversion korva)"
libdir=$(pc --variable=libdir korva)
[ "$(cd "$libdir" && pwd -P)" = "$lib" ] || fail "pkg-config libdir '$libdir'"
# shellcheck disable=SC2086
clean "$cc" -std=c99 -pedantic -Wall -Werror "$tmp/hostsrc/host.c" $flags -o "$tmp/host_pc" ||
  fail "pkg-config build"
loads_installed "$tmp/host_pc" "$libdir"
out=$(clean LD_LIBRARY_PATH="$libdir" "$tmp/host_pc" "$tmp/hostsrc/mps_quadcone.mps") ||
  fail "pkg-config-built host failed"
[ "$out" = "$expected" ] || fail "pkg-config-built host printed '$out', expected '$expected'"

# The command-line program, when the build has it, runs on the installed copy.
if [ "$have_program" = 1 ]; then
  [ -x "$prefix/$bindir_rel/korva" ] || fail "$bindir_rel/korva not installed"
  loads_installed "$prefix/$bindir_rel/korva"
fi
echo "installed package passes: $(wc -l <"$tmp/exported") exported KRV_ functions, soname $soname"
