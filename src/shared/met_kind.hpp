// The kind of meteorological input, told apart by the originating centre of its GRIB files.
#pragma once

namespace zx {

// The values are the model's own codes for the two kinds.
enum class MetKind {
    ncep = 1,         // NCEP pressure-level fields (centre 7)
    ecmwf = 2,        // ECMWF hybrid-level fields (centre 98)
    unknown = -9999,  // not detected yet, or a centre of neither kind
};

}  // namespace zx
