// netCDF output: the file of each output grid (mother, and nested with nested output) defined
// at start-up with its coordinates, release description, age classes, orography, field
// variables and global attributes, then one record per output time with the concentrations
// (residence times in backward runs), mixing ratios and accumulated deposition.
#include <netcdf.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "output/netcdf_output.hpp"
#include "output/output.hpp"
#include "output/output_common.hpp"
#include "output/output_files.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// Top of the deflate range 0 to 9, which gives the smallest files and the slowest writes.
// def_chunked applies it to the field variables and the orography, while variables from def_plain
// stay uncompressed.
constexpr int deflate_level = 9;
const std::string institution = pad_to("VARN", 32);
// The bibliographic reference of the model (66 characters); the DOI is given once the
// description is published.
const std::string references = "ZEPHYRAX developers, Geosci. Model Dev. (submitted), 2026, doi:n/a";

// The length goes to the library explicitly, so no terminating zero byte is stored in the
// attribute. Blanks at the end of v would be stored too, which is why callers trim padded strings
// first.
void put_text(int ncid, int varid, const char* name, const std::string& v) {
    nf90_err(nc_put_att_text(ncid, varid, name, v.size(), v.data()));
}
void put_float(int ncid, int varid, const char* name, float v) {
    nf90_err(nc_put_att_float(ncid, varid, name, NC_FLOAT, 1, &v));
}
// Text attributes in the order given.
struct TextAtt {
    // Plain pointers that own nothing. The strings have to live until put_texts returns, which
    // string literals do.
    const char* name;
    const char* v;
};
void put_texts(int ncid, int varid, std::initializer_list<TextAtt> atts) {
    for (const TextAtt& a : atts) put_text(ncid, varid, a.name, a.v);
}
// Species parameters stated as float attributes of a species variable: the attribute name and
// the member of the species table that holds the parameter.
struct SpeciesAtt {
    const char* name;
    // A pointer to member rather than a value, so one constant table serves every species. The
    // species index is applied later in put_species_atts, and slot 0 of the arrays stays unread
    // because species count from 1.
    std::array<float, maxspec + 1> species_table::*member;
};
// Written on the concentration and mixing ratio variables through species_atts. A further row here
// is enough to add an attribute, since put_species_atts takes the row count from the array type.
constexpr SpeciesAtt field_atts[] = {{"decay", &species_table::decay},
                                     {"weightmolar", &species_table::weightmolar},
                                     {"ohcconst", &species_table::ohcconst},
                                     {"ohdconst", &species_table::ohdconst},
                                     {"vsetaver", &species_table::vsetaver}};
// Parameters stated on the WD_ variables. They describe the species and are written whether or not
// a value is meaningful for it.
constexpr SpeciesAtt wet_atts[] = {{"weta_gas", &species_table::weta_gas},
                                   {"wetb_gas", &species_table::wetb_gas},
                                   {"ccn_aero", &species_table::ccn_aero},
                                   {"in_aero", &species_table::in_aero},
                                   {"dquer", &species_table::dquer},
                                   {"henry", &species_table::henry}};
constexpr SpeciesAtt dry_atts[] = {{"dryvel", &species_table::dryvel},
                                   {"reldiff", &species_table::reldiff},
                                   {"henry", &species_table::henry},
                                   {"f0", &species_table::f0},
                                   {"dquer", &species_table::dquer},
                                   {"density", &species_table::density},
                                   {"dsigma", &species_table::dsigma}};
// The attributes of species i in the order of the table.
template <std::size_t N>
void put_species_atts(int ncid, int varid, const species_table& spec, int i,
                      const SpeciesAtt (&atts)[N]) {
    // The member pointer picks the parameter array and i picks the species: for the row "henry"
    // and i = 2 this reads spec.henry[2].
    for (const SpeciesAtt& a : atts) put_float(ncid, varid, a.name, (spec.*a.member)[i]);
}
void put_int(int ncid, int varid, const char* name, int v) {
    nf90_err(nc_put_att_int(ncid, varid, name, NC_INT, 1, &v));
}

// The library's default fill value, stated as the variable's _FillValue, so that readers show
// what was never written (the deposition of a backward run, say) as missing, not as 9.97e36.
void def_fill(int ncid, int varid, nc_type type) {
    // Types other than float and int pass through without a fill attribute. The fill value must
    // have the type of the variable, hence one branch per type, and it has to be set before data
    // are written.
    if (type == NC_FLOAT) {
        const float fill = NC_FILL_FLOAT;
        nf90_err(nc_def_var_fill(ncid, varid, NC_FILL, &fill));
    } else if (type == NC_INT) {
        const int fill = NC_FILL_INT;
        nf90_err(nc_def_var_fill(ncid, varid, NC_FILL, &fill));
    }
}

