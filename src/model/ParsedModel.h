// The parsed model: materials, texture maps, group keys, groups and elements, as the readers fill them
// and the builders read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "memory/GrowableArray.h"
#include "model/IndexList.h"
#include "model/InternedName.h"
#include "memory/NodeArena.h"
#include "orv/Referenced.h"

enum ObjTextureKind : int32_t {
    TEX_DIFFUSE = 0,
    TEX_OPACITY = 1,
    TEX_AMBIENT = 2,
    TEX_SPECULAR = 3,
    TEX_SHININESS = 4,
    TEX_BUMP = 5,
    TEX_DISPLACEMENT = 6,
    TEX_REFLECTION = 7,
    TEX_NONE = 8,
};

struct ObjTextureMap {
    int32_t m_nKind = TEX_NONE;
    std::string m_strFile;
    float m_fScaleU = 1.0f;
    float m_fScaleV = 1.0f;
    float m_fOffsetU = 0.0f;
    float m_fOffsetV = 0.0f;
    bool m_bClamp = false;
};

struct ObjMaterial {
    std::string m_strName;
    float m_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float m_diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float m_specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_fSharpness = 0.0f;
    int32_t m_nIllum = 2;
    float m_Tf[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_nOpticalDensity = 0;
    int32_t m_nShininess = 0;
    std::vector<ObjTextureMap> m_textureMaps;
};

// The names are handles into the importer's name table (InternedName.h): a key costs a few words whatever its
// names' length, and comparing two keys of one table reads no name's bytes.
struct ObjGroupKey {
    ObjName m_strObject;
    ObjName m_strGroup;
    ObjName m_strMaterial;
    int32_t m_nSmoothing = 0;
    int32_t m_nAttribMask = 0;

    // Material first, so that all groups of one material are adjacent; then object, group, mask, smoothing.
    bool operator<(const ObjGroupKey& o) const {
        if (int c = m_strMaterial.Compare(o.m_strMaterial)) return c < 0;
        if (int c = m_strObject.Compare(o.m_strObject)) return c < 0;
        if (int c = m_strGroup.Compare(o.m_strGroup)) return c < 0;
        if (m_nAttribMask != o.m_nAttribMask) return m_nAttribMask < o.m_nAttribMask;
        return m_nSmoothing < o.m_nSmoothing;
    }
    bool operator==(const ObjGroupKey& o) const {
        return m_nSmoothing == o.m_nSmoothing && m_nAttribMask == o.m_nAttribMask && m_strMaterial == o.m_strMaterial &&
               m_strObject == o.m_strObject && m_strGroup == o.m_strGroup;
    }
    bool operator!=(const ObjGroupKey& o) const { return !(*this == o); }
};

namespace objImporter {

enum ElementKind : int32_t { ELEMENT_POINT = 0, ELEMENT_LINE = 1, ELEMENT_FACE = 2 };

// Made with room for its lists' entries behind it (see IndexList): Make() sizes that room.
class CElement final : public orv::CReferenced {
public:
    // An element whose lists start empty, with room for three entries.
    explicit CElement(int32_t nKind = ELEMENT_FACE) : CElement(nKind, 0, 0, 0) {}

    // A new element holding the given lists.
    static CElement* Make(int32_t nKind, const int32_t* pPos, uint32_t nPos, const int32_t* pNrm, uint32_t nNrm,
                          const int32_t* pTex, uint32_t nTex);

    // Elements are carved from large blocks (src/model/ElementPool.cpp): a heap allocation per face would
    // dominate the load of a model with tens of millions of faces.
    static void* operator new(size_t nSize);
    static void operator delete(void* p, size_t nSize);

    // The bytes the element takes: its block slot, and its lists' heap arrays if they left it.
    size_t StorageBytes() const;

    // As the base class counts, but the last reference deletes the element here, with no call into the host
    // library and no virtual destructor call: a build lets go of its faces one at a time.
    void Unref() override;

    // Empties p[0..n): an element no other holder keeps is destroyed, and the slots of neighbouring elements of
    // one block go back to it at once, so that a long run costs one count per block instead of one per element.
    static void ReleaseRun(orv::CRefPtr<CElement>* p, size_t n);

