// Files opened at start-up and kept open to the end of the run.
#pragma once

#include <cstdio>
#include <memory>

namespace zx {

class RecordWriter;  // shared/records.hpp

struct open_files {
    // The receptor files "receptor_conc" and "receptor_pptv", opened at start-up (with their
    // name and position records) and kept open to the end of the run; the writers of each
    // output time append to them. Empty when the file is not written.
    std::shared_ptr<RecordWriter> unitoutrecept;     // "receptor_conc", record file
    std::shared_ptr<RecordWriter> unitoutreceptppt;  // "receptor_pptv", record file
    // "trajectories.txt", opened with its header at start-up (iout 4 or 5) and kept open to the
    // end of the run; the statistics of every output time are appended to it.
    std::shared_ptr<std::FILE> unitouttraj;  // text file
};

}  // namespace zx
