// Entry point of the Windows DLL. It asks the loader for no thread attach and detach notifications, which this
// DLL has no use for. The loader declines for a DLL with static TLS, which the runtime gives this one: the call
// returns FALSE and the TLS callbacks keep running at every thread's start and end (seen under wine). The
// importer needs neither: its one thread_local, the element pool's carving state, has no destructor and holds
// no block once a load has returned.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD nReason, LPVOID) {
    if (nReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hInstance);
    return TRUE;
}
