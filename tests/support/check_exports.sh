#!/usr/bin/env bash
# Checks what a built plug-in module shows the system loader: that it exports
# exactly the names given and nothing else, and that it needs nothing a user
# would have to install beside it.
#   check_exports.sh pe  OBJDUMP module.dll NAME...    imports nothing but system DLLs
#   check_exports.sh elf NM OBJDUMP module.so NAME...  needs only the C/C++ runtime and libm
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

kind=$1
shift
case "$kind" in
  pe) objdump=$1 module=$2; shift 2 ;;
  elf) nm=$1 objdump=$2 module=$3; shift 3 ;;
  *) fail "unknown module kind $kind" ;;
esac
expected=$(printf '%s\n' "$@" | sort)

if [ "$kind" = pe ]; then
  dump=$("$objdump" -p "$module")
  # The name table lines look like "	[   0] GetPluginFactory".
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next}
                 on && /^\t\[ *[0-9]+\]/ {print $NF; next} on && !/^\t\[/ {on=0}' <<<"$dump" | sort)
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
  [ -n "$imports" ] || fail "no import table found"
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ucrtbase.dll|api-ms-win-*.dll) ;;
      *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done
else
  exports=$("$nm" -D --defined-only "$module" | awk '{print $NF}' | sort)
  imports=$("$objdump" -p "$module" | awk '$1 == "NEEDED" {print $2}')
  for lib in $imports; do
    case "$lib" in
      libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*) ;;
      *) fail "needs $lib" ;;
    esac
  done
  # Every undefined symbol must come from one of those, which version them;
  # only the usual weak hooks of the C runtime may stand unversioned.
  while read -r binding symbol; do
    case "$symbol" in
      *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;
      *) [ "$binding" = w ] || fail "undefined symbol $symbol from no runtime library" ;;
    esac
  done < <("$nm" -D --undefined-only "$module" | awk '{print $1, $2}')
fi
[ "$exports" = "$expected" ] || fail "exports are: $(echo $exports); expected: $(echo $expected)"
echo "exports: $(echo $exports); imports: $(echo $imports)"