// A variable with chunk sizes (fastest-varying first, as the grid writers think of them) and
// deflate compression without shuffle.
int def_chunked(int ncid, const char* name, nc_type type, std::vector<int> dims_fast_first,
                std::vector<size_t> chunks_fast_first) {
    // The C interface expects the slowest dimension first, so both lists are reversed together.
    // Longitude, latitude, height, time, pointspec, nageclass becomes nageclass, pointspec, time,
    // height, latitude, longitude, the order in which netcdf_record builds its start and count
    // arrays. Both lists need the same length, because the library reads one chunk size per
    // dimension.
    const std::vector<int> dims(dims_fast_first.rbegin(), dims_fast_first.rend());
    const std::vector<size_t> chunks(chunks_fast_first.rbegin(), chunks_fast_first.rend());
    int id = 0;
    nf90_err(nc_def_var(ncid, name, type, static_cast<int>(dims.size()), dims.data(), &id));
    nf90_err(nc_def_var_chunking(ncid, id, NC_CHUNKED, chunks.data()));
    // The arguments after the id are shuffle off, deflate on and the level. Deflate needs chunked
    // storage, which the line above has set.
    nf90_err(nc_def_var_deflate(ncid, id, 0, 1, deflate_level));
    def_fill(ncid, id, type);
    return id;
}

// Same reversal of the dimensions as in def_chunked, but with the library's default layout and no
// _FillValue attribute. Callers that want the attribute call def_fill on the returned id.
int def_plain(int ncid, const char* name, nc_type type, std::vector<int> dims_fast_first) {
    const std::vector<int> dims(dims_fast_first.rbegin(), dims_fast_first.rend());
    int id = 0;
    nf90_err(nc_def_var(ncid, name, type, static_cast<int>(dims.size()), dims.data(), &id));
    return id;
}

// The write test of the output directory: a probe file is created and removed again.
void test_output_dir(const run_paths& paths) {
    const std::string dir = rtrim(outio::output_dir(paths));
    // The name is joined without a separator, so the directory string has to end in one. A file of
    // this name already there is emptied and then removed.
    const std::string probe = dir + "test_dir.txt";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f) {
        const std::string hashes(80, '#');
        // This call must not return, since the fclose below needs an open file.
        fatal_box({hashes,
                   free_line("ERROR: output directory " + dir +
                             " does not exist (or failed to write there)."),
                   free_line("EXITING"), hashes});
    }
    std::fclose(f);
    std::remove(probe.c_str());
}

// Tries the login name of the session first. Batch jobs often have no terminal and so no such
// name, in which case the account of the effective user id is looked up, and "unknown" is the last
// resort, so the history text has a name in any case.
std::string login_name() {
    char buf[256] = {};
    if (getlogin_r(buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return "unknown";
}

std::string host_name() {
    char buf[256] = {};
    // One byte less than the buffer is offered. The buffer starts zeroed, so even a host name that
    // fills the offered space ends in a zero byte.
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0] != '\0') return buf;
    return "unknown";
}

// An open netCDF file that a stop on the way closes again: the stop then leaves a readable file
// (or what the disk held of it) and no open HDF5 file behind for the exit of the process, and
// the message names the file.
class OpenNcFile {
public:
    // Takes over an id that was opened successfully. Callers check the status of nc_create or
    // nc_open first, so a failed open never reaches this class.
    OpenNcFile(int ncid, std::string name) : ncid_(ncid), name_(std::move(name)) {}
    // Copies are forbidden because two owners would close the same id twice.
    OpenNcFile(const OpenNcFile&) = delete;
    OpenNcFile& operator=(const OpenNcFile&) = delete;
    // An id still held here means that close() was not reached, so this is the path of a stop and
    // the message is an error. It works only when the stop unwinds the stack. The status of
    // nc_close is dropped, because raising a second error during unwinding would end the program.
    ~OpenNcFile() {
        if (ncid_ < 0) return;
        nc_close(ncid_);
        say(" #### ERROR writing the netCDF output file " + name_ + " (closed)");
    }
    // The regular close; a failure of it (the last data written) stops as any other.
    void close() {
        const int st = nc_close(ncid_);
        // Cleared before the status is checked, so that a stop raised by nf90_err below does not
        // make the destructor close the id a second time.
        ncid_ = -1;
        if (st != NC_NOERR) say(" #### ERROR writing the netCDF output file " + name_ + " (closed)");
        nf90_err(st);
    }

private:
    // Negative once close() has run, which tells the destructor that nothing is left to do.
    int ncid_;
    std::string name_;
};

}  // namespace

// Every checked library call passes through here. Success returns at once; otherwise the library's
// message, cut to 80 characters, is printed and the run stops. Code after a checked call can
// therefore rely on its success.
void nf90_err(int status) {
    if (status == NC_NOERR) return;
    std::string text = nc_strerror(status);
    if (text.size() > 80) text.resize(80);
    say(rtrim(text));
    stop_text("Stopped");
}

// A forward run depends on ind_receptor alone: 1 gives "ng m-3", other values "ng kg-1". A
// backward run depends on both switches, for example ind_source = 1 with ind_receptor = 2 gives "s
// m3 kg-1". The result is padded to 15 characters, so a caller that writes it into a file trims
// it.
std::string output_units(const run_settings& set) {
    std::string u;
    if (set.ldirect == 1)
        u = set.ind_receptor == 1 ? "ng m-3" : "ng kg-1";
    else if (set.ind_source == 1)
        u = set.ind_receptor == 1 ? "s" : "s m3 kg-1";
    else
        u = set.ind_receptor == 1 ? "s kg m-3" : "s";
    return pad_to(u, 15);
}

