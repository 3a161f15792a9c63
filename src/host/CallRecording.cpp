/*
 * Holds one process-wide switch, off at first, whose relaxed atomic access orders no other data
 * between threads.
 */
#include "orv/CallRecording.h"

#include <atomic>

namespace orv {

namespace {
std::atomic<bool> g_bEnabled{false};
} // namespace

void CCallRecording::SetEnabled(bool bEnabled) { g_bEnabled.store(bEnabled, std::memory_order_relaxed); }

bool CCallRecording::IsEnabled() { return g_bEnabled.load(std::memory_order_relaxed); }

} // namespace orv
