// Readers of the particle, flux and trajectory output of a ZEPHYRAX run, written from the file
// layouts alone: the particle dumps ("partposit_*", "partposit_end"), the averaged dumps
// ("partposit_average_*"), the flux files ("grid_flux_*") and "trajectories.txt".
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "zxread.hpp"

namespace zxr {

// ------------------------------------------------------------------------------------------
// A particle dump: blocks of a time record, one record per particle and an end record (whose
// longitude is -9999.9).
struct DumpParticle {
    int32_t npoint = 0, itramem = 0;
    float lon = 0, lat = 0, z = 0, topo = 0, pv = 0, qv = 0, rho = 0, hmix = 0, tropo = 0, tt = 0;
    std::vector<float> xmass;
};

struct DumpBlock {
    int32_t itime = 0;
    std::vector<DumpParticle> particles;
};

inline std::vector<DumpBlock> read_partposit(const std::string& path, int nspec) {
    const auto recs = read_records(path);
    std::vector<DumpBlock> out;
    std::size_t k = 0;
    while (k < recs.size()) {
        DumpBlock b;
        Cursor t(recs[k], path + ": record " + std::to_string(k + 1) + " (time)");
        b.itime = t.i4();
        t.end();
        ++k;
        bool ended = false;
        while (k < recs.size()) {
            const std::string what = path + ": record " + std::to_string(k + 1);
            if (recs[k].size() != static_cast<std::size_t>(12 + nspec) * 4)
                throw ReadError(what + ": " + std::to_string(recs[k].size()) +
                                " bytes, a particle has " + std::to_string((12 + nspec) * 4));
            Cursor c(recs[k], what);
            ++k;
            DumpParticle p;
            p.npoint = c.i4();
            p.lon = c.r4();
            p.lat = c.r4();
            p.z = c.r4();
            p.itramem = c.i4();
            p.topo = c.r4();
            p.pv = c.r4();
            p.qv = c.r4();
            p.rho = c.r4();
            p.hmix = c.r4();
            p.tropo = c.r4();
            p.tt = c.r4();
            for (int s = 0; s < nspec; ++s) p.xmass.push_back(c.r4());
            if (p.lon == -9999.9f) {
                ended = true;
                break;
            }
            b.particles.push_back(p);
        }
        if (!ended) throw ReadError(path + ": the dump of time " + std::to_string(b.itime) +
                                    " has no end record");
        out.push_back(std::move(b));
    }
    return out;
}

// ------------------------------------------------------------------------------------------
// An averaged dump: direct-access records of twelve 2-byte integers, record i for particle
// slot i (slots not written read as zeros).
using PackedParticle = std::array<int16_t, 12>;

inline std::vector<PackedParticle> read_partposit_average(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(path + ": cannot be opened");
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() % 24 != 0) throw ReadError(path + ": not a whole number of 24-byte records");
    std::vector<PackedParticle> out(all.size() / 24);
    for (std::size_t r = 0; r < out.size(); ++r)
        for (int k = 0; k < 12; ++k) {
            const uint8_t* p = &all[r * 24 + static_cast<std::size_t>(k) * 2];
            out[r][static_cast<std::size_t>(k)] = static_cast<int16_t>(p[0] | p[1] << 8);
        }
    return out;
}

// Unpacked values of one record: lon, lat (degrees), height, orography, tropopause, mixing
// height (m), density (kg/m3), humidity (kg/kg), potential vorticity, temperature (K), u, v.
inline std::array<double, 12> unpack(const PackedParticle& v) {
    return {v[0] / 180.0,          v[1] / 360.0,          (v[2] + 32000.0) / 2,
            (v[3] + 32000.0) / 2,  (v[4] + 32000.0) / 2,  (v[5] + 32000.0) / 2,
            (v[6] + 32000.0) / 2e4, (v[7] + 32000.0) / 1e6, v[8] / 100.0,
            v[9] / 300.0 + 273.15, v[10] / 200.0,         v[11] / 200.0};
}

// ------------------------------------------------------------------------------------------
// A flux file: itime, then per species, release slot and age class six components in the
// order west, east, north, south, up, down, each sparse (1, index-value records, -999/999.0)
// or full (2, one record of numygrid values per layer and column).
struct FluxBlock {
    // components 1 east .. 6 down at [comp - 1]; values at ix + jy*nx + (kz-1)*nx*ny
    std::array<std::vector<float>, 6> comp;
    std::array<bool, 6> sparse{};
};

struct FluxFile {
    int32_t itime = 0;
    std::vector<FluxBlock> blocks;  // species outer, release slot, age class inner
    const FluxBlock& at(const Header& h, int ks, int kp, int nage) const {  // from 1
        return blocks[static_cast<std::size_t>(((ks - 1) * h.maxpointspec_act + (kp - 1)) *
                                                   h.nageclass() +
                                               (nage - 1))];
    }
};