// Builds one line from local time, offset from UTC, user and host, such as "2030-01-31 14:05 +0100
// created by user on host". The offset from %z has five characters, which is the width it is
// padded to.
std::string netcdf_history() {
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char date[16], hm[16], zone[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &lt);
    std::strftime(hm, sizeof hm, "%H:%M", &lt);
    std::strftime(zone, sizeof zone, "%z", &lt);
    return std::string(date) + " " + hm + " " + pad_to(zone, 5) + "  created by " +
           rtrim(login_name()) + " on " + rtrim(host_name());
}

// Writes the global attributes while the file is still in define mode. lnest selects only the
// origin and spacing of the output grid; the run settings are the same in the mother and the
// nested file.
void writemetadata(const OutputView& v, const run_report& report, int ncid, bool lnest) {
    // Formed when the header is written, so the time stated is that of the file's creation and not
    // of its last record.
    const std::string history = netcdf_history();
    put_text(ncid, NC_GLOBAL, "Conventions", "CF-1.6");
    put_text(ncid, NC_GLOBAL, "title", "ZEPHYRAX model output");
    put_text(ncid, NC_GLOBAL, "institution", rtrim(institution));
    put_text(ncid, NC_GLOBAL, "source", rtrim(report.zephversion) + " model output");
    put_text(ncid, NC_GLOBAL, "history", history);
    put_text(ncid, NC_GLOBAL, "references", references);
    put_float(ncid, NC_GLOBAL, "outlon0", lnest ? v.outn.outlon0n : v.outn.outlon0);
    put_float(ncid, NC_GLOBAL, "outlat0", lnest ? v.outn.outlat0n : v.outn.outlat0);
    put_float(ncid, NC_GLOBAL, "dxout", lnest ? v.outn.dxoutn : v.outn.dxout);
    put_float(ncid, NC_GLOBAL, "dyout", lnest ? v.outn.dyoutn : v.outn.dyout);
    put_int(ncid, NC_GLOBAL, "ldirect", v.set.ldirect);
    put_text(ncid, NC_GLOBAL, "ibdate", i8_8(v.set.ibdate));
    put_text(ncid, NC_GLOBAL, "ibtime", i6_6(v.set.ibtime));
    put_text(ncid, NC_GLOBAL, "iedate", i8_8(v.set.iedate));
    put_text(ncid, NC_GLOBAL, "ietime", i6_6(v.set.ietime));
    put_int(ncid, NC_GLOBAL, "loutstep", v.set.loutstep_dir);
    put_int(ncid, NC_GLOBAL, "loutaver", v.set.loutaver_dir);
    put_int(ncid, NC_GLOBAL, "loutsample", v.set.loutsample_dir);
    put_int(ncid, NC_GLOBAL, "itsplit", v.set.itsplit);
    put_int(ncid, NC_GLOBAL, "lsynctime", v.set.lsynctime_dir);
    put_float(ncid, NC_GLOBAL, "ctl", v.set.ctl_inv);
    put_int(ncid, NC_GLOBAL, "ifine", v.set.ifine_eff);
    put_int(ncid, NC_GLOBAL, "iout", v.set.iout_kind);
    put_int(ncid, NC_GLOBAL, "ipout", v.set.ipout);
    put_int(ncid, NC_GLOBAL, "lsubgrid", v.set.lsubgrid);
    put_int(ncid, NC_GLOBAL, "lconvection", v.set.lconvection);
    put_int(ncid, NC_GLOBAL, "lagespectra", v.set.lagespectra);
    put_int(ncid, NC_GLOBAL, "ipin", v.set.ipin);
    put_int(ncid, NC_GLOBAL, "ioutputforeachrelease", v.set.ioutputforeachrelease);
    put_int(ncid, NC_GLOBAL, "iflux", v.set.iflux);
    put_int(ncid, NC_GLOBAL, "mdomainfill", v.set.mdomainfill);
    put_int(ncid, NC_GLOBAL, "ind_source", v.set.ind_source);
    put_int(ncid, NC_GLOBAL, "ind_receptor", v.set.ind_receptor);
    put_int(ncid, NC_GLOBAL, "mquasilag", v.set.mquasilag);
    put_int(ncid, NC_GLOBAL, "nested_output", v.set.nested_output);
    put_int(ncid, NC_GLOBAL, "surf_only", v.set.surf_only);
    put_int(ncid, NC_GLOBAL, "linit_cond", v.set.linit_cond_eff);
}

