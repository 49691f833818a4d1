// mkland: writes a global land-use inventory in the layout the model reads (IGBP_int1.dat):
// one record of 1200 x 600 cells of 0.3 degrees (from 180 W, 90 S), three entries per cell,
// each entry one byte with the land-use class (1..13) in the high four bits and its share in
// sixteenths in the low four bits; byte (ix-1)*1800 + (jy-1)*3 + k belongs to cell (ix, jy),
// entry k.
//
//   mkland FILE                         synthetic earth (see below)
//   mkland FILE --uniform C[:S][,C:S[,C:S]]
//                                       every cell holds the same entries (default share 16)
//
// The synthetic earth is a schematic map for examples: open water (class 7) everywhere except
// a few rectangular continents whose classes follow latitude (snow and ice poleward of 70
// degrees, coniferous forest 55-70, agricultural land mixed with deciduous forest 35-55, range
// land and desert 15-35, rainforest within 15 degrees of the equator). It is not a real map.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/fortio.hpp"

namespace {

constexpr int lumaxx = 1200, lumaxy = 600;

struct Entry {
    int cls = 0;
    int share = 0;
};

void usage() {
    std::fprintf(stderr,
                 "usage: mkland FILE [--uniform C[:S][,C:S[,C:S]]]\n"
                 "  writes a 1200 x 600 land-use inventory of 0.3-degree cells\n");
}

bool parse_entries(const std::string& s, std::vector<Entry>& out) {
    std::size_t p = 0;
    while (p <= s.size()) {
        std::size_t e = s.find(',', p);
        if (e == std::string::npos) e = s.size();
        const std::string item = s.substr(p, e - p);
        Entry en;
        char* end = nullptr;
        en.cls = static_cast<int>(std::strtol(item.c_str(), &end, 10));
        en.share = 16;
        if (end && *end == ':') en.share = static_cast<int>(std::strtol(end + 1, &end, 10));
        if (!end || *end != '\0' || en.cls < 0 || en.cls > 15 || en.share < 0 || en.share > 15 + 1)
            return false;
        out.push_back(en);
        p = e + 1;
        if (e == s.size()) break;
    }
    return !out.empty() && out.size() <= 3;
}

bool on_land(float lon, float lat) {
    struct Box {
        float w, e, s, n;
    };
    static const Box boxes[] = {
        {-10.0f, 60.0f, 36.0f, 72.0f},    // Europe and western Asia
        {60.0f, 140.0f, 10.0f, 75.0f},    // Asia
        {-17.0f, 50.0f, -35.0f, 36.0f},   // Africa
        {-165.0f, -55.0f, 15.0f, 72.0f},  // North America
        {-82.0f, -35.0f, -55.0f, 12.0f},  // South America
        {113.0f, 154.0f, -39.0f, -11.0f}, // Australia
        {-180.0f, 180.0f, -90.0f, -66.0f} // Antarctica
    };
    for (const Box& b : boxes)
        if (lon >= b.w && lon < b.e && lat >= b.s && lat < b.n) return true;
    return false;
}

// Up to three entries of a synthetic land cell by latitude.
std::vector<Entry> land_entries(float lat) {
    const float a = std::fabs(lat);
    if (a >= 70.0f) return {{12, 16}};
    if (a >= 55.0f) return {{5, 12}, {9, 4}};
    if (a >= 35.0f) return {{2, 8}, {4, 6}, {1, 2}};
    if (a >= 15.0f) return {{3, 8}, {8, 8}};
    return {{13, 14}, {2, 2}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        usage();
        return 2;
    }
    const std::string file = argv[1];
    bool uniform = false;
    std::vector<Entry> fixed;
    if (argc == 4) {
        if (std::string(argv[2]) != "--uniform" || !parse_entries(argv[3], fixed)) {
            usage();
            return 2;
        }
        uniform = true;
    }

    std::vector<uint8_t> buf(static_cast<std::size_t>(lumaxx) * lumaxy * 3, 0);
    for (int ix = 1; ix <= lumaxx; ++ix) {
        const float lon = -180.0f + (static_cast<float>(ix) - 0.5f) * 0.3f;
        for (int jy = 1; jy <= lumaxy; ++jy) {
            const float lat = -90.0f + (static_cast<float>(jy) - 0.5f) * 0.3f;
            std::vector<Entry> e = uniform ? fixed : (on_land(lon, lat) ? land_entries(lat)
                                                                        : std::vector<Entry>{{7, 16}});
            const std::size_t base = static_cast<std::size_t>(ix - 1) * 1800 +
                                     static_cast<std::size_t>(jy - 1) * 3;
            for (std::size_t k = 0; k < e.size(); ++k) {
                // a share of 16 sixteenths does not fit in four bits: 15 is the whole cell when
                // it is the only entry (shares are normalised by their sum)
                const int share = e[k].share > 15 ? 15 : e[k].share;
                buf[base + k] = static_cast<uint8_t>(e[k].cls * 16 + share);
            }
        }
    }
    zx::RecordWriter w;
    if (!w.open(file)) {
        std::fprintf(stderr, "mkland: cannot create %s\n", file.c_str());
        return 1;
    }
    w.write(buf.data(), buf.size());
    w.close();
    return 0;
}
