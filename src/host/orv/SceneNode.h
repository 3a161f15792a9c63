// Scene nodes: group nodes hold children, visual nodes hold renderables.
#pragma once

#include <vector>

#include "orv/Export.h"
#include "orv/Referenced.h"
#include "orv/Renderable.h"

namespace orv {

class CGroupNodeBase;
class CVisualNode;

class ORV_API CSceneNode : public CReferenced {
public:
    CSceneNode();
    ~CSceneNode() override;
    // Saves a dynamic_cast at every step of a walk.
    virtual CGroupNodeBase* AsGroup() { return nullptr; }
    virtual CVisualNode* AsVisual() { return nullptr; }
};

class ORV_API CGroupNodeBase : public CSceneNode {
public:
    bool AddChild(CSceneNode* pChild); // false for null
    size_t GetNumChildren() const { return m_children.size(); }
    CSceneNode* GetChild(size_t i) const { return m_children[i].get(); }
    CGroupNodeBase* AsGroup() override { return this; }

private:
    std::vector<CRefPtr<CSceneNode>> m_children;
};

class ORV_API CGroupNode : public CGroupNodeBase {
public:
    CGroupNode();
};

class ORV_API CVisualNode : public CSceneNode {
public:
    CVisualNode();
    void AddRenderable(CRenderable* pRenderable); // null is ignored
    size_t GetNumRenderables() const { return m_renderables.size(); }
    CRenderable* GetRenderable(size_t i) const { return m_renderables[i].get(); }
    CVisualNode* AsVisual() override { return this; }

private:
    std::vector<CRefPtr<CRenderable>> m_renderables;
};

class ORV_API CPlenaxHelper {
public:
    // The scene library's resources directory.
    static std::wstring ms_strResourcesPath;
};

} // namespace orv