namespace {

// The file of one output grid: its name and the extent and spacing of the grid.
struct NcGrid {
    std::string fname;         // padded to 255
    std::string adate, atime;  // start of the run in run direction, as in the name
    int nnx, nny, nzg;
    float lon0, lat0, dxo, dyo;
};

// File name, from the start of the run in run direction, and the grid written to it.
NcGrid netcdf_grid(const OutputView& v, bool lnest) {
    NcGrid g;
    const int sdate = v.set.ldirect == 1 ? v.set.ibdate : v.set.iedate;
    const int stime = v.set.ldirect == 1 ? v.set.ibtime : v.set.ietime;
    g.adate = i8_8(sdate);
    g.atime = i6_6(stime);
    std::string prefix = v.set.ldirect == 1 ? "grid_conc_" : "grid_time_";
    if (v.set.drybkdep) prefix = "grid_drydep_";
    if (v.set.wetbkdep) prefix = "grid_wetdep_";
    g.fname = pad_to(rtrim(outio::output_dir(v.paths)) + prefix + g.adate + g.atime +
                         (lnest ? "_nest.nc" : ".nc"),
                     255);
    g.nnx = lnest ? v.outn.numxgridn : v.outn.numxgrid;
    g.nny = lnest ? v.outn.numygridn : v.outn.numygrid;
    g.nzg = v.outn.numzgrid;
    g.lon0 = lnest ? v.outn.outlon0n : v.outn.outlon0;
    g.lat0 = lnest ? v.outn.outlat0n : v.outn.outlat0;
    g.dxo = lnest ? v.outn.dxoutn : v.outn.dxout;
    g.dyo = lnest ? v.outn.dyoutn : v.outn.dyout;
    return g;
}

// The file, with a chunk cache of four 3-D chunks while it is created.
int create_netcdf_file(const NcGrid& g) {
    size_t cache_size = 0, cache_nelems = 0;
    float cache_preemption = 0;
    nf90_err(nc_get_chunk_cache(&cache_size, &cache_nelems, &cache_preemption));
    const size_t want = 16u * static_cast<size_t>(g.nnx) * static_cast<size_t>(g.nny) *
                        static_cast<size_t>(g.nzg);
    nf90_err(nc_set_chunk_cache(want, cache_nelems, cache_preemption));
    int ncid = 0;
    const int cstatus = nc_create(rtrim(g.fname).c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid);
    nc_set_chunk_cache(cache_size, cache_nelems, cache_preemption);
    if (cstatus != NC_NOERR) say(" #### ERROR creating the netCDF output file " + rtrim(g.fname));
    nf90_err(cstatus);
    return ncid;
}

struct NcDims {
    int time, lon, lat, lev, nspec, pointspec, nageclass, nchar, npoint;
    int bnds;  // the two ends of an averaging interval or of a layer
};

NcDims def_dims(int ncid, const OutputView& v, const NcGrid& g) {
    NcDims d;
    nf90_err(nc_def_dim(ncid, "time", NC_UNLIMITED, &d.time));
    nf90_err(nc_def_dim(ncid, "longitude", static_cast<size_t>(g.nnx), &d.lon));
    nf90_err(nc_def_dim(ncid, "latitude", static_cast<size_t>(g.nny), &d.lat));
    nf90_err(nc_def_dim(ncid, "height", static_cast<size_t>(g.nzg), &d.lev));
    nf90_err(nc_def_dim(ncid, "numspec", static_cast<size_t>(v.spec.nspec), &d.nspec));
    nf90_err(nc_def_dim(ncid, "pointspec", static_cast<size_t>(v.rel.maxpointspec_act),
                        &d.pointspec));
    nf90_err(nc_def_dim(ncid, "nageclass", static_cast<size_t>(v.rel.nageclass), &d.nageclass));
    nf90_err(nc_def_dim(ncid, "nchar", 45, &d.nchar));
    nf90_err(nc_def_dim(ncid, "numpoint", static_cast<size_t>(v.rel.numpoint), &d.npoint));
    nf90_err(nc_def_dim(ncid, "bnds", 2, &d.bnds));
    return d;
}

// Time, counted from the start of the run to the second, and the start and end of the
// averaging interval of each record, in the units of time; as a boundary variable it takes its
// units and calendar from time. The mother grid keeps both ids for its records.
void def_time(int ncid, const NcDims& d, const NcGrid& g, netcdf_output_mod& nc, bool lnest) {
    const std::string& adate = g.adate;
    const std::string& atime = g.atime;
    const int tid = def_plain(ncid, "time", NC_INT, {d.time});
    put_text(ncid, tid, "units",
             "seconds since " + adate.substr(0, 4) + "-" + adate.substr(4, 2) + "-" +
                 adate.substr(6, 2) + " " + atime.substr(0, 2) + ":" + atime.substr(2, 2) + ":" +
                 atime.substr(4, 2));
    put_text(ncid, tid, "calendar", "proleptic_gregorian");
    put_text(ncid, tid, "axis", "T");
    put_texts(ncid, tid,
              {{"standard_name", "time"},
               {"long_name", "end of the averaging interval"},
               {"bounds", "time_bnds"}});
    if (!lnest) nc.timeid = tid;
    const int tbid = def_plain(ncid, "time_bnds", NC_INT, {d.bnds, d.time});
    if (!lnest) nc.timebndsid = tbid;
}

// The variables of the coordinates, the release description, the age classes and the
// orography.
struct NcHeaderVars {
    int lon, lat, lev, levb;
    int relcom, rellng1, rellng2, rellat1, rellat2, relzz1, relzz2, relkindz, relstart, relend,
        relpart, relxmass;
    int nage, oro;
};

void def_coordinates(int ncid, const NcDims& d, NcHeaderVars& id) {
    id.lon = def_plain(ncid, "longitude", NC_FLOAT, {d.lon});
    put_texts(ncid, id.lon,
              {{"long_name", "longitude in degree east"},
               {"axis", "X"},
               {"units", "degrees_east"},
               {"standard_name", "longitude"},
               {"description", "grid cell centers"}});
    id.lat = def_plain(ncid, "latitude", NC_FLOAT, {d.lat});
    put_texts(ncid, id.lat,
              {{"long_name", "latitude in degree north"},
               {"axis", "Y"},
               {"units", "degrees_north"},
               {"standard_name", "latitude"},
               {"description", "grid cell centers"}});
    id.lev = def_plain(ncid, "height", NC_FLOAT, {d.lev});
    put_texts(ncid, id.lev,
              {{"units", "meters"},
               {"positive", "up"},
               {"standard_name", "height"},
               {"long_name", "height above ground"},
               {"axis", "Z"},
               {"bounds", "height_bnds"}});
    // Bottom and top of each output layer (the heights are the layer tops).
    id.levb = def_plain(ncid, "height_bnds", NC_FLOAT, {d.bnds, d.lev});
}

void def_releases(int ncid, const NcDims& d, NcHeaderVars& id) {
    id.relcom = def_plain(ncid, "RELCOM", NC_CHAR, {d.nchar, d.npoint});
    put_text(ncid, id.relcom, "long_name", "release point name");
    auto def_rel = [&](const char* name, nc_type type, const char* units, const char* long_name) {
        const int vid = def_plain(ncid, name, type, {d.npoint});
        def_fill(ncid, vid, type);
        if (units) put_text(ncid, vid, "units", units);
        put_text(ncid, vid, "long_name", long_name);
        return vid;
    };
    id.rellng1 =
        def_rel("RELLNG1", NC_FLOAT, "degrees_east", "release longitude lower left corner");
    id.rellng2 =
        def_rel("RELLNG2", NC_FLOAT, "degrees_east", "release longitude upper right corner");
    id.rellat1 =
        def_rel("RELLAT1", NC_FLOAT, "degrees_north", "release latitude lower left corner");
    id.rellat2 =
        def_rel("RELLAT2", NC_FLOAT, "degrees_north", "release latitude upper right corner");
    id.relzz1 = def_rel("RELZZ1", NC_FLOAT, "meters", "release height bottom");
    id.relzz2 = def_rel("RELZZ2", NC_FLOAT, "meters", "release height top");
    id.relkindz = def_rel("RELKINDZ", NC_INT, nullptr, "release kind");
    id.relstart =
        def_rel("RELSTART", NC_INT, "seconds", "release start relative to simulation start");
    id.relend = def_rel("RELEND", NC_INT, "seconds", "release end relative to simulation start");
    id.relpart = def_rel("RELPART", NC_INT, nullptr, "number of release particles");
    id.relxmass = def_plain(ncid, "RELXMASS", NC_FLOAT, {d.npoint, d.nspec});
    def_fill(ncid, id.relxmass, NC_FLOAT);
    put_text(ncid, id.relxmass, "long_name", "total release particle mass");
}

void def_ages_orography(int ncid, const NcDims& d, const NcGrid& g, NcHeaderVars& id) {
    id.nage = def_plain(ncid, "LAGE", NC_INT, {d.nageclass});
    def_fill(ncid, id.nage, NC_INT);
    put_text(ncid, id.nage, "units", "seconds");
    put_text(ncid, id.nage, "long_name", "age class");
    id.oro = def_chunked(ncid, "ORO", NC_INT, {d.lon, d.lat},
                         {static_cast<size_t>(g.nnx), static_cast<size_t>(g.nny)});
    put_text(ncid, id.oro, "standard_name", "surface_altitude");
    put_text(ncid, id.oro, "long_name", "outgrid surface altitude");
    put_text(ncid, id.oro, "units", "m");
}

// Field variables of every species (units and names without the blanks that pad them, which
// UDUNITS and CF readers refuse).
void def_species_fields(int ncid, const OutputView& v, const NcDims& d, const NcGrid& g,
                        netcdf_output_mod& nc, bool lnest) {
    const std::string units = rtrim(output_units(v.set));
    const std::vector<int> dims3 = {d.lon, d.lat, d.lev, d.time, d.pointspec, d.nageclass};
    const std::vector<size_t> chunks3 = {static_cast<size_t>(g.nnx), static_cast<size_t>(g.nny),
                                         static_cast<size_t>(g.nzg), 1, 1, 1};
    const std::vector<int> dims2 = {d.lon, d.lat, d.time, d.pointspec, d.nageclass};
    const std::vector<size_t> chunks2 = {static_cast<size_t>(g.nnx), static_cast<size_t>(g.nny),
                                         1, 1, 1};
    for (int i = 1; i <= v.spec.nspec; ++i) {
        const std::string anspec = i3_3(i);
        auto species_atts = [&](int id) {
            put_text(ncid, id, "long_name", rtrim(pad_to(v.spec.species[i], 10)));
            put_species_atts(ncid, id, v.spec, i, field_atts);
        };
        // a float field variable of this species with its units, its id kept in `ids`
        auto def_field = [&](const std::string& name, const std::vector<int>& dims,
                             const std::vector<size_t>& chunks, const std::string& unit,
                             std::array<int, maxspec + 1>& ids) {
            const int id = def_chunked(ncid, name.c_str(), NC_FLOAT, dims, chunks);
            put_text(ncid, id, "units", unit);
            ids[i] = id;
            return id;
        };
        // a 3-D field: the mean of the samples over the averaging interval of time_bnds
        auto def_mean = [&](const std::string& name, const std::string& unit,
                            std::array<int, maxspec + 1>& ids) {
            const int id = def_field(name, dims3, chunks3, unit, ids);
            species_atts(id);
            put_text(ncid, id, "cell_methods", "time: mean");
        };
        if (v.set.iout_kind == 1 || v.set.iout_kind == 3 || v.set.iout_kind == 5)
            def_mean("spec" + anspec + "_mr", units, lnest ? nc.specidn : nc.specid);
        if (v.set.iout_kind == 2 || v.set.iout_kind == 3)
            def_mean("spec" + anspec + "_pptv", "pptv", lnest ? nc.specidnppt : nc.specidppt);
        // the deposition fields with the parameters of their scheme
        if (v.spec.wetdep)
            put_species_atts(ncid,
                             def_field("WD_spec" + anspec, dims2, chunks2, "1e-12 kg m-2",
                                       lnest ? nc.wdspecidn : nc.wdspecid),
                             v.spec, i, wet_atts);
        if (v.spec.drydep)
            put_species_atts(ncid,
                             def_field("DD_spec" + anspec, dims2, chunks2, "1e-12 kg m-2",
                                       lnest ? nc.ddspecidn : nc.ddspecid),
                             v.spec, i, dry_atts);
    }
}

// Cell centres and levels.
void put_coordinates(int ncid, const NcGrid& g, const outg_mod& og, const NcHeaderVars& id) {
    const int nnx = g.nnx, nny = g.nny, nzg = g.nzg;
    std::vector<float> coord(static_cast<size_t>(nnx));
    for (int ix = 1; ix <= nnx; ++ix)
        coord[static_cast<size_t>(ix - 1)] = (static_cast<float>(ix) - 0.5f) * g.dxo + g.lon0;
    nf90_err(nc_put_var_float(ncid, id.lon, coord.data()));
    coord.assign(static_cast<size_t>(nny), 0.0f);
    for (int jy = 1; jy <= nny; ++jy)
        coord[static_cast<size_t>(jy - 1)] = (static_cast<float>(jy) - 0.5f) * g.dyo + g.lat0;
    nf90_err(nc_put_var_float(ncid, id.lat, coord.data()));
    coord.assign(static_cast<size_t>(nzg), 0.0f);
    for (int kz = 1; kz <= nzg; ++kz) coord[static_cast<size_t>(kz - 1)] = og.outheight(kz);
    nf90_err(nc_put_var_float(ncid, id.lev, coord.data()));
    std::vector<float> layers(2 * static_cast<size_t>(nzg));
    for (int kz = 1; kz <= nzg; ++kz) {
        layers[2 * static_cast<size_t>(kz - 1)] = kz == 1 ? 0.0f : og.outheight(kz - 1);
        layers[2 * static_cast<size_t>(kz - 1) + 1] = og.outheight(kz);
    }
    nf90_err(nc_put_var_float(ncid, id.levb, layers.data()));
}

// The release points, one value at a time.
void put_releases(int ncid, const OutputView& v, const point_mod& p, const NcHeaderVars& id) {
    for (int i = 1; i <= v.rel.numpoint; ++i) {
        const size_t at[1] = {static_cast<size_t>(i - 1)};
        const int start = p.ireleasestart(i), end = p.ireleaseend(i), kindz = p.kindz(i),
                  npart = p.npart(i);
        nf90_err(nc_put_var1_int(ncid, id.relstart, at, &start));
        nf90_err(nc_put_var1_int(ncid, id.relend, at, &end));
        nf90_err(nc_put_var1_int(ncid, id.relkindz, at, &kindz));
        const float xp1 = static_cast<float>(p.xpoint1(i)) * v.grid.dx + v.grid.xlon0;
        const float xp2 = static_cast<float>(p.xpoint2(i)) * v.grid.dx + v.grid.xlon0;
        const float yp1 = static_cast<float>(p.ypoint1(i)) * v.grid.dy + v.grid.ylat0;
        const float yp2 = static_cast<float>(p.ypoint2(i)) * v.grid.dy + v.grid.ylat0;
        nf90_err(nc_put_var1_float(ncid, id.rellng1, at, &xp1));
        nf90_err(nc_put_var1_float(ncid, id.rellng2, at, &xp2));
        nf90_err(nc_put_var1_float(ncid, id.rellat1, at, &yp1));
        nf90_err(nc_put_var1_float(ncid, id.rellat2, at, &yp2));
        const float z1 = p.zpoint1(i), z2 = p.zpoint2(i);
        nf90_err(nc_put_var1_float(ncid, id.relzz1, at, &z1));
        nf90_err(nc_put_var1_float(ncid, id.relzz2, at, &z2));
        nf90_err(nc_put_var1_int(ncid, id.relpart, at, &npart));
        const std::string name = i <= maxpoint && static_cast<size_t>(i) < v.rel.compoint.size()
                                     ? pad_to(v.rel.compoint[static_cast<size_t>(i)], 45)
                                     : pad_to("NA", 45);
        const size_t cstart[2] = {static_cast<size_t>(i - 1), 0};
        const size_t ccount[2] = {1, 45};
        nf90_err(nc_put_vara_text(ncid, id.relcom, cstart, ccount, name.data()));
        std::vector<float> xm(static_cast<size_t>(v.spec.nspec));
        for (int ks = 1; ks <= v.spec.nspec; ++ks) xm[static_cast<size_t>(ks - 1)] = p.xmass(i, ks);
        const size_t mstart[2] = {0, static_cast<size_t>(i - 1)};
        const size_t mcount[2] = {static_cast<size_t>(v.spec.nspec), 1};
        nf90_err(nc_put_vara_float(ncid, id.relxmass, mstart, mcount, xm.data()));
    }
}

// Age classes and orography (heights go into the integer variable by conversion).
void put_ages_orography(int ncid, const OutputView& v, const NcGrid& g, const outg_mod& og,
                        const NcHeaderVars& id, bool lnest) {
    std::vector<int> lage(static_cast<size_t>(v.rel.nageclass));
    for (int a = 1; a <= v.rel.nageclass; ++a) lage[static_cast<size_t>(a - 1)] = v.rel.lage[a];
    nf90_err(nc_put_var_int(ncid, id.nage, lage.data()));
    const FArray<float, 2>& oro = lnest ? og.orooutn : og.oroout;
    const int nnx = g.nnx, nny = g.nny;
    std::vector<float> o(static_cast<size_t>(nnx) * static_cast<size_t>(nny));
    for (int jy = 0; jy < nny; ++jy)
        for (int ix = 0; ix < nnx; ++ix)
            o[static_cast<size_t>(ix) + static_cast<size_t>(jy) * static_cast<size_t>(nnx)] =
                oro(ix, jy);
    nf90_err(nc_put_var_float(ncid, id.oro, o.data()));
}

}  // namespace

