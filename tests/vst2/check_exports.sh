#!/usr/bin/env bash
# Checks what the built plug-in module shows the system loader.
#   check_exports.sh pe  OBJDUMP module.dll   exports exactly VSTPluginMain and main,
#                                             imports nothing but system DLLs
#   check_exports.sh elf NM OBJDUMP module.so exports exactly VSTPluginMain and main,
#                                             needs only the C/C++ runtime and libm
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
expected_exports=$'VSTPluginMain\nmain'

case "$1" in
  pe)
    objdump=$2 module=$3
    dump=$("$objdump" -p "$module")
    # The name table lines look like "	[   0] VSTPluginMain".
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[ *[0-9]+\]/ {print $NF; next} on && !/^\t\[/ {on=0}' <<<"$dump" | sort)
    [ "$exports" = "$expected_exports" ] || fail "exports are: $(echo $exports)"
    imports=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
    [ -n "$imports" ] || fail "no import table found"
    for dll in $imports; do
      case "${dll,,}" in
        kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ucrtbase.dll|api-ms-win-*.dll) ;;
        *) fail "imports $dll, which is not a system DLL" ;;
      esac
    done
    echo "exports: $(echo $exports); imports: $(echo $imports)"
    ;;
  elf)
    nm=$2 objdump=$3 module=$4
    exports=$("$nm" -D --defined-only "$module" | awk '{print $NF}' | sort)
    [ "$exports" = "$expected_exports" ] || fail "exports are: $(echo $exports)"
    needed=$("$objdump" -p "$module" | awk '$1 == "NEEDED" {print $2}')
    for lib in $needed; do
      case "$lib" in
        libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*) ;;
        *) fail "needs $lib" ;;
      esac
    done
    # Every undefined symbol must come from one of those, which version them;
    # only the usual weak hooks of the C runtime may stand unversioned.
    while read -r kind symbol; do
      case "$symbol" in
        *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;
        *) [ "$kind" = w ] || fail "undefined symbol $symbol from no runtime library" ;;
      esac
    done < <("$nm" -D --undefined-only "$module" | awk '{print $1, $2}')
    echo "exports: $(echo $exports); needs: $(echo $needed)"
    ;;
  *)
    fail "unknown module kind $1"
    ;;
esac
