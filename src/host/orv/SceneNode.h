// Scene nodes: group nodes hold children, visual nodes hold renderables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    CGroupNodeBase();
    ~CGroupNodeBase() override;
    CGroupNodeBase(const CGroupNodeBase&) = delete;
    CGroupNodeBase& operator=(const CGroupNodeBase&) = delete;

    bool AddChild(CSceneNode* pChild); // false for null
    size_t GetNumChildren() const { return m_nChildren; }
    CSceneNode* GetChild(size_t i) const;
    CGroupNodeBase* AsGroup() override { return this; }

private:
    uint32_t m_nChildren = 0;
    void* m_pChildren = nullptr; // the one child, or an array of them (RefSlots.h)
};

class ORV_API CGroupNode : public CGroupNodeBase {
public:
    CGroupNode();
};

class ORV_API CVisualNode : public CSceneNode {
public:
    CVisualNode();
    ~CVisualNode() override;
    CVisualNode(const CVisualNode&) = delete;
    CVisualNode& operator=(const CVisualNode&) = delete;

    // From a pool of their size, with no heap header: group mode makes a node per group.
    static void* operator new(size_t nBytes);
    static void operator delete(void* p, size_t nBytes) noexcept;

    void AddRenderable(CRenderable* pRenderable); // null is ignored
    size_t GetNumRenderables() const { return m_nRenderables; }
    CRenderable* GetRenderable(size_t i) const;
    CVisualNode* AsVisual() override { return this; }

private:
    uint32_t m_nRenderables = 0;
    void* m_pRenderables = nullptr; // the one renderable, or an array of them (RefSlots.h)
};

class ORV_API CPlenaxHelper {
public:
    // The scene library's resources directory.
    static std::wstring ms_strResourcesPath;
};

} // namespace orv
