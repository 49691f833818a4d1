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

void readdepo(Model& m) {
    com_mod& c = m.com;
    const std::string optdir = c.path[1].substr(0, static_cast<std::size_t>(c.length[1]));
    TextFile f;
    if (!f.open(optdir + "surfdepo.t")) {
        fatal_box({free_line("### ZEPHYRAX ERROR! FILE              ###"),
                   free_line("### surfdepo.t DOES NOT EXIST.        ###")});
    }

    const Bounds I{1, nseason}, J{1, numclass};
    FArray<float, 2> rluh, rgssh, rgsoh, rclsh, rcloh;
    c.ri.allocate(I, J);
    c.rac.allocate(I, J);
    for (auto* t : {&rluh, &rgssh, &rgsoh, &rclsh, &rcloh}) t->allocate(I, J);
    FArray<float, 2>* rows[7] = {&c.ri, &rluh, &c.rac, &rgssh, &rgsoh, &rclsh, &rcloh};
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
    c.rlu.allocate(S, I, J);
    c.rgs.allocate(S, I, J);
    c.rcl.allocate(S, I, J);
    for (int ks = 1; ks <= c.nspec && ks <= maxspec; ++ks) {
        if (!(c.reldiff[ks] > 0.0f)) continue;
        const float henry = c.henry[ks], f0 = c.f0[ks];
        for (int i = 1; i <= nseason; ++i) {
            for (int j = 1; j <= numclass; ++j) {
                c.rlu(ks, i, j) = rluh(i, j) / (1e-5f * henry + f0);
                c.rgs(ks, i, j) = 1.0f / (henry / (1e6f * rgssh(i, j)) + f0 / rgsoh(i, j));
                c.rcl(ks, i, j) = 1.0f / (henry / (1e6f * rclsh(i, j)) + f0 / rcloh(i, j));
            }
        }
    }
}

}  // namespace zx
