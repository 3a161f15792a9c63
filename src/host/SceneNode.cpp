/*
 * Keeps a node's children or renderables as a count and one untyped pointer, which the refslots
 * calls take as a pair. Adding goes through Append, lookup through At, and the destructors pass
 * the pair to Release. Visual nodes also take their own memory from slotpool.
 */
#include "orv/SceneNode.h"

#include "RefSlots.h"
#include "SlotPool.h"

namespace orv {

std::wstring CPlenaxHelper::ms_strResourcesPath = L"resources/";

CSceneNode::CSceneNode() = default;
CSceneNode::~CSceneNode() = default;

CGroupNodeBase::CGroupNodeBase() = default;
CGroupNodeBase::~CGroupNodeBase() { refslots::Release<CSceneNode>(m_nChildren, m_pChildren); }

bool CGroupNodeBase::AddChild(CSceneNode* pChild) {
    if (!pChild) return false;
    refslots::Append(m_nChildren, m_pChildren, pChild);
    return true;
}

CSceneNode* CGroupNodeBase::GetChild(size_t i) const { return refslots::At<CSceneNode>(m_nChildren, m_pChildren, i); }

CGroupNode::CGroupNode() = default;

// a group's node holds its one renderable in three words
static_assert(sizeof(void*) != 8 || sizeof(CVisualNode) <= 24, "the count sits after the reference count");

CVisualNode::CVisualNode() = default;

void* CVisualNode::operator new(size_t nBytes) { return slotpool::Allocate(sizeof(CVisualNode), nBytes); }
// The virtual destructor makes nBytes the size of the object's real class, so a larger derived
// node goes back to the heap it came from, and a plain one to its pool.
void CVisualNode::operator delete(void* p, size_t nBytes) noexcept {
    slotpool::Deallocate(sizeof(CVisualNode), p, nBytes);
}
CVisualNode::~CVisualNode() { refslots::Release<CRenderable>(m_nRenderables, m_pRenderables); }

void CVisualNode::AddRenderable(CRenderable* pRenderable) {
    if (pRenderable) refslots::Append(m_nRenderables, m_pRenderables, pRenderable);
}

CRenderable* CVisualNode::GetRenderable(size_t i) const {
    return refslots::At<CRenderable>(m_nRenderables, m_pRenderables, i);
}

} // namespace orv
