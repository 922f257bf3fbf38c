// Preloaded into the programs that the sanitized test runs start: keeps
// Mesa's DRI drivers mapped until the process ends. Mesa unloads its driver
// when the display is closed, and two sanitizers mind:
//  - LeakSanitizer: the driver's own data goes with it, so the memory that
//    data still pointed to (112 bytes in two blocks, every client run) looks
//    leaked at the exit-time check, allocated in a module that is gone, which
//    no suppression can name. Kept mapped, that memory is what it is,
//    referenced by the driver, and needs no suppression.
//  - ThreadSanitizer: a library named in a called_from_lib suppression
//    (tsan.supp) must stay loaded; TSan ends the program when it goes.
// Every other library is closed as usual, and leaks of the program itself are
// found as before: its memory is never referenced from a driver's own data.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// Whether `handle` is a DRI driver (".../dri/<name>_dri.so").
bool isGlDriver(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return false;
    const char* name = std::strrchr(map->l_name, '/');
    name = name ? name + 1 : map->l_name;
    const std::size_t length = std::strlen(name);
    constexpr const char kSuffix[] = "_dri.so";
    return length >= sizeof kSuffix - 1 &&
           std::strcmp(name + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

}  // namespace

// Leaves DRI drivers loaded; closes everything else with the C library's
// dlclose().
extern "C" int dlclose(void* handle)
{
    if (isGlDriver(handle))
        return 0;
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next(handle);
}
