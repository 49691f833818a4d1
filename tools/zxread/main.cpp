// zxread: prints the binary output of a ZEPHYRAX run.
//
//   zxread header FILE                 the header: grid, levels, species, releases, switches
//   zxread field FILE [HEADER]         a gridded field file: every stored cell and the totals
//   zxread totals DIR                  per output time and file of DIR: the totals
//   zxread dates DIR                   the output times
//   zxread factor FILE [HEADER]        the moist-to-dry density ratios of "factor_drygrid"
//   zxread receptors FILE [NSPEC]      a receptor file ("receptor_conc", "receptor_pptv")
//   zxread dryreceptor FILE            "factor_dryreceptor"
//   zxread release FILE [HEADER]       a per-release file: per output time the stored cells
//   zxread initial FILE [HEADER]       a "grid_initial_" file: per release slot the stored cells
//   zxread particles FILE [NSPEC]      a particle dump ("partposit_*", "partposit_end")
//   zxread average FILE                an averaged particle dump ("partposit_average_*")
//   zxread flux FILE [HEADER]          a "grid_flux_" file: per component the stored cells
//
// HEADER defaults to the file "header" in the directory of FILE.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "zxread.hpp"
#include "zxread_particles.hpp"

namespace {

// A bare file name has an empty parent path. Returning "." then makes the default header path
// "./header"; an empty string would give "/header" at the root of the file system.
std::string dir_of(const std::string& file) {
    const auto p = std::filesystem::path(file).parent_path();
    return p.empty() ? std::string(".") : p.string();
}

// Everything printed comes from the parsed header, and read_header has already rejected grid
// sizes, level counts and age-class counts below 1, so the loops over levels, age classes and
// orography each have at least one value.
void print_header(const zxr::Header& h) {
    std::printf("start %08d %06d  version %s\n", h.ibdate, h.ibtime, h.version.c_str());
    std::printf("output interval %d s, averaging %d s, sampling %d s\n", h.loutstep, h.loutaver,
                h.loutsample);
    std::printf("grid: west edge %g, south edge %g, %d x %d cells of %g x %g degrees\n",
                h.outlon0, h.outlat0, h.numxgrid, h.numygrid, h.dxout, h.dyout);
    std::printf("levels (%d), upper boundaries in m:", h.numzgrid);
    for (float z : h.outheight) std::printf(" %g", z);
    std::printf("\nrun start from bdate %08d %06d\n", h.jjjjmmdd, h.ihmmss);
    std::printf("species %d, release slots %d\n", h.nspec, h.maxpointspec_act);
    // The four arrays indexed by s are filled together in one loop of read_header, one entry per
    // species, so s is valid in all of them. Species are numbered from 1 in the output, as in the
    // file names that "totals" builds.
    for (int s = 0; s < h.nspec; ++s)
        std::printf("  %d: %s (labels %s %s, %d levels)\n", s + 1, zxr::trim(h.species[s]).c_str(),
                    zxr::trim(h.wdlabel[s]).c_str(), zxr::trim(h.ddlabel[s]).c_str(),
                    h.levels_of_species[s]);
    std::printf("release points %zu\n", h.points.size());
    for (std::size_t i = 0; i < h.points.size(); ++i) {
        const auto& p = h.points[i];
        std::printf("  %zu: %s  %d..%d s  kindz %d  lon %g..%g  lat %g..%g  z %g..%g  npart %d",
                    i + 1, zxr::trim(p.name).c_str(), p.start, p.end, p.kindz, p.lon1, p.lon2,
                    p.lat1, p.lat2, p.z1, p.z2, p.npart);
        // One mass per species. The file holds three records for each species of a release point,
        // and read_header keeps the value of the last one.
        for (float x : p.xmass) std::printf("  mass %g", x);
        std::printf("\n");
    }
    std::printf("method %d lsubgrid %d lconvection %d ind_source %d ind_receptor %d\n", h.method,
                h.lsubgrid, h.lconvection, h.ind_source, h.ind_receptor);
    std::printf("age classes %d:", h.nageclass());
    for (int a : h.lage) std::printf(" %d", a);
    // The starting values lie far outside any terrain height, so the first cell replaces both. The
    // explicit double in min and max is needed because the values read are float and the running
    // limits are double.
    double omin = 1e30, omax = -1e30;
    for (float o : h.oro) {
        omin = std::min<double>(omin, o);
        omax = std::max<double>(omax, o);
    }
    std::printf("\norography %g .. %g m\nrecords %zu\n", omin, omax, h.nrecords);
}

// Prints one line per release slot and age class. Both counters start at 1 because GridFile::at
// subtracts 1 from each: with 2 age classes, slot 2 and age class 1 give block (2-1)*2 + 0 = 2.
// The function at() does not check its range, so h must be the header with which g was read.
void print_totals(const zxr::Header& h, const zxr::GridFile& g, const std::string& name) {
    for (int kp = 1; kp <= h.maxpointspec_act; ++kp)
        for (int a = 1; a <= h.nageclass(); ++a) {
            const zxr::Totals t = zxr::totals(h, g.at(h, kp, a));
            std::printf("%s itime %d release %d age %d: cells %ld sum %.9g sum*volume*1e-12 "
                        "%.9g | wet cells %ld mass %.9g | dry cells %ld mass %.9g\n",
                        name.c_str(), g.itime, kp, a, t.field_cells, t.field_sum,
                        t.field_volsum, t.wet_cells, t.wet_areasum, t.dry_cells, t.dry_areasum);
        }
}

// Lists the nonzero cells of each block, deposition first, then the 3-D field from the lowest
// level up, and ends with the totals. The reader fills cells that are not stored with 0, so a zero
// is left out whether or not the file stores it. Values appear without the sign that marks the
// runs in the file, since expand takes their magnitude.
void print_field(const zxr::Header& h, const zxr::GridFile& g, const std::string& name) {
    const int nx = h.numxgrid, ny = h.numygrid;
    std::printf("itime %d\n", g.itime);
    for (int kp = 1; kp <= h.maxpointspec_act; ++kp)
        for (int a = 1; a <= h.nageclass(); ++a) {
            const auto& b = g.at(h, kp, a);
            std::printf("release %d age class %d\n", kp, a);
            for (int jy = 0; jy < ny; ++jy)
                for (int ix = 0; ix < nx; ++ix) {
                    const std::size_t c = static_cast<std::size_t>(ix + jy * nx);
                    if (b.wet[c] != 0) std::printf("  wet ix %d jy %d %.7g\n", ix, jy, b.wet[c]);
                    if (b.dry[c] != 0) std::printf("  dry ix %d jy %d %.7g\n", ix, jy, b.dry[c]);
                }
            for (int kz = 1; kz <= h.numzgrid; ++kz)
                for (int jy = 0; jy < ny; ++jy)
                    for (int ix = 0; ix < nx; ++ix) {
                        // Here ix and jy count from 0 but kz from 1, so the first level has offset
                        // 0. With nx = 10 and ny = 5, cell ix 3, jy 2, kz 2 is element 3 + 20 + 50
                        // = 73.
                        const float v = b.field[static_cast<std::size_t>(
                            ix + jy * nx + (kz - 1) * nx * ny)];
                        if (v != 0)
                            std::printf("  ix %d jy %d kz %d %.7g\n", ix, jy, kz, v);
                    }
        }
    print_totals(h, g, name);
}

// Returns the exit status so that main can leave with "return usage()". Status 2 means a wrong
// call, 1 a failure while reading.
int usage() {
    std::fprintf(stderr,
                 "usage: zxread header FILE | field FILE [HEADER] | totals DIR | dates DIR |\n"
                 "       factor FILE [HEADER] | receptors FILE [NSPEC] | dryreceptor FILE |\n"
                 "       release FILE [HEADER] | initial FILE [HEADER] |\n"
                 "       particles FILE [NSPEC] | average FILE | flux FILE [HEADER]\n");
    return 2;
}

}  // namespace

