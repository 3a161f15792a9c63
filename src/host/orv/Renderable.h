// Renderables: what a visual node draws. A primitive renderable holds vertex arrays and an index array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orv/Export.h"
#include "orv/Referenced.h"
#include "orv/StateSet.h"
#include "orv/Vec.h"

namespace orv {

enum EnPrimitiveType {
    PT_NONE = 0,
    PT_POINTS = 1,
    PT_LINES = 2,
    PT_LINE_STRIP = 3,
    PT_LINE_LOOP = 4,
    PT_TRIANGLES = 5,
};

class ORV_API CRenderable : public CReferenced {
public:
    CRenderable();
    ~CRenderable() override;

    void SetPrimitiveType(EnPrimitiveType type);
    EnPrimitiveType GetPrimitiveType() const { return static_cast<EnPrimitiveType>(m_nPrimitiveType); }

    // Keeps a reference to the state set; null is accepted.
    void SetStateSet(CStateSet* pStateSet);
    CStateSet* GetStateSet() const { return m_stateSet.get(); }

    // What was recorded while CCallRecording was on: the SetStateSet calls, null ones included, and the names
    // of all calls made on this renderable, in order.
    int GetSetStateSetCalls() const;
    const std::vector<std::string>& GetCallTrace() const;

protected:
    void Trace(const char* call);

    // The bytes between the reference count and the state set, lent to a derived renderable for its small
    // fields, so that a primitive renderable fits in 56 bytes (a model may have a group per point).
    uint8_t m_nSmall[2] = {};

private:
    uint8_t m_nPrimitiveType = PT_NONE; // every EnPrimitiveType value fits
    bool m_bRecorded = false;           // a record of this renderable is kept aside (Renderable.cpp)
    CRefPtr<CStateSet> m_stateSet;
};

class ORV_API CPrimitiveRenderable : public CRenderable {
public:
    explicit CPrimitiveRenderable(bool bDynamic);
    ~CPrimitiveRenderable() override;
    CPrimitiveRenderable(const CPrimitiveRenderable& o);
    CPrimitiveRenderable& operator=(const CPrimitiveRenderable& o);

    // From a pool of their size, with no heap header: a model may have a renderable per point.
    static void* operator new(size_t nBytes);
    static void operator delete(void* p, size_t nBytes) noexcept;

    void ModifyVertexDeclaration(int nNormalCode, unsigned short nTexCoordSets);

    // The setters keep a copy; the rvalue forms take the caller's array over.
    void SetIndexArray(const std::vector<unsigned int>& indices, bool bStatic);
    void SetIndexArray(std::vector<unsigned int>&& indices, bool bStatic);
    void SetVertexArray(const std::vector<CVec3<float>>& positions, bool bStatic);
    void SetVertexArray(std::vector<CVec3<float>>&& positions, bool bStatic);
    void SetNormalArray(const std::vector<CVec3<float>>& normals);
    void SetNormalArray(std::vector<CVec3<float>>&& normals);
    void SetTextureArray(unsigned short nUnit, const std::vector<CVec2<float>>& texCoords);
    void SetTextureArray(unsigned short nUnit, std::vector<CVec2<float>>&& texCoords);

    bool GetDynamic() const;
    int GetNormalCode() const;
    unsigned short GetTexCoordSets() const;
    const std::vector<unsigned int>& GetIndexArray() const;
    const std::vector<CVec3<float>>& GetVertexArray() const { return m_positions; }
    const std::vector<CVec3<float>>& GetNormalArray() const;
    const std::vector<CVec2<float>>& GetTextureArray() const;
    unsigned short GetTextureUnit() const;

private:
    // Every renderable has positions; the other arrays, and a declaration too large for the small fields,
    // wait here until set, so that a group of points or lines carries no empty arrays.
    struct More;
    More& TakeMore();

    std::vector<CVec3<float>> m_positions;
    More* m_pMore = nullptr;
};

} // namespace orv
