// A library a test loads into its own process with LD_PRELOAD: it stands in front of the C
// library's allocator, locks and blocking calls, and counts the ones a watched plug-in module
// makes inside the audio calls the test marks (see RealtimeProbeApi.h).
//
// Outside a marked audio call every function passes straight through. Inside one, the probe
// walks the stack to find whose call it is; that walk must not come back here, so the thread
// notes that it is inside the probe, and the unwinder is set up once at load time (its first use
// loads libgcc_s and allocates).

#include "RealtimeProbeApi.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

// The C library's own allocator entry points are called directly, so the allocation hooks below
// need no symbol lookup to forward.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void __libc_free(void*);
}

// C linkage with default visibility lets these definitions take the place of the C library's when
// preloaded, and lets AudioCallProbe find the control functions with dlsym.
#define RTPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// The deepest stack walked, and the size of each record's saved stack.
constexpr int maxDepth = 64;

// initial-exec puts the flag at a fixed offset from the thread pointer, so reading it inside a
// hook needs no call into the loader. inAudioCall is set by enter and exit, one per thread.
__thread bool inAudioCall __attribute__((tls_model("initial-exec"))) = false;
// Set while the probe itself works, so its own allocations and locks pass straight through.
__thread bool inProbe __attribute__((tls_model("initial-exec"))) = false;

// Written by watch on the test's thread and read by every hook on the audio thread; null means
// nothing is watched.
std::atomic<const link_map*> watchedModule{nullptr};
// Set once at load; frames in this module are skipped when deciding whose call it is.
const link_map* probeModule = nullptr;

// One per kind: the count of every call the watched module made, and the stack of the first one
// since the last reset.
struct Record
{
    std::atomic<unsigned long long> count{0};
    // Claimed once per reset by whichever thread notes the first call; only that thread fills call
    // and frames, and they should be read only when no audio call runs.
    std::atomic<bool> claimed{false};
    const char* call = nullptr;
    int numFrames = 0;
    int pluginFrame = -1;
    void* frames[maxDepth] = {};
};

Record records[rtProbeNumKinds];

/** The next definition of a function after this library's: the C library's. */
template <typename Function> struct Real
{
    const char* name;
    const char* version; // for functions the C library keeps in more than one version

    std::atomic<Function> function{nullptr};

    // Relaxed ordering is enough: every thread that resolves the symbol gets the same pointer, so
    // a repeated store is harmless.
    Function get() noexcept
    {
        auto f = function.load(std::memory_order_relaxed);

        if (f == nullptr)
        {
            // RTLD_NEXT yields the definition after this library's in lookup order; dlvsym binds
            // the named version instead of whichever one dlsym would choose.
            void* symbol = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
            f = reinterpret_cast<Function>(symbol);
            function.store(f, std::memory_order_relaxed);
        }

        return f;
    }
};

Real<int (*)(void**, size_t, size_t)> realPosixMemalign{"posix_memalign", nullptr};
Real<void* (*)(size_t, size_t)> realAlignedAlloc{"aligned_alloc", nullptr};
Real<void* (*)(size_t, size_t)> realMemalign{"memalign", nullptr};
Real<void* (*)(void*, size_t, size_t)> realReallocArray{"reallocarray", nullptr};
Real<void* (*)(size_t)> realValloc{"valloc", nullptr};
Real<void* (*)(size_t)> realPvalloc{"pvalloc", nullptr};
Real<int (*)(pthread_mutex_t*)> realMutexLock{"pthread_mutex_lock", nullptr};
Real<int (*)(pthread_mutex_t*)> realMutexTryLock{"pthread_mutex_trylock", nullptr};
Real<int (*)(pthread_mutex_t*, const timespec*)> realMutexTimedLock{"pthread_mutex_timedlock", nullptr};
Real<int (*)(pthread_rwlock_t*)> realRwReadLock{"pthread_rwlock_rdlock", nullptr};
Real<int (*)(pthread_rwlock_t*)> realRwTryReadLock{"pthread_rwlock_tryrdlock", nullptr};
Real<int (*)(pthread_rwlock_t*)> realRwWriteLock{"pthread_rwlock_wrlock", nullptr};
Real<int (*)(pthread_rwlock_t*)> realRwTryWriteLock{"pthread_rwlock_trywrlock", nullptr};
Real<int (*)(pthread_spinlock_t*)> realSpinLock{"pthread_spin_lock", nullptr};
Real<int (*)(pthread_spinlock_t*)> realSpinTryLock{"pthread_spin_trylock", nullptr};
// The condition-variable functions are bound to this specific version.
Real<int (*)(pthread_cond_t*, pthread_mutex_t*)> realCondWait{"pthread_cond_wait", "GLIBC_2.3.2"};
Real<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)> realCondTimedWait{"pthread_cond_timedwait",
                                                                                    "GLIBC_2.3.2"};