// Runs one command per call. The readers report bad input by throwing, so the branches hold no
// error checks of their own and the handler at the end turns any standard exception into status 1.
int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1], arg = argv[2];
    // Built for every command but used only by those that take HEADER. For "receptors" and
    // "particles" the same argument is the species count, and "totals" makes its own path from the
    // directory. The default is always the file named "header", so a field file on another grid
    // needs its header given explicitly.
    const std::string hdr = argc > 3 ? argv[3] : dir_of(arg) + "/header";
    try {
        if (cmd == "header") {
            print_header(zxr::read_header(arg));
        } else if (cmd == "field") {
            const auto h = zxr::read_header(hdr);
            print_field(h, zxr::read_grid_file(arg, h),
                        std::filesystem::path(arg).filename().string());
        } else if (cmd == "totals") {
            const auto h = zxr::read_header(arg + "/header");
            // Each output date is combined with each of these prefixes and each species number,
            // for example grid_conc_ + 20200101000000 + _001.
            const char* kinds[] = {"grid_conc_", "grid_time_", "grid_pptv_", "grid_wetdep_",
                                   "grid_drydep_"};
            for (const auto& d : zxr::read_dates(arg + "/dates"))
                for (const char* k : kinds)
                    for (int s = 1; s <= h.nspec; ++s) {
                        // Large enough for any int: an underscore, ten digits and the closing zero
                        // take 12 bytes.
                        char sp[16];
                        std::snprintf(sp, sizeof sp, "_%03d", s);
                        const std::string name = std::string(k) + d + sp;
                        const std::string file = arg + "/" + name;
                        // A combination without a file is skipped silently. A file that exists but
                        // does not match the header throws and ends the listing.
                        if (!std::filesystem::exists(file)) continue;
                        print_totals(h, zxr::read_grid_file(file, h), name);
                    }
        } else if (cmd == "dates") {
            for (const auto& d : zxr::read_dates(arg + "/dates")) std::printf("%s\n", d.c_str());
        } else if (cmd == "factor") {
            const auto h = zxr::read_header(hdr);
            const auto fields = zxr::read_factor_drygrid(arg, h);
            // The file stores no times, so the outputs are numbered from 1 in file order.
            for (std::size_t t = 0; t < fields.size(); ++t) {
                double lo = 1e30, hi = -1e30;
                long stored = 0;
                for (float v : fields[t]) {
                    lo = std::min<double>(lo, v);
                    hi = std::max<double>(hi, v);
                    // 1 is the fill value for cells that are not stored, and it is set exactly, so
                    // an exact comparison works. A stored ratio of exactly 1 is not counted.
                    if (v != 1.0f) ++stored;
                }
                std::printf("output %zu: ratio %.7g .. %.7g, %ld cells not 1\n", t + 1, lo, hi,
                            stored);
            }
        } else if (cmd == "receptors") {
            // The receptor file does not hold the species count, yet the count decides how records
            // are grouped: with 2 species each output time takes three records, one time and two
            // of values. It must therefore match the run. Text that is not a number makes stoi
            // throw, which ends in status 1.
            const int nspec = argc > 3 ? std::stoi(argv[3]) : 1;
            const auto r = zxr::read_receptor_file(arg, nspec);
            for (std::size_t i = 0; i < r.names.size(); ++i)
                std::printf("receptor %zu %s lon %g lat %g\n", i + 1, r.names[i].c_str(),
                            r.lon[i], r.lat[i]);
            // Each row of values follows the order of the receptors listed above it.
            for (const auto& t : r.times)
                for (std::size_t s = 0; s < t.values.size(); ++s) {
                    std::printf("itime %d species %zu:", t.itime, s + 1);
                    for (float v : t.values[s]) std::printf(" %.7g", v);
                    std::printf("\n");
                }
        } else if (cmd == "dryreceptor") {
            for (const auto& [t, v] : zxr::read_factor_dryreceptor(arg)) {
                std::printf("itime %d:", t);
                for (float x : v) std::printf(" %.7g", x);
                std::printf("\n");
            }
        } else if (cmd == "release") {
            const auto h = zxr::read_header(hdr);
            // There is one block per output time with one surface field per age class. The sum is
            // of the plain cell values, without weighting by area or volume.
            for (const auto& b : zxr::read_release_file(arg, h))
                for (std::size_t a = 0; a < b.fields.size(); ++a) {
                    double sum = 0;
                    long cells = 0;
                    for (float v : b.fields[a])
                        if (v != 0) {
                            sum += v;
                            ++cells;
                        }
                    std::printf("output %08d %06d age class %zu: cells %ld sum %.9g\n", b.date,
                                b.time, a + 1, cells, sum);
                }
        } else if (cmd == "initial") {
            const auto h = zxr::read_header(hdr);
            // Only the file name is measured, since the length of the directory would otherwise
            // change the choice below.
            const std::string base = std::filesystem::path(arg).filename().string();
            // "grid_initial_NNN" holds every release slot; the longer names one release
            const bool per_release = base.size() > std::string("grid_initial_001").size();
            const auto f = per_release ? zxr::read_initial_release_file(arg, h)
                                       : zxr::read_initial_file(arg, h);
            // Each reader sets only its own time fields and leaves the others at 0, so the line
            // printed has to follow the same choice.
            if (per_release)
                std::printf("output %08d %06d\n", f.date, f.time);
            else
                std::printf("itime %d\n", f.itime);
            // The per-release form holds a single field, so it is printed as release 1 whichever
            // release the file belongs to.
            for (std::size_t kp = 0; kp < f.fields.size(); ++kp) {
                double sum = 0;
                long cells = 0;
                for (float v : f.fields[kp])
                    if (v != 0) {
                        sum += v;
                        ++cells;
                    }
                std::printf("release %zu: cells %ld sum %.9g\n", kp + 1, cells, sum);
            }
        } else if (cmd == "particles") {
            // As for receptors, the species count comes from the command line and defaults to 1.
            const int nspec = argc > 3 ? std::stoi(argv[3]) : 1;
            for (const auto& b : zxr::read_partposit(arg, nspec)) {
                std::printf("itime %d particles %zu\n", b.itime, b.particles.size());
                for (const auto& q : b.particles) {
                    std::printf("  point %d lon %.7g lat %.7g z %.7g released %d topo %.7g pv %.7g"
                                " qv %.7g rho %.7g hmix %.7g tropo %.7g tt %.7g mass",
                                q.npoint, q.lon, q.lat, q.z, q.itramem, q.topo, q.pv, q.qv, q.rho,
                                q.hmix, q.tropo, q.tt);
                    for (float x : q.xmass) std::printf(" %.7g", x);
                    std::printf("\n");
                }
            }
        } else if (cmd == "average") {
            const auto recs = zxr::read_partposit_average(arg);
            for (std::size_t i = 0; i < recs.size(); ++i) {
                // Skipped slots still count in i, so the number printed is the position in recs
                // and gaps in the numbering show the slots left at their default.
                if (recs[i] == zxr::PackedParticle{}) continue;  // slot not written
                const auto v = zxr::unpack(recs[i]);
                // The labels depend on the order of the values that unpack returns; a change to
                // one needs the same change to the other.
                std::printf("slot %zu lon %.4f lat %.4f z %.1f topo %.1f tropo %.1f hmix %.1f"
                            " rho %.5f qv %.6f pv %.2f tt %.2f u %.3f v %.3f\n",
                            i + 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                            v[10], v[11]);
            }
        } else if (cmd == "flux") {
            const auto h = zxr::read_header(hdr);
            const auto f = zxr::read_flux_file(arg, h);
            // The position in this list is the component index c used for comp and sparse below,
            // so the order must not change on its own.
            const char* names[6] = {"east", "west", "north", "south", "up", "down"};
            std::printf("itime %d\n", f.itime);
            for (int ks = 1; ks <= h.nspec; ++ks)
                for (int kp = 1; kp <= h.maxpointspec_act; ++kp)
                    for (int a = 1; a <= h.nageclass(); ++a) {
                        // Species, release slot and age class are all passed counting from 1,
                        // while the component index counts from 0.
                        const auto& b = f.at(h, ks, kp, a);
                        for (int c = 0; c < 6; ++c) {
                            double sum = 0;
                            long cells = 0;
                            for (float v : b.comp[static_cast<std::size_t>(c)])
                                if (v != 0) {
                                    sum += v;
                                    ++cells;
                                }
                            // The word in brackets tells which of two storage forms the component
                            // had in the file; the count and sum are taken from the values in the
                            // same way for both.
                            std::printf("species %d release %d age %d %s (%s): cells %ld sum %.9g\n",
                                        ks, kp, a, names[c],
                                        b.sparse[static_cast<std::size_t>(c)] ? "sparse" : "full",
                                        cells, sum);
                        }
                    }
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        // Catches ReadError, which derives from std::runtime_error, as well as failures of stoi
        // and of the file system calls. Lines printed before the failure remain on standard
        // output, so a caller must check the exit status.
        std::fprintf(stderr, "zxread: %s\n", e.what());
        return 1;
    }
    return 0;
}