void writeheader_netcdf(const OutputView& v, const run_report& report, const point_mod& p,
                        const outg_mod& og, netcdf_output_mod& nc, bool lnest) {
    test_output_dir(v.paths);
    const NcGrid g = netcdf_grid(v, lnest);
    (lnest ? nc.ncfnamen : nc.ncfname) = g.fname;
    const int ncid = create_netcdf_file(g);
    OpenNcFile file(ncid, rtrim(g.fname));

    // Define the dimensions and variables, then leave define mode after the global attributes.
    const NcDims dims = def_dims(ncid, v, g);
    def_time(ncid, dims, g, nc, lnest);
    NcHeaderVars ids{};
    def_coordinates(ncid, dims, ids);
    def_releases(ncid, dims, ids);
    def_ages_orography(ncid, dims, g, ids);
    def_species_fields(ncid, v, dims, g, nc, lnest);
    writemetadata(v, report, ncid, lnest);
    nf90_err(nc_enddef(ncid));

    // The data of the header variables.
    put_coordinates(ncid, g, og, ids);
    put_releases(ncid, v, p, ids);
    put_ages_orography(ncid, v, g, og, ids, lnest);
    file.close();
}

namespace {

// One output time into the file of grid g. The mother grid advances the record counter and
// returns the class sums; the nested grid writes at the record the mother grid has just
// written.
void netcdf_record(const OutputView& v, const point_mod& p, outg_mod& og, netcdf_output_mod& nc,
                   const outc::GridView& g, int itime, float outnum, outc::TotalSums* sums) {
    const bool mother = !g.nest;
    const int nxg = g.nx, nyg = g.ny, nzg = v.outn.numzgrid;

    // Reopen; the record of this output time and its time value.
    int ncid = 0;
    const std::string ncname = rtrim(mother ? nc.ncfname : nc.ncfnamen);
    const int ostatus = nc_open(ncname.c_str(), NC_WRITE, &ncid);
    if (ostatus != NC_NOERR) say(" #### ERROR opening the netCDF output file " + ncname);
    nf90_err(ostatus);
    OpenNcFile file(ncid, ncname);
    if (mother) ++nc.tpointer;
    const size_t rec = static_cast<size_t>(nc.tpointer - 1);
    {
        const size_t at[1] = {rec};
        nf90_err(nc_put_var1_int(ncid, nc.timeid, at, &itime));
        // The interval that the time loop has just closed, from its start to itime (the
        // schedule places its ends half an averaging time either side of its middle).
        const int interval[2] = {itime - 2 * (v.set.loutaver_dir / 2), itime};
        const size_t bstart[2] = {rec, 0}, bcount[2] = {1, 2};
        nf90_err(nc_put_vara_int(ncid, nc.timebndsid, bstart, bcount, interval));
    }

    // Release divisor, densities (later time level), concentration multiplier.
    const outc::TotMu mu = outc::release_divisor(v.set, v.spec, v.rel, p);
    outc::output_densities(v.grid, v.met, og, g, nzg, v.files.memind[2], false);
    outc::concentration_factor(v.set, og, g, nzg, outnum);

    const bool forward = v.set.ldirect == 1;
    const bool wet_on = forward && v.spec.wetdep && g.wetgridunc->allocated();
    const bool dry_on = forward && v.spec.drydep && g.drygridunc->allocated();
    const auto& wdid = mother ? nc.wdspecid : nc.wdspecidn;
    const auto& ddid = mother ? nc.ddspecid : nc.ddspecidn;
    const auto& mrid = mother ? nc.specid : nc.specidn;
    const auto& pptid = mother ? nc.specidppt : nc.specidnppt;
    const FArray<float, 2>& area = *g.area;
    const size_t n2 = static_cast<size_t>(nxg) * static_cast<size_t>(nyg);

    for (int ks = 1; ks <= v.spec.nspec; ++ks) {
        for (int kp = 1; kp <= v.rel.maxpointspec_act; ++kp) {
            for (int nage = 1; nage <= v.rel.nageclass; ++nage) {
                outc::class_statistics(v.outn, og, g, ks, kp, nage, wet_on, dry_on, sums);
                const size_t start2[5] = {static_cast<size_t>(nage - 1),
                                          static_cast<size_t>(kp - 1), rec, 0, 0};
                const size_t count2[5] = {1, 1, 1, static_cast<size_t>(nyg),
                                          static_cast<size_t>(nxg)};
                const size_t start3[6] = {static_cast<size_t>(nage - 1),
                                          static_cast<size_t>(kp - 1), rec, 0, 0, 0};
                const size_t count3[6] = {1, 1, 1, static_cast<size_t>(nzg),
                                          static_cast<size_t>(nyg), static_cast<size_t>(nxg)};
                // one deposition field (og.wetgrid or og.drygrid) in 1e-12 kg m-2
                auto put_deposition = [&](const FArray<float, 2>& dep, int varid) {
                    std::vector<float> s(n2);
                    for (int jy = 0; jy < nyg; ++jy)
                        for (int ix = 0; ix < nxg; ++ix)
                            s[static_cast<size_t>(ix + jy * nxg)] =
                                (dep(ix, jy) * 1.0e12f) / area(ix, jy);
                    nf90_err(nc_put_vara_float(ncid, varid, start2, count2, s.data()));
                };
                auto deposition = [&] {
                    if (wet_on) put_deposition(og.wetgrid, wdid[ks]);
                    if (dry_on) put_deposition(og.drygrid, ddid[ks]);
                };
                // one 3-D field, value(ix, jy, kz) in each cell
                auto put_field = [&](int varid, auto&& value) {
                    std::vector<float> s(n2 * static_cast<size_t>(nzg));
                    for (int kz = 1; kz <= nzg; ++kz)
                        for (int jy = 0; jy < nyg; ++jy)
                            for (int ix = 0; ix < nxg; ++ix)
                                s[static_cast<size_t>(ix + jy * nxg) +
                                  n2 * static_cast<size_t>(kz - 1)] = value(ix, jy, kz);
                    nf90_err(nc_put_vara_float(ncid, varid, start3, count3, s.data()));
                };
                if (v.set.iout_kind == 1 || v.set.iout_kind == 3 || v.set.iout_kind == 5) {
                    deposition();
                    const float tm = mu(ks, kp);
                    put_field(mrid[ks], [&](int ix, int jy, int kz) {
                        return (og.grid(ix, jy, kz) * og.factor3d(ix, jy, kz)) / tm;
                    });
                }
                if (v.set.iout_kind == 2 || v.set.iout_kind == 3) {
                    deposition();
                    const float ratio = outc::weightair / v.spec.weightmolar[ks];
                    put_field(pptid[ks], [&](int ix, int jy, int kz) {
                        return ((og.grid(ix, jy, kz) * ratio) * og.factor3d(ix, jy, kz)) /
                               og.densityoutgrid(ix, jy, kz);
                    });
                }
            }
        }
    }

    // Close the file.
    file.close();

    // clearing of the interval's samples
    g.gridunc->fill(0.0f);
}

}  // namespace