inline FluxFile read_flux_file(const std::string& path, const Header& h) {
    const auto recs = read_records(path);
    if (recs.empty()) throw ReadError(path + ": empty file");
    FluxFile f;
    Cursor t(recs[0], path + ": record 1 (time)");
    f.itime = t.i4();
    t.end();
    const long nx = h.numxgrid, ny = h.numygrid, nz = h.numzgrid, n3 = nx * ny * nz;
    std::size_t k = 1;
    auto next = [&](const char* what) -> const Bytes& {
        if (k >= recs.size())
            throw ReadError(path + ": ends before " + what + " (record " + std::to_string(k + 1) + ")");
        return recs[k++];
    };
    const int nblocks = h.nspec * h.maxpointspec_act * h.nageclass();
    static const int order[6] = {2, 1, 3, 4, 5, 6};
    for (int b = 0; b < nblocks; ++b) {
        FluxBlock fb;
        for (int comp : order) {
            std::vector<float> v(static_cast<std::size_t>(n3), 0.0f);
            const std::string what = path + ": record " + std::to_string(k + 1);
            Cursor form(next("a component"), what + " (form)");
            const int32_t kind = form.i4();
            form.end();
            if (kind == 1) {
                for (;;) {
                    Cursor c(next("the end of a sparse component"),
                             path + ": record " + std::to_string(k));
                    const int32_t idx = c.i4();
                    const float val = c.r4();
                    c.end();
                    if (idx == -999) {
                        if (val != 999.0f) throw ReadError(path + ": bad closing record");
                        break;
                    }
                    if (idx < nx * ny || idx >= nx * ny + n3)
                        throw ReadError(path + ": cell index " + std::to_string(idx) +
                                        " outside the grid");
                    v[static_cast<std::size_t>(idx - nx * ny)] = val;
                }
                fb.sparse[static_cast<std::size_t>(comp - 1)] = true;
            } else if (kind == 2) {
                for (long kz = 1; kz <= nz; ++kz)
                    for (long ix = 0; ix < nx; ++ix) {
                        const Bytes& r = next("a full component");
                        if (r.size() != static_cast<std::size_t>(ny) * 4)
                            throw ReadError(path + ": record " + std::to_string(k) +
                                            ": not one value per row");
                        Cursor c(r, path);
                        for (long jy = 0; jy < ny; ++jy)
                            v[static_cast<std::size_t>(ix + jy * nx + (kz - 1) * nx * ny)] = c.r4();
                    }
            } else {
                throw ReadError(what + ": form " + std::to_string(kind) + " is neither 1 nor 2");
            }
            fb.comp[static_cast<std::size_t>(comp - 1)] = std::move(v);
        }
        f.blocks.push_back(std::move(fb));
    }
    if (k != recs.size())
        throw ReadError(path + ": " + std::to_string(recs.size() - k) + " records after the last block");
    return f;
}

// ------------------------------------------------------------------------------------------
// "trajectories.txt": a header (start, switches, release points) and fixed-layout data lines.
struct TrajLine {
    int release = 0, dtime = 0;
    double xcenter = 0, ycenter = 0, zcenter = 0, topocenter = 0, hmixcenter = 0,
           tropocenter = 0, pvcenter = 0, rmsdist = 0, rms = 0, zrmsdist = 0, zrms = 0,
           hmixfract = 0, pvfract = 0, tropofract = 0;
    std::array<double, 5> xclust{}, yclust{}, zclust{}, fclust{}, rmsclust{};
};

// One data line by its field widths; a field of asterisks reads as not-a-number.
inline TrajLine parse_traj_line(const std::string& s) {
    if (s.size() != 306) throw ReadError("trajectory line of " + std::to_string(s.size()) +
                                         " characters, not 306");
    std::size_t pos = 0;
    auto field = [&](std::size_t w) {
        const std::string f = s.substr(pos, w);
        pos += w;
        if (f.find('*') != std::string::npos) return std::nan("");
        return std::stod(f);
    };
    TrajLine t;
    t.release = static_cast<int>(field(5));
    t.dtime = static_cast<int>(field(8));
    t.xcenter = field(9);
    t.ycenter = field(9);
    double* eights[] = {&t.zcenter, &t.topocenter, &t.hmixcenter, &t.tropocenter, &t.pvcenter,
                        &t.rmsdist, &t.rms,        &t.zrmsdist,   &t.zrms};
    for (double* p : eights) *p = field(8);
    t.hmixfract = field(6);
    t.pvfract = field(6);
    t.tropofract = field(6);
    for (int k = 0; k < 5; ++k) {
        t.xclust[static_cast<std::size_t>(k)] = field(8);
        t.yclust[static_cast<std::size_t>(k)] = field(8);
        t.zclust[static_cast<std::size_t>(k)] = field(7);
        t.fclust[static_cast<std::size_t>(k)] = field(6);
        t.rmsclust[static_cast<std::size_t>(k)] = field(8);
    }
    return t;
}

}  // namespace zxr
