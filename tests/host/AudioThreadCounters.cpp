#include "AudioThreadCounters.h"

#include <cstdlib>
#include <limits.h>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
    #define TUMBRIX_HOST_COUNTERS 0
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define TUMBRIX_HOST_COUNTERS 0
    #endif
#endif

#ifndef TUMBRIX_HOST_COUNTERS
    #define TUMBRIX_HOST_COUNTERS 1
#endif

#if TUMBRIX_HOST_COUNTERS
    #include <link.h>
    #include <unwind.h>
#endif

namespace tumbrix::host
{

AudioThreadCounts& AudioThreadCounts::operator+= (const AudioThreadCounts& other)
{
    pluginAllocations += other.pluginAllocations;
    pluginLocks += other.pluginLocks;
    frameworkAllocations += other.frameworkAllocations;
    frameworkLocks += other.frameworkLocks;
    return *this;
}

namespace counters::detail
{
    /** The function the self-check watches: one allocation and one lock under it. */
    __attribute__ ((noinline)) void watchedForTheSelfCheck();
} // namespace counters::detail

#if TUMBRIX_HOST_COUNTERS

namespace
{
    struct CodeRange
    {
        std::uintptr_t start = 0, end = 0;
    };

    // Written on the message thread before any audio thread starts, read by those threads after.
    constexpr int maxRanges = 16;
    CodeRange watched[maxRanges];
    int numWatched = 0;

    // Plain zero-initialised thread locals: reading them takes no lock and calls no initialiser.
    thread_local std::size_t counted[2][2] = {}; // [plugin][lock]
    thread_local int counting = 0;
    thread_local bool inside = false;

    _Unwind_Reason_Code checkFrame (_Unwind_Context* context, void* found)
    {
        const auto ip = (std::uintptr_t) _Unwind_GetIP (context);

        for (int r = 0; r < numWatched; ++r)
            if (ip > watched[r].start && ip <= watched[r].end)
            {
                *static_cast<bool*> (found) = true;
                return _URC_END_OF_STACK;
            }

        return _URC_NO_REASON;
    }

    void note (bool isLock) noexcept
    {
        if (counting == 0 || inside)
            return;

        inside = true;
        bool plugin = false;
        _Unwind_Backtrace (checkFrame, &plugin);
        ++counted[plugin ? 1 : 0][isLock ? 1 : 0];
        inside = false;
    }

    /** The load address of the object at this path (the program itself for an empty path). */
    struct FindObject
    {
        juce::String path;
        std::uintptr_t base = 0;
        bool found = false;
    };

    juce::String realPathOf (const char* path)
    {
        char resolved[PATH_MAX];
        return realpath (path, resolved) != nullptr ? juce::String (resolved) : juce::String();
    }

    int visitObject (dl_phdr_info* info, size_t, void* data)
    {
        auto& wanted = *static_cast<FindObject*> (data);
        const bool isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == 0;
        const auto path = isProgram ? realPathOf ("/proc/self/exe") : realPathOf (info->dlpi_name);

        if (path.isNotEmpty() && path == wanted.path && ! wanted.found)
        {
            wanted.base = (std::uintptr_t) info->dlpi_addr;
            wanted.found = true;
        }

        return 0;
    }

