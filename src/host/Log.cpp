/*
 * Passes each message to one process-wide sink and, on request, keeps it, with one mutex over the
 * sink, the kept list and the count.
 */
#include "orv/Log.h"

namespace orv {

CLogManager* CLogManager::SingletonInstance() {
    static CLogManager instance;
    return &instance;
}

void CLogManager::Log(const std::wstring& text, EnLogLevel level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nLogged;
    // The sink runs under the mutex, so a sink that calls back into this log would deadlock.
    if (m_sink) m_sink(m_pSinkContext, text, level);
    if (m_bKeep) m_messages.push_back({text, level});
}

void CLogManager::SetSink(Sink sink, void* pContext) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
    m_pSinkContext = pContext;
}

void CLogManager::SetKeepMessages(bool bKeep) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bKeep = bKeep;
}

bool CLogManager::IsKeepingMessages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bKeep;
}

void CLogManager::ClearMessages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// Counts every message logged, kept or not; ClearMessages leaves the count alone.
size_t CLogManager::GetMessageCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLogged;
}

} // namespace orv
