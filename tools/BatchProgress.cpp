// One progress bar for a batch: the bytes of the finished models and the loaded share of the running ones, over
// the bytes of all; redrawn when the percentage changes, with the count of finished models.
#include <algorithm>

#include "objimport.h"

namespace objimport {

namespace {
constexpr int kBarWidth = 40;
}

BatchProgress::BatchProgress(FILE* pOut, bool bShow, uint64_t nTotalBytes, size_t nJobs)
    : m_pOut(pOut), m_bShow(bShow), m_nTotal(nTotalBytes), m_nJobs(nJobs) {}

std::string BatchProgress::Format(int nPercent, size_t nDone, size_t nJobs) {
    return ProgressBar::Format(nPercent, kBarWidth) + "  " + std::to_string(nDone) + "/" + std::to_string(nJobs);
}

void BatchProgress::SetShare(size_t nSlot, uint64_t nBytes, double dShare) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_partial.size() <= nSlot) m_partial.resize(nSlot + 1, 0.0);
    m_partial[nSlot] = double(nBytes) * std::min(1.0, std::max(0.0, dShare));
    DrawLocked();
}

void BatchProgress::Finish(size_t nSlot, uint64_t nBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nSlot < m_partial.size()) m_partial[nSlot] = 0;
    m_nFinishedBytes += nBytes;
    ++m_nDone;
    DrawLocked();
}

void BatchProgress::PrintLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bShown) std::fprintf(m_pOut, "\r%*s\r", int(Format(100, m_nJobs, m_nJobs).size()), "");
    std::fprintf(m_pOut, "%s\n", text.c_str());
    m_bShown = false; // drawn again below the line at the next percentage, never twice at one
    std::fflush(m_pOut);
}

void BatchProgress::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bShown) return;
    std::fprintf(m_pOut, "\r%*s\r", int(Format(100, m_nJobs, m_nJobs).size()), "");
    std::fflush(m_pOut);
    m_bShown = false;
}

int BatchProgress::GetLastPercent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLast;
}

size_t BatchProgress::GetDone() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDone;
}

void BatchProgress::DrawLocked() {
    double dLoaded = double(m_nFinishedBytes);
    for (double d : m_partial) dLoaded += d;
    // a batch of empty files still moves, by count
    double dFraction =
        m_nTotal > 0 ? dLoaded / double(m_nTotal) : double(m_nDone) / double(std::max<size_t>(1, m_nJobs));
    int nPercent = m_nDone == m_nJobs ? 100 : std::min(99, int(dFraction * 100));
    if (nPercent == m_nLast) return;
    m_nLast = nPercent;
    if (!m_bShow) return;
    std::fprintf(m_pOut, "\r%s", Format(nPercent, m_nDone, m_nJobs).c_str());
    std::fflush(m_pOut);
    m_bShown = true;
}

} // namespace objimport
