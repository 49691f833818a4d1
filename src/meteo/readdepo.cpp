// The surface-resistance table surfdepo.t: per seasonal category and land-use class the
// minimum stomatal, cuticle, in-canopy aerodynamic, ground and lower-canopy resistances (for
// sulphur dioxide and ozone as the two reference gases), and from them the cuticle, ground and
// lower-canopy resistances of each gas through its Henry's-law constant and reactivity.
#include <cmath>
#include <string>

#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {
constexpr int nseason = 5;
}

void readdepo(const run_paths& paths, land_surface& land, const species_table& spec) {
    const std::string optdir = paths.path[1].substr(0, static_cast<std::size_t>(paths.length[1]));
    TextFile f;
    if (!f.open(optdir + "surfdepo.t")) {
        fatal_box({free_line("### ZEPHYRAX ERROR! FILE              ###"),
                   free_line("### surfdepo.t DOES NOT EXIST.        ###")});
    }

    const Bounds I{1, nseason}, J{1, numclass};
    FArray<float, 2> rluh, rgssh, rgsoh, rclsh, rcloh;
    land.ri.allocate(I, J);
    land.rac.allocate(I, J);
    for (auto* t : {&rluh, &rgssh, &rgsoh, &rclsh, &rcloh}) t->allocate(I, J);
    FArray<float, 2>* rows[7] = {&land.ri, &rluh, &land.rac, &rgssh, &rgsoh, &rclsh, &rcloh};
    const char* names[7] = {"ri", "rluh", "rac", "rgssh", "rgsoh", "rclsh", "rcloh"};

    const FortranFormat fmt("(8x,13f8.0)");
    skplin(16, f);
    for (int i = 1; i <= nseason; ++i) {
        skplin(1, f);
        for (int r = 0; r < 7; ++r) {
            std::vector<FTarget> items;
            for (int j = 1; j <= numclass; ++j) items.emplace_back(&(*rows[r])(i, j));
            fmt.read(f, items, std::string(names[r]) + " of seasonal category " + std::to_string(i));
        }
    }
    f.close();

    // 9999 stands for "no such path"; resistances are at least 0.001 s/m
    for (auto* t : rows) {
        for (int i = 1; i <= nseason; ++i) {
            for (int j = 1; j <= numclass; ++j) {
                float& v = (*t)(i, j);
                if (v == 9999.0f) v = 1e25f;
                if (v < 0.001f || std::isnan(v)) v = 0.001f;
            }
        }
    }

    const Bounds S{1, maxspec};
    land.rlu.allocate(S, I, J);
    land.rgs.allocate(S, I, J);
    land.rcl.allocate(S, I, J);
    for (int ks = 1; ks <= spec.nspec && ks <= maxspec; ++ks) {
        if (!(spec.reldiff[ks] > 0.0f)) continue;
        const float henry = spec.henry[ks], f0 = spec.f0[ks];
        for (int i = 1; i <= nseason; ++i) {
            for (int j = 1; j <= numclass; ++j) {
                land.rlu(ks, i, j) = rluh(i, j) / (1e-5f * henry + f0);
                land.rgs(ks, i, j) = 1.0f / (henry / (1e6f * rgssh(i, j)) + f0 / rgsoh(i, j));
                land.rcl(ks, i, j) = 1.0f / (henry / (1e6f * rclsh(i, j)) + f0 / rcloh(i, j));
            }
        }
    }
}

}  // namespace zx
