#include "material/material.h"

ObjTextureMap ParseTextureMap(const std::string& text, int32_t nKind) { // TODO(stub)
    ObjTextureMap map;
    map.m_strFile = text;
    map.m_nKind = nKind;
    return map;
}
