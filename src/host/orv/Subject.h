// Subject and observer: a subject notifies every attached observer synchronously.
#pragma once

#include <cstdint>
#include <list>

#include "orv/Export.h"

namespace orv {

class ISubject;

class ORV_API IObserver {
public:
    virtual ~IObserver();
    // What pArg holds depends on nCode. For kObjImportProgress it is the percentage itself, so 70
    // arrives as a pointer of value 70 and must not be dereferenced.
    virtual void Update(ISubject* pSubject, uint32_t nCode, void* pArg) = 0;
};

class ORV_API ISubject {
public:
    virtual bool Attach(IObserver* pObserver) = 0;
    virtual bool Detach(IObserver* pObserver) = 0;
    virtual void Notify(uint32_t nCode, void* pArg) = 0;
    virtual void GetAllObservers(std::list<IObserver*>& observers) = 0;
    virtual ~ISubject();
};

class ORV_API GSubject : public ISubject {
public:
    GSubject();
    bool Attach(IObserver* pObserver) override; // refuses null and duplicates
    bool Detach(IObserver* pObserver) override;
    void Notify(uint32_t nCode, void* pArg) override;
    void GetAllObservers(std::list<IObserver*>& observers) override;
    ~GSubject() override;
    virtual bool IsNotifyEnable() const;
    virtual void EnableNotify(bool bEnable);
    virtual uint64_t GetManageredMemBytes() const;

private:
    // Plain pointers, which keep no observer alive: one destroyed while still listed leaves a
    // dangling entry, so it has to be detached first.
    std::list<IObserver*> m_observers;
    bool m_bNotifyEnabled = true;
};

} // namespace orv
