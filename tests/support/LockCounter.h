#pragma once

#include <array>
#include <cstddef>
#include <string>

/** Counts the locks and waits taken on the current thread while an instance is alive, as
    AllocationCounter counts allocations. The test binaries are linked with the POSIX locking and
    waiting functions wrapped (mutexes, read-write locks, condition variables, semaphores and spin
    locks, with their try, timed and clock variants), so the framework's CriticalSection and
    WaitableEvent and the standard library's mutexes are seen wherever they are compiled into the
    binary. Not seen: juce::SpinLock (an atomic spin), and waits made inside the C++ runtime's own
    shared library, such as std::condition_variable::wait, which always follow a mutex lock that is.
*/
class LockCounter
{
public:
    enum Kind
    {
        mutexLock,
        mutexTryLock,
        mutexTimedLock,
        readLock,
        writeLock,
        readWriteTryOrTimedLock,
        conditionWait,
        conditionTimedWait,
        semaphoreWait,
        semaphoreTryOrTimedWait,
        spinLock,
        numKinds
    };

    LockCounter();
    ~LockCounter();

    /** Everything counted since construction. */
    std::size_t count() const;
    std::size_t count (Kind kind) const;

    /** The kinds counted since construction, with their numbers, for a failure's message. */
    std::string seen() const;

    static const char* nameOf (Kind kind);

private:
    std::array<std::size_t, numKinds> start;
};
