// The static land-surface inputs: the global 0.3-degree land-use inventory IGBP_int1.dat
// (three class/share entries per cell, one byte each) and the roughness lengths per land-use
// class of surfdata.t.
#include <string>

#include "driver/driver.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

namespace {
constexpr int lumaxx = 1200, lumaxy = 600;
constexpr std::size_t inventory_bytes = static_cast<std::size_t>(lumaxx) * lumaxy * 3;
}  // namespace

void readlanduse(land_surface& land, const run_paths& paths) {
    const std::string optdir = path_entry(paths, 1);

    // The inventory, one record
    const std::string invname = optdir + "IGBP_int1.dat";
    RecordReader rr;
    if (!rr.open(invname)) {
        fatal_box({free_line(" #### ZEPHYRAX ERROR! FILE CONTAINING          ####"),
                   free_line(" #### LANDUSE INVENTORY DOES NOT EXIST         ####")});
    }
    if (!rr.next()) input_error(invname, 0, "the file holds no record");
    const std::vector<uint8_t>& buf = rr.record();
    if (buf.size() != inventory_bytes) {
        input_error(invname, 0,
                    "record 1 holds " + std::to_string(buf.size()) + " bytes, " +
                        std::to_string(inventory_bytes) + " expected (1200 x 600 cells, 3 entries)");
    }

    // Class in the high four bits, share in sixteenths in the low four
    land.landinvent.allocate(Bounds{1, lumaxx}, Bounds{1, lumaxy}, Bounds{1, 6});
    std::size_t b = 0;
    for (int ix = 1; ix <= lumaxx; ++ix) {
        for (int jy = 1; jy <= lumaxy; ++jy) {
            for (int k = 1; k <= 3; ++k, ++b) {
                const int v = buf[b];
                const int lu_cat = v / 16, lu_perc = v % 16;
                // an entry without share may carry class 0 (no data); any other class must be
                // one of the model's land-use classes
                if ((lu_cat < 1 || lu_cat > numclass) && !(lu_cat == 0 && lu_perc == 0)) {
                    fatal_box({free_line(" #### ZEPHYRAX ERROR! FILE CONTAINING          ####"),
                               free_line(" #### LANDUSE INVENTORY HOLDS A CLASS OUTSIDE  ####"),
                               free_line(" #### 1 ...", numclass, ":", lu_cat, "IN CELL", ix, jy,
                                         "ENTRY", k),
                               free_line(" ####", invname)});
                }
                land.landinvent(ix, jy, k) = static_cast<int16_t>(lu_cat);
                land.landinvent(ix, jy, k + 3) = static_cast<int16_t>(lu_perc);
            }
        }
    }
    rr.close();

    // Roughness lengths
    TextFile f;
    if (!f.open(optdir + "surfdata.t")) {
        fatal_box({free_line(" #### ZEPHYRAX ERROR! FILE CONTAINING          ####"),
                   free_line(" #### RELATION LANDUSE,z0 DOES NOT EXIST       ####")});
    }
    skplin(4, f);
    const FortranFormat fmt("(45x,f15.3)");
    for (int i = 1; i <= numclass; ++i)
        fmt.read(f, {&land.z0[static_cast<std::size_t>(i)]},
                 "roughness length of land-use class " + std::to_string(i));
    f.close();
}

}  // namespace zx
