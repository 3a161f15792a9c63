// The progress bar on standard error, driven by the importer's progress notifications (code 1, percentage in
// the pointer argument itself).
#include <cstdint>

#include "objimport.h"
#include "objimporter/ObjImporter.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace objimport {

namespace {
constexpr int kBarWidth = 40;
}

bool IsTerminal(FILE* pFile) {
#if defined(_WIN32)
    return _isatty(_fileno(pFile)) != 0;
#else
    return isatty(fileno(pFile)) != 0;
#endif
}

bool WantProgress(const ToolOptions& options) {
    return options.nProgress == 1 || (options.nProgress == -1 && IsTerminal(stderr));
}

ProgressBar::ProgressBar(FILE* pOut) : m_pOut(pOut) {}

std::string ProgressBar::Format(int nPercent, int nWidth) {
    if (nPercent < 0) nPercent = 0;
    if (nPercent > 100) nPercent = 100;
    int nFilled = nPercent * nWidth / 100;
    std::string s = "[";
    s.append(size_t(nFilled), '#');
    s.append(size_t(nWidth - nFilled), '.');
    s += "] ";
    std::string pct = std::to_string(nPercent);
    s.append(3 - pct.size(), ' ');
    return s + pct + "%";
}

void ProgressBar::Update(orv::ISubject*, uint32_t nCode, void* pArg) {
    if (nCode != kObjImportProgress) return;
    int nPercent = int(reinterpret_cast<intptr_t>(pArg));
    // 85 and 100 arrive twice in a row, and a bar cleared for a log line waits for the next new value: a
    // percentage shown twice would read as a stall
    if (nPercent == m_nLast) return;
    m_nLast = nPercent;
    std::fprintf(m_pOut, "\r%s", Format(nPercent, kBarWidth).c_str());
    std::fflush(m_pOut);
    m_bShown = true;
}

void ProgressBar::Clear() {
    if (!m_bShown) return;
    // spaces rather than an escape sequence: not every Windows console reads them
    std::fprintf(m_pOut, "\r%*s\r", kBarWidth + 7, "");
    std::fflush(m_pOut);
    m_bShown = false;
}

} // namespace objimport
