// Binary headers of the gridded output ("header", "header_grid_time", "header_nest",
// "header_nest_grid_time") and their text copies ("header_txt", "header_txt_releases").
#include <cstdio>
#include <string>

#include "shared/dates.hpp"
#include "output/output.hpp"
#include "output/output_files.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {

// What differs between the mother and nested grid, so one writer serves both. oro points into the
// outg_mod it was made from, which must outlive the description.
struct GridDesc {
    float lon0, lat0, dxo, dyo;
    int nxg, nyg;
    const FArray<float, 2>* oro;
};

// Name of release point i as the headers give it: its own while there are at most 1000
// points, otherwise the entry kept for the points beyond the 1000th.
std::string point_name(const OutputView& v, int i) {
    // The choice depends on the number of points, not on i: with 1200 points even point 1 gets the
    // shared entry 1001.
    const std::size_t k = v.rel.numpoint > maxpoint ? maxpoint + 1 : static_cast<std::size_t>(i);
    // An index beyond the stored names gives an empty name, which the callers write at a width of
    // 45.
    return k < v.rel.compoint.size() ? v.rel.compoint[k] : std::string();
}

// Release box corners back in degrees, in single precision (product first).
void release_corners(const OutputView& v, const point_mod& p, int i, float& lon1, float& lat1,
                     float& lon2, float& lat2) {
    // Grid coordinates become degrees: an origin of -180, a spacing of 0.5 and a coordinate of 380
    // give 10.
    lon1 = v.grid.xlon0 + static_cast<float>(p.xpoint1(i)) * v.grid.dx;
    lat1 = v.grid.ylat0 + static_cast<float>(p.ypoint1(i)) * v.grid.dy;
    lon2 = v.grid.xlon0 + static_cast<float>(p.xpoint2(i)) * v.grid.dx;
    lat2 = v.grid.ylat0 + static_cast<float>(p.ypoint2(i)) * v.grid.dy;
}

// With a three-character prefix the label fills the 10 characters of its record: "WD_" and "SO2"
// give "WD_SO2" and four blanks.
std::string label(const std::string& prefix, const std::string& species) {
    return prefix + pad_to(species, 10).substr(0, 7);
}

// Writes the records in a fixed order that readpartpositions relies on: it reads the start date
// from record 1, skips records 2 to 5 and takes the species count from record 6. Adding, dropping
// or moving a record here means changing that reader too.
void write_header_file(const OutputView& v, const run_report& report, const point_mod& p,
                       const outg_mod& og, const std::string& filename, const GridDesc& g,
                       bool surf) {
    RecordWriter f;
    if (!f.open(outio::output_dir(v.paths) + filename, false))
        outio::cannot_open_box(v.paths, filename);
    // The surface variant lists a single level, and L is used both for the level record and for
    // the level count of each species.
    const int L = surf ? 1 : v.outn.numzgrid;

    Record r;
    // Ends the current record and empties the buffer; without the clear, the next record would
    // repeat the fields of this one.
    auto put = [&] {
        f.write(r);
        r.clear();
    };
    // Start of the run in run direction, version text
    if (v.set.ldirect == 1)
        r.i4(v.set.ibdate).i4(v.set.ibtime);
    else
        r.i4(v.set.iedate).i4(v.set.ietime);
    r.str(report.zephversion, 256);
    put();
    // Output timing
    r.i4(v.set.loutstep_dir).i4(v.set.loutaver_dir).i4(v.set.loutsample_dir);
    put();
    // Grid
    r.r4(g.lon0).r4(g.lat0).i4(g.nxg).i4(g.nyg).r4(g.dxo).r4(g.dyo);
    put();
    // Levels
    r.i4(L);
    for (int kz = 1; kz <= L; ++kz) r.r4(og.outheight(kz));
    put();
    // Start recomputed from bdate
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(v.set.bdate, jjjjmmdd, ihmmss);
    r.i4(jjjjmmdd).i4(ihmmss);
    put();
    // Field labels per species
    r.i4(3 * v.spec.nspec).i4(v.rel.maxpointspec_act);
    // The count covers three fields per species, so two species give 6; the restart reader divides
    // it by 3 again.
    put();
    // Three records per species in the order wet, dry, concentration name, each starting with its
    // number of levels. The restart compares the name in the third one.
    for (int s = 1; s <= v.spec.nspec; ++s) {
        r.i4(1).str(label("WD_", v.spec.species[s]), 10);
        put();
        r.i4(1).str(label("DD_", v.spec.species[s]), 10);
        put();
        r.i4(L).str(v.spec.species[s], 10);
        put();
    }
    // Release points
    r.i4(v.rel.numpoint);
    put();
    for (int i = 1; i <= v.rel.numpoint; ++i) {
        // kindz takes two bytes, so this record holds 10 bytes of data, not 12.
        r.i4(p.ireleasestart(i)).i4(p.ireleaseend(i)).i2(p.kindz(i));
        put();
        float lon1, lat1, lon2, lat2;
        release_corners(v, p, i, lon1, lat1, lon2, lat2);
        r.r4(lon1).r4(lat1).r4(lon2).r4(lat2).r4(p.zpoint1(i)).r4(p.zpoint2(i));
        put();
        r.i4(p.npart(i)).i4(1);
        put();
        r.str(point_name(v, i), 45);
        put();
        // The same mass goes out three times, once per field of the species. A point thus takes 4
        // + 3 * nspec records, 10 for two species, which is the number the restart reader skips.
        for (int s = 1; s <= v.spec.nspec; ++s)
            for (int k = 0; k < 3; ++k) {
                r.r4(p.xmass(i, s));
                put();
            }
    }
    // Model switches
    r.i4(v.set.method)
        .i4(v.set.lsubgrid)
        .i4(v.set.lconvection)
        .i4(v.set.ind_source)
        .i4(v.set.ind_receptor);
    put();
    // Age classes
    r.i4(v.rel.nageclass);
    // The count and all ages share one record, so the count tells how far to read.
    for (int n = 1; n <= v.rel.nageclass; ++n) r.i4(v.rel.lage[n]);
    put();
    // Orography, one record per column from south to north
    for (int ix = 0; ix < g.nxg; ++ix) {
        // nxg records of nyg values each. The restart counts these columns to detect a header that
        // was cut short.
        for (int jy = 0; jy < g.nyg; ++jy) r.r4((*g.oro)(ix, jy));
        put();
    }
    f.close();
}

