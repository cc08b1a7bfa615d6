#!/usr/bin/env bash
# Checks the Windows installer under wine as a user's machine would meet it:
#   bash tests/package/windows_installer_test.sh [INSTALLER]
# (by default dist/tarnwick-<version>-setup.exe, which scripts/package.sh
# makes). On a 64-bit and a 32-bit Windows, each a fresh wine prefix of the
# test's own: the silent install puts every file where it belongs (the
# program's and the 32-bit VST 2.4 folder chosen on the command line, the rest
# where they go by default) and registers the uninstaller; the installed tool
# runs, from its folder and from the PATH, and finds the installed plug-in;
# each installed module loads and has its entry points (the entry_points
# program of build/win32 and build/win64, which scripts/build.sh makes); the
# silent uninstall takes everything away again. Prints PASS or FAIL per check
# and exits non-zero if any failed.
set -uo pipefail
[ -z "${1:-}" ] || installer=$(realpath "$1")
cd "$(dirname "$0")/../.."
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=${installer:-$PWD/dist/tarnwick-${version}-setup.exe}
[ -f "$installer" ] || { echo "FAIL: no installer $installer (scripts/package.sh makes it)"; exit 1; }
probe32=$PWD/build/win32/bin/entry_points.exe
probe64=$PWD/build/win64/bin/entry_points.exe
for probe in "$probe32" "$probe64"; do
  [ -f "$probe" ] || { echo "FAIL: no $probe (scripts/build.sh makes it)"; exit 1; }
done

work=$(mktemp -d /tmp/tarnwick-installer-test.XXXXXX)
export WINEDEBUG=-all
# No prompt to install wine's .NET and HTML engines into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH
stop_prefix() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
}
trap 'stop_prefix; rm -rf "$work"' EXIT

source tests/package/checks.sh

program_folder='C:\Tarnwick'
vst2_folder32='C:\Plugins\VST2-32'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'

# Everything under C:, less the uninstaller's copy of itself in the temporary
# folder, which Windows removes at the next start.
listing() {
  (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort) |
    grep -vE '^\./users/[^/]+/Temp/~nsu[^/]*\.tmp(/|$)'
}
files_listing() { (cd "$WINEPREFIX/drive_c" && find . -type f | LC_ALL=C sort); }

# wine_run <program> <argument>...: runs it and waits until every process
# of the prefix is over (the uninstaller goes on in a copy of itself).
wine_run() { wine "$@"; local status=$?; wineserver -w; return $status; }

# The user's own PATH (HKCU\Environment), as stored; empty when there is none.
user_path_value() {
  wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}

installs_every_file() {
  wine_run "$installer" /S "/VST2DIR32=$vst2_folder32" "/D=$program_folder" ||
    { echo "the installer failed"; return 1; }
  comm -13 "$work/files-before" <(files_listing) >"$work/installed"
  diff <(echo "$expected_files") "$work/installed"
}

registers_itself() {
  local entry ok=0
  entry=$(wine reg query "$uninstall_key" $native_view 2>&1)
  for value in "DisplayName    REG_SZ    Tarnwick" "DisplayVersion    REG_SZ    $version" \
               "QuietUninstallString    REG_SZ    \"$program_folder\\uninstall.exe\" /S"; do
    grep -qF "$value" <<<"$entry" || { echo "no $value in:"; echo "$entry"; ok=1; }
  done
  local path want=${user_path:+$user_path;}$program_folder
  path=$(user_path_value)
  [ "$path" = "$want" ] || { echo "the user's PATH is \"$path\", not \"$want\""; ok=1; }
  return $ok
}

tool_runs() {
  local out
  out=$(wine "$program_folder\\tarnwick.exe" --version | tr -d '\r') || return 1
  [ "$out" = "tarnwick $version" ] || { echo "--version: $out"; return 1; }
  # From the PATH the installer set, in a new command interpreter.
  out=$(wine cmd /c tarnwick --version | tr -d '\r') || return 1
  [ "$out" = "tarnwick $version" ] || { echo "tarnwick --version from the PATH: $out"; return 1; }
  # With no --plugin it takes the VST 2.4 plug-in of its own architecture
  # from the folder the installer recorded.
  out=$(wine "$program_folder\\tarnwick.exe" info | tr -d '\r') || { echo "$out"; return 1; }
  grep -qF "Plug-in:     $tool_plugin (VST 2.4" <<<"$out" || { echo "$out"; return 1; }
}

