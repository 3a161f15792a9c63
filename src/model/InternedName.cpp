// Name interning, with labels kept in byte order as names arrive (the order-maintenance scheme of Bender et al.,
// "Two simplified algorithms for maintaining order in a list"): a new name takes the middle of the gap between
// its neighbours' labels; when there is none, the smallest aligned range of labels around it that is sparse
// enough is spread evenly. That costs O(log n) amortised per name, so no order of arrival makes it quadratic.
#include "model/InternedName.h"

#include <algorithm>
#include <cmath>
#include <iterator>

const ObjName::Entry ObjName::ms_empty{std::string(), nullptr, 0};

namespace {

// 0 and the largest value stand for "before the first" and "after the last"; entries take the values between.
constexpr uint64_t kLowest = 1;
constexpr uint64_t kHighest = ~uint64_t(0) - 1;
// A range of 2^b labels is sparse enough when it holds at most (2 / kDensity)^b entries.
constexpr double kDensity = 1.4;

} // namespace

ObjName ObjNameTable::Intern(const char* p, size_t n) {
    if (n == 0) return ObjName();
    const ByText::View view{p, n};
    auto it = m_entries.lower_bound(view);
    if (it != m_entries.end() && ByText::Compare(it->text.data(), it->text.size(), p, n) == 0) return ObjName(&*it);
    it = m_entries.insert(it, ObjName::Entry{std::string(p, n), this, 0});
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
    size_t n = 0;
    for (const ObjName::Entry& e : m_entries) n += kNode + (e.text.capacity() > 15 ? e.text.capacity() + 1 : 0);
    return n;
}
