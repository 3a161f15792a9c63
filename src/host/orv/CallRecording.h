// Whether the stand-in host objects record the calls made on them: renderables their call trace and state set
// calls, the material library and its appearances every call with its values. Off by default, since a record
// per call grows with the scene; tests and tools that check a build turn it on for as long as they look.
#pragma once

#include "orv/Export.h"

namespace orv {

class ORV_API CCallRecording {
public:
    // Process-wide; calls made while it is off leave no record, and records made before stay readable.
    static void SetEnabled(bool bEnabled);
    static bool IsEnabled();
};

} // namespace orv
