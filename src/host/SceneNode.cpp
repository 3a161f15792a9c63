/*
 * Collects children in group nodes and renderables in visual nodes, in the order added and without
 * dropping duplicates. AddChild reports a null with false, while AddRenderable ignores it
 * silently.
 */
#include "orv/SceneNode.h"

namespace orv {

std::wstring CPlenaxHelper::ms_strResourcesPath = L"resources/";

CSceneNode::CSceneNode() = default;
CSceneNode::~CSceneNode() = default;

bool CGroupNodeBase::AddChild(CSceneNode* pChild) {
    if (!pChild) return false;
    m_children.emplace_back(pChild);
    return true;
}

CGroupNode::CGroupNode() = default;

CVisualNode::CVisualNode() = default;

void CVisualNode::AddRenderable(CRenderable* pRenderable) {
    if (pRenderable) m_renderables.emplace_back(pRenderable);
}

} // namespace orv
