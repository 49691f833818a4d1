// The meteorological source of a run: what sets one kind of input apart from another, chosen
// once when the kind of the first listed file is known. Its grid check runs once per run, its
// reader and vertical transformation once per file; the physics asks its properties once per
// file or per step, never per particle.
#pragma once

#include "meteo/meteo.hpp"
#include "shared/farray.hpp"
#include "shared/met_kind.hpp"

namespace zx {

struct MetSource {
    MetKind kind;
    const char* name;  // as printed in "<name> metdata detected"
    int centre;        // GRIB originating centre of its files

    // The grid, levels and static fields of the run from the first listed file.
    void (*gridcheck)(const run_settings& set, const run_paths& paths, const met_files& files,
                      met_grid& grid, met_fields& met);
    // Listed file indj into storage slot n, on the levels of the file.
    void (*readwind)(const run_paths& paths, const met_files& files, const met_grid& grid,
                     met_fields& met, int indj, int n, MetWork& w);
    // Slot n from the levels of the file to the terrain-following model levels.
    void (*verttransform)(met_grid& grid, met_fields& met, int n, MetWork& w);

    // true: the levels of the file are hybrid levels that follow the terrain, with pressure
    // akz + bkz ps (level 1 at the ground, the lowest level aloft is level 2), and the convection
    // takes its columns from them. false: isobaric levels with their pressure in akz, of which
    // those below the ground are passed over column by column; the convection takes its columns
    // from the model levels after the transformation, with the pressure of pplev.
    bool hybrid_levels;
    // true: the mixing height comes with the fields and only the sub-grid excess is added;
    // false: it is found by the bulk Richardson number.
    bool reads_mixing_height;
    // The pressure of the model levels after the transformation (the dry-air density).
    FArray<float, 4> met_fields::*level_pressure;
};

// The valid time of listed file indj kept as slot n's (it selects the season of the deposition
// velocities).
void keep_valid_time(met_files& files, int indj, int n);
// One listed file into slot n as its reader fills it (the fields read and w), with its valid
// time, not yet prepared.
void read_into_slot(const MetReadRecords& r, int indj, int n, const MetSource& src, MetWork& w);
// One listed file into slot n: the source's reader, the boundary-layer parameters, the source's
// vertical transformation.
void readwind_and_process(const MetReadRecords& r, int indj, int n, const MetSource& src,
                          MetWork& w);
// The same after the source's reader has filled slot n and w: the check of the valid times,
// the boundary-layer parameters, the vertical transformation.
void process_read_file(const MetReadRecords& r, int indj, int n, const MetSource& src,
                       MetWork& w);
// Surface and boundary-layer parameters of slot n.
void calcpar(const run_settings& set, const met_files& files, const met_grid& grid, met_fields& met,
             const species_table& spec, land_surface& land, int n, MetWork& w,
             const MetSource& src);

}  // namespace zx
