// A connection library that lacks one entry point, for the loader tests: built once without
// InitDll and once without EnableDbResqueCopy. Its InitDll leaves a mark in the environment so
// that a test can tell it was called before the other entries were looked up.

#include <cstdlib>

class QWidget;
struct TAppStyleRecord;

#define BROKEN_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef KADOCONN_WITHOUT_INIT
BROKEN_EXPORT void InitDll(QWidget *, TAppStyleRecord *)
{
    setenv("KADRIX_TEST_INITDLL_CALLED", "1", 1);
}
#endif

BROKEN_EXPORT void LoadAdoDbConnection(char *buffer, bool *rescueSupported)
{
    if (buffer)
        buffer[0] = '\0';
    if (rescueSupported)
        *rescueSupported = false;
}

BROKEN_EXPORT bool ChangeAdoDbParameters(char *)
{
    return false;
}

BROKEN_EXPORT void CreateDbResqueCopy(const char *) { }

BROKEN_EXPORT bool RestoreDbResqueCopy(const char *)
{
    return false;
}

#ifndef KADOCONN_WITHOUT_ENABLE
BROKEN_EXPORT void EnableDbResqueCopy() { }
#endif