// Stores the address of og.oroout without copying the field.
GridDesc mother_grid(const outgrid_numbers& c, const outg_mod& og) {
    return {c.outlon0, c.outlat0, c.dxout, c.dyout, c.numxgrid, c.numygrid, &og.oroout};
}

GridDesc nested_grid(const outgrid_numbers& c, const outg_mod& og) {
    return {c.outlon0n, c.outlat0n, c.dxoutn, c.dyoutn, c.numxgridn, c.numygridn, &og.orooutn};
}

// One free-format line of a text header.
struct TextOut {
    // The stream is borrowed: writeheader_txt opens and closes it.
    std::FILE* f;
    template <class... A>
    void line(const A&... a) {
        const std::string s = free_line(a...) + "\n";
        // A failed write is remembered, not reported at once, so the many calls need no checks and
        // the result is tested once at the end.
        if (std::fputs(s.c_str(), f) < 0) failed = true;
    }
    void line_raw(const std::string& text) {
        if (std::fputs((text + "\n").c_str(), f) < 0) failed = true;
    }
    bool failed = false;
};

}  // namespace

// Mother grid with all its levels; this is the header that a restart reads.
void writeheader(const OutputView& v, const run_report& report, const point_mod& p,
                 const outg_mod& og) {
    write_header_file(v, report, p, og, "header", mother_grid(v.outn, og), false);
}
// Mother grid again, but with the first level alone.
void writeheader_surf(const OutputView& v, const run_report& report, const point_mod& p,
                      const outg_mod& og) {
    write_header_file(v, report, p, og, "header_grid_time", mother_grid(v.outn, og), true);
}
// Nested grid with all levels. It uses the level count and heights of the mother grid, since the
// description carries horizontal data only.
void writeheader_nest(const OutputView& v, const run_report& report, const point_mod& p,
                      const outg_mod& og) {
    write_header_file(v, report, p, og, "header_nest", nested_grid(v.outn, og), false);
}
// Nested grid with the first level alone.
void writeheader_nest_surf(const OutputView& v, const run_report& report, const point_mod& p,
                           const outg_mod& og) {
    write_header_file(v, report, p, og, "header_nest_grid_time", nested_grid(v.outn, og), true);
}

