#include "importer/ObjImporterImpler.h"
#include "orv/SceneNode.h"
#include "scene/scene.h"

void BuildGroupedScene(CObjImporterImpler&, orv::CGroupNode*) {} // TODO(stub)
void BuildFlatScene(CObjImporterImpler&, orv::CVisualNode*) {}   // TODO(stub)
