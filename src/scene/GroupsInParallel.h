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
    // A group large enough to build in chunks is left for its turn, to build on the whole pool then.
    bool bOnCaller = false;
    // The renderable as CreateGroupRenderable returns it (null for a group that yields none), or the exception.
    orv::CPrimitiveRenderable* Take();
};

// One entry per group in table order when the load has a pool and more than one group; none otherwise. A group's
// build reads the model's arrays and uses up its own elements only, so the groups build in any order.
// Scene assembly makes the groups marked bOnCaller itself, with the pool, when their turn comes.
std::vector<PrebuiltGroup> PrebuildGroups(CObjImporterImpler& impler);
