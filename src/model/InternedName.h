// Object, group and material names as the group keys hold them: one copy of each distinct name per importer, and
// keys that compare small numbers. A hostile model names a megabyte once and then makes a thousand groups under
// it, or flips between keys a hundred thousand times; copying or comparing the bytes each time costs their
// length again and again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory/NodeArena.h"

class ObjNameTable;

class ObjName {
public:
    // The empty name, which needs no table.
    ObjName() : m_p(&ms_empty) {}

    std::string str() const { return std::string(data(), size()); }
    std::string_view view() const { return std::string_view(data(), size()); }
    operator std::string() const { return str(); }
    const char* c_str() const { return m_p->pText; }
    const char* data() const { return m_p->pText; }
    size_t size() const { return m_p->Size(); }
    bool empty() const { return m_p->nSize == 0; }

    // Within one table equal names are one entry and a label orders them as their bytes; the bytes are read only
    // for names of two tables (or the empty name and a table's).
    bool operator==(const ObjName& o) const {
        return m_p == o.m_p || (m_p->nTable != o.m_p->nTable && view() == o.view());
    }
    bool operator!=(const ObjName& o) const { return !(*this == o); }
    // Byte-wise, as unsigned bytes with the shorter name first on a common prefix.
    int Compare(const ObjName& o) const {
        if (m_p == o.m_p) return 0;
        if (m_p->nTable && m_p->nTable == o.m_p->nTable) return m_p->nLabel < o.m_p->nLabel ? -1 : 1;
        return view().compare(o.view());
    }
    bool operator<(const ObjName& o) const { return Compare(o) < 0; }

    friend bool operator==(const ObjName& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const ObjName& a, const char* b) { return a.view() == b; }
    friend bool operator!=(const ObjName& a, const std::string& b) { return a.view() != b; }
    friend bool operator!=(const ObjName& a, const char* b) { return a.view() != b; }
    friend std::ostream& operator<<(std::ostream& os, const ObjName& n) { return os << n.view(); }

private:
    friend class ObjNameTable;
    // Three words, so that a table's node (three links and a colour besides) is seven words: a model may have a
    // distinct name per group. The bytes live in the table's blocks.
    struct Entry {
        const char* pText; // terminated; a size too large for nSize stands in the word before it
        // the entry's rank among its table's names, as a sparse number that a new name can be put between
        mutable uint64_t nLabel;
        uint32_t nSize;
        uint32_t nTable; // the owner's number, unique among live tables; 0 for the empty name
        static constexpr uint32_t kSizeInText = ~uint32_t(0);
        size_t Size() const {
            if (nSize != kSizeInText) return nSize;
            uint64_t n;
            std::memcpy(&n, pText - sizeof n, sizeof n);
            return size_t(n);
        }
    };
    explicit ObjName(const Entry* p) : m_p(p) {}

    const Entry* m_p;
    static const Entry ms_empty;
};

// The names of one importer's model. Entries stay where they are until Clear, so the names handed out stay good.
class ObjNameTable {
public:
    ObjNameTable();
    ~ObjNameTable();
    ObjNameTable(const ObjNameTable&) = delete;
    ObjNameTable& operator=(const ObjNameTable&) = delete;

    // The table's entry for these bytes, made on first use; the empty name is ObjName().
    ObjName Intern(const char* p, size_t n);
    ObjName Intern(const std::string& s) { return Intern(s.data(), s.size()); }
    ObjName Intern(const char* p) { return Intern(p, std::strlen(p)); }

    // Every name handed out is void after this.
    void Clear();
    size_t Count() const { return m_entries.size(); }
    // What the entries hold on the heap, text and bookkeeping.
    size_t Bytes() const;

private:
    struct ByText {
        using is_transparent = void;
        struct View {
            const char* p;
            size_t n;
        };
        static int Compare(const char* a, size_t na, const char* b, size_t nb) {
            const int c = std::memcmp(a, b, na < nb ? na : nb);
            return c ? c : na < nb ? -1 : na > nb ? 1 : 0;
        }
        bool operator()(const ObjName::Entry& a, const ObjName::Entry& b) const {
            return Compare(a.pText, a.Size(), b.pText, b.Size()) < 0;
        }
        bool operator()(const ObjName::Entry& a, const View& b) const {
            return Compare(a.pText, a.Size(), b.p, b.n) < 0;
        }
        bool operator()(const View& a, const ObjName::Entry& b) const {
            return Compare(a.p, a.n, b.pText, b.Size()) < 0;
        }
    };
    using Entries = std::set<ObjName::Entry, ByText, objImporter::NodeArena<ObjName::Entry>>;

    void Label(Entries::iterator it);
    // A terminated copy of the bytes in the blocks, with the size before it when it needs the room.
    const char* Store(const char* p, size_t n);

    Entries m_entries;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_pFree = nullptr; // the room left in the last block
    size_t m_nFree = 0;
    size_t m_nBlockBytes = 0;
    uint32_t m_nTable;
};