    int32_t m_nKind = ELEMENT_FACE;
    IndexList m_posIndices;
    IndexList m_nrmIndices;
    IndexList m_texIndices;

private:
    // Make's cases that call: a carver's next step, lists too long for any slot, or no load on the thread.
    static CElement* MakeOutOfLine(int32_t nKind, const int32_t* pPos, uint32_t nPos, const int32_t* pNrm,
                                   uint32_t nNrm, const int32_t* pTex, uint32_t nTex);
    // Lists of the given sizes in place, their entries still to be written.
    CElement(int32_t nKind, uint32_t nPos, uint32_t nNrm, uint32_t nTex)
        : m_nKind(nKind), m_posIndices(0, nPos), m_nrmIndices(1, nNrm), m_texIndices(2, nTex) {}
    // Only the last Unref deletes an element, so that none lives outside a slot: a local or member element
    // would have no room behind it for its entries.
    ~CElement() override;
};

// Held while a load reads its source: elements are carved from the thread's own blocks, and at its end the thread
// gives them up, so that they go back to the system as soon as the load's elements are gone, wherever those
// are deleted. Outside any scope elements come from blocks shared by all threads, under a lock.
// The outermost scope of a thread holds the thread's carving state, so that the thread itself keeps only a
// pointer to it: one access to thread storage per element, and the cheapest kind a shared library has.
class ElementCarvingScope {
public:
    ElementCarvingScope() noexcept;
    ElementCarvingScope(const ElementCarvingScope&) = delete;
    ElementCarvingScope& operator=(const ElementCarvingScope&) = delete;
    ~ElementCarvingScope();

    static constexpr size_t kStateBytes = 512;

private:
    bool m_bOutermost;
    alignas(void*) unsigned char m_state[kStateBytes]; // the pool's carvers (ElementPool.cpp)
};

// Blocks the pool holds from the system, in all threads: carved from, holding live elements, or mapped ahead
// for a thread's load to carve from.
size_t ElementBlocksHeld();

} // namespace objImporter

// A group's elements in one word, for a model of a group per point: the first element sits in the word itself,
// and only a second one moves them all to a block on the heap (its size and capacity, then the entries).
class ObjElementArray {
public:
    using value_type = orv::CRefPtr<objImporter::CElement>;
    using size_type = size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    ObjElementArray() { new (m_word) value_type(); }
    ObjElementArray(std::initializer_list<value_type> values) : ObjElementArray() {
        for (const value_type& e : values) push_back(e);
    }
    ObjElementArray(const ObjElementArray& o) : ObjElementArray() { *this = o; }
    ObjElementArray(ObjElementArray&& o) noexcept { Steal(o); }
    ObjElementArray& operator=(const ObjElementArray& o) {
        if (this == &o) return *this;
        ObjElementArray fresh;
        fresh.reserve(o.size());
        for (const value_type& e : o) fresh.push_back(e);
        return *this = std::move(fresh);
    }
    ObjElementArray& operator=(ObjElementArray&& o) noexcept {
        if (this != &o) {
            Release();
            Steal(o);
        }
        return *this;
    }
    ~ObjElementArray() { Release(); }

    static constexpr size_t GrownCapacity(size_t nCapacity) { return nCapacity < 4 ? 4 : nCapacity * 2; }

    size_t size() const { return IsBlock() ? TheBlock()->nSize : One()->get() ? 1 : 0; }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return IsBlock() ? TheBlock()->nCapacity : 1; }
    value_type* data() { return IsBlock() ? TheBlock()->Items() : One(); }
    const value_type* data() const { return const_cast<ObjElementArray*>(this)->data(); }
    value_type* begin() { return data(); }
    value_type* end() { return data() + size(); }
    const value_type* begin() const { return data(); }
    const value_type* end() const { return data() + size(); }
    value_type& operator[](size_t i) { return data()[i]; }
    const value_type& operator[](size_t i) const { return data()[i]; }
    value_type& back() { return data()[size() - 1]; }
    const value_type& back() const { return data()[size() - 1]; }

    void reserve(size_t n) {
        if (n > capacity()) Reallocate(n);
    }
    void push_back(value_type&& e) {
        if (!IsBlock()) {
            // a null entry in the word would read as no entry
            if (!One()->get() && e) {
                *One() = std::move(e);
                return;
            }
            Reallocate(GrownCapacity(1));
        } else if (TheBlock()->nSize == TheBlock()->nCapacity) {
            Reallocate(GrownCapacity(TheBlock()->nCapacity));
        }
        Block* b = TheBlock();
        new (b->Items() + b->nSize++) value_type(std::move(e));
    }
    void push_back(const value_type& e) { push_back(value_type(e)); }
    // Moves n entries, none of them null, to the end byte for byte, leaving those at p null; the capacity grows
    // as it would for one entry at a time.
    void move_back(value_type* p, size_t n) {
        if (n == 0) return;
        if (!IsBlock() && size() + n <= 1) {
            push_back(std::move(*p));
            return;
        }
        const size_t nNeeded = size() + n;
        size_t nCapacity = capacity();
        while (nCapacity < nNeeded) nCapacity = GrownCapacity(nCapacity);
        if (!IsBlock() || nCapacity > capacity()) Reallocate(nCapacity);
        Block* b = TheBlock();
        std::memcpy(static_cast<void*>(b->Items() + b->nSize), static_cast<void*>(p), n * sizeof(value_type));
        for (size_t i = 0; i < n; ++i) new (p + i) value_type();
        b->nSize += n;
    }