Real<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> realCondClockWait{
    "pthread_cond_clockwait", nullptr};
Real<int (*)(sem_t*)> realSemWait{"sem_wait", nullptr};
Real<int (*)(sem_t*, const timespec*)> realSemTimedWait{"sem_timedwait", nullptr};
Real<int (*)(sem_t*, clockid_t, const timespec*)> realSemClockWait{"sem_clockwait", nullptr};
Real<int (*)(pthread_t, void**)> realJoin{"pthread_join", nullptr};
Real<int (*)(const timespec*, timespec*)> realNanosleep{"nanosleep", nullptr};
Real<int (*)(clockid_t, int, const timespec*, timespec*)> realClockNanosleep{"clock_nanosleep", nullptr};
Real<int (*)(useconds_t)> realUsleep{"usleep", nullptr};
Real<unsigned int (*)(unsigned int)> realSleep{"sleep", nullptr};
Real<int (*)()> realSchedYield{"sched_yield", nullptr};
Real<ssize_t (*)(int, void*, size_t)> realRead{"read", nullptr};
Real<ssize_t (*)(int, const void*, size_t)> realWrite{"write", nullptr};
Real<int (*)(pollfd*, nfds_t, int)> realPoll{"poll", nullptr};
Real<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)> realSelect{"select", nullptr};

/** The loaded module holding this address. _dl_find_object, not dladdr: dladdr searches the
    module's symbols too, which would slow the audio calls it watches by orders of magnitude. */
const link_map* moduleOf(void* address) noexcept
{
    // Returns 0 and fills dlfo_link_map when a loaded module holds the address; nullptr otherwise.
    dl_find_object found;
    return _dl_find_object(address, &found) == 0 ? found.dlfo_link_map : nullptr;
}

/** Counts a call of this kind when the watched module made it inside an audio call. */
void noteIfThePlugins(RtProbeKind kind, const char* call) noexcept
{
    // Acquire pairs with watch's release store, so a module set by watch is seen whole.
    const auto* plugin = watchedModule.load(std::memory_order_acquire);

    if (plugin == nullptr)
        return;

    // Set before the walk so any allocation or lock taken by backtrace or _dl_find_object passes
    // through uncounted instead of recursing.
    inProbe = true;

    void* frames[maxDepth];
    const int depth = backtrace(frames, maxDepth);

    // The callers' frames start after the probe's. Libraries in between (the C and C++
    // libraries, the loader) pass the call on; the innermost frame in the watched module or in
    // the host program decides whose call it is.
    int first = 0;
    // The innermost frames are this hook and noteIfThePlugins; the scan starts past them.
    while (first < depth && moduleOf(frames[first]) == probeModule)
        ++first;

    int pluginFrame = -1;

    // Stops at the first frame in the watched module, or at the first frame in the host program,
    // whose entry has an empty name. Frames libc → libstdc++ → plug-in count the call; libc → host
    // → plug-in do not. Frames in no known module are passed over.
    for (int i = first; i < depth && pluginFrame < 0; ++i)
    {
        // A return address: the call itself is the byte before.
        const auto* module = moduleOf(static_cast<char*>(frames[i]) - 1);

        if (module == plugin)
            pluginFrame = i;
        else if (module != nullptr && (module->l_name == nullptr || module->l_name[0] == '\0'))
            break;
    }

    // Every call the plug-in made is counted; only the first also keeps its stack.
    if (pluginFrame >= 0)
    {
        auto& record = records[kind];
        record.count.fetch_add(1, std::memory_order_relaxed);

        bool unclaimed = false;

        // Only the caller that changes claimed from false wins, so concurrent first calls cannot
        // both write the record.
        if (record.claimed.compare_exchange_strong(unclaimed, true, std::memory_order_acq_rel))
        {
            record.call = call;
            // Saved frames are rebased past the probe's own: depth 20, first 2 and pluginFrame 5
            // give 18 frames with the plug-in at 3.
            record.numFrames = depth - first;
            record.pluginFrame = pluginFrame - first;

            for (int i = first; i < depth; ++i)
                record.frames[i - first] = frames[i];
        }
    }

    inProbe = false;
}