// Fills two text files side by side: run, grid, species, switches and age classes go to one, the
// release points to the other. The values mirror the binary header, but the orography is left out.
void writeheader_txt(const OutputView& v, const run_report& report, const point_mod& p,
                     const outg_mod& og) {
    const std::string dir = outio::output_dir(v.paths);

    std::FILE* fh = std::fopen((dir + "header_txt").c_str(), "w");
    if (!fh) outio::cannot_open_box(v.paths, "header_txt");
    std::FILE* fr = std::fopen((dir + "header_txt_releases").c_str(), "w");
    if (!fr) {
        // Closes the first file before the error about the second is raised.
        std::fclose(fh);
        outio::cannot_open_box(v.paths, "header_txt_releases");
    }
    TextOut h{fh}, rel{fr};

    h.line("# ibdate,ibtime, iedate, ietime, zephversion");
    // Start and end are both given here, whatever the run direction; the binary header picks one
    // of them by ldirect.
    h.line(v.set.ibdate, v.set.ibtime, v.set.iedate, v.set.ietime, rtrim(report.zephversion));
    h.line("# interval, averaging time, sampling time");
    h.line(v.set.loutstep_dir, v.set.loutaver_dir, v.set.loutsample_dir);
    h.line("# information on grid setup    ");
    h.line("#outlon0,outlat0,numxgrid,numygrid,dxout,dyout");
    h.line(v.outn.outlon0, v.outn.outlat0, v.outn.numxgrid, v.outn.numygrid, v.outn.dxout,
           v.outn.dyout);
    h.line("# numzgrid, outheight(.) ");
    {
        // The number of levels is known only at run time, while line takes a fixed list of
        // arguments, so the pieces are joined first and written raw.
        std::string s = free_line(v.outn.numzgrid);
        for (int kz = 1; kz <= v.outn.numzgrid; ++kz) s += free_line(og.outheight(kz));
        h.line_raw(s);
    }
    h.line("# jjjjmmdd,ihmmss");
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(v.set.bdate, jjjjmmdd, ihmmss);
    h.line(jjjjmmdd, ihmmss);
    h.line("# information on species");
    h.line("# 3*nspec,maxpointspec_act");
    h.line(3 * v.spec.nspec, v.rel.maxpointspec_act);
    h.line("# for nspec:");
    h.line("# 1, WD_ ");
    h.line("# 1, DD_ ");
    h.line("# numzgrid,species");
    for (int s = 1; s <= v.spec.nspec; ++s) {
        h.line(1, label("WD_", v.spec.species[s]));
        h.line(1, label("DD_", v.spec.species[s]));
        h.line(v.outn.numzgrid, pad_to(v.spec.species[s], 10));
    }

    rel.line("# information on release points");
    rel.line("# numpoint");
    rel.line(v.rel.numpoint);
    rel.line("# for numpoint:");
    for (int i = 1; i <= v.rel.numpoint; ++i) {
        float lon1, lat1, lon2, lat2;
        release_corners(v, p, i, lon1, lat1, lon2, lat2);
        // Passed as int so that it is formatted as an ordinary integer.
        rel.line(p.ireleasestart(i), p.ireleaseend(i), static_cast<int>(p.kindz(i)));
        rel.line(lon1, lat1, lon2, lat2, p.zpoint1(i), p.zpoint2(i));
        rel.line(p.npart(i), 1);
        rel.line(pad_to(point_name(v, i), 45));
        // Three lines per species, like the three mass records of the binary header.
        for (int s = 1; s <= v.spec.nspec; ++s)
            for (int k = 0; k < 3; ++k) rel.line(p.xmass(i, s));
    }

    h.line("# information on model switches");
    h.line("# method,lsubgrid,lconvection, ind_source,ind_receptor");
    h.line(v.set.method, v.set.lsubgrid, v.set.lconvection, v.set.ind_source, v.set.ind_receptor);
    h.line("# information on age class     ");
    {
        // Joined piece by piece like the level heights, because the number of ages varies.
        std::string s = free_line(v.rel.nageclass);
        for (int n = 1; n <= v.rel.nageclass; ++n) s += free_line(v.rel.lage[n]);
        h.line_raw(s);
    }

    // Buffered text may reach the disk only at fclose, so a failure there counts as a failed
    // write. Both files are judged before either message stops the run.
    const bool bad_h = h.failed || std::fclose(fh) != 0;
    const bool bad_r = rel.failed || std::fclose(fr) != 0;
    if (bad_h) stop_text("cannot write the output file " + dir + "header_txt");
    if (bad_r) stop_text("cannot write the output file " + dir + "header_txt_releases");
}

}  // namespace zx
