/*
 * Counts owners from zero: the first Ref makes an owner, and the Unref that reaches zero deletes
 * the object. The count is a plain int, so threads must not change it concurrently.
 */
#include "orv/Referenced.h"

namespace orv {

void CReferenced::Ref() const { ++m_nRefCount; }

void CReferenced::Unref() {
    if (--m_nRefCount <= 0) delete this;
}

void CReferenced::UnrefNoDelete() const { --m_nRefCount; }

CReferenced::~CReferenced() = default;

} // namespace orv