inline bool watching() noexcept
{
    // Hooks count only on a marked thread and never during the probe's own work.
    return inAudioCall && !inProbe;
}

inline void noteBlockingCall(const char* call) noexcept
{
    if (watching())
        noteIfThePlugins(rtProbeBlockingCall, call);
}

/** Takes a lock with its try function first: a lock another thread holds is a wait. */
template <typename Lock, typename Function>
int lockNoting(Real<Function>& lock, Real<Function>& tryLock, Lock* l, const char* call) noexcept
{
    // A try that succeeds, or fails with anything but EBUSY, returns at once and is not noted.
    // Only EBUSY, meaning the lock is held, counts as a wait before the blocking lock is taken.
    if (watching())
    {
        const int result = tryLock.get()(l);

        if (result != EBUSY)
            return result;

        noteIfThePlugins(rtProbeLockWait, call);
    }

    return lock.get()(l);
}

__attribute__((constructor)) void setUpBeforeAnyAudioCall()
{
    // Runs as the library loads, before main. The backtrace result is discarded; the call exists
    // only for its one-time setup.
    inProbe = true;

    void* frames[4];
    backtrace(frames, 4);
    // Any function of this library identifies the probe's own module.
    probeModule = moduleOf(reinterpret_cast<void*>(&noteIfThePlugins));

    // Resolving every forwarded function here means get never calls dlsym inside an audio call.
    realPosixMemalign.get();
    realAlignedAlloc.get();
    realMemalign.get();
    realReallocArray.get();
    realValloc.get();
    realPvalloc.get();
    realMutexLock.get();
    realMutexTryLock.get();
    realMutexTimedLock.get();
    realRwReadLock.get();
    realRwTryReadLock.get();
    realRwWriteLock.get();
    realRwTryWriteLock.get();
    realSpinLock.get();
    realSpinTryLock.get();
    realCondWait.get();
    realCondTimedWait.get();
    realCondClockWait.get();
    realSemWait.get();
    realSemTimedWait.get();
    realSemClockWait.get();
    realJoin.get();
    realNanosleep.get();
    realClockNanosleep.get();
    realUsleep.get();
    realSleep.get();
    realSchedYield.get();
    realRead.get();
    realWrite.get();
    realPoll.get();
    realSelect.get();

    inProbe = false;
}
} // namespace

//==============================================================================
RTPROBE_EXPORT int dqm359_rtprobe_watch(const char* modulePath)
{
    // A null path stops watching and always succeeds.
    if (modulePath == nullptr)
    {
        watchedModule.store(nullptr, std::memory_order_release);
        return 1;
    }

    // RTLD_NOLOAD returns a handle only for a module already loaded, never loading one; dlclose
    // then drops the reference this added.
    void* handle = dlopen(modulePath, RTLD_LAZY | RTLD_NOLOAD);

    if (handle == nullptr)
        return 0;

    link_map* module = nullptr;
    // The link_map stays valid only while the module stays loaded, which is why the destructor
    // stops watching first.
    const bool found = dlinfo(handle, RTLD_DI_LINKMAP, &module) == 0 && module != nullptr;
    watchedModule.store(found ? module : nullptr, std::memory_order_release);
    dlclose(handle);
    return found ? 1 : 0;
}