# loads <probe> <module under C:> <entry point>...
loads() {
  local probe=$1 module=$2; shift 2
  wine "$probe" "C:\\$module" "$@" | tr -d '\r'
}
modules_load() {
  local ok=0
  for bits in $architectures; do
    local probe=probe$bits common=${common_files[$bits]} vst2=${vst2_folders[$bits]}
    local vst3_architecture=x86-win
    [ "$bits" = 32 ] || vst3_architecture=x86_64-win
    loads "${!probe}" "$vst2\\Tarnwick$bits.dll" VSTPluginMain main || ok=1
    loads "${!probe}" "$common\\VST3\\Tarnwick.vst3\\Contents\\$vst3_architecture\\Tarnwick.vst3" \
      GetPluginFactory InitDll ExitDll || ok=1
    loads "${!probe}" "$common\\CLAP\\Tarnwick.clap" clap_entry || ok=1
  done
  return $ok
}

uninstall_leaves_nothing() {
  wine_run "$program_folder\\uninstall.exe" /S || { echo "the uninstaller failed"; return 1; }
  local ok=0
  diff "$work/before" <(listing) || ok=1
  for key in "$uninstall_key" 'HKLM\Software\Tarnwick'; do
    for view in /reg:32 $native_view; do
      ! wine reg query "$key" $view >/dev/null 2>&1 || { echo "$key ($view) is still there"; ok=1; }
    done
  done
  local path
  path=$(user_path_value)
  [ "$path" = "$user_path" ] || { echo "the user's PATH was \"$user_path\", now \"$path\""; ok=1; }
  return $ok
}

# windows <win64|win32>: all the checks on a fresh Windows of that kind.
declare -A common_files vst2_folders
windows() {
  export WINEPREFIX=$work/$1
  echo "== $1 (wine prefix $WINEPREFIX)"
  WINEARCH=$1 wineboot -i >/dev/null 2>&1 && wineserver -w ||
    { echo "FAIL: making the wine prefix"; failures=$((failures + 1)); return; }
  # The VST 2.4 folder chosen is in a folder the user has.
  mkdir -p "$WINEPREFIX/drive_c/Plugins"
  # One user has a PATH of their own, which must come back as it was; the
  # other none, which the installer makes and the uninstaller removes.
  user_path=
  if [ "$1" = win64 ]; then
    user_path='C:\Existing Tools;%USERPROFILE%\bin'
    wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null || return
  fi
  listing >"$work/before"
  files_listing >"$work/files-before"
  if [ "$1" = win64 ]; then
    architectures="32 64" native_view=/reg:64
    common_files=([32]='Program Files (x86)\Common Files' [64]='Program Files\Common Files')
    vst2_folders=([32]='Plugins\VST2-32' [64]='Program Files\Common Files\VST2')
  else
    architectures=32 native_view=
    common_files=([32]='Program Files\Common Files')
    vst2_folders=([32]='Plugins\VST2-32')
  fi
  expected_files=$(
    for bits in $architectures; do
      common=${common_files[$bits]} vst3_architecture=x86-win
      [ "$bits" = 32 ] || vst3_architecture=x86_64-win
      echo "${vst2_folders[$bits]}\\Tarnwick$bits.dll"
      echo "$common\\VST3\\Tarnwick.vst3\\Contents\\Resources\\moduleinfo.json"
      echo "$common\\VST3\\Tarnwick.vst3\\Contents\\$vst3_architecture\\Tarnwick.vst3"
      echo "$common\\CLAP\\Tarnwick.clap"
    done
    for file in README.md copyright.txt tarnwick.exe uninstall.exe; do echo "Tarnwick\\$file"; done
  )
  expected_files=$(tr '\\' / <<<"$expected_files" | sed 's|^|./|' | LC_ALL=C sort)
  tool_plugin="C:\\${vst2_folders[${architectures##* }]}\\Tarnwick${architectures##* }.dll"
  check "$1: silent install puts every file where it belongs" installs_every_file
  check "$1: uninstaller in the system's list, program on the PATH" registers_itself
  check "$1: installed tool runs and finds its plug-in" tool_runs
  check "$1: every installed module loads and has its entry points" modules_load
  check "$1: silent uninstall leaves nothing behind" uninstall_leaves_nothing
  stop_prefix
}

windows win64
windows win32
checks_passed
