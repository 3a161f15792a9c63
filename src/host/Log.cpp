#include "orv/Log.h"

namespace orv {

CLogManager* CLogManager::SingletonInstance() {
    static CLogManager instance;
    return &instance;
}

void CLogManager::Log(const std::wstring& text, EnLogLevel level) {
    ++m_nLogged;
    if (m_sink) m_sink(m_pSinkContext, text, level);
    if (m_bKeep) m_messages.push_back({text, level});
}

void CLogManager::SetSink(Sink sink, void* pContext) {
    m_sink = sink;
    m_pSinkContext = pContext;
}

void CLogManager::SetKeepMessages(bool bKeep) { m_bKeep = bKeep; }

void CLogManager::ClearMessages() { m_messages.clear(); }

} // namespace orv