RTPROBE_EXPORT void dqm359_rtprobe_enter_audio_call()
{
    // Only this thread's flag changes; other threads stay unmarked.
    inAudioCall = true;
}

RTPROBE_EXPORT void dqm359_rtprobe_exit_audio_call()
{
    inAudioCall = false;
}

// Call when no audio call runs; claimed is cleared last, so a new first record is written over
// cleared fields.
RTPROBE_EXPORT void dqm359_rtprobe_reset()
{
    for (auto& record : records)
    {
        record.count.store(0, std::memory_order_relaxed);
        record.call = nullptr;
        record.numFrames = 0;
        record.pluginFrame = -1;
        record.claimed.store(false, std::memory_order_release);
    }
}

RTPROBE_EXPORT unsigned long long dqm359_rtprobe_count(int kind)
{
    // An out-of-range kind reads as 0 rather than indexing past the records.
    return kind >= 0 && kind < rtProbeNumKinds ? records[kind].count.load(std::memory_order_relaxed) : 0;
}

// The outputs are cleared first, so a 0 return always leaves call null and pluginFrame -1.
RTPROBE_EXPORT int dqm359_rtprobe_first(int kind, const char** call, void** frames, int maxFrames,
                                        int* pluginFrame)
{
    *call = nullptr;
    *pluginFrame = -1;

    if (kind < 0 || kind >= rtProbeNumKinds || !records[kind].claimed.load(std::memory_order_acquire))
        return 0;

    const auto& record = records[kind];
    // A saved stack longer than the caller's buffer is cut to maxFrames.
    const int n = record.numFrames < maxFrames ? record.numFrames : maxFrames;

    for (int i = 0; i < n; ++i)
        frames[i] = record.frames[i];

    *call = record.call;
    *pluginFrame = record.pluginFrame;
    return n;
}

//==============================================================================
// Allocation. operator new and the C++ library's containers come through malloc.
RTPROBE_EXPORT void* malloc(size_t size)
{
    // Noted before forwarding, so the walk records the caller's stack as it made the request.
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "malloc");

    // Forwarded straight to the C library's internal malloc, with no lookup needed.
    return __libc_malloc(size);
}

RTPROBE_EXPORT void* calloc(size_t count, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "calloc");

    return __libc_calloc(count, size);
}

RTPROBE_EXPORT void* realloc(void* pointer, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "realloc");

    return __libc_realloc(pointer, size);
}

RTPROBE_EXPORT void free(void* pointer)
{
    // free(nullptr) does nothing by the C standard, so it is not counted.
    if (pointer != nullptr && watching())
        noteIfThePlugins(rtProbeFree, "free");

    __libc_free(pointer);
}

RTPROBE_EXPORT int posix_memalign(void** pointer, size_t alignment, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "posix_memalign");

    // The remaining allocators forward through pointers resolved at load.
    return realPosixMemalign.get()(pointer, alignment, size);
}

RTPROBE_EXPORT void* aligned_alloc(size_t alignment, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "aligned_alloc");

    return realAlignedAlloc.get()(alignment, size);
}

RTPROBE_EXPORT void* memalign(size_t alignment, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "memalign");

    return realMemalign.get()(alignment, size);
}

RTPROBE_EXPORT void* reallocarray(void* pointer, size_t count, size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "reallocarray");

    return realReallocArray.get()(pointer, count, size);
}

RTPROBE_EXPORT void* valloc(size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "valloc");

    return realValloc.get()(size);
}

RTPROBE_EXPORT void* pvalloc(size_t size)
{
    if (watching())
        noteIfThePlugins(rtProbeAllocation, "pvalloc");

    return realPvalloc.get()(size);
}

//==============================================================================
// Locks.
RTPROBE_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    // Read, write and spin locks share this try-first path.
    return lockNoting(realMutexLock, realMutexTryLock, mutex, "pthread_mutex_lock");
}

