#!/usr/bin/env bash
# Checks a Debian package of Tarnwick as a user's machine would meet it:
#   bash tests/package/deb_test.sh [PACKAGE.deb]
# (by default dist/tarnwick_<version>_amd64.deb, which scripts/package.sh makes).
# Its files and control fields, lintian's verdict, and the contents unpacked
# into an empty folder: real hosts' scanners and lilv find the plug-ins there,
# the tool runs from there and finds its plug-in, the manual page renders.
# Prints PASS or FAIL per check and exits non-zero if any failed.
set -uo pipefail
[ -z "${1:-}" ] || deb=$(realpath "$1")
cd "$(dirname "$0")/../.."
version=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${deb:-$PWD/dist/tarnwick_${version}_amd64.deb}
[ -f "$deb" ] || { echo "FAIL: no package $deb (scripts/package.sh makes it)"; exit 1; }
work=$(mktemp -d /tmp/tarnwick-deb-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir "$root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x $deb"; exit 1; }

source tests/package/checks.sh
# The compiled module's name as Debian's python3 looks for it.
python_suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX")[1:])')

expected_files="\
./usr/bin/tarnwick
./usr/lib/clap/Tarnwick.clap
./usr/lib/lv2/tarnwick.lv2/manifest.ttl
./usr/lib/lv2/tarnwick.lv2/tarnwick.so
./usr/lib/lv2/tarnwick.lv2/tarnwick.ttl
./usr/lib/python3/dist-packages/tarnwick/__init__.py
./usr/lib/python3/dist-packages/tarnwick/__init__.pyi
./usr/lib/python3/dist-packages/tarnwick/_errors.py
./usr/lib/python3/dist-packages/tarnwick/_tarnwick.$python_suffix
./usr/lib/python3/dist-packages/tarnwick/distributed.py
./usr/lib/python3/dist-packages/tarnwick/distributed.pyi
./usr/lib/python3/dist-packages/tarnwick/py.typed
./usr/lib/python3/dist-packages/tarnwick/tarnwick-plugin-host
./usr/lib/vst/Tarnwick.so
./usr/lib/vst3/Tarnwick.vst3/Contents/Resources/moduleinfo.json
./usr/lib/vst3/Tarnwick.vst3/Contents/x86_64-linux/Tarnwick.so
./usr/share/bash-completion/completions/tarnwick
./usr/share/doc/tarnwick/README.md
./usr/share/doc/tarnwick/changelog.gz
./usr/share/doc/tarnwick/copyright
./usr/share/man/man1/tarnwick.1.gz"

file_list() {
  local listing files
  listing=$(dpkg-deb -c "$deb") || return 1
  files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
  diff <(echo "$expected_files") <(echo "$files") || return 1
  # Owned by root, programs 0755, everything else (plug-ins and the Python
  # module included) 0644.
  awk -v programs='^\\./usr/bin/tarnwick$|/tarnwick-plugin-host$' '$1 !~ /^d/ && $2 != "root/root" {print "owner: " $0; bad = 1}
       $1 ~ /^d/ && $1 != "drwxr-xr-x" {print "folder mode: " $0; bad = 1}
       $1 !~ /^d/ && $6 ~ programs && $1 != "-rwxr-xr-x" {print "mode: " $0; bad = 1}
       $1 !~ /^d/ && $6 !~ programs && $1 != "-rw-r--r--" {print "mode: " $0; bad = 1}
       END {exit bad}' <<<"$listing"
}

control_fields() {
  local field ok=0
  [ "$(basename "$deb")" = "tarnwick_${version}_amd64.deb" ] || { echo "file name: $(basename "$deb")"; ok=1; }
  for field in "Package: tarnwick" "Version: $version" "Architecture: amd64" "Section: sound" \
               "Priority: optional" "Suggests: ardour, qtractor, python3-distributed, python3-tqdm"; do
    dpkg-deb -f "$deb" "${field%%: *}" | grep -qxF "${field#*: }" || { echo "want $field, got: $(dpkg-deb -f "$deb" "${field%%: *}")"; ok=1; }
  done
  # Computed from the binaries: the C and C++ runtimes, and libsndfile and
  # cairo (its pictures) for the tool.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libsndfile1 libcairo2; do
    grep -q "\b$library\b" <<<"$depends" || { echo "Depends lacks $library: $depends"; ok=1; }
  done
  dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || { echo "no maintainer address"; ok=1; }
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || { echo "no long description"; ok=1; }
  # No maintainer scripts: nothing is run on install (no ldconfig for plug-ins).
  if dpkg-deb -I "$deb" | grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\* '; then
    dpkg-deb -I "$deb"; ok=1
  fi
  return $ok
}

lintian_errors() {
  command -v lintian >/dev/null || { echo "lintian is not installed"; return 1; }
  local report
  report=$(lintian --allow-root "$deb" 2>&1)
  printf '%s\n' "$report"
  ! grep -q '^E:' <<<"$report"
}

