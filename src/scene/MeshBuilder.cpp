#include "importer/ObjImporterImpler.h"
#include "orv/Renderable.h"
#include "scene/scene.h"

orv::CPrimitiveRenderable* CreateGroupRenderable(CObjImporterImpler&, ElementList&, const ObjGroupKey&) {
    return nullptr; // TODO(stub)
}