RTPROBE_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until)
{
    // Same try-first rule inline, because the real call also takes a deadline.
    if (watching())
    {
        const int result = realMutexTryLock.get()(mutex);

        if (result != EBUSY)
            return result;

        noteIfThePlugins(rtProbeLockWait, "pthread_mutex_timedlock");
    }

    return realMutexTimedLock.get()(mutex, until);
}

RTPROBE_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    return lockNoting(realRwReadLock, realRwTryReadLock, lock, "pthread_rwlock_rdlock");
}

RTPROBE_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    return lockNoting(realRwWriteLock, realRwTryWriteLock, lock, "pthread_rwlock_wrlock");
}

RTPROBE_EXPORT int pthread_spin_lock(pthread_spinlock_t* lock)
{
    return lockNoting(realSpinLock, realSpinTryLock, lock, "pthread_spin_lock");
}

//==============================================================================
// Blocking calls. juce::SpinLock yields while another thread holds it.
RTPROBE_EXPORT int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    // Every blocking call inside a marked audio call is noted whether or not it would actually
    // wait.
    noteBlockingCall("pthread_cond_wait");
    return realCondWait.get()(condition, mutex);
}

RTPROBE_EXPORT int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                          const timespec* until)
{
    noteBlockingCall("pthread_cond_timedwait");
    return realCondTimedWait.get()(condition, mutex, until);
}

RTPROBE_EXPORT int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                          const timespec* until)
{
    noteBlockingCall("pthread_cond_clockwait");
    return realCondClockWait.get()(condition, mutex, clock, until);
}

RTPROBE_EXPORT int sem_wait(sem_t* semaphore)
{
    noteBlockingCall("sem_wait");
    return realSemWait.get()(semaphore);
}

RTPROBE_EXPORT int sem_timedwait(sem_t* semaphore, const timespec* until)
{
    noteBlockingCall("sem_timedwait");
    return realSemTimedWait.get()(semaphore, until);
}

RTPROBE_EXPORT int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
{
    noteBlockingCall("sem_clockwait");
    return realSemClockWait.get()(semaphore, clock, until);
}

RTPROBE_EXPORT int pthread_join(pthread_t thread, void** result)
{
    noteBlockingCall("pthread_join");
    return realJoin.get()(thread, result);
}

RTPROBE_EXPORT int nanosleep(const timespec* duration, timespec* remaining)
{
    noteBlockingCall("nanosleep");
    return realNanosleep.get()(duration, remaining);
}

RTPROBE_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* remaining)
{
    noteBlockingCall("clock_nanosleep");
    return realClockNanosleep.get()(clock, flags, duration, remaining);
}

RTPROBE_EXPORT int usleep(useconds_t microseconds)
{
    noteBlockingCall("usleep");
    return realUsleep.get()(microseconds);
}

RTPROBE_EXPORT unsigned int sleep(unsigned int seconds)
{
    noteBlockingCall("sleep");
    return realSleep.get()(seconds);
}

RTPROBE_EXPORT int sched_yield()
{
    noteBlockingCall("sched_yield");
    // Counted even when no other thread is runnable and the yield returns at once.
    return realSchedYield.get()();
}

RTPROBE_EXPORT ssize_t read(int file, void* data, size_t size)
{
    noteBlockingCall("read");
    // Counted for any file descriptor, including one that would never block; calls from host
    // frames are screened out by the stack check.
    return realRead.get()(file, data, size);
}

RTPROBE_EXPORT ssize_t write(int file, const void* data, size_t size)
{
    noteBlockingCall("write");
    return realWrite.get()(file, data, size);
}

RTPROBE_EXPORT int poll(pollfd* files, nfds_t count, int timeout)
{
    noteBlockingCall("poll");
    return realPoll.get()(files, count, timeout);
}

RTPROBE_EXPORT int select(int count, fd_set* reading, fd_set* writing, fd_set* failing, timeval* timeout)
{
    noteBlockingCall("select");
    return realSelect.get()(count, reading, writing, failing, timeout);
}
