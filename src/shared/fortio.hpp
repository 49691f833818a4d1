// Fortran-compatible text and record I/O shared by every reader and writer of the model:
// formatting of the text output (textformat.hpp), text input with fixed layouts and
// list-directed reads (textread.hpp), namelist groups (namelist.hpp) and record files
// (records.hpp).
#pragma once

#include "shared/namelist.hpp"
#include "shared/records.hpp"
#include "shared/textformat.hpp"
#include "shared/textread.hpp"
