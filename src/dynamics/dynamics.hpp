// Time loop and particle dynamics.
#pragma once

#include "shared/model.hpp"

namespace zx {

void timemanager(Model& m, int metdata_format);
void readohfield(Model& m);

}  // namespace zx