    /** Adds the ranges of the functions of this name in the loaded object, cold parts included. */
    bool watchFunction (const juce::File& object, const juce::String& name, juce::String& error)
    {
        FindObject wanted { realPathOf (object.getFullPathName().toRawUTF8()) };
        dl_iterate_phdr (visitObject, &wanted);

        if (! wanted.found)
        {
            error = object.getFullPathName() + " is not loaded";
            return false;
        }

        juce::ChildProcess nm;

        // The object's real path: /proc/self/exe would name nm itself.
        if (! nm.start (juce::StringArray { "nm", "-C", "-S", "--defined-only", wanted.path }))
        {
            error = "nm did not start";
            return false;
        }

        const auto listing = nm.readAllProcessOutput();
        int added = 0;

        for (const auto& line : juce::StringArray::fromLines (listing))
        {
            // address size type name
            auto rest = line.trim();
            juce::String fields[3];

            for (auto& field : fields)
            {
                field = rest.upToFirstOccurrenceOf (" ", false, false);
                rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();
            }

            if (! (rest == name || rest.startsWith (name + " [clone")))
                continue;

            if (numWatched == maxRanges)
            {
                error = "too many ranges to watch";
                return false;
            }

            const auto start = wanted.base + (std::uintptr_t) fields[0].getHexValue64();
            watched[numWatched++] = { start, start + (std::uintptr_t) fields[1].getHexValue64() };
            ++added;
        }

        if (added == 0)
            error = "no " + name + " in the symbol table of " + object.getFullPathName();

        return added > 0;
    }

    // Kept in volatiles so that the compiler cannot drop an allocation or a lock whose result is unused.
    void* volatile heapPointer = nullptr;
    std::mutex selfCheckMutex;

    void allocateAndLock()
    {
        heapPointer = std::malloc (24);
        std::free (heapPointer);
        const std::lock_guard<std::mutex> lock (selfCheckMutex);
    }
} // namespace

namespace counters
{
    bool available() { return true; }

    bool watchPluginCode (const juce::File& sharedObject, juce::String& error)
    {
        return watchFunction (sharedObject, "TumbrixProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)", error);
    }

    bool selfCheck (juce::String& error)
    {
        if (! watchFunction (juce::File ("/proc/self/exe"), "tumbrix::host::counters::detail::watchedForTheSelfCheck()", error))
            return false;

        AudioThreadCounts seen;
        {
            const AudioThreadCounting counting;
            detail::watchedForTheSelfCheck();
            allocateAndLock();
            seen = counting.counts();
        }

        if (seen.pluginAllocations != 1 || seen.pluginLocks != 1 || seen.frameworkAllocations != 1 || seen.frameworkLocks != 1)
            error = "the self-check counted " + juce::String (seen.pluginAllocations) + " and " + juce::String (seen.pluginLocks) + " under the watched function and " + juce::String (seen.frameworkAllocations) + " and " + juce::String (seen.frameworkLocks) + " outside it, where 1 of each was made";

        return error.isEmpty();
    }

    void detail::watchedForTheSelfCheck()
    {
        allocateAndLock();
        heapPointer = nullptr; // after the call, so that it is no tail call and this frame stays on the stack
    }
} // namespace counters

AudioThreadCounting::AudioThreadCounting()
    : start { counted[1][0], counted[1][1], counted[0][0], counted[0][1] }
{
    ++counting;
}

AudioThreadCounting::~AudioThreadCounting() { --counting; }

AudioThreadCounts AudioThreadCounting::counts() const
{
    AudioThreadCounts now { counted[1][0], counted[1][1], counted[0][0], counted[0][1] };
    now.pluginAllocations -= start.pluginAllocations;
    now.pluginLocks -= start.pluginLocks;
    now.frameworkAllocations -= start.frameworkAllocations;
    now.frameworkLocks -= start.frameworkLocks;
    return now;
}

} // namespace tumbrix::host

// Called by the program's own definitions of the C library's functions (AudioThreadInterposers.c).
extern "C" void tumbrix_host_note (int isLock);
extern "C" void tumbrix_host_note (int isLock) { tumbrix::host::note (isLock != 0); }

#else

namespace counters
{
    bool available() { return false; }

    bool watchPluginCode (const juce::File&, juce::String&) { return true; }

    bool selfCheck (juce::String&) { return true; }

    void detail::watchedForTheSelfCheck() {}
} // namespace counters

AudioThreadCounting::AudioThreadCounting() = default;
AudioThreadCounting::~AudioThreadCounting() = default;
AudioThreadCounts AudioThreadCounting::counts() const { return {}; }

} // namespace tumbrix::host

#endif
