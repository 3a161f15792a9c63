// The process's log manager. A host receives the messages through a sink; the manager keeps them for reading
// back only when asked to. Any thread may log at any time: loads on several threads log through the one manager.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "orv/Export.h"

namespace orv {

template <class T>
class CSingleton {
public:
    static T* GetInstance() { return T::SingletonInstance(); }
};

class ORV_API CLogManager {
public:
    enum EnLogLevel { LOG_ERROR = 0, LOG_WARNING = 1, LOG_INFO = 2, LOG_DEBUG = 3 };

    struct Message {
        std::wstring text;
        EnLogLevel level;
    };
    using Sink = void (*)(void* pContext, const std::wstring& text, EnLogLevel level);

    static CLogManager* SingletonInstance();

    void Log(const std::wstring& text, EnLogLevel level);

    // A host forwards messages (to stderr, a window) through a sink. The sink gets one message at a time, in
    // the order they are logged, and must not log itself.
    void SetSink(Sink sink, void* pContext);
    // Off by default: a process that loads for a long time would otherwise hold every message it ever logged.
    // Kept messages are for tests and tools that read them back.
    void SetKeepMessages(bool bKeep);
    bool IsKeepingMessages() const;
    // The kept messages themselves: read them while no thread logs.
    const std::vector<Message>& GetMessages() const { return m_messages; }
    void ClearMessages();
    // Messages logged since the manager was created, kept or not.
    size_t GetMessageCount() const;

private:
    CLogManager() = default;
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    Sink m_sink = nullptr;
    void* m_pSinkContext = nullptr;
    bool m_bKeep = false;
    size_t m_nLogged = 0;
};

} // namespace orv
