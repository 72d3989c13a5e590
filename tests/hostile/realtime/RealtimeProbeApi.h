#pragma once

/** What the real-time probe library (loaded with LD_PRELOAD) exports. A test finds these with
    dlsym, so that it links and runs without the probe, and can tell that the probe is missing.

    The probe counts what the watched module's own code does while the calling thread is inside
    an audio call: allocations, frees, waits on a mutex another thread holds, and calls that
    block. A call counts as the module's when, of its callers in that module or in the host
    program, the innermost is in the module: the libraries in between (the C and C++ libraries,
    the loader) only pass it on, and the host program's own code never counts.
*/
extern "C"
{
    /** What the probe counts. */
    enum RtProbeKind
    {
        rtProbeAllocation,   /**< malloc, calloc, realloc, memalign and their kin */
        rtProbeFree,         /**< free */
        rtProbeLockWait,     /**< a mutex, read-write lock or spin lock held by another thread */
        rtProbeBlockingCall, /**< sleeping, yielding, waiting on a condition or semaphore, I/O */
        rtProbeNumKinds
    };

    /** Watches the loaded module at this path (one at a time; null watches none). Returns 0 when
        no such module is loaded. Call when no audio call runs. */
    using RtProbeWatchFunction = int (*)(const char* modulePath);

    /** Marks the calling thread as inside, or no longer inside, an audio call. */
    using RtProbeMarkFunction = void (*)();

    /** Forgets everything counted so far. Call when no audio call runs. */
    using RtProbeResetFunction = void (*)();

    /** How many of this kind were counted. */
    using RtProbeCountFunction = unsigned long long (*)(int kind);

    /** The first of this kind: the function called, and up to maxFrames return addresses of its
        callers, innermost first, starting with the first caller outside the probe. Returns the
        number of addresses written, and sets *pluginFrame to the index of the first one in the
        watched module; 0 and a null call when none was counted. Call when no audio call runs. */
    using RtProbeFirstFunction = int (*)(int kind, const char** call, void** frames, int maxFrames,
                                         int* pluginFrame);

    /** The names the functions above are exported under. */
    inline constexpr const char* rtProbeWatchName = "dqm359_rtprobe_watch";
    inline constexpr const char* rtProbeEnterName = "dqm359_rtprobe_enter_audio_call";
    inline constexpr const char* rtProbeExitName = "dqm359_rtprobe_exit_audio_call";
    inline constexpr const char* rtProbeResetName = "dqm359_rtprobe_reset";
    inline constexpr const char* rtProbeCountName = "dqm359_rtprobe_count";
    inline constexpr const char* rtProbeFirstName = "dqm359_rtprobe_first";
}
