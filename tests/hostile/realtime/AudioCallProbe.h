#pragma once

#include "RealtimeProbeApi.h"

#include <string>

/** The real-time probe library (RealtimeProbe.cpp, loaded with LD_PRELOAD) as a test uses it:
    watch the plug-in's module, mark each audio call, then read what the plug-in's own code did
    inside them. */
class AudioCallProbe
{
public:
    /** Finds the probe's functions in this process. */
    AudioCallProbe();

    /** Stops watching: the module may be unloaded after this. */
    ~AudioCallProbe();

    AudioCallProbe(const AudioCallProbe&) = delete;
    AudioCallProbe& operator=(const AudioCallProbe&) = delete;

    /** True when the probe is loaded into this process. */
    bool isLoaded() const noexcept;

    /** Watches the loaded module at this path and forgets everything counted so far; false when
        no such module is loaded. Call when no audio call runs. */
    bool watch(const std::string& modulePath);

    /** Marks the calling thread as inside an audio call. */
    void enterAudioCall() const noexcept { enterFunction(); }

    /** Marks the calling thread as outside an audio call again. */
    void exitAudioCall() const noexcept { exitFunction(); }

    /** How many of this kind the watched module's code made inside audio calls. */
    unsigned long long count(RtProbeKind) const;

    /** The first of this kind: the function called and its callers, the watched module's marked;
        empty when there was none. Call when no audio call runs. */
    std::string describeFirst(RtProbeKind) const;

    /** What the kind is called in a failure message ("allocations", ...). */
    static const char* getKindName(RtProbeKind) noexcept;

private:
    static void none() noexcept {}

    RtProbeWatchFunction watchFunction = nullptr;
    RtProbeMarkFunction enterFunction = &none;
    RtProbeMarkFunction exitFunction = &none;
    RtProbeResetFunction reset = nullptr;
    RtProbeCountFunction countFunction = nullptr;
    RtProbeFirstFunction first = nullptr;
};
