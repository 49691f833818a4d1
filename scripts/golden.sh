#!/usr/bin/env bash
# The golden-output corpus (tests/golden/README.md), with the build in build/ (ZX_BUILD_DIR
# names another), built first:
#   scripts/golden.sh check [VAR=VALUE ...]   runs every case and compares its output files
#                                             with tests/golden/manifest.txt; the VAR=VALUE
#                                             words are set for every run of the model
#                                             (e.g. OMP_NUM_THREADS=4)
#   scripts/golden.sh record                  runs every case twice; when both passes agree,
#                                             writes tests/golden/manifest.txt afresh
set -euo pipefail
cd "$(dirname "$0")/.."
src="$(pwd)"
build="${ZX_BUILD_DIR:-build}"
jobs="${ZX_JOBS:-8}"
cases='^Corpus/GoldenCase\.'

usage() {
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
what="$1"
shift
ZX_JOBS="$jobs" bash scripts/build.sh >/dev/null
cd "$build"
build="$(pwd)"

case "$what" in
check)
    ZX_GOLDEN_ENV="$*" ctest -R "$cases" -j"$jobs" --output-on-failure
    ;;
record)
    [ $# -eq 0 ] || usage
    for pass in 1 2; do
        rm -rf "golden/record$pass"
        mkdir -p "golden/record$pass"
        echo "recording, pass $pass"
        ZX_GOLDEN_RECORD="$build/golden/record$pass" ctest -R "$cases" -j"$jobs" --output-on-failure >/dev/null ||
            { echo "a case failed: run 'scripts/golden.sh check' to see it" >&2; exit 1; }
    done
    if ! diff -r golden/record1 golden/record2 >golden/record.diff; then
        echo "two passes of the corpus gave different outputs (not reproducible), the manifest is unchanged:" >&2
        cat golden/record.diff >&2
        exit 1
    fi
    manifest="$src/tests/golden/manifest.txt"
    {
        echo "# The golden outputs of tests/golden/cases: CASE PATH KIND SIZE SHA256 per output file"
        echo "# (netCDF: one entry for the definitions and attributes, one per variable's data)."
        echo "# Written by scripts/golden.sh record; see tests/golden/README.md before re-recording."
        LC_ALL=C ls golden/record1 | while read -r f; do cat "golden/record1/$f"; done
    } >"$manifest"
    echo "wrote $manifest: $(grep -vc '^#' "$manifest") entries of $(ls golden/record1 | wc -l) cases"
    ;;
*)
    usage
    ;;
esac
