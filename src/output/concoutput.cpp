// Gridded binary output of one output time: concentrations (forward runs) or residence times
// (backward runs), mixing ratios, wet and dry deposition per species, release and age class,
// with the side files of the output time ("dates", "factor_drygrid", the receptor records and
// "factor_dryreceptor").
#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/dates.hpp"
#include "output/output.hpp"
#include "output/output_files.hpp"
#include "output/sparse.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

void mean_sp(const float* x_sp, int number, float& xm, float& xs) {
    constexpr float eps = 1.0e-30f;
    float sum = 0.0f, sumsq = 0.0f;
    for (int i = 0; i < number; ++i) {
        sum += x_sp[i];
        sumsq += x_sp[i] * x_sp[i];
    }
    const float n = static_cast<float>(number);
    xm = sum / n;
    const float s = sumsq - (sum * sum) / n;
    xs = s < eps ? 0.0f : std::sqrt(s / (n - 1.0f));
}

namespace {

constexpr float weightair = 28.97f;

inline int nint(float v) { return static_cast<int>(std::lround(v)); }

// Air density and dry-air density at the middle of every output layer above the model column
// nearest to the south-west corner of each output cell, from the later time level in memory.
void output_densities(Model& m, float lon0, float lat0, float dxo, float dyo, int nxg, int nyg) {
    com_mod& c = m.com;
    outg_mod& og = m.outg;
    const int mind = c.memind[2];
    for (int kz = 1; kz <= c.numzgrid; ++kz) {
        const float halfheight = kz == 1 ? 0.5f * og.outheight(1)
                                         : 0.5f * (og.outheight(kz) + og.outheight(kz - 1));
        int kzz = std::max(c.nz, 2);
        for (int k = 2; k <= c.nz; ++k) {
            if (c.height[k - 1] < halfheight && halfheight < c.height[k]) {
                kzz = k;
                break;
            }
        }
        const float dz1 = halfheight - c.height[kzz - 1];
        const float dz2 = c.height[kzz] - halfheight;
        const float dz = dz1 + dz2;
        for (int jy = 0; jy < nyg; ++jy) {
            const int jjy = std::clamp(
                nint((lat0 + static_cast<float>(jy) * dyo - c.ylat0) / c.dy), 0, c.nymin1);
            for (int ix = 0; ix < nxg; ++ix) {
                const int iix = std::clamp(
                    nint((lon0 + static_cast<float>(ix) * dxo - c.xlon0) / c.dx), 0, c.nxmin1);
                og.densityoutgrid(ix, jy, kz) =
                    (c.rho(iix, jjy, kzz, mind) * dz1 + c.rho(iix, jjy, kzz - 1, mind) * dz2) /
                    dz;
                og.densitydrygrid(ix, jy, kz) = (c.rho_dry(iix, jjy, kzz, mind) * dz1 +
                                                 c.rho_dry(iix, jjy, kzz - 1, mind) * dz2) /
                                                dz;
            }
        }
    }
}

// The receptor file kept open since start-up; when the start-up did not open it, it is
// opened here (appending) and, when new, headed with the receptor names and positions.
RecordWriter& receptor_file(com_mod& c, std::shared_ptr<RecordWriter>& h,
                            const std::string& name) {
    if (!h) {
        const std::string fn = outio::output_dir(c) + name;
        const bool fresh = !outio::file_exists(fn);
        h = std::make_shared<RecordWriter>();
        outio::open_output(*h, fn, true);
        if (fresh) {
            Record names, pos;
            for (int i = 1; i <= c.numreceptor; ++i) {
                names.str(c.receptorname[i], 16);
                pos.r4(c.xreceptor[i] * c.dx + c.xlon0).r4(c.yreceptor[i] * c.dy + c.ylat0);
            }
            h->write(names);
            h->write(pos);
        }
    }
    return *h;
}

}  // namespace