// Output of one time for the mother grid: the record, then the receptors, then the totals. It is
// also the call that moves the record counter, so it has to run before concoutput_nest_netcdf.
void concoutput_netcdf(const OutputView& v, receptor_set& rec, open_files& units,
                       const point_mod& p, outg_mod& og, unc_mod& u, netcdf_output_mod& nc,
                       int itime, float outnum, float& gridtotalunc, float& wetgridtotalunc,
                       float& drygridtotalunc) {
    outc::TotalSums t;
    netcdf_record(v, p, og, nc, outc::mother_grid(v.outn, og, u), itime, outnum, &t);
    // the receptor records of the output time (the receptors' samples are not in gridunc)
    outc::receptor_output(v, rec, units, v.files.memind[2], false, itime, outnum);
    // Needs the sums of all classes, so it follows the complete record. The three results go back
    // to the caller through the reference arguments.
    outc::relative_uncertainties(t, gridtotalunc, wetgridtotalunc, drygridtotalunc);
}

void concoutput_nest_netcdf(const OutputView& v, const point_mod& p, outg_mod& og, unc_mod& u,
                            netcdf_output_mod& nc, int itime, float outnum) {
    // The null pointer leaves the uncertainty totals to the mother grid, and receptors are not
    // written again here. The record number is the one the mother call has just set.
    netcdf_record(v, p, og, nc, outc::nest_grid(v.outn, og, u), itime, outnum, nullptr);
}

}  // namespace zx
