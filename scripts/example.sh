#!/usr/bin/env bash
# Installs what is missing, builds, makes an example case under build/example and runs the
# model on it: a six-hour forward run over a small regional domain (0-10 E, 40-50 N) with
# synthetic ECMWF-kind meteorology from build/tools/metgen, one point release of an inert
# tracer, two receptors and binary gridded output.
#
#   scripts/example.sh          # the default below (the whole run)
#   scripts/example.sh full     # the whole run
#   scripts/example.sh -i       # information mode: start-up only, then stop
#   scripts/example.sh -v2      # the whole run with any option string of the model
# ZX_BUILD_DIR names the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The model's option string when none is given: "" for the whole run, "-i" to stop after the
# start-up (information mode).
default_options=""
case "${1:-default}" in
  default) options="$default_options" ;;
  full) options="" ;;
  *) options="$1" ;;
esac

bash scripts/build.sh
build="${ZX_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

exdir="$build/example"
rm -rf "$exdir"
mkdir -p "$exdir/options/SPECIES" "$exdir/output" "$exdir/meteo"

# Option files: run settings, release, species, output grid and receptors; the land-surface
# tables (roughness lengths and surface resistances after the literature) of examples/options.
cp -r "$root/tests/data/entry/options/." "$exdir/options/"
cp "$root/examples/options/surfdata.t" "$root/examples/options/surfdepo.t" "$exdir/options/"

# Land-use inventory (IGBP_int1.dat, 1200 x 600 cells of 0.3 degrees): the schematic earth of
# build/tools/mkland, whose European block gives the domain agricultural land, deciduous
# forest and urban land.
if [ ! -x "$build/tools/mkland" ]; then
  echo "build/tools/mkland is missing: cannot make the land-use inventory" >&2
  exit 1
fi
"$build/tools/mkland" "$exdir/options/IGBP_int1.dat"

# Meteorology: four 3-hourly ECMWF-kind files from 2012-01-01 00 UTC with a uniform
# west-south-westerly wind, and their AVAILABLE list.
if [ ! -x "$build/tools/metgen" ]; then
  echo "build/tools/metgen is missing: cannot make the meteorological input" >&2
  exit 1
fi
"$build/tools/metgen" --out "$exdir/meteo" --kind ecmwf --count 4 --step-hours 3 \
  --start 2012010100 --wind uniform:5,2 >/dev/null

# Directories relative to the case directory, where the model runs.
printf '%s\n' options/ output/ meteo/ meteo/AVAILABLE > "$exdir/pathnames"

echo "example case: $exdir"
cd "$exdir"
set +e
if [ -n "$options" ]; then
  "$build/zephyrax" pathnames "$options" | tee "$exdir/zephyrax.log"
else
  "$build/zephyrax" pathnames | tee "$exdir/zephyrax.log"
fi
status=${PIPESTATUS[0]}
set -e
echo
echo "exit status: $status"
echo "model messages: $exdir/zephyrax.log"
echo "model output:   $exdir/output/"
ls "$exdir/output/" 2>/dev/null | sed 's/^/  /'
exit "$status"
