// Meteorological input: grid checks, field readers, vertical transformation, boundary-layer
// parameters, land-use fractions and deposition resistances.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shared/com_mod.hpp"
#include "shared/farray.hpp"
#include "shared/land_surface.hpp"
#include "shared/met_fields.hpp"
#include "shared/met_files.hpp"
#include "shared/met_grid.hpp"
#include "shared/run_paths.hpp"
#include "shared/run_settings.hpp"
#include "shared/species_table.hpp"

// ecCodes message handle (eccodes.h declares it the same way).
struct grib_handle;
typedef struct grib_handle codes_handle;

namespace zx {

class GribReader;  // meteo/gributils/gribreader.hpp

void gridcheck_nests(const run_paths& paths, met_grid& grid);
// The entry of the list a grid check scans: the first file in run direction (the first of a
// forward run, the last of a backward one).
int gridcheck_file(const run_settings& set, const met_files& files);
// The top level of the convection scheme (nconvlev) from the run's levels: the first below
// 5000 Pa, and below the scheme's limit.
void convection_top(met_grid& grid);
// Wrap column of a grid that closes around the globe: column 0 copied into column nxf, for
// rows 0..nyf-1 of a 2-D field, or of levels 1..nzf of slot n of a field (nzfmax levels,
// nmax slots; a 3-D work array without a slot is called with nmax = n = 1).
void shift_field_0(FArray<float, 2>& field, int nxf, int nyf);
// The wrap column of the static fields: orography, land-sea mask, subgrid orography.
void shift_static_fields(met_fields& f, int nxf, int nyf);
void shift_field(FArray<float, 4>& field, int nxf, int nyf, int nzfmax, int nzf, int nmax, int n);
void shift_field(FArray<float, 3>& field, int nxf, int nyf, int nzfmax, int nzf, int nmax, int n);
// The grid check's lines on the mother domain: the heading, then the longitude and latitude
// ranges (first and last point, between them `between`) and spacings with `decimals` decimals.
void say_mother_domain(const met_grid& grid, const std::string& heading, const std::string& between,
                       int decimals);
// Shared pieces of the grid checks and field readers. The size box of a grid beyond the build
// maxima (dir 'x' or 'y'); a box naming a meteorological file and what is wrong with it; the
// refusal of a message whose grid is not a regular latitude-longitude grid scanned west to
// east in rows from north to south; the notice and prompt when the file to scan cannot be
// opened or read ("X" ends the run, anything else retries).
[[noreturn]] void gridcheck_size_box(char dir, int n, int nmax);
[[noreturn]] void met_file_box(const std::string& fname, const std::string& l1,
                               const std::string& l2 = "");
void check_grid_layout(const GribReader& g, int ifield);
void gridcheck_open_prompt(const std::string& wfname);
void assignland(const met_grid& grid, met_fields& met, const land_surface& land);
void readdepo(const run_paths& paths, land_surface& land, const species_table& spec);

// The grid of one message: points along a parallel and a meridian, first and last point and
// increments (degrees as coded; NaN for a key the message does not hold).
struct MessageGrid {
    double ni = 0, nj = 0, lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0, di = 0, dj = 0;
    bool operator==(const MessageGrid& o) const;  // equal to 1e-6, NaN equal to NaN only
    std::string text() const;
};
MessageGrid message_grid(const GribReader& g);
// Message ifield, holding `field`, must lie on the grid of the first message of its file; else
// a box naming the file, the message, the field and both grids.
void check_message_grid(const GribReader& g, const MessageGrid& file_grid, int ifield,
                        const std::string& field);
// The valid time ("validityDate", "validityTime": date, time and forecast step) of the first
// message of a file whose keys can be read, and of the first message valid at another time.
struct FileValidity {
    bool known = false;
    int first = 0;             // message number
    long date = 0, hhmm = 0;   // YYYYMMDD, HHMM
    int other = 0;             // message valid at another time (0: none)
    long other_date = 0, other_hhmm = 0;
    void message(const GribReader& g, int ifield);
};
// Each listed file's first message valid at the time the list gives for the file: else one
// warning line naming the file and both times; the run goes on (a file may be reused under
// other dates on purpose). At start-up, after the list is read. Files that cannot be opened or
// read are left to the field readers.
void check_listed_times(const run_settings& set, const run_paths& paths, const met_files& files);
// After file indj is read: one warning line for a later message valid at another time than
// the listed one, when the first message agreed with the list (else start-up said so).
void check_read_time(const run_settings& set, const run_paths& paths, const met_files& files,
                     int indj, const FileValidity& v);
// A stop of the model's own text ("READWIND: NX NOT CONSISTENT") with a line before it naming
// the meteorological file, the message (ifield > 0) and what was found (when not empty).
[[noreturn]] void stop_in_file(const std::string& fname, int ifield, const std::string& what,
                               const std::string& text);
// Message ifield's points along a parallel and a meridian must be the run's nxfield and ny:
// else "READWIND: NX NOT CONSISTENT" (NY), naming the file, the message and both counts.
void check_run_points(const GribReader& g, int ifield, int nxfield, int ny);
// "READWIND: LOWER LEFT LONGITUDE (LATITUDE) NOT CONSISTENT", naming the file, the message, the
// corner coordinate found (degrees as coded) and the run's.
[[noreturn]] void corner_stop(const std::string& fname, int ifield, bool longitude, float found,
                              float run);

// The most values of one GRIB message the readers hold.
inline constexpr std::size_t grib_values_max = 263536;

// Work arrays of one file read, on native levels: (0:nxmax-1, 0:nymax-1, 1:nuvzmax).
struct MetAhead;

struct MetWork {
    FArray<float, 3> uuh, vvh, wwh, pvh;
    // Scratch kept between file reads so that nothing is laid out per call.
    std::vector<float> zsec4;           // values of one GRIB message (grib_values_max)
    FArray<float, 2> ewss, nsss;        // surface stress components of the file (0:nxmax-1, 0:nymax-1)
    FArray<float, 3> uvzlev, wzlev, rhoh, prsh, pinmconv;  // native-level column work
    FArray<float, 3> ppml, ppmk;        // pressure and Exner-type factor on native levels
    // NCEP kind: temperature and wind on the sigma level, 2 m relative humidity (percent)
    FArray<float, 2> tlev1, ulev1, vlev1, qvh2;
    FileValidity validity;  // valid times of the messages of the file just read
    // the next file of the list, read on a thread of its own while the particles move
    std::shared_ptr<MetAhead> ahead;
    MetWork();
};
// The wrap column of a global grid for what both field readers fill from a file into slot n
// and the work arrays w: the surface stresses, the static and the surface fields, and the
// native-level temperature, humidity, cloud water and wind (nuvz and nwz levels).
void shift_read_fields(met_fields& met, MetWork& w, int nxfield, int ny, int nuvz, int nwz,
                       int n);

// One horizontal plane (columns 0..nxmax-1, rows 0..nymax-1) of a field of the store or of the
// work arrays: element (i, j) of one level and slot. The field readers store each message
// through one.
struct FieldPlane {
    float* base = nullptr;  // element (0, 0)
    long row = 0;           // distance between rows
    float& at(int i, int j) const { return base[i + j * row]; }
};
// The plane of array a at the given level and slot indices (none for a 2-D field).
template <class A, class... I>
FieldPlane plane_of(A& a, I... level_slot) {
    return FieldPlane{&a(0, 0, level_slot...), a.stride(1)};
}

// Stops of the field readers: the listed file (full name fname) cannot be opened (errnum from
// the failed open), or message ifield + 1 of it cannot be read (ecCodes error err; ifield 0 and
// err 0: no GRIB message at all).
// The line of those stops that says what is wrong, also printed before the grid check's prompt.
void say_open_problem(const std::string& fname, int errnum);
void say_read_problem(const std::string& fname, int ifield, int err);
// A file of the list of meteorological files: its name as listed and its path.
struct WindfieldName {
    std::string listed;
    std::string fname;
};
// Opens file indj of the list in g for a field reader and returns its names; a number that is
// not in the list, or a file that cannot be opened, ends the run with a notice naming it.
WindfieldName open_windfield(GribReader& g, const run_paths& paths, const met_files& files,
                             int indj, const std::string& gribfunction, bool multi_field);
// Asks the system to bring file indj of the list into its file cache in the background, so that
// its read later (while the particles move until then) finds it there. Nothing else: a number
// outside the list or a file that cannot be opened is left to that read to report.
void read_windfield_ahead(const run_paths& paths, const met_files& files, int indj);
// Vertical gradient of the air density on the transformed levels of row jy of slot n; the top
// level takes the gradient of the level below (needs nz >= 2).
void density_gradient(const met_grid& g, met_fields& f, int jy, int n);
[[noreturn]] void windfield_read_failure(const std::string& listed, const std::string& fname,
                                         int ifield, int err);

// Every field of the file fname just read into slot n (and the work arrays w) within its
// physical bounds; else a box naming the file, the field, the level and the value. The ECMWF
// kind names hybrid levels, the NCEP kind isobaric ones, whose qvh still holds the relative
// humidity in percent.
void check_met_ranges(const met_grid& grid, const met_fields& met, const MetWork& w, int n,
                      const std::string& fname, bool ecmwf);
// The box of those checks for a field some of whose points the message marks as missing (its
// bitmap): a missing value is not data.
[[noreturn]] void missing_values_box(const std::string& fname, const std::string& field,
                                     long count);

// Saturation vapour pressure over water (Pa) at temperature x (K).
float ew(float x);
// Saturation vapour pressure (Pa) over liquid water and over ice, with enhancement factor.
float f_esl(float p, float t);
float f_esi(float p, float t);
// Saturation specific humidity (kg/kg) at pressure p (Pa) and temperature t (K).
float f_qvsat(float p, float t);

// Surface-layer stability corrections for momentum and heat; psih raises |l| to 1e-20.
float psim(float z, float al);
float psih(float z, float& l);
// Surface stress (N/m2) and sensible heat flux (W/m2) from the 10 m / 2 m values and the
// first model level.
void pbl_profile(float ps, float td2m, float zml1, float t2m, float tml1, float u10m,
                 float uml1, float& stress, float& hf);

// Polar-frame winds and pole rows, then the cloud diagnosis, for slot n on model levels.
void polarwinds_clouds_ecmwf(const met_grid& grid, met_fields& met, int n);
void polarwinds_clouds_gfs(const met_grid& grid, met_fields& met, int n);
// Potential vorticity on native levels of the file just read into slot n (into w.pvh).
void calcpv(const met_grid& grid, const met_fields& met, int n, MetWork& w);

// Dry-deposition velocity of every species (vdepo[1..nspec], m/s) for one cell of slot n.
void getvdep(const run_settings& set, const met_files& files, const met_grid& grid,
             const met_fields& met, const species_table& spec, const land_surface& land, int n,
             int ix, int jy, float ust, float temp, float pa, float l, float gr, float rh, float rr,
             float snow, float* vdepo);
// The same with the roughness lengths per land-use class given apart from the land surface.
void getvdep(const run_settings& set, const met_files& files, const met_grid& grid,
             const met_fields& met, const species_table& spec, const land_surface& land,
             const std::array<float, numclass + 1>& z0, int n, int ix, int jy, float ust,
             float temp, float pa, float l, float gr, float rh, float rr, float snow,
             float* vdepo);

// Parts of the deposition velocity: aerodynamic resistance between 15 m and the ground (s/m);
// quasi-laminar sublayer resistance of each gas; bulk surface resistance of each gas for
// seasonal category i and land-use class j (t in degrees Celsius, gr global radiation W/m2,
// rh relative humidity, rr precipitation mm/h); settling plus sublayer deposition of each
// aerosol added to vdep. Species arrays are indexed 1..nc.
// Seasonal category 1..5 of the surface resistances for a Julian date and latitude.
int seasonal_category(double jul, float ylat);
float raerod(float l, float ust, float z0);
void getrb(int nc, float ustar, float nyl, float diffh2o, const float* reldiff, float* rb);
void getrc(const species_table& spec, const land_surface& land, int nc, int i, int j, float t,
           float gr, float rh, float rr, float* rc);
void partdep(int nc, const float* density, const FArray<float, 2>& fract,
             const FArray<float, 2>& schmi, const FArray<float, 2>& vset, float ra, float ustar,
             float nyl, float* vdep);

// Height of the next level above the one below (pressure pold, virtual temperature tvold, at
// height zold) by the hypsometric equation, with the isothermal form for a virtual temperature
// difference up to 0.2 K; and the surface virtual temperature from 2 m temperature, dew point
// and surface pressure. Single precision.
inline float hypsometric_height(float zold, float pold, float pint, float tvold, float tv) {
    constexpr float r_over_g = 29.260956f;  // r_air / ga
    if (std::fabs(tv - tvold) > 0.2f)
        return zold + r_over_g * std::log(pold / pint) * (tv - tvold) / std::log(tv / tvold);
    return zold + r_over_g * std::log(pold / pint) * tv;
}
inline float tv_surface(float tt2, float td2, float ps) {
    return tt2 * (1.0f + 0.378f * ew(td2) / ps);
}
// Model-level heights and nmixz, fixed once per run from the first column of slot n whose
// surface pressure exceeds 100000 Pa (else column (0, 0)).
void fix_model_heights(met_grid& grid, const met_fields& met, int n);

// Grid definition of the grid checks from the corner longitudes and latitudes (first, last
// longitude; southern, northern latitude); nxfield and ny must be set.
void define_latlon_grid(met_grid& grid, float xaux1, float xaux2, float yaux1, float yaux2);

// The records that reading one listed file into a storage slot touches: the file list (the
// slot takes the file's valid time), the grid (heights fixed by the first transformation),
// the fields, and the land surface (the sea roughness follows the friction velocity); the
// settings, paths and species are only read. Built by the caller from the records of its run.
struct MetReadRecords {
    const run_settings& set;
    const run_paths& paths;
    met_files& files;
    met_grid& grid;
    met_fields& met;
    const species_table& spec;
    land_surface& land;
};
inline MetReadRecords met_read_records(com_mod& c) {
    return {c.settings(), c.paths(), c.files(), c.grid(), c.fields(), c.spec(), c.land()};
}

}  // namespace zx
