// The shared run record: run settings and what is derived from them, paths, the meteorological
// file list and window, the meteorological grid and field store, land surface, species
// constants, release and age dimensions, receptors, output-grid numbers and the particle store.
//
// Members carry the names the physics and file formats use. Arrays keep their natural index
// ranges (see farray.hpp). Add members in the section they belong to.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/farray.hpp"
#include "shared/par_mod.hpp"

namespace zx {

class RecordWriter;  // shared/fortio.hpp

struct com_mod {
    template <std::size_t N>
    static std::array<std::array<float, N>, maxspec + 1> filled(float v) {
        std::array<std::array<float, N>, maxspec + 1> a{};
        for (auto& r : a) r.fill(v);
        return a;
    }

    // ---- run reporting -------------------------------------------------------------------
    int verbosity = 0;
    int info_flag = 0;
    bool debug_mode = false;
    std::string arg1, arg2;
    std::string pathfile;
    std::string zephversion_major;
    std::string zephversion;
    int32_t count_clock0 = 0, count_rate = 1, count_clock = 0;
    std::array<int64_t, maxspec + 1> tot_blc_count{};  // index 1..maxspec
    std::array<int64_t, maxspec + 1> tot_inc_count{};
    // numerical-health counters of the vertical schemes and the time loop's ring of them
    int32_t nan_count = 0, nan_count2 = 0;
    std::array<int32_t, 3601> sum_nan_count{};  // index 1..3600

    // ---- paths -----------------------------------------------------------------------------
    // Index 1..4: options directory, output directory, meteorological directory, AVAILABLE file.
    std::array<std::string, 5> path{};
    std::array<int, 5> length{};
    int numbnests = 0;
    // resolution factors of the nested meteorological grids against the mother grid, 0..maxnests
    std::array<float, maxnests + 1> xresoln{}, yresoln{};

    // ---- run settings (COMMAND) ----------------------------------------------------------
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

    // ---- meteorological file list and window ----------------------------------------------
    std::vector<std::string> wfname;  // index 1..numbwf (entry 0 unused)
    std::vector<int> wftime;          // s from bdate, run direction
    int numbwf = 0;
    std::array<int, numwfmem + 1> memind{};   // 1..2
    std::array<int, numwfmem + 1> memtime{};  // 1..2, 999999999 marks an empty slot
    int lwindinterv = 0;
    // valid time (s from bdate) of the file read into each storage slot 1..2, set by the field
    // readers from wftime of the list entry they read; selects the season of the deposition
    // velocities (0 before any file: the run start)
    std::array<int, numwfmem + 1> memwftime{};
    bool lwarntd = true;  // the warning about a large gap between files may still be printed
    int indmin = 1;  // list entry from which the window search goes on

    // ---- meteorological grid ---------------------------------------------------------------
    int nx = 0, ny = 0, nxmin1 = 0, nymin1 = 0, nxfield = 0;
    float dx = 0.0f, dy = 0.0f, xlon0 = 0.0f, ylat0 = 0.0f;
    bool xglobal = false, sglobal = false, nglobal = false;
    float switchnorthg = 0.0f, switchsouthg = 0.0f;
    std::array<float, 9> northpolemap{}, southpolemap{};
    int nuvz = 0, nwz = 0, nz = 0, nlev_ec = 0;
    int nconvlev = 0;
    std::array<float, nwzmax + 1> akm{}, bkm{};    // 1..nwzmax
    std::array<float, nuvzmax + 1> akz{}, bkz{};   // 1..nuvzmax
    std::array<float, nwzmax + 1> aknew{}, bknew{};
    std::array<float, nzmax + 1> height{};         // 1..nzmax, model-level heights (m)
    int nmixz = 0;
    bool init_height = true;  // until the first vertical transformation fixes height, nmixz
    float dxconst = 0.0f, dyconst = 0.0f;

