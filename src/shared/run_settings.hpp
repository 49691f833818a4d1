// Run settings: the COMMAND values as read and, apart, what the checks derive from them.
#pragma once

#include <string>

#include "shared/par_mod.hpp"

namespace zx {

struct run_settings {
    // ---- as read from COMMAND (unchanged by the checks) --------------------------------------
    int ldirect = 1;  // run direction: 1 forward, -1 backward
    int ibdate = 0;   // start date, YYYYMMDD
    int ibtime = 0;   // start time, HHMISS
    int iedate = 0;   // end date, YYYYMMDD
    int ietime = 0;   // end time, HHMISS
    int loutstep = 0;    // interval of the gridded output, s (> 0 in either direction)
    int loutaver = 0;    // averaging time of the gridded output, s (> 0)
    int loutsample = 0;  // sampling interval of the gridded output, s (> 0)
    int lsynctime = 0;   // synchronisation interval of the particles and the fields, s (> 0)
    int itsplit = 0;     // particle age after which a particle is split in two, s
    float ctl = 0.0f;    // time step as a fraction of the Lagrangian time scale, 1 (<= 0: off)
    int ifine = 1;       // number of vertical sub-steps of the turbulence scheme, 1
    int iout = 1;        // output kind 1..5 (see iout_kind), plus 8 for netCDF
    int ipout = 0;       // particle dumps: 0 none, 1 each output time, 2 at the end, 3 averaged
    int ipoutfac = 1;    // particle dump every ipoutfac output times, 1
    int lsubgrid = 0;    // subgrid orography, switch 0/1
    int lconvection = 0;  // convection scheme, switch 0/1
    int lagespectra = 0;  // age-class output, switch 0/1
    int ipin = 0;         // start from particles of an earlier run, switch 0/1
    int ioutputforeachrelease = 0;  // separate output field per release, switch 0/1
    int iflux = 0;        // mass-flux output, switch 0/1
    int mdomainfill = 0;  // domain filling: 0 off, 1 air, 2 stratospheric ozone tracer
    int ind_source = 1;    // source unit: 1 mass, 2 mass mixing ratio
    int ind_receptor = 1;  // receptor unit: 1 mass, 2 mass mixing ratio, 3/4 wet/dry deposition
    int mquasilag = 0;     // quasi-Lagrangian (labelled particle) output, switch 0/1
    int nested_output = 0;  // nested output grid, switch 0/1
    int linit_cond = 0;     // initial-condition output of backward runs: 0 off, 1 mass, 2 ratio
    int lnetcdfout = 0;     // netCDF instead of binary gridded output, switch 0/1
    int surf_only = 0;      // only the lowest output level, switch 0/1
    int cblflag = 0;        // skewed convective boundary-layer turbulence, switch 0/1
    int linversionout = 0;  // gridded output in the inverse-modelling layout, switch 0/1
    std::string ohfields_path;       // directory of the OH fields, text
    float d_trop = d_trop_default;   // horizontal diffusivity in the troposphere, m2/s
    float d_strat = d_strat_default;  // vertical diffusivity in the stratosphere, m2/s

    // ---- derived by the checks --------------------------------------------------------------
    double bdate = 0.0;    // start of the run, Julian date (days)
    double edate = 0.0;    // end of the run, Julian date (days)
    int ideltas = 0;       // length of the run, signed in the run direction, s
    int lsynctime_eff = 0;   // synchronisation interval in effect (at most 1200 with cblflag), s
    int lsynctime_dir = 0;   // step of the time loop: lsynctime_eff signed in the run direction, s
    int loutstep_dir = 0;    // loutstep signed in the run direction, s
    int loutaver_dir = 0;    // loutaver signed in the run direction, s
    int loutsample_dir = 0;  // loutsample signed in the run direction, s
    float ctl_inv = 0.0f;  // 1 / ctl in effect (at least 5 with cblflag), 0 when ctl is 0, 1
    int ifine_eff = 1;     // vertical sub-steps in effect (1 without the time-scale control), 1
    int iout_kind = 1;  // output: 1 mass, 2 mixing ratio, 3 both, 4 plume only, 5 mass and plume
    int linit_cond_eff = 0;  // initial-condition output in effect (0 in forward runs), 0/1/2
    int netcdfout = 0;  // netCDF instead of binary gridded output (lnetcdfout or iout >= 8), 0/1
    bool turbswitch = true;  // form of the vertical Langevin equation, switch
    int method = 0;        // time step: 1 from ctl_inv, 0 the synchronisation interval
    int mintime = 0;       // shortest particle time step, s
    float fine = 1.0f;     // 1 / ifine_eff, 1
    int ind_rel = 0;       // release unit: 0 mass, 1 mixing ratio, 3 wet, 4 dry deposition
    int ind_samp = 0;      // sampling unit: 0 mass, -1 mixing ratio
    bool wetbkdep = false;  // backward wet-deposition run, switch
    bool drybkdep = false;  // backward dry-deposition run, switch
};

}  // namespace zx