no_rpath() {
  local file bad=0
  while IFS= read -r file; do
    if head -c 4 "$file" | grep -q 'ELF' && readelf -d "$file" | grep -qE 'RPATH|RUNPATH'; then
      echo "$file: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
      bad=1
    fi
  done < <(find "$root" -type f)
  return $bad
}

tool_runs() {
  local out
  out=$("$root/usr/bin/tarnwick" --version) || return 1
  [ "$out" = "tarnwick $version" ] || { echo "--version: $out"; return 1; }
  # With no --plugin it takes the VST 2.4 plug-in installed beside it.
  out=$("$root/usr/bin/tarnwick" info) || { echo "$out"; return 1; }
  grep -q "Tarnwick" <<<"$out" || { echo "$out"; return 1; }
  local demo=build/linux/bin/tarnwick_demo
  if [ -x "$demo" ]; then
    mkdir -p "$work/demo"
    "$demo" "$work/demo" >/dev/null || return 1
    (cd "$work" && "$root/usr/bin/tarnwick" render demo/demo-input.wav out.wav) || return 1
    [ -s "$work/out.wav" ] || { echo "no output"; return 1; }
  fi
}

# ardour_scanner <scanner> <plug-in> <text its report must hold>
ardour_scanner() {
  local scanner=/usr/lib/ardour7/$1
  [ -x "$scanner" ] || { echo "$scanner is not installed"; return 1; }
  local out
  out=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$2" 2>&1)
  printf '%s\n' "$out" | tail -n 5
  grep -qF "$3" <<<"$out" && ! grep -qi "error\|fail" <<<"$out"
}
ardour_vst2_scanner() { ardour_scanner ardour-vst-scanner "$root/usr/lib/vst/Tarnwick.so" 'name="Tarnwick"'; }
ardour_vst3_scanner() {
  ardour_scanner ardour-vst3-scanner "$root/usr/lib/vst3/Tarnwick.vst3" "Found Plugin: Tarnwick"
}

qtractor_clap_scanner() {
  local scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
  [ -x "$scanner" ] || { echo "$scanner is not installed"; return 1; }
  local out
  out=$(echo "CLAP:$root/usr/lib/clap/Tarnwick.clap" | "$scanner" 2>&1)
  printf '%s\n' "$out"
  grep -q "^CLAP|Tarnwick|2:2|" <<<"$out"
}

lv2info_finds_it() {
  local out
  out=$(LV2_PATH="$root/usr/lib/lv2" lv2info urn:quillmere:tarnwick 2>&1) || { echo "$out"; return 1; }
  grep -q "Name: *Tarnwick" <<<"$out" || { echo "$out"; return 1; }
  # The manifest gives a release's version as LV2 reads one (formats/lv2/lv2_version.h):
  # an even minor version above zero and an even micro version.
  local manifest=$root/usr/lib/lv2/tarnwick.lv2/manifest.ttl minor micro
  minor=$(sed -n 's/^ *lv2:minorVersion \([0-9]*\) ;$/\1/p' "$manifest")
  micro=$(sed -n 's/^ *lv2:microVersion \([0-9]*\) ;$/\1/p' "$manifest")
  [ -n "$minor" ] && [ -n "$micro" ] && [ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] &&
    [ $((micro % 2)) -eq 0 ] || { echo "the manifest gives version ${minor:-?}.${micro:-?}"; return 1; }
}

python_package() {
  local out
  out=$(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import numpy, tarnwick
out = tarnwick.Tarnwick().process(numpy.zeros((2, 512), dtype=numpy.float32), 44100)
print(out.shape, out.dtype)
print(tarnwick.load('$root/usr/lib/vst/Tarnwick.so', isolated=True).process(numpy.zeros(64), 44100).shape)
print(tarnwick.__file__)" 2>&1) || { echo "$out"; return 1; }
  [ "$out" = "(2, 512) float32
(2, 64)
$root/usr/lib/python3/dist-packages/tarnwick/__init__.py" ] || { echo "$out"; return 1; }
}

man_page() {
  command -v man >/dev/null || { echo "man is not installed"; return 1; }
  local page command bad=0
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/tarnwick.1.gz" 2>&1) || { echo "$page"; return 1; }
  # Every command the tool's help lists.
  local commands
  commands=$("$root/usr/bin/tarnwick" --help | awk '/^Subcommands:/ {on = 1; next} on && !NF {exit} on {print $1}')
  [ -n "$commands" ] || { echo "no commands in tarnwick --help"; return 1; }
  for command in $commands; do
    grep -qw "$command" <<<"$page" || { echo "the manual page does not name $command"; bad=1; }
  done
  return $bad
}

check "files, owners and modes" file_list
check "control fields" control_fields
check "lintian: no error" lintian_errors
check "no RPATH or RUNPATH" no_rpath
check "unpacked tool: --version, info and render with its own plug-in" tool_runs
check "Ardour's VST 2.4 scanner" ardour_vst2_scanner
check "Ardour's VST3 scanner" ardour_vst3_scanner
check "Qtractor's CLAP scanner" qtractor_clap_scanner
check "lv2info" lv2info_finds_it
check "manual page" man_page
check "the Python package imports and processes from the unpacked tree" python_package
checks_passed
