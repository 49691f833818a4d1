// The writers of the gridded output and the headers, chosen once per run.
#include "driver/output_writers.hpp"

#include "shared/errors.hpp"
#include "shared/fortio.hpp"
#include "shared/wallclock.hpp"

namespace zx {

namespace {

void integer_clock_line(com_mod& c) {
    read_clock(c);
    say("system clock", static_cast<long long>(clock_ticks(c)));
}

// The surface-only writers report their start and end in verbose mode 1.
void surf_called(com_mod& c, const char* text) {
    if (c.verbosity != 1) return;
    say(text);
    integer_clock_line(c);
}

// Gridded output of the mother grid.
void write_binary(Model& m, int itime, float outnum, OutputUncertainty& u) {
    concoutput(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc, itime,
               outnum, u.grid, u.wet, u.dry);
}

void write_netcdf(Model& m, int itime, float outnum, OutputUncertainty& u) {
    concoutput_netcdf(output_view(m.com), m.com.receptors(), m.com.open(), m.point, m.outg, m.unc,
                      m.ncout, itime, outnum, u.grid, u.wet, u.dry);
}

void write_surf(Model& m, int itime, float outnum, OutputUncertainty& u) {
    surf_called(m.com, "call concoutput_surf ");
    concoutput_surf(output_view(m.com), m.com.receptors(), m.com.open(), m.com.report(), m.point,
                    m.outg, m.unc, itime, outnum, u.grid, u.wet, u.dry);
    surf_called(m.com, "called concoutput_surf ");
}

void write_inversion(Model& m, int itime, float outnum, OutputUncertainty& u) {
    surf_called(m.com, "call concoutput_surf ");
    concoutput_inversion(output_view(m.com), m.com.receptors(), m.com.report(), m.point, m.outg,
                         m.unc, itime, outnum, u.grid, u.wet, u.dry);
    surf_called(m.com, "called concoutput_inversion");
}

void surf_netcdf_not_available() { say("Netcdf output for surface only not yet implemented"); }

void write_surf_netcdf(Model& m, int, float, OutputUncertainty&) {
    surf_called(m.com, "call concoutput_surf ");
    surf_netcdf_not_available();
}

// Gridded output of the nested grid.
void write_binary_nest(Model& m, int itime, float outnum, OutputUncertainty&) {
    concoutput_nest(output_view(m.com), m.com, m.point, m.outg, m.unc, itime, outnum);
}

void write_netcdf_nest(Model& m, int itime, float outnum, OutputUncertainty&) {
    concoutput_nest_netcdf(output_view(m.com), m.point, m.outg, m.unc, m.ncout, itime, outnum);
}

void write_surf_nest(Model& m, int itime, float outnum, OutputUncertainty&) {
    concoutput_surf_nest(output_view(m.com), m.point, m.outg, m.unc, itime, outnum);
}

void write_inversion_nest(Model& m, int itime, float outnum, OutputUncertainty&) {
    concoutput_inversion_nest(output_view(m.com), m.com.receptors(), m.com.report(), m.point,
                              m.outg, m.unc, itime, outnum);
}

void write_surf_netcdf_nest(Model&, int, float, OutputUncertainty&) {
    surf_netcdf_not_available();
}

// Initial-condition fields.
void write_initial_cond(Model& m, int itime) {
    initial_cond_output(output_view(m.com), m.point, m.outg, m.unc, itime);
}

void write_initial_cond_inversion(Model& m, int itime) {
    initial_cond_output_inversion(output_view(m.com), m.point, m.outg, m.unc, itime);
}

// Headers.
void header_binary(Model& m, const OutputView& v) { writeheader(v, m.com, m.point, m.outg); }
void header_nest(Model& m, const OutputView& v) { writeheader_nest(v, m.com, m.point, m.outg); }
void header_surf(Model& m, const OutputView& v) { writeheader_surf(v, m.com, m.point, m.outg); }
void header_nest_surf(Model& m, const OutputView& v) {
    writeheader_nest_surf(v, m.com, m.point, m.outg);
}
void header_txt(Model& m, const OutputView& v) { writeheader_txt(v, m.com, m.point, m.outg); }
void header_netcdf(Model& m, const OutputView& v) {
    writeheader_netcdf(v, m.com, m.point, m.outg, m.ncout, false);
}
void header_netcdf_nest(Model& m, const OutputView& v) {
    writeheader_netcdf(v, m.com, m.point, m.outg, m.ncout, true);
}

}  // namespace

OutputWriters choose_output_writers(const run_settings& c) {
    OutputWriters w;
    const bool nest = c.nested_output == 1;
    const bool netcdf = c.netcdfout == 1;
    const bool surf = c.surf_only == 1;
    const bool inversion = c.linversionout == 1;

    if (c.iout_kind <= 3 || c.iout_kind == 5) {
        if (!surf) {
            w.grid = netcdf ? write_netcdf : write_binary;
            if (nest) w.grid_nest = netcdf ? write_netcdf_nest : write_binary_nest;
        } else if (netcdf) {
            w.grid = write_surf_netcdf;
            if (nest) w.grid_nest = write_surf_netcdf_nest;
        } else if (inversion) {
            w.grid = write_inversion;
            if (nest) w.grid_nest = write_inversion_nest;
        } else {
            w.grid = write_surf;
            if (nest) w.grid_nest = write_surf_nest;
        }
    }
    if (c.linit_cond_eff >= 1)
        w.initial_cond = inversion ? write_initial_cond_inversion : write_initial_cond;

    // The binary header is written in every run, netCDF or not.
    w.format_headers[0] = netcdf ? header_netcdf : header_binary;
    if (nest) w.format_headers[1] = netcdf ? header_netcdf_nest : header_nest;
    int k = 0;
    w.run_headers[k++] = header_binary;
    w.run_headers[k++] = header_txt;
    if (nest)
        w.run_headers[k++] = surf ? header_nest_surf : header_nest;
    else if (surf)
        w.run_headers[k++] = header_surf;
    return w;
}

void write_headers(Model& m, const OutputWriters& w) {
    const OutputView v = output_view(m.com);
    for (HeaderWriter h : w.format_headers)
        if (h) h(m, v);
    if (m.com.verbosity >= 1) say("call writeheader");
    for (HeaderWriter h : w.run_headers)
        if (h) h(m, v);
}

}  // namespace zx