    // ---- meteorological field store --------------------------------------------------------
    // 3-D fields on model levels: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem).
    FArray<float, 4> uu, vv, ww, uupol, vvpol, tt, qv, pv, rho, drhodz, prs, pplev, clwc, ciwc, clw;
    FArray<int8_t, 4> clouds;
    // Native-level fields as read: (0:nxmax-1, 0:nymax-1, 1:nuvzmax, 1:numwfmem).
    FArray<float, 4> tth, qvh, clwch, ciwch, pplevh;
    // Column fields per slot: (0:nxmax-1, 0:nymax-1, 1:numwfmem).
    FArray<int32_t, 3> cloudsh;
    FArray<float, 3> ctwc;
    // Surface fields: (0:nxmax-1, 0:nymax-1, 1:1, 1:numwfmem).
    FArray<float, 4> ps, sd, msl, tcc, u10, v10, tt2, td2, lsprec, convprec, sshf, ssr, surfstr,
        ustar, wstar, hmix, tropopause, oli;
    // Dry-deposition velocity: (0:nxmax-1, 0:nymax-1, 1:maxspec, 1:numwfmem).
    FArray<float, 4> vdep;
    // Dry-air density, both slots: (0:nxmax-1, 0:nymax-1, 1:nzmax, 1:numwfmem).
    FArray<float, 4> rho_dry;
    // Static fields without a time level: (0:nxmax-1, 0:nymax-1).
    FArray<float, 2> oro, lsm, excessoro;
    // Land-use fractions: (0:nxmax-1, 0:nymax-1, 1:numclass).
    FArray<float, 3> xlanduse;
    bool readclouds = false, sumclouds = false;

    // ---- nested meteorological fields (none in this build: every extent is empty) --------------
    // (0:nxmaxn-1, 0:nymaxn-1, 1:nzmax, 1:numwfmem, 1:numbnests)
    FArray<float, 5> uun, vvn, wwn, ttn, qvn, pvn, clwcn, ciwcn, clwn, rhon, drhodzn, tthn, qvhn,
        clwchn, ciwchn;
    FArray<int8_t, 5> cloudsn;
    // (0:nxmaxn-1, 0:nymaxn-1, 1:numwfmem, 1:numbnests)
    FArray<int32_t, 4> cloudshn;
    FArray<float, 4> ctwcn;

    // ---- land surface ----------------------------------------------------------------------
    FArray<int16_t, 3> landinvent;  // (1:1200, 1:600, 1:6) classes and shares as read
    std::array<float, numclass + 1> z0{};  // roughness length per class, 1..numclass
    // surface resistances (s/m) per seasonal category 1..5 and land-use class 1..numclass:
    // minimum stomatal and in-canopy aerodynamic resistance
    FArray<float, 2> ri, rac;          // (1:5, 1:numclass)
    // cuticle, ground and lower-canopy resistance of each gas
    FArray<float, 3> rlu, rgs, rcl;    // (1:maxspec, 1:5, 1:numclass)

    // ---- species constants -----------------------------------------------------------------
    int nspec = 0;
    std::array<std::string, maxspec + 1> species{};
    std::array<float, maxspec + 1> decay{}, weightmolar{};
    std::array<float, maxspec + 1> weta_gas{}, wetb_gas{}, crain_aero{}, csnow_aero{},
        ccn_aero{}, in_aero{};
    std::array<float, maxspec + 1> reldiff{}, henry{}, f0{}, density{}, dquer{}, dsigma{};
    std::array<float, maxspec + 1> dryvel{}, ohcconst{}, ohdconst{}, ohnconst{};
    std::array<int, maxspec + 1> spec_ass{};
    FArray<float, 2> fract, schmi, vset;  // (1:maxspec, 1:ni)
    std::array<float, maxspec + 1> rm{}, vsetaver{}, cunningham{};
    std::array<bool, maxspec + 1> wetdepspec{}, drydepspec{};
    bool wetdep = false, drydep = false, ohrea = false, dep = false;
    bool assspec = false;  // associated species
    std::array<int, maxspec + 1> specnum{};  // species number nnn of each slot's SPECIES_nnn
    // emission factors by hour of the day (1..24) and day of the week (1 = Monday .. 7),
    // per species (1..maxspec), for area and point sources
    std::array<std::array<float, 25>, maxspec + 1> area_hour = filled<25>(1.0f),
                                                   point_hour = filled<25>(1.0f);
    std::array<std::array<float, 8>, maxspec + 1> area_dow = filled<8>(1.0f),
                                                  point_dow = filled<8>(1.0f);

    // ---- release and age dimensions ------------------------------------------------------
    int numpoint = 0;
    std::vector<std::string> compoint;  // 1..1001 entries, 45 characters each
    int maxpointspec_act = 1;
    int nageclass = 1;
    std::array<int, maxageclass + 1> lage{};  // 1..maxageclass
    int numparticlecount = 0;

