// Object, group and material names as the group keys hold them: one copy of each distinct name per importer, and
// keys that compare small numbers. A hostile model names a megabyte once and then makes a thousand groups under
// it, or flips between keys a hundred thousand times; copying or comparing the bytes each time costs their
// length again and again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

class ObjNameTable;

class ObjName {
public:
    // The empty name, which needs no table.
    ObjName() : m_p(&ms_empty) {}

    const std::string& str() const { return m_p->text; }
    operator const std::string&() const { return m_p->text; }
    const char* c_str() const { return m_p->text.c_str(); }
    const char* data() const { return m_p->text.data(); }
    size_t size() const { return m_p->text.size(); }
    bool empty() const { return m_p->text.empty(); }

    // Within one table equal names are one entry and a label orders them as their bytes; the bytes are read only
    // for names of two tables (or the empty name and a table's).
    bool operator==(const ObjName& o) const {
        return m_p == o.m_p || (m_p->pOwner != o.m_p->pOwner && m_p->text == o.m_p->text);
    }
    bool operator!=(const ObjName& o) const { return !(*this == o); }
    // Byte-wise, as unsigned bytes with the shorter name first on a common prefix.
    int Compare(const ObjName& o) const {
        if (m_p == o.m_p) return 0;
        if (m_p->pOwner && m_p->pOwner == o.m_p->pOwner) return m_p->nLabel < o.m_p->nLabel ? -1 : 1;
        return m_p->text.compare(o.m_p->text);
    }
    bool operator<(const ObjName& o) const { return Compare(o) < 0; }

    friend bool operator==(const ObjName& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const ObjName& a, const char* b) { return a.str() == b; }
    friend bool operator!=(const ObjName& a, const std::string& b) { return a.str() != b; }
    friend bool operator!=(const ObjName& a, const char* b) { return a.str() != b; }
    friend std::ostream& operator<<(std::ostream& os, const ObjName& n) { return os << n.str(); }

private:
    friend class ObjNameTable;
    struct Entry {
        std::string text;
        const ObjNameTable* pOwner;
        // the entry's rank among its table's names, as a sparse number that a new name can be put between
        mutable uint64_t nLabel;
    };
    explicit ObjName(const Entry* p) : m_p(p) {}

    const Entry* m_p;
    static const Entry ms_empty;
};

// The names of one importer's model. Entries stay where they are until Clear, so the names handed out stay good.
class ObjNameTable {
public:
    ObjNameTable() = default;
    ObjNameTable(const ObjNameTable&) = delete;
    ObjNameTable& operator=(const ObjNameTable&) = delete;

    // The table's entry for these bytes, made on first use; the empty name is ObjName().
    ObjName Intern(const char* p, size_t n);
    ObjName Intern(const std::string& s) { return Intern(s.data(), s.size()); }
    ObjName Intern(const char* p) { return Intern(p, std::strlen(p)); }

    // Every name handed out is void after this.
    void Clear() { m_entries.clear(); }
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
            return Compare(a.text.data(), a.text.size(), b.text.data(), b.text.size()) < 0;
        }
        bool operator()(const ObjName::Entry& a, const View& b) const {
            return Compare(a.text.data(), a.text.size(), b.p, b.n) < 0;
        }
        bool operator()(const View& a, const ObjName::Entry& b) const {
            return Compare(a.p, a.n, b.text.data(), b.text.size()) < 0;
        }
    };
    using Entries = std::set<ObjName::Entry, ByText>;

    void Label(Entries::iterator it);

    Entries m_entries;
};
