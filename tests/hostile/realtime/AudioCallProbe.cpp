/*
 * Finds the preloaded probe library's entry points by name anywhere in the process and wraps them,
 * so a test can watch one module, mark its audio calls and read back what that module did inside
 * them. The constructor resolves all six functions. A probe with any of them missing counts as not
 * loaded: every call then does nothing, and enter and exit stay the no-op defaults. describeFirst
 * turns the stack the probe recorded into lines of text. Each line names a frame's function and
 * module, read through one ModuleSymbols per module file, built on demand for that call.
 */
#include "AudioCallProbe.h"

#include "ModuleSymbols.h"

#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <memory>
#include <sstream>

namespace
{
template <typename Function> Function find(const char* name)
{
    // RTLD_DEFAULT searches the global scope, which includes a library loaded through LD_PRELOAD;
    // the result is null when the name is absent, and isLoaded relies on that.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

std::string baseName(const char* path)
{
    // The host program's own link_map entry has an empty name, so null and empty both get this
    // label.
    const std::string p(path != nullptr && path[0] != '\0' ? path : "the host program");
    const auto slash = p.find_last_of('/');
    // For example "/usr/lib/x.so" gives "x.so"; a path with no slash is returned whole.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, released here by free; a name that is not a
    // mangled C++ name, such as "malloc", sets a nonzero status and comes back unchanged.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable != nullptr ? std::string(readable.get()) : std::string(name);
}
} // namespace

AudioCallProbe::AudioCallProbe()
{
    watchFunction = find<RtProbeWatchFunction>(rtProbeWatchName);
    reset = find<RtProbeResetFunction>(rtProbeResetName);
    countFunction = find<RtProbeCountFunction>(rtProbeCountName);
    first = find<RtProbeFirstFunction>(rtProbeFirstName);

    const auto foundEnter = find<RtProbeMarkFunction>(rtProbeEnterName);
    const auto foundExit = find<RtProbeMarkFunction>(rtProbeExitName);

    // Enter and exit are installed only when all six functions were found; otherwise clearing
    // watchFunction makes isLoaded false, so count, watch and describeFirst become no-ops and
    // marks stay the no-op defaults.
    if (isLoaded() && foundEnter != nullptr && foundExit != nullptr)
    {
        enterFunction = foundEnter;
        exitFunction = foundExit;
    }
    else
    {
        watchFunction = nullptr;
    }
}

AudioCallProbe::~AudioCallProbe()
{
    // A null path makes the probe stop comparing against the watched module's link_map.
    if (isLoaded())
        watchFunction(nullptr);
}

bool AudioCallProbe::isLoaded() const noexcept
{
    return watchFunction != nullptr && reset != nullptr && countFunction != nullptr && first != nullptr;
}

bool AudioCallProbe::watch(const std::string& modulePath)
{
    // The probe returns 0 when the module is not already loaded; counts and first records are
    // cleared only after a successful watch.
    if (!isLoaded() || watchFunction(modulePath.c_str()) == 0)
        return false;

    reset();
    return true;
}

unsigned long long AudioCallProbe::count(RtProbeKind kind) const
{
    return isLoaded() ? countFunction(kind) : 0;
}

std::string AudioCallProbe::describeFirst(RtProbeKind kind) const
{
    if (!isLoaded())
        return {};

    // 64 matches the probe's own frame buffer; 6 is how many callers beyond the plug-in's frame
    // are shown.
    constexpr int maxFrames = 64, shownBeyondPlugin = 6;
    void* frames[maxFrames];
    const char* call = nullptr;
    int pluginFrame = -1;
    // Copies at most maxFrames return addresses and gives the index of the innermost frame in the
    // watched module, or -1.
    const int numFrames = first(kind, &call, frames, maxFrames, &pluginFrame);

    if (numFrames == 0 || call == nullptr)
        return {};

    // Keyed by path so each module file is parsed once per description, however many frames fall
    // in it.
    std::map<std::string, std::unique_ptr<ModuleSymbols>> symbolsByModule;
    std::ostringstream text;
    text << call;

    // With pluginFrame 3 this prints frames 0 to 9; with -1 it prints at most frames 0 to 5.
    for (int i = 0; i < numFrames && i <= pluginFrame + shownBeyondPlugin; ++i)
    {
        // Return addresses: the call itself is the byte before.
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
        Dl_info info{};
        link_map* module = nullptr;
        std::string name;

        // RTLD_DL_LINKMAP also returns the module's link_map, whose l_addr is the load bias needed
        // for a file address.
        if (dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&module),
                    RTLD_DL_LINKMAP) != 0 &&
            module != nullptr)
        {
            // The host program's own entry has no name.
            const std::string path =
                module->l_name != nullptr && module->l_name[0] != '\0' ? module->l_name : "/proc/self/exe";

            {
                auto& symbols = symbolsByModule[path];
                if (symbols == nullptr)
                    symbols = std::make_unique<ModuleSymbols>(path);
                // Subtracting the load bias turns the runtime address into the file address that
                // symbol values use.
                name = symbols->nameAt(address - module->l_addr);
            }

            // The file's tables may hold no function covering the address; dladdr's nearest
            // exported symbol is the fallback.
            if (name.empty() && info.dli_sname != nullptr)
                name = demangle(info.dli_sname);
        }

        // The plug-in's frame is prefixed "=> "; an unnamed frame prints "?" with its module's
        // base name.
        text << "\n    " << (i == pluginFrame ? "=> " : "   ") << (name.empty() ? "?" : name) << " ["
             << baseName(module != nullptr ? module->l_name : info.dli_fname) << "]";
    }

    return text.str();
}

const char* AudioCallProbe::getKindName(RtProbeKind kind) noexcept
{
    // rtProbeNumKinds only counts the kinds, so it and any out-of-range value give "?".
    switch (kind)
    {
    case rtProbeAllocation:
        return "allocations";
    case rtProbeFree:
        return "frees";
    case rtProbeLockWait:
        return "waits on a lock another thread held";
    case rtProbeBlockingCall:
        return "blocking calls";
    case rtProbeNumKinds:
        break;
    }

    return "?";
}
