// Run settings: the COMMAND values as read and, apart, what the checks derive from them.
#pragma once

#include <string>

#include "shared/par_mod.hpp"

namespace zx {

struct run_settings {
    int ldirect = 1;
    int ibdate = 0, ibtime = 0, iedate = 0, ietime = 0;
    int loutstep = 0, loutaver = 0, loutsample = 0, lsynctime = 0;
    int itsplit = 0;
    float ctl = 0.0f;
    int ifine = 1;
    int iout = 1;
    int ipout = 0;
    int ipoutfac = 1;
    int lsubgrid = 0;
    int lconvection = 0;
    int lagespectra = 0;
    int ipin = 0;
    int ioutputforeachrelease = 0;
    int iflux = 0;
    int mdomainfill = 0;
    int ind_source = 1;
    int ind_receptor = 1;
    int mquasilag = 0;
    int nested_output = 0;
    int linit_cond = 0;
    int lnetcdfout = 0;
    int surf_only = 0;
    int cblflag = 0;
    int linversionout = 0;
    std::string ohfields_path;
    float d_trop = d_trop_default;
    float d_strat = d_strat_default;

    // derived settings
    double bdate = 0.0, edate = 0.0;
    int ideltas = 0;
    int outstep = 0;
    bool turbswitch = true;
    int method = 0;
    int mintime = 0;
    float fine = 1.0f;
    int ind_rel = 0, ind_samp = 0;
    bool wetbkdep = false, drybkdep = false;
    int lsettling = 1;  // gravitational settling on (switched off for mixed releases)
};

}  // namespace zx
