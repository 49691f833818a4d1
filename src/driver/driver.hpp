// Run driver and configuration: the start-up readers and set-up steps.
#pragma once

#include "shared/model.hpp"

namespace zx {

void readpaths(Model& m);
void readcommand(Model& m);
void com_mod_allocate_part(Model& m, int nmpart);
void com_mod_allocate_nests(Model& m);
void readageclasses(Model& m);
void readavailable(Model& m);
int detectformat(Model& m);
void readoutgrid(Model& m);
void readoutgrid_nest(Model& m);
void readreceptors(Model& m);
void readlanduse(Model& m);
void readreleases(Model& m);
void coordtrafo(Model& m);
void openreceptors(Model& m);

}  // namespace zx
