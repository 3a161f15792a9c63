// Renderables: what a visual node draws. A primitive renderable holds vertex arrays and an index array.
#pragma once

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
    EnPrimitiveType GetPrimitiveType() const { return m_primitiveType; }

    // Keeps a reference to the state set; null is accepted and counted as a call.
    void SetStateSet(CStateSet* pStateSet);
    CStateSet* GetStateSet() const { return m_stateSet.get(); }
    int GetSetStateSetCalls() const { return m_nSetStateSetCalls; }

    // Names of the calls made on this renderable, in order, so that hosts and tests can check a build.
    const std::vector<std::string>& GetCallTrace() const { return m_callTrace; }

protected:
    void Trace(const char* call) { m_callTrace.emplace_back(call); }

private:
    EnPrimitiveType m_primitiveType = PT_NONE;
    CRefPtr<CStateSet> m_stateSet;
    int m_nSetStateSetCalls = 0;
    std::vector<std::string> m_callTrace;
};

class ORV_API CPrimitiveRenderable : public CRenderable {
public:
    explicit CPrimitiveRenderable(bool bDynamic);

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

    bool GetDynamic() const { return m_bDynamic; }
    int GetNormalCode() const { return m_nNormalCode; }
    unsigned short GetTexCoordSets() const { return m_nTexCoordSets; }
    const std::vector<unsigned int>& GetIndexArray() const { return m_indices; }
    const std::vector<CVec3<float>>& GetVertexArray() const { return m_positions; }
    const std::vector<CVec3<float>>& GetNormalArray() const { return m_normals; }
    const std::vector<CVec2<float>>& GetTextureArray() const { return m_texCoords; }
    unsigned short GetTextureUnit() const { return m_nTextureUnit; }

private:
    bool m_bDynamic;
    int m_nNormalCode = 0;
    unsigned short m_nTexCoordSets = 0;
    unsigned short m_nTextureUnit = 0;
    std::vector<unsigned int> m_indices;
    std::vector<CVec3<float>> m_positions;
    std::vector<CVec3<float>> m_normals;
    std::vector<CVec2<float>> m_texCoords;
};

} // namespace orv