    // ---- domain filling ----------------------------------------------------------------------
    // fill box in grid indices (1 west/south, 2 east/north) and whether it is the whole globe
    std::array<int, 3> nx_we{}, ny_sn{};
    bool gdomainfill = false;
    // boundary columns of the box: number of particle levels per row (west/east side) or
    // column (south/north side), their heights (m) and the inflowing air mass not yet turned
    // into particles (kg); (1:2, 0:nymax-1 or 0:nxmax-1, 1:maxcolumn), laid out at the fill
    FArray<int32_t, 2> numcolumn_we, numcolumn_sn;
    FArray<float, 3> zcolumn_we, zcolumn_sn, acc_mass_we, acc_mass_sn;
    int numcolumn = 0;              // most particles in one column of the initial fill
    float xmassperparticle = 0.0f;  // air mass of every particle fed in at the boundaries (kg)

    // ---- receptors -------------------------------------------------------------------------
    int numreceptor = 0;
    std::array<std::string, maxreceptor + 1> receptorname{};
    std::array<float, maxreceptor + 1> xreceptor{}, yreceptor{}, receptorarea{};
    FArray<float, 2> creceptor;  // (1:maxreceptor, 1:maxspec)
    // The receptor files "receptor_conc" and "receptor_pptv", opened at start-up (with their
    // name and position records) and kept open to the end of the run; the writers of each
    // output time append to them. Empty when the file is not written.
    std::shared_ptr<RecordWriter> unitoutrecept, unitoutreceptppt;

    // ---- output-grid numbers ----------------------------------------------------------------
    float outlon0 = 0.0f, outlat0 = 0.0f, dxout = 0.0f, dyout = 0.0f;
    int numxgrid = 0, numygrid = 0, numzgrid = 0;
    float xoutshift = 0.0f, youtshift = 0.0f;
    float outlon0n = 0.0f, outlat0n = 0.0f, dxoutn = 0.0f, dyoutn = 0.0f;
    int numxgridn = 0, numygridn = 0;
    float xoutshiftn = 0.0f, youtshiftn = 0.0f;

    // ---- particle store (slots 1..maxpart) ---------------------------------------------------
    int numpart = 0;
    FArray<int32_t, 1> itra1, npoint, nclass, idt, itramem, itrasplit;
    FArray<double, 1> xtra1, ytra1;
    FArray<float, 1> ztra1;
    FArray<float, 2> xmass1;  // (1:maxpart, 1:maxspec)
    FArray<float, 1> uap, ucp, uzp, us, vs, ws;
    FArray<int16_t, 1> cbt;
    // averaged-dump accumulators, only with ipout = 3
    FArray<int32_t, 1> npart_av;
    FArray<float, 1> part_av_cartx, part_av_carty, part_av_cartz, part_av_z, part_av_topo,
        part_av_pv, part_av_qv, part_av_tt, part_av_rho, part_av_tro, part_av_hmix, part_av_uu,
        part_av_vv, part_av_energy;
    // deposition weight of backward deposition runs: (1:maxpart, 1:maxspec)
    FArray<float, 2> xscav_frac1;

    // ---- plume trajectories -------------------------------------------------------------------
    // "trajectories.txt", opened with its header at start-up (iout 4 or 5) and kept open to the
    // end of the run; the statistics of every output time are appended to it.
    std::shared_ptr<std::FILE> unitouttraj;
    // work arrays over the particles of one release, laid out at the first output time:
    // longitude, latitude (degrees), height above sea level (m), cluster number; and the
    // particle slots sorted by release point with the start of each point's run
    FArray<float, 1> traj_xl, traj_yl, traj_zl;
    FArray<int32_t, 1> traj_nclust, traj_order, traj_first;
};

// The used part of path entry i (1 options, 2 output, 3 meteorological directory, 4 AVAILABLE):
// its first length(i) characters, to which every file name of the run is appended.
inline std::string path_entry(const com_mod& c, int i) {
    const std::string& p = c.path[static_cast<std::size_t>(i)];
    const int n = c.length[static_cast<std::size_t>(i)];
    if (n > 0 && n <= static_cast<int>(p.size())) return p.substr(0, static_cast<std::size_t>(n));
    std::size_t e = p.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : p.substr(0, e + 1);
}

// Lays out the meteorological field store at the build maxima, zero-filled.
void com_mod_allocate_met(com_mod& c);

}  // namespace zx