    // Empties a list whose entries are all null without reading them: pages of them may have gone back to the
    // system, and a read would only fault them in again.
    void DropEmptied() noexcept {
        if (IsBlock()) FreeBlock(TheBlock());
        new (m_word) value_type();
    }

private:
    struct Block {
        size_t nSize;
        size_t nCapacity;
        value_type* Items() { return reinterpret_cast<value_type*>(this + 1); }
    };
    static_assert(sizeof(value_type) == sizeof(uintptr_t) && alignof(objImporter::CElement) > 1,
                  "an element's address leaves the low bit for the tag");

    uintptr_t Bits() const {
        uintptr_t n;
        std::memcpy(&n, m_word, sizeof n);
        return n;
    }
    bool IsBlock() const { return (Bits() & 1) != 0; }
    Block* TheBlock() const { return reinterpret_cast<Block*>(Bits() & ~uintptr_t(1)); }
    value_type* One() { return std::launder(reinterpret_cast<value_type*>(m_word)); }
    const value_type* One() const { return std::launder(reinterpret_cast<const value_type*>(m_word)); }

    // Entries move byte for byte: a reference-counting pointer is one address.
    void Reallocate(size_t n) {
        if (n > (size_t(-1) - sizeof(Block)) / sizeof(value_type)) throw std::length_error("ObjElementArray");
        const bool bWasBlock = IsBlock();
        void* const pOld = bWasBlock ? static_cast<void*>(TheBlock()) : nullptr;
        void* p = nullptr;
#if defined(__linux__)
        // a large block is a mapping of its own, grown by moving its pages rather than copying its entries
        if (IsMapped(n))
            p = objImporter::GrowIntoMapping(pOld, bWasBlock && IsMapped(capacity()) ? MappedBytes(capacity()) : 0,
                                             bWasBlock ? BlockBytes(size()) : 0, MappedBytes(n));
        else
#endif
            p = std::realloc(pOld, BlockBytes(n));
        if (!p) throw std::bad_alloc();
        Block* b = static_cast<Block*>(p);
        if (!bWasBlock) {
            value_type* pOne = One();
            b->nSize = pOne->get() ? 1 : 0;
            if (b->nSize) std::memcpy(static_cast<void*>(b->Items()), static_cast<void*>(pOne), sizeof(value_type));
        }
        b->nCapacity = n;
        const uintptr_t bits = reinterpret_cast<uintptr_t>(b) | 1;
        std::memcpy(m_word, &bits, sizeof bits);
    }
    void Release() {
        if (!IsBlock()) {
            One()->~value_type();
            return;
        }
        Block* b = TheBlock();
        for (size_t i = 0; i < b->nSize; ++i) b->Items()[i].~value_type();
        FreeBlock(b);
    }
    static void FreeBlock(Block* b) {
#if defined(__linux__)
        if (IsMapped(b->nCapacity)) {
            munmap(static_cast<void*>(b), MappedBytes(b->nCapacity));
            return;
        }
#endif
        std::free(b);
    }
    static size_t BlockBytes(size_t nCapacity) { return sizeof(Block) + nCapacity * sizeof(value_type); }
#if defined(__linux__)
    // A block is mapped exactly when its capacity is large, so the capacity alone says how to free it.
    static bool IsMapped(size_t nCapacity) { return BlockBytes(nCapacity) >= objImporter::kMappedArrayBytes; }
    static size_t MappedBytes(size_t nCapacity) { return objImporter::MappedBytesFor(BlockBytes(nCapacity)); }
#endif
    // Leaves o empty.
    void Steal(ObjElementArray& o) {
        std::memcpy(m_word, o.m_word, sizeof m_word);
        new (o.m_word) value_type();
    }

    alignas(value_type) unsigned char m_word[sizeof(value_type)];
};

struct ObjGroup {
    ObjElementArray m_elements;
};

// std::string compares as unsigned bytes, shorter first on a common prefix: the byte-wise order wanted.
using ObjMaterialTable = std::map<std::string, ObjMaterial>;
// A node per group, cut to its size: a model may have a group per point.
using ObjGroupTable = std::map<ObjGroupKey, ObjGroup, std::less<ObjGroupKey>,
                               objImporter::NodeArena<std::pair<const ObjGroupKey, ObjGroup>>>;
