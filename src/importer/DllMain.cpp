// Entry point of the Windows DLL. It asks the loader for no thread attach and detach notifications, which this
// DLL has no use for. The loader declines for a DLL with static TLS, and the runtime's thread_local support
// gives this one a TLS directory: the call returns FALSE and the TLS callbacks, which run the destructors of
// a thread's thread_local objects when it ends, keep running (seen under wine). Nothing here may rely on
// either outcome: a load gives up its thread's element blocks before it returns (ElementPool.cpp).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD nReason, LPVOID) {
    if (nReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hInstance);
    return TRUE;
}
