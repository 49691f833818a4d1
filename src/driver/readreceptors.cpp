// Receptor points of forward runs (RECEPTORS): names and positions, in the namelist form (one
// group receptors per point) or the older fixed layout; positions in grid units of the
// meteorological grid, the area of a grid cell at each receptor, and the echo
// RECEPTORS.namelist.
#include <cmath>
#include <fstream>
#include <string>

#include "driver/driver.hpp"
#include "driver/reader_boxes.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

[[noreturn]] void open_box(const std::string& dir) {
    cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"RECEPTORS\"  #### ", dir);
}

}  // namespace

void readreceptors(receptor_set& rec, const met_grid& grid, const run_settings& set,
                   const run_paths& paths) {
    // Backward runs have no receptors
    if (set.ldirect < 0) {
        rec.numreceptor = 0;
        return;
    }
    const std::string optdir = path_entry(paths, 1);
    const std::string outdir = path_entry(paths, 2);
    const std::string fname = optdir + "RECEPTORS";

    std::string receptor;
    float lon = -999.9f, lat = 0.0f;
    Namelist nl("receptors");
    nl.add("receptor", receptor, 16).add("lon", lon).add("lat", lat);

    // Opening the file; one namelist group per receptor.
    TextFile f;
    if (!f.open(fname)) open_box(optdir);
    auto read_group = [&]() -> bool {
        lon = -999.9f;
        const int st = nl.read(f);
        if (st > 0) {
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! FILE \"RECEPTORS\"  #### "),
                       free_line(" #### A NAMELIST GROUP CANNOT BE READ:       #### "),
                       free_line(" #### FILE:", fname), free_line(" #### GROUP: &receptors"),
                       free_line(" ####", nl.error()),
                       free_line(" #### PLEASE MAKE CHANGES IN FILE RECEPTORS   #### ")});
        }
        if (st == 0 && (std::isnan(lon) || !std::isfinite(lat) || std::isinf(lon)))
            input_error(fname, f.line_no(),
                        "group &receptors of receptor \"" + rtrim(receptor) +
                            "\": LON and LAT must be numbers (degrees), not NaN or Inf");
        return st == 0 && lon >= -900.0f;
    };
    const bool first = read_group();
    // A file in the namelist form is never read again as the older layout.
    if (!first && file_contains(fname, "&receptors"))
        input_error(fname, f.line_no(),
                    "the first group &receptors gives no longitude LON (or one below -900): it "
                    "defines no receptor");

    // The echo.
    std::ofstream echo(outdir + "RECEPTORS.namelist", std::ios::out | std::ios::trunc);
    if (!echo) {
        cannot_open_box(" #### ZEPHYRAX MODEL ERROR! FILE \"RECEPTORS\"    #### ", outdir);
    }

    int j = 0;
    const float pi_r = 3.1415927f;
    auto accept = [&]() {
        j += 1;
        if (j > maxreceptor) {
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! TOO MANY RECEPTOR #### "),
                       free_line(" #### POINTS ARE GIVEN.                       #### "),
                       free_line(" #### MAXIMUM NUMBER IS ", maxreceptor, "       #### "),
                       free_line(" #### PLEASE MAKE CHANGES IN FILE RECEPTORS   #### ")});
        }
        const float x = (lon - grid.xlon0) / grid.dx;
        const float y = (lat - grid.ylat0) / grid.dy;
        // The sampling needs the receptor on the grid (on a grid that closes around the globe
        // the last column is the wrap column, so this spans the 360 degrees from xlon0 on).
        if (!(x >= 0.0f && x <= static_cast<float>(grid.nxmin1)) ||
            !(y >= 0.0f && y <= static_cast<float>(grid.nymin1))) {
            fatal_box({free_line(" #### ZEPHYRAX MODEL ERROR! A RECEPTOR LIES   #### "),
                       free_line(" #### OUTSIDE THE METEOROLOGICAL DOMAIN:      #### "),
                       free_line(" #### RECEPTOR", rtrim(receptor), "AT LON", lon, "LAT", lat),
                       free_line(" #### DOMAIN LON", grid.xlon0, "TO",
                                 grid.xlon0 + static_cast<float>(grid.nxmin1) * grid.dx, "LAT",
                                 grid.ylat0, "TO",
                                 grid.ylat0 + static_cast<float>(grid.nymin1) * grid.dy),
                       free_line(" #### PLEASE MAKE CHANGES IN FILE RECEPTORS   #### ")});
        }
        rec.receptorname[static_cast<std::size_t>(j)] = pad_to(receptor, 16);
        rec.xreceptor[static_cast<std::size_t>(j)] = x;
        rec.yreceptor[static_cast<std::size_t>(j)] = y;
        // area of a grid cell at the receptor's latitude
        const float a = ((std::cos(lat * pi_r / 180.0f) * 6371000.0f) * grid.dx) / 180.0f * pi_r;
        const float b = ((grid.dy * 6371000.0f) / 180.0f) * pi_r;
        rec.receptorarea[static_cast<std::size_t>(j)] = a * b;
        Namelist w("receptors");
        w.add("receptor", receptor, 16).add("lon", lon).add("lat", lat);
        w.write(echo);
    };

    if (first) {
        // Namelist form
        bool more = true;
        while (more) {
            accept();
            more = read_group();
        }
        f.close();
    } else {
        // Older layout
        f.close();
        if (!f.open(fname)) open_box(optdir);
        skplin(5, f);
        std::string line;
        for (;;) {
            bool eof = false;
            for (int k = 0; k < 3 && !eof; ++k) eof = !f.getline(line);
            if (eof || !f.getline(line)) break;
            receptor.clear();
            FortranFormat("(4x,a16)").read(line, {&receptor}, fname, f.line_no(), "receptor name");
            skplin(3, f);
            if (!f.getline(line)) break;
            FortranFormat("(4x,f11.4)").read(line, {&lon}, fname, f.line_no(), "receptor longitude");
            skplin(3, f);
            if (!f.getline(line)) break;
            FortranFormat("(4x,f11.4)").read(line, {&lat}, fname, f.line_no(), "receptor latitude");
            if (rtrim(receptor).empty() && lon == 0.0f && lat == 0.0f) continue;
            accept();
        }
        f.close();
    }
    rec.numreceptor = j;
}

}  // namespace zx
