// Intrusive reference counting: CReferenced counts, CRefPtr holds one reference.
#pragma once

#include "orv/Export.h"

namespace orv {

class ORV_API CReferenced {
public:
    CReferenced() = default;
    CReferenced(const CReferenced&) : m_nRefCount(0) {}
    CReferenced& operator=(const CReferenced&) { return *this; }

    virtual void Ref() const;
    virtual void Unref();
    // Drops a reference without deleting, for handing an object out of a scope.
    virtual void UnrefNoDelete() const;
    virtual ~CReferenced();

    int GetRefCount() const { return m_nRefCount; }

private:
    mutable int m_nRefCount = 0;
};

template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    CRefPtr(T* p) : m_p(p) {
        if (m_p) m_p->Ref();
    }
    CRefPtr(const CRefPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->Ref();
    }
    CRefPtr(CRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    CRefPtr(const CRefPtr<U>& o) : m_p(o.get()) {
        if (m_p) m_p->Ref();
    }
    ~CRefPtr() {
        if (m_p) m_p->Unref();
    }

    CRefPtr& operator=(const CRefPtr& o) { return *this = o.m_p; }
    CRefPtr& operator=(CRefPtr&& o) noexcept {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old) old->Unref();
        }
        return *this;
    }
    CRefPtr& operator=(T* p) {
        if (p) p->Ref(); // before Unref: p may be kept alive only by m_p
        T* old = m_p;
        m_p = p;
        if (old) old->Unref();
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool valid() const { return m_p != nullptr; }

    // Gives up the reference without deleting: the caller takes the object over.
    T* release() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->UnrefNoDelete();
        return p;
    }

private:
    T* m_p = nullptr;
};

} // namespace orv
