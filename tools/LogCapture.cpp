// The library's log, as the tool shows it: one sink for the process, so a mutex keeps lines whole when several
// threads load at once, and a thread-local name says which file a line is about.
#include "objimport.h"

namespace objimport {

namespace {
// a plain pointer: nothing for a thread's exit to destroy
thread_local const std::string* t_pFile = nullptr;
} // namespace

struct LogCapture::State {
    int nLevel = 1;
    bool bKeep = false;
    bool bLogKept = false; // the log's own setting, given back at the end
    std::mutex mutex;
    ProgressBar* pBar = nullptr;
    BatchProgress* pBatch = nullptr;
    std::vector<orv::CLogManager::Message> kept;
};

LogCapture::FileScope::FileScope(const std::string& strFile) { t_pFile = &strFile; }
LogCapture::FileScope::~FileScope() { t_pFile = nullptr; }

void LogCapture::Sink(void* pContext, const std::wstring& text, orv::CLogManager::EnLogLevel level) {
    State& state = *static_cast<State*>(pContext);
    if (int(level) > state.nLevel) return;
    std::string line = std::string(LogLevelName(level)) + ": ";
    if (t_pFile) line += *t_pFile + ": ";
    line += WideToUtf8(text);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pBatch) {
        state.pBatch->PrintLine(line);
        return;
    }
    if (state.pBar) state.pBar->Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    // a model of millions of bad lines would otherwise hold millions of messages that nothing reads
    if (state.bKeep) state.kept.push_back({text, level});
}

LogCapture::LogCapture(int nShowLevel, bool bKeep) : m_state(std::make_unique<State>()) {
    m_state->nLevel = nShowLevel;
    m_state->bKeep = bKeep;
    orv::CLogManager* log = orv::CSingleton<orv::CLogManager>::GetInstance();
    m_state->bLogKept = log->IsKeepingMessages();
    log->SetKeepMessages(false); // a file of unknown lines would otherwise keep one message per line
    log->SetSink(&LogCapture::Sink, m_state.get());
}

LogCapture::~LogCapture() {
    orv::CLogManager* log = orv::CSingleton<orv::CLogManager>::GetInstance();
    log->SetSink(nullptr, nullptr);
    log->SetKeepMessages(m_state->bLogKept);
}

void LogCapture::SetBar(ProgressBar* pBar) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pBar = pBar;
}

void LogCapture::SetBatch(BatchProgress* pBatch) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pBatch = pBatch;
}

std::vector<orv::CLogManager::Message> LogCapture::TakeKept() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::move(m_state->kept);
}

} // namespace objimport