void concoutput(Model& m, int itime, float outnum, float& gridtotalunc, float& wetgridtotalunc,
                float& drygridtotalunc) {
    com_mod& c = m.com;
    outg_mod& og = m.outg;
    unc_mod& u = m.unc;
    const int nxg = c.numxgrid, nyg = c.numygrid, nzg = c.numzgrid;
    const std::string dir = outio::output_dir(c);

    // 1. Output time and its stamps.
    const double jul = c.bdate + static_cast<double>(itime) / 86400.0;
    int jjjjmmdd = 0, ihmmss = 0;
    caldate(jul, jjjjmmdd, ihmmss);
    const std::string adate = i8_8(jjjjmmdd), atime = i6_6(ihmmss);

    // 2. The line of the output time in "dates".
    outio::write_dates_line(m, adate, atime);

    // 3. Divisor per species and release slot: the quantity released in a backward run.
    const int npsa = c.maxpointspec_act;
    std::vector<float> tot_mu(static_cast<std::size_t>((c.nspec + 1) * (npsa + 1)), 1.0f);
    auto mu = [&](int ks, int kp) -> float& {
        return tot_mu[static_cast<std::size_t>(ks * (npsa + 1) + kp)];
    };
    if (c.ldirect != 1)
        for (int ks = 1; ks <= c.nspec; ++ks)
            for (int kp = 1; kp <= npsa; ++kp) mu(ks, kp) = m.point.xmass(kp, ks);

    // 4. Air densities on the output grid.
    output_densities(m, c.outlon0, c.outlat0, c.dxout, c.dyout, nxg, nyg);

    // 5. Densities at the receptors; the ratio of moist to dry air density.
    const int mind = c.memind[2];
    float densityoutrecept[maxreceptor + 1] = {};
    float factor_dryrecept[maxreceptor + 1] = {};
    for (int i = 1; i <= c.numreceptor; ++i) {
        const int iix = std::clamp(nint(c.xreceptor[i]), 0, c.nxmin1);
        const int jjy = std::clamp(nint(c.yreceptor[i]), 0, c.nymin1);
        densityoutrecept[i] = c.rho(iix, jjy, 1, mind);
        factor_dryrecept[i] = densityoutrecept[i] / c.rho_dry(iix, jjy, 1, mind);
    }
    for (int kz = 1; kz <= nzg; ++kz)
        for (int jy = 0; jy < nyg; ++jy)
            for (int ix = 0; ix < nxg; ++ix)
                og.factor_drygrid(ix, jy, kz) =
                    og.densityoutgrid(ix, jy, kz) / og.densitydrygrid(ix, jy, kz);

    // 6. Concentration multiplier.
    for (int kz = 1; kz <= nzg; ++kz)
        for (int jy = 0; jy < nyg; ++jy)
            for (int ix = 0; ix < nxg; ++ix)
                og.factor3d(ix, jy, kz) = c.ldirect == 1
                                              ? (1.0e12f / og.volume(ix, jy, kz)) / outnum
                                              : static_cast<float>(std::abs(c.loutaver)) / outnum;

    // 7. Sums of the uncertainty estimate.
    gridtotalunc = wetgridtotalunc = drygridtotalunc = 0.0f;
    float gridtotal = 0.0f, gridsigmatotal = 0.0f, wetgridtotal = 0.0f,
          wetgridsigmatotal = 0.0f, drygridtotal = 0.0f, drygridsigmatotal = 0.0f;

    const bool conc_kind = c.iout == 1 || c.iout == 3 || c.iout == 5;
    const bool pptv_kind = (c.iout == 2 || c.iout == 3) && !c.wetbkdep && !c.drybkdep;
    const bool wet_on = c.ldirect > 0 && c.wetdep && u.wetgridunc.allocated();
    const bool dry_on = c.ldirect > 0 && c.drydep && u.drygridunc.allocated();
    const std::string conc_prefix = c.drybkdep   ? "grid_drydep_"
                                    : c.wetbkdep ? "grid_wetdep_"
                                    : c.ldirect == 1 ? "grid_conc_"
                                                     : "grid_time_";
    float classes[nclassunc];

    // 8. Species files.
    for (int ks = 1; ks <= c.nspec; ++ks) {
        const std::string anspec = i3_3(ks);
        const std::string stamp = adate + atime + "_" + anspec;
        RecordWriter fconc, fpptv;
        Record first;
        first.i4(itime);
        if (conc_kind) {
            outio::open_output(fconc, dir + conc_prefix + stamp, false);
            fconc.write(first);
        }
        if (pptv_kind) {
            outio::open_output(fpptv, dir + "grid_pptv_" + stamp, false);
            fpptv.write(first);
        }

        for (int kp = 1; kp <= npsa; ++kp) {
            for (int nage = 1; nage <= c.nageclass; ++nage) {
                for (int jy = 0; jy < nyg; ++jy) {
                    for (int ix = 0; ix < nxg; ++ix) {
                        if (wet_on) {
                            for (int k = 0; k < nclassunc; ++k)
                                classes[k] = u.wetgridunc(ix, jy, ks, kp, k + 1, nage);
                            mean_sp(classes, nclassunc, og.wetgrid(ix, jy),
                                    og.wetgridsigma(ix, jy));
                            wetgridtotal += og.wetgrid(ix, jy);
                            wetgridsigmatotal += og.wetgridsigma(ix, jy);
                        }
                        if (dry_on) {
                            for (int k = 0; k < nclassunc; ++k)
                                classes[k] = u.drygridunc(ix, jy, ks, kp, k + 1, nage);
                            mean_sp(classes, nclassunc, og.drygrid(ix, jy),
                                    og.drygridsigma(ix, jy));
                            drygridtotal += og.drygrid(ix, jy);
                            drygridsigmatotal += og.drygridsigma(ix, jy);
                        }
                        for (int kz = 1; kz <= nzg; ++kz) {
                            for (int k = 0; k < nclassunc; ++k)
                                classes[k] = u.gridunc(ix, jy, kz, ks, kp, k + 1, nage);
                            mean_sp(classes, nclassunc, og.grid(ix, jy, kz),
                                    og.gridsigma(ix, jy, kz));
                            gridtotal += og.grid(ix, jy, kz);
                            gridsigmatotal += og.gridsigma(ix, jy, kz);
                        }
                    }
                }

                auto write_deposition = [&](RecordWriter& f) {
                    auto wet_present = [&](int ix, int jy, int) {
                        return wet_on && og.wetgrid(ix, jy) > smallnum;
                    };
                    auto wet_value = [&](int ix, int jy, int, float s) {
                        return ((1.0e12f * s) * og.wetgrid(ix, jy)) / og.area(ix, jy);
                    };
                    sparse_field(f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1,
                                 SparseForm::twod, wet_present, wet_value);
                    auto dry_present = [&](int ix, int jy, int) {
                        return dry_on && og.drygrid(ix, jy) > smallnum;
                    };
                    auto dry_value = [&](int ix, int jy, int, float s) {
                        return ((1.0e12f * s) * og.drygrid(ix, jy)) / og.area(ix, jy);
                    };
                    sparse_field(f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, 1,
                                 SparseForm::twod, dry_present, dry_value);
                };
                auto grid_present = [&](int ix, int jy, int kz) {
                    return og.grid(ix, jy, kz) > smallnum;
                };
                if (conc_kind) {
                    write_deposition(fconc);
                    const float tm = mu(ks, kp);
                    sparse_field(fconc, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nzg,
                                 SparseForm::threed, grid_present,
                                 [&](int ix, int jy, int kz, float s) {
                                     return ((og.grid(ix, jy, kz) * s) *
                                             og.factor3d(ix, jy, kz)) /
                                            tm;
                                 });
                }
                if (pptv_kind) {
                    write_deposition(fpptv);
                    const float wm = c.weightmolar[ks];
                    sparse_field(fpptv, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nzg,
                                 SparseForm::threed, grid_present,
                                 [&](int ix, int jy, int kz, float s) {
                                     return ((((((1.0e12f * s) * og.grid(ix, jy, kz)) /
                                                og.volume(ix, jy, kz)) /
                                               outnum) *
                                              weightair) /
                                             wm) /
                                            og.densityoutgrid(ix, jy, kz);
                                 });
                }
            }
        }
        if (conc_kind) fconc.close();
        if (pptv_kind) fpptv.close();
    }

    // 9. The density ratio of the output grid.
    {
        RecordWriter f;
        outio::open_output(f, dir + "factor_drygrid", true);
        sparse_field(
            f, og.sparse_dump_i, og.sparse_dump_r, nxg, nyg, nzg, SparseForm::threed,
            [&](int ix, int jy, int kz) {
                const float r = og.factor_drygrid(ix, jy, kz);
                return r > 1.0f || r < 1.0f;
            },
            [&](int ix, int jy, int kz, float s) { return og.factor_drygrid(ix, jy, kz) * s; });
        f.close();
    }

    // 10. Relative uncertainties.
    if (gridtotal > 0.0f) gridtotalunc = gridsigmatotal / gridtotal;
    if (wetgridtotal > 0.0f) wetgridtotalunc = wetgridsigmatotal / wetgridtotal;
    if (drygridtotal > 0.0f) drygridtotalunc = drygridsigmatotal / drygridtotal;

    // 11. Receptor records.
    if (c.numreceptor >= 1) {
        const int nr = c.numreceptor;
        Record t;
        t.i4(itime);
        if (c.iout == 2 || c.iout == 3) {
            RecordWriter& f = receptor_file(c, c.unitoutreceptppt, "receptor_pptv");
            f.write(t);
            for (int ks = 1; ks <= c.nspec; ++ks) {
                Record r;
                for (int i = 1; i <= nr; ++i)
                    r.r4(((((1.0e12f * c.creceptor(i, ks)) / outnum) * weightair) /
                          c.weightmolar[ks]) /
                         densityoutrecept[i]);
                f.write(r);
            }
        }
        if (c.iout == 1 || c.iout == 3 || c.iout == 5) {
            RecordWriter& f = receptor_file(c, c.unitoutrecept, "receptor_conc");
            f.write(t);
            for (int ks = 1; ks <= c.nspec; ++ks) {
                Record r;
                for (int i = 1; i <= nr; ++i) r.r4((1.0e12f * c.creceptor(i, ks)) / outnum);
                f.write(r);
            }
        }
        RecordWriter f;
        outio::open_output(f, dir + "factor_dryreceptor", true);
        f.write(t);
        Record r;
        for (int i = 1; i <= nr; ++i) r.r4(factor_dryrecept[i]);
        f.write(r);
        f.close();
    }

    // 12. The sampled mass of the interval is used; the deposition goes on accumulating.
    u.gridunc.fill(0.0f);
    c.creceptor.fill(0.0f);
}

}  // namespace zx
