// version_fixture.dll: an otherwise empty DLL that carries a known version resource
// (version_fixture.rc) for the version and listing tests.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}
