// Geometry and scene: one renderable per group, and the subtree that a load returns.
#pragma once

#include <vector>

#include "importer/ParsedModel.h"

class CObjImporterImpler;
namespace orv {
class CGroupNode;
class CPrimitiveRenderable;
class CVisualNode;
} // namespace orv

using ElementList = std::vector<orv::CRefPtr<objImporter::CElement>>;

// MeshBuilder.cpp: null when the elements hold no usable corner. Rewrites the elements' position indices.
orv::CPrimitiveRenderable* CreateGroupRenderable(CObjImporterImpler& impler, ElementList& elements,
                                                 const ObjGroupKey& key);

// SceneAssembly.cpp
void BuildGroupedScene(CObjImporterImpler& impler, orv::CGroupNode* pRoot);
void BuildFlatScene(CObjImporterImpler& impler, orv::CVisualNode* pRoot);
