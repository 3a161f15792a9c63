// Name interning, with labels kept in byte order as names arrive (the order-maintenance scheme of Bender et al.,
// "Two simplified algorithms for maintaining order in a list"): a new name takes the middle of the gap between
// its neighbours' labels; when there is none, the smallest aligned range of labels around it that is sparse
// enough is spread evenly. That costs O(log n) amortised per name, so no order of arrival makes it quadratic.
#include "model/InternedName.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <stdexcept>

const ObjName::Entry ObjName::ms_empty{"", 0, 0, 0};

namespace {

// 0 and the largest value stand for "before the first" and "after the last"; entries take the values between.
constexpr uint64_t kLowest = 1;
constexpr uint64_t kHighest = ~uint64_t(0) - 1;
// A range of 2^b labels is sparse enough when it holds at most (2 / kDensity)^b entries.
constexpr double kDensity = 1.4;

constexpr size_t kBlockBytes = size_t(64) << 10;

// Table numbers, handed back when a table goes: two live tables never share one.
struct TableNumbers {
    std::mutex mutex;
    std::vector<uint32_t> freed;
    uint32_t nNext = 1;
};

TableNumbers& TheTableNumbers() {
    static TableNumbers* p = new TableNumbers; // never destroyed: a static table may outlive it
    return *p;
}

} // namespace

ObjNameTable::ObjNameTable() {
    TableNumbers& numbers = TheTableNumbers();
    std::lock_guard<std::mutex> lock(numbers.mutex);
    if (numbers.freed.empty()) {
        if (numbers.nNext == 0) throw std::length_error("ObjNameTable: too many tables");
        // room for every number handed out, so that a table's destructor gives its number back without
        // allocating
        if (numbers.freed.capacity() < numbers.nNext) numbers.freed.reserve(size_t(numbers.nNext) * 2);
        m_nTable = numbers.nNext++;
    } else {
        m_nTable = numbers.freed.back();
        numbers.freed.pop_back();
    }
}

ObjNameTable::~ObjNameTable() {
    TableNumbers& numbers = TheTableNumbers();
    std::lock_guard<std::mutex> lock(numbers.mutex);
    numbers.freed.push_back(m_nTable);
}

void ObjNameTable::Clear() {
    m_entries.clear();
    m_blocks.clear();
    m_pFree = nullptr;
    m_nFree = 0;
    m_nBlockBytes = 0;
}

namespace {
// Owned from the start: the table's array of blocks may throw as it grows.
std::unique_ptr<char[]> NewBlock(size_t nBytes) { return std::unique_ptr<char[]>(new char[nBytes]); }
} // namespace

const char* ObjNameTable::Store(const char* p, size_t n) {
    const size_t nPrefix = n >= ObjName::Entry::kSizeInText ? sizeof(uint64_t) : 0;
    const size_t nNeed = nPrefix + n + 1;
    char* pOut;
    if (nNeed > kBlockBytes / 4) { // a long name takes a block of its own, and the last block keeps its room
        m_blocks.push_back(NewBlock(nNeed));
        pOut = m_blocks.back().get();
        m_nBlockBytes += nNeed;
    } else {
        if (nNeed > m_nFree) {
            m_blocks.push_back(NewBlock(kBlockBytes));
            m_pFree = m_blocks.back().get();
            m_nFree = kBlockBytes;
            m_nBlockBytes += kBlockBytes;
        }
        pOut = m_pFree;
        m_pFree += nNeed;
        m_nFree -= nNeed;
    }
    if (nPrefix) {
        const uint64_t nSize = n;
        std::memcpy(pOut, &nSize, sizeof nSize);
        pOut += nPrefix;
    }
    std::memcpy(pOut, p, n);
    pOut[n] = 0;
    return pOut;
}

ObjName ObjNameTable::Intern(const char* p, size_t n) {
    if (n == 0) return ObjName();
    const ByText::View view{p, n};
    auto it = m_entries.lower_bound(view);
    if (it != m_entries.end() && ByText::Compare(it->pText, it->Size(), p, n) == 0) return ObjName(&*it);
    const uint32_t nSize = n >= ObjName::Entry::kSizeInText ? ObjName::Entry::kSizeInText : uint32_t(n);
    it = m_entries.insert(it, ObjName::Entry{Store(p, n), 0, nSize, m_nTable});
    Label(it);
    return ObjName(&*it);
}

void ObjNameTable::Label(Entries::iterator it) {
    const auto next = std::next(it);
    const uint64_t lo = it == m_entries.begin() ? kLowest - 1 : std::prev(it)->nLabel;
    const uint64_t hi = next == m_entries.end() ? kHighest + 1 : next->nLabel;
    if (hi - lo >= 2) {
        it->nLabel = lo + (hi - lo) / 2;
        return;
    }
    // The entries of a range are found by walking out from the new one: they are neighbours in the set.
    auto first = it;
    auto last = next; // one past the range
    size_t nCount = 1;
    for (int nBits = 1;; ++nBits) {
        uint64_t base = kLowest, top = kHighest;
        if (nBits < 64) {
            const uint64_t mask = (uint64_t(1) << nBits) - 1;
            base = std::max(lo & ~mask, kLowest);
            top = std::min((lo & ~mask) | mask, kHighest);
        }
        while (first != m_entries.begin() && std::prev(first)->nLabel >= base) --first, ++nCount;
        while (last != m_entries.end() && last->nLabel <= top) ++last, ++nCount;
        const uint64_t nRoom = top - base + 1;
        if (nBits == 64 || (nCount < nRoom && double(nCount) <= std::pow(2.0 / kDensity, nBits))) {
            const uint64_t step = nRoom / nCount;
            uint64_t label = base + step / 2;
            for (auto e = first; e != last; ++e, label += step) e->nLabel = label;
            return;
        }
    }
}

size_t ObjNameTable::Bytes() const {
    // a set node: three links, a colour and the entry
    constexpr size_t kNode = 4 * sizeof(void*) + sizeof(ObjName::Entry);
    return m_entries.size() * kNode + m_nBlockBytes + m_blocks.capacity() * sizeof(m_blocks[0]);
}
