/*
 * Holds the geometry and drawing state of a renderable in little memory, and can record the calls
 * made on it. Positions and a few small fields sit in the object; indices, normals, texture
 * coordinates and large declaration values go to a separate More block that TakeMore allocates at
 * first need. The getters cope with a block that was never made by returning a shared empty array
 * or zero. Each setter first calls Trace, which, while recording is on, adds the call's name to a
 * process-wide table keyed by the renderable's address.
 */
#include "orv/Renderable.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "SlotPool.h"
#include "orv/CallRecording.h"

namespace orv {

namespace {

struct Record {
    std::vector<std::string> trace;
    int nSetStateSetCalls = 0;
};

// Records live beside the renderables, not in them: a host that records nothing pays nothing per renderable.
struct Records {
    // Guards the table and its records, since renderables on different threads share them.
    std::mutex mutex;
    std::unordered_map<const CRenderable*, Record> byRenderable;
};

Records& TheRecords() {
    static Records* pRecords = new Records; // never destroyed: renderables may outlive static destruction
    return *pRecords;
}

template <class T>
const std::vector<T>& Empty() {
    // One empty vector per element type lets the getters return a reference without allocating
    // anything for the renderable.
    static const std::vector<T> empty;
    return empty;
}

// m_nSmall[0]: flags; m_nSmall[1]: the normal code and the texture coordinate sets, four bits each.
constexpr uint8_t kDynamic = 1;
constexpr uint8_t kDeclarationInMore = 2; // a value did not fit four bits
// Both the largest value that fits four bits and the mask that reads the low four.
constexpr int kNibble = 15;

} // namespace

CRenderable::CRenderable() = default;

CRenderable::~CRenderable() {
    // The flag spares an unrecorded renderable the lock. A recorded one must erase its entry, or a
    // later renderable at the same address would inherit its trace.
    if (!m_bRecorded) return;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.byRenderable.erase(this);
}

void CRenderable::Trace(const char* call) {
    if (!CCallRecording::IsEnabled()) return;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    Record& record = records.byRenderable[this];
    record.trace.emplace_back(call);
    // The calls are told apart by name, so this text must match the one that SetStateSet passes.
    if (std::strcmp(call, "SetStateSet") == 0) ++record.nSetStateSetCalls;
    m_bRecorded = true;
}

int CRenderable::GetSetStateSetCalls() const {
    if (!m_bRecorded) return 0;
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    const auto it = records.byRenderable.find(this);
    return it == records.byRenderable.end() ? 0 : it->second.nSetStateSetCalls;
}

// The reference is good only while the renderable lives, as its destructor erases the entry, and
// another recorded call on the same renderable changes the vector behind it.
const std::vector<std::string>& CRenderable::GetCallTrace() const {
    if (!m_bRecorded) return Empty<std::string>();
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    const auto it = records.byRenderable.find(this);
    // the entry stays where it is while others are added: the reference outlives the lock
    return it == records.byRenderable.end() ? Empty<std::string>() : it->second.trace;
}

void CRenderable::SetPrimitiveType(EnPrimitiveType type) {
    Trace("SetPrimitiveType");
    m_nPrimitiveType = static_cast<uint8_t>(type);
}

void CRenderable::SetStateSet(CStateSet* pStateSet) {
    Trace("SetStateSet");
    m_stateSet = pStateSet;
}

// Where pointers have eight bytes, a new member that takes the object past 56 bytes stops the
// build.
static_assert(sizeof(void*) != 8 || sizeof(CPrimitiveRenderable) <= 56, "the small fields sit after the count");

// Kept out of the object so that a renderable with positions alone pays one pointer for all of
// this.
struct CPrimitiveRenderable::More {
    std::vector<unsigned int> indices;
    std::vector<CVec3<float>> normals;
    std::vector<CVec2<float>> texCoords;
    unsigned short nTextureUnit = 0;
    int nNormalCode = 0;
    unsigned short nTexCoordSets = 0;
};

CPrimitiveRenderable::CPrimitiveRenderable(bool bDynamic) { m_nSmall[0] = bDynamic ? kDynamic : 0; }

CPrimitiveRenderable::~CPrimitiveRenderable() { delete m_pMore; }

void* CPrimitiveRenderable::operator new(size_t nBytes) {
    // The operators are inherited, so a derived class may ask for more than this class's size; the
    // pool is told both numbers, and operator delete passes the same pair.
    return slotpool::Allocate(sizeof(CPrimitiveRenderable), nBytes);
}
void CPrimitiveRenderable::operator delete(void* p, size_t nBytes) noexcept {
    slotpool::Deallocate(sizeof(CPrimitiveRenderable), p, nBytes);
}

// The block is copied, not shared, because each destructor deletes its own.
CPrimitiveRenderable::CPrimitiveRenderable(const CPrimitiveRenderable& o)
    : CRenderable(o), m_positions(o.m_positions), m_pMore(o.m_pMore ? new More(*o.m_pMore) : nullptr) {}

CPrimitiveRenderable& CPrimitiveRenderable::operator=(const CPrimitiveRenderable& o) {
    if (this == &o) return *this;
    // owned here until both copies below are done: either may throw
    std::unique_ptr<More> pMore(o.m_pMore ? new More(*o.m_pMore) : nullptr);
    CRenderable::operator=(o);
    m_positions = o.m_positions;
    delete m_pMore;
    m_pMore = pMore.release();
    return *this;
}

// Once made, the block stays until assignment replaces it or the destructor deletes it, even if
// its arrays become empty again.
CPrimitiveRenderable::More& CPrimitiveRenderable::TakeMore() {
    if (!m_pMore) m_pMore = new More;
    return *m_pMore;
}

void CPrimitiveRenderable::ModifyVertexDeclaration(int nNormalCode, unsigned short nTexCoordSets) {
    Trace("ModifyVertexDeclaration");
    if (nNormalCode >= 0 && nNormalCode <= kNibble && nTexCoordSets <= kNibble) {
        m_nSmall[0] = static_cast<uint8_t>(m_nSmall[0] & ~kDeclarationInMore);
        // The normal code takes the low four bits and the set count the high four: code 3 with 2
        // sets gives 3 + 32 = 35, read back as 35 & 15 = 3 and 35 >> 4 = 2. Values left in the
        // block by an earlier call are ignored once the flag is cleared.
        m_nSmall[1] = static_cast<uint8_t>(nNormalCode | nTexCoordSets << 4);
    } else {
        // A negative code, or 16 of either value, lands here. The block is taken before the flag
        // is set, so a failed allocation cannot leave this call's flag pointing the getters at a
        // block that is not there.
        More& more = TakeMore();
        more.nNormalCode = nNormalCode;
        more.nTexCoordSets = nTexCoordSets;
        m_nSmall[0] = static_cast<uint8_t>(m_nSmall[0] | kDeclarationInMore);
    }
}

bool CPrimitiveRenderable::GetDynamic() const { return (m_nSmall[0] & kDynamic) != 0; }

int CPrimitiveRenderable::GetNormalCode() const {
    return (m_nSmall[0] & kDeclarationInMore) ? m_pMore->nNormalCode : m_nSmall[1] & kNibble;
}

unsigned short CPrimitiveRenderable::GetTexCoordSets() const {
    return (m_nSmall[0] & kDeclarationInMore) ? m_pMore->nTexCoordSets : static_cast<unsigned short>(m_nSmall[1] >> 4);
}

// The empty array stands for both no block and no indices, so a caller cannot tell the two apart.
const std::vector<unsigned int>& CPrimitiveRenderable::GetIndexArray() const {
    return m_pMore ? m_pMore->indices : Empty<unsigned int>();
}

const std::vector<CVec3<float>>& CPrimitiveRenderable::GetNormalArray() const {
    return m_pMore ? m_pMore->normals : Empty<CVec3<float>>();
}

const std::vector<CVec2<float>>& CPrimitiveRenderable::GetTextureArray() const {
    return m_pMore ? m_pMore->texCoords : Empty<CVec2<float>>();
}

unsigned short CPrimitiveRenderable::GetTextureUnit() const { return m_pMore ? m_pMore->nTextureUnit : 0; }

void CPrimitiveRenderable::SetIndexArray(const std::vector<unsigned int>& indices, bool) {
    Trace("SetIndexArray");
    TakeMore().indices = indices;
}

// Takes over the caller's buffer instead of copying it, as the other overloads with && do; the
// unnamed bool has no effect.
void CPrimitiveRenderable::SetIndexArray(std::vector<unsigned int>&& indices, bool) {
    Trace("SetIndexArray");
    TakeMore().indices = std::move(indices);
}

void CPrimitiveRenderable::SetVertexArray(const std::vector<CVec3<float>>& positions, bool) {
    Trace("SetVertexArray");
    // Positions live in the object itself, so this setter never needs the block.
    m_positions = positions;
}

void CPrimitiveRenderable::SetVertexArray(std::vector<CVec3<float>>&& positions, bool) {
    Trace("SetVertexArray");
    m_positions = std::move(positions);
}

void CPrimitiveRenderable::SetNormalArray(const std::vector<CVec3<float>>& normals) {
    Trace("SetNormalArray");
    TakeMore().normals = normals;
}

void CPrimitiveRenderable::SetNormalArray(std::vector<CVec3<float>>&& normals) {
    Trace("SetNormalArray");
    TakeMore().normals = std::move(normals);
}

// There is room for one unit and one array: a second call replaces both, even when it names
// another unit.
void CPrimitiveRenderable::SetTextureArray(unsigned short nUnit, const std::vector<CVec2<float>>& texCoords) {
    Trace("SetTextureArray");
    More& more = TakeMore();
    more.nTextureUnit = nUnit;
    more.texCoords = texCoords;
}

void CPrimitiveRenderable::SetTextureArray(unsigned short nUnit, std::vector<CVec2<float>>&& texCoords) {
    Trace("SetTextureArray");
    More& more = TakeMore();
    more.nTextureUnit = nUnit;
    more.texCoords = std::move(texCoords);
}

} // namespace orv
