/*
 * Looks up a material by name, adding a default one under that name when there is none.
 */
#include "model/ObjImporterImpler.h"
#include "material/material.h"

ObjMaterial& FindOrAddMaterial(CObjImporterImpler& impler, const std::string& name) {
    auto inserted = impler.m_materials.try_emplace(name);
    if (inserted.second) inserted.first->second.m_strName = name;
    return inserted.first->second;
}
