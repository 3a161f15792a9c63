/*
 * Keeps a list of observers and calls them in the order they were attached. The list holds plain
 * pointers and owns nothing, so an observer must be detached before it is destroyed.
 */
#include "orv/Subject.h"

#include <algorithm>
#include <vector>

namespace orv {

IObserver::~IObserver() = default;
ISubject::~ISubject() = default;

GSubject::GSubject() = default;
GSubject::~GSubject() = default;

bool GSubject::Attach(IObserver* pObserver) {
    // Refusing duplicates means one Detach is enough to remove an observer.
    if (!pObserver || std::find(m_observers.begin(), m_observers.end(), pObserver) != m_observers.end()) return false;
    m_observers.push_back(pObserver);
    return true;
}

bool GSubject::Detach(IObserver* pObserver) {
    auto it = std::find(m_observers.begin(), m_observers.end(), pObserver);
    if (it == m_observers.end()) return false;
    m_observers.erase(it);
    return true;
}

// While disabled, notifications are dropped, not queued for later.
void GSubject::Notify(uint32_t nCode, void* pArg) {
    if (!m_bNotifyEnabled) return;
    // a copy, so that an observer may detach itself while being notified
    std::vector<IObserver*> observers(m_observers.begin(), m_observers.end());
    // An observer that another one detaches during this round is still called from the copy, so it
    // must stay alive until the round ends. One attached meanwhile waits for the next.
    for (IObserver* pObserver : observers) pObserver->Update(this, nCode, pArg);
}

// Replaces whatever the caller's list held.
void GSubject::GetAllObservers(std::list<IObserver*>& observers) { observers = m_observers; }

bool GSubject::IsNotifyEnable() const { return m_bNotifyEnabled; }

void GSubject::EnableNotify(bool bEnable) { m_bNotifyEnabled = bEnable; }

uint64_t GSubject::GetManageredMemBytes() const { return 0; }

} // namespace orv
