// The renderables of a load's groups made on its pool's threads ahead of scene assembly, which then takes them in
// group-table order as if it made each in its turn.
#pragma once

#include <exception>
#include <vector>

#include "orv/Referenced.h"
#include "orv/Renderable.h"

class CObjImporterImpler;

struct PrebuiltGroup {
    orv::CRefPtr<orv::CPrimitiveRenderable> renderable;
    std::exception_ptr error; // what making it threw, rethrown where one thread would have thrown it
    // The renderable as CreateGroupRenderable returns it (null for a group that yields none), or the exception.
    orv::CPrimitiveRenderable* Take();
};

// One entry per group in table order when the load has a pool and more than one group; none otherwise. A group's
// build reads the model's arrays and uses up its own elements only, so the groups build in any order.
std::vector<PrebuiltGroup> PrebuildGroups(CObjImporterImpler& impler);
