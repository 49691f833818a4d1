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
#
#   scripts/example.sh gfs [OPTIONS]
#     real meteorology instead: a 24-hour forward run from Vienna on the global 2.5-degree GFS
#     file that Debian's python-grib-doc ships (gfs.t12z.pgrbf120.2p5deg.grib2, valid
#     2011-01-15 12 UTC), copied to five valid times 6 hours apart (a steady real atmosphere),
#     in build/example_gfs. OPTIONS as above.
# ZX_BUILD_DIR names the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The model's option string when none is given: "" for the whole run, "-i" to stop after the
# start-up (information mode).
default_options=""
case_name=synthetic
if [ "${1:-}" = gfs ]; then
  case_name=gfs
  shift
fi
case "${1:-default}" in
  default) options="$default_options" ;;
  full) options="" ;;
  *) options="$1" ;;
esac

bash scripts/build.sh
build="${ZX_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

run_model() {
  echo "example case: $exdir"
  cd "$exdir"
  set +e
  if [ -n "$options" ]; then
    "$build/zephyrax" pathnames "$options" 2>&1 | tee "$exdir/zephyrax.log"
  else
    "$build/zephyrax" pathnames 2>&1 | tee "$exdir/zephyrax.log"
  fi
  status=${PIPESTATUS[0]}
  set -e
  echo
  echo "exit status: $status"
  echo "model messages: $exdir/zephyrax.log (both output streams)"
  echo "model output:   $exdir/output/"
  ls "$exdir/output/" 2>/dev/null | sed 's/^/  /'
  echo "read it with:   $build/tools/zxread totals $exdir/output/"
  exit "$status"
}

for tool in mkland metgen; do
  if [ ! -x "$build/tools/$tool" ]; then
    echo "build/tools/$tool is missing: cannot make the example case" >&2
    exit 1
  fi
done

if [ "$case_name" = gfs ]; then
  real=/usr/share/doc/python-grib-doc/examples/gfs.t12z.pgrbf120.2p5deg.grib2
  if [ ! -r "$real" ]; then
    echo "$real is missing: install python-grib-doc (scripts/deps.sh does)" >&2
    exit 1
  fi
  exdir="$build/example_gfs"
  rm -rf "$exdir"
  mkdir -p "$exdir/options/SPECIES" "$exdir/output" "$exdir/meteo"
  cp "$root/tests/data/entry/options/SPECIES/SPECIES_001" "$exdir/options/SPECIES/"
  cp "$root/examples/options/surfdata.t" "$root/examples/options/surfdepo.t" "$exdir/options/"
  "$build/tools/mkland" "$exdir/options/IGBP_int1.dat"
  # A day from 2011-01-15 12 UTC, hourly output; an inert tracer released over the first hour
  # in the lowest 100 m above Vienna (16.37 E, 48.21 N); the output grid over central and
  # eastern Europe. The file's longitudes run from 0 to 360, so the grid starts at 0 E.
  cat > "$exdir/options/COMMAND" <<'END'
&COMMAND
 LDIRECT=1,
 IBDATE=20110115, IBTIME=120000,
 IEDATE=20110116, IETIME=120000,
 LOUTSTEP=3600,
 LOUTAVER=3600,
 LOUTSAMPLE=900,
 ITSPLIT=99999999,
 LSYNCTIME=900,
 CTL=-5.0,
 IFINE=4,
 IOUT=1,
 IPOUT=0,
 LSUBGRID=0,
 LCONVECTION=1,
 LAGESPECTRA=0,
 IPIN=0,
 IOUTPUTFOREACHRELEASE=0,
 IFLUX=0,
 MDOMAINFILL=0,
 IND_SOURCE=1,
 IND_RECEPTOR=1,
 MQUASILAG=0,
 NESTED_OUTPUT=0,
 LINIT_COND=0,
 SURF_ONLY=0,
 /
END
  cat > "$exdir/options/RELEASES" <<'END'
&RELEASES_CTRL
 NSPEC=1,
 SPECNUM_REL=1,
 /
&RELEASE
 IDATE1=20110115,
 ITIME1=120000,
 IDATE2=20110115,
 ITIME2=130000,
 LON1=16.32,
 LON2=16.42,
 LAT1=48.16,
 LAT2=48.26,
 Z1=0.0,
 Z2=100.0,
 ZKIND=1,
 MASS=1.0E6,
 PARTS=20000,
 COMMENT="VIENNA",
 /
END
  cat > "$exdir/options/OUTGRID" <<'END'
&OUTGRID
 OUTLON0=0.0,
 OUTLAT0=30.0,
 NUMXGRID=60,
 NUMYGRID=40,
 DXOUT=1.0,
 DYOUT=1.0,
 OUTHEIGHTS=100.0, 500.0, 1000.0, 3000.0, 10000.0,
 /
END
  cat > "$exdir/options/RECEPTORS" <<'END'
&RECEPTORS
 RECEPTOR="VIENNA",
 LON=16.37,
 LAT=48.21,
 /
&RECEPTORS
 RECEPTOR="BUDAPEST",
 LON=19.04,
 LAT=47.50,
 /
END
  # Meteorology: the file copied to valid times 6 hours apart, only its reference date and
  # time changed (its forecast step is 120 hours); the messages of quantities over a time
  # interval (precipitation rates, extreme temperatures) carry the end of that interval
  # explicitly, which is moved with them.
  printf '%s\n' "DATE     TIME         FILENAME     REMARKS" "YYYYMMDD HHMISS" \
    "________ ______       __________      __________" > "$exdir/meteo/AVAILABLE"
  for valid in "2011-01-15 12" "2011-01-15 18" "2011-01-16 00" "2011-01-16 06" "2011-01-16 12"; do
    ref=$(date -u -d "$valid:00 UTC - 120 hours" +%Y%m%d%H)
    name="GFS$(date -u -d "$valid:00 UTC" +%y%m%d%H)"
    v=$(date -u -d "$valid:00 UTC" +%Y%m%d%H)
    grib_set -s dataDate="${ref:0:8}",dataTime="${ref:8:2}00" "$real" "$exdir/meteo/$name.tmp"
    grib_set -w productDefinitionTemplateNumber=8 \
      -s yearOfEndOfOverallTimeInterval="${v:0:4}",monthOfEndOfOverallTimeInterval="${v:4:2}",dayOfEndOfOverallTimeInterval="${v:6:2}",hourOfEndOfOverallTimeInterval="${v:8:2}" \
      "$exdir/meteo/$name.tmp" "$exdir/meteo/$name"
    rm -f "$exdir/meteo/$name.tmp"
    printf '%s %s0000      %s      ON DISK\n' "$(date -u -d "$valid:00 UTC" +%Y%m%d)" \
      "$(date -u -d "$valid:00 UTC" +%H)" "$name" >> "$exdir/meteo/AVAILABLE"
  done
  printf '%s\n' options/ output/ meteo/ meteo/AVAILABLE > "$exdir/pathnames"
  run_model
fi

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
"$build/tools/mkland" "$exdir/options/IGBP_int1.dat"

# Meteorology: four 3-hourly ECMWF-kind files from 2012-01-01 00 UTC with a uniform
# west-south-westerly wind, and their AVAILABLE list.
"$build/tools/metgen" --out "$exdir/meteo" --kind ecmwf --count 4 --step-hours 3 \
  --start 2012010100 --wind uniform:5,2 >/dev/null

# Directories relative to the case directory, where the model runs.
printf '%s\n' options/ output/ meteo/ meteo/AVAILABLE > "$exdir/pathnames"
run_model
