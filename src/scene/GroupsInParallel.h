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

// One entry per group in table order when the load has a pool and more than one group; none otherwise. A group
// that may make normals, or that names normals past the file's, is built on the caller's thread after the
// others, in table order: the normals a group makes go behind those of the groups before it, and a later group
// may name them, so those groups see the normal array exactly as one thread leaves it for them.
std::vector<PrebuiltGroup> PrebuildGroups(CObjImporterImpler& impler);
