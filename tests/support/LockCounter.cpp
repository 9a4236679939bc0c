/*
 * Tallies lock and wait calls per thread, sorted by kind, and lets counter objects report what
 * happened since they were built. Each __wrap_ function notes its kind and then hands the call to
 * the real function, returning its result unchanged. The tallies rise only while a counter is
 * alive on the calling thread and are never reset, so each counter copies them at the start and
 * subtracts that copy later. Construction, reading and destruction belong on the same thread.
 */
#include "LockCounter.h"

#include <pthread.h>
#include <semaphore.h>

#include <ctime>

namespace
{
// Plain zero-initialised thread locals: reading them takes no lock and calls no initialiser.
thread_local std::size_t locks[LockCounter::numKinds] = {};
// Depth of live counters on this thread, so counters can be nested: the tallies stop only when the
// outermost one is gone.
thread_local int counting = 0;

// Every wrapper calls this before the real function, so what is counted is the attempt, not the
// success. The kind is used directly as an index and must be below numKinds.
void note (LockCounter::Kind kind) noexcept
{
    if (counting > 0)
        ++locks[kind];
}
} // namespace

// The linker's --wrap sends every call of these functions made by the objects of a test binary (the
// framework's code inside the product's archive included) here; __real_ names the C library's own.
extern "C"
{
    // These declarations have to agree with the C library's own signatures, since C linkage
    // carries no parameter types for the linker to check.
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_mutex_trylock (pthread_mutex_t*);
    int __real_pthread_mutex_timedlock (pthread_mutex_t*, const timespec*);
    int __real_pthread_mutex_clocklock (pthread_mutex_t*, clockid_t, const timespec*);
    int __real_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_tryrdlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_trywrlock (pthread_rwlock_t*);
    int __real_pthread_rwlock_timedrdlock (pthread_rwlock_t*, const timespec*);
    int __real_pthread_rwlock_timedwrlock (pthread_rwlock_t*, const timespec*);
    int __real_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
    int __real_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const timespec*);
    int __real_pthread_cond_clockwait (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
    int __real_sem_wait (sem_t*);
    int __real_sem_trywait (sem_t*);
    int __real_sem_timedwait (sem_t*, const timespec*);
    int __real_pthread_spin_lock (pthread_spinlock_t*);
    int __real_pthread_spin_trylock (pthread_spinlock_t*);

    int __wrap_pthread_mutex_lock (pthread_mutex_t*);
    int __wrap_pthread_mutex_trylock (pthread_mutex_t*);
    int __wrap_pthread_mutex_timedlock (pthread_mutex_t*, const timespec*);
    int __wrap_pthread_mutex_clocklock (pthread_mutex_t*, clockid_t, const timespec*);
    int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t*);
    int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t*);
    int __wrap_pthread_rwlock_tryrdlock (pthread_rwlock_t*);
    int __wrap_pthread_rwlock_trywrlock (pthread_rwlock_t*);
    int __wrap_pthread_rwlock_timedrdlock (pthread_rwlock_t*, const timespec*);
    int __wrap_pthread_rwlock_timedwrlock (pthread_rwlock_t*, const timespec*);
    int __wrap_pthread_cond_wait (pthread_cond_t*, pthread_mutex_t*);
    int __wrap_pthread_cond_timedwait (pthread_cond_t*, pthread_mutex_t*, const timespec*);
    int __wrap_pthread_cond_clockwait (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
    int __wrap_sem_wait (sem_t*);
    int __wrap_sem_trywait (sem_t*);
    int __wrap_sem_timedwait (sem_t*, const timespec*);
    int __wrap_pthread_spin_lock (pthread_spinlock_t*);
    int __wrap_pthread_spin_trylock (pthread_spinlock_t*);

    int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
    {
        note (LockCounter::mutexLock);
        return __real_pthread_mutex_lock (m);
    }

    // A try that finds the mutex taken still counts, as the note comes before the outcome is
    // known.
    int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)
    {
        note (LockCounter::mutexTryLock);
        return __real_pthread_mutex_trylock (m);
    }

    int __wrap_pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
    {
        note (LockCounter::mutexTimedLock);
        return __real_pthread_mutex_timedlock (m, t);
    }

    // Shares its kind with timedlock: the two differ only in which clock the deadline is measured
    // against.
    int __wrap_pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t)
    {
        note (LockCounter::mutexTimedLock);
        return __real_pthread_mutex_clocklock (m, c, t);
    }

    int __wrap_pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        note (LockCounter::readLock);
        return __real_pthread_rwlock_rdlock (l);
    }

    int __wrap_pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        note (LockCounter::writeLock);
        return __real_pthread_rwlock_wrlock (l);
    }

    // The four try and timed read-write variants, for reading and for writing, fall into one kind,
    // so a report can't tell them apart.
    int __wrap_pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        note (LockCounter::readWriteTryOrTimedLock);
        return __real_pthread_rwlock_tryrdlock (l);
    }

    int __wrap_pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        note (LockCounter::readWriteTryOrTimedLock);
        return __real_pthread_rwlock_trywrlock (l);
    }

    int __wrap_pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t)
    {
        note (LockCounter::readWriteTryOrTimedLock);
        return __real_pthread_rwlock_timedrdlock (l, t);
    }

    int __wrap_pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t)
    {
        note (LockCounter::readWriteTryOrTimedLock);
        return __real_pthread_rwlock_timedwrlock (l, t);
    }

    // Adds one conditionWait and no mutexLock, although the wait releases the mutex and takes it
    // again before returning. A waiting loop that wakes three times without its condition being
    // met, and then waits once more, counts four.
    int __wrap_pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        note (LockCounter::conditionWait);
        return __real_pthread_cond_wait (c, m);
    }

    int __wrap_pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        note (LockCounter::conditionTimedWait);
        return __real_pthread_cond_timedwait (c, m, t);
    }

    // Counted together with timedwait, so conditionWait holds only the waits without a deadline.
    int __wrap_pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
    {
        note (LockCounter::conditionTimedWait);
        return __real_pthread_cond_clockwait (c, m, clock, t);
    }

    int __wrap_sem_wait (sem_t* s)
    {
        note (LockCounter::semaphoreWait);
        return __real_sem_wait (s);
    }

    // Semaphore functions report the reason for a failure through errno. Nothing runs between the
    // real call and the return, so the caller still finds it intact.
    int __wrap_sem_trywait (sem_t* s)
    {
        note (LockCounter::semaphoreTryOrTimedWait);
        return __real_sem_trywait (s);
    }

    int __wrap_sem_timedwait (sem_t* s, const timespec* t)
    {
        note (LockCounter::semaphoreTryOrTimedWait);
        return __real_sem_timedwait (s, t);
    }

    int __wrap_pthread_spin_lock (pthread_spinlock_t* l)
    {
        note (LockCounter::spinLock);
        return __real_pthread_spin_lock (l);
    }

    // Unlike mutexes, spin locks have no kind of their own for tries: both calls add to spinLock.
    int __wrap_pthread_spin_trylock (pthread_spinlock_t* l)
    {
        note (LockCounter::spinLock);
        return __real_pthread_spin_trylock (l);
    }
}

// Copies every tally as this counter's baseline. start has no initialiser, so the loop must cover
// all of its elements before count() can be used.
LockCounter::LockCounter()
{
    for (size_t k = 0; k < start.size(); ++k)
        start[k] = locks[k];

    // Comes after the copy, and has to be matched by the decrement in the destructor on the same
    // thread, or that thread would go on counting.
    ++counting;
}

LockCounter::~LockCounter() { --counting; }

// The tallies only grow, so on the constructing thread the unsigned difference can't go below
// zero. On another thread it would compare that thread's tallies with this one's baseline.
std::size_t LockCounter::count (Kind kind) const { return locks[kind] - start[(size_t) kind]; }

// Sums the differences of all kinds. Each noted call adds to exactly one kind, so nothing is
// counted twice.
std::size_t LockCounter::count() const
{
    std::size_t total = 0;

    for (int k = 0; k < numKinds; ++k)
        total += count ((Kind) k);

    return total;
}

// Lists only the kinds with a count above zero, in the order of the enum. Two mutex locks and one
// spin lock give "pthread_mutex_lock 2, pthread_spin_lock or trylock 1"; with nothing counted the
// result is "none". Building the text may allocate, which an AllocationCounter alive on the same
// thread would see.
std::string LockCounter::seen() const
{
    std::string text;

    // The separator depends on whether text is still empty, not on k, so skipped kinds leave no
    // stray comma.
    for (int k = 0; k < numKinds; ++k)
        if (const auto n = count ((Kind) k); n > 0)
            text += (text.empty() ? "" : ", ") + std::string (nameOf ((Kind) k)) + " " + std::to_string (n);

    return text.empty() ? "none" : text;
}

// Names are found by position, so the table must follow the order of Kind. A kind added to the
// enum without a name here would still compile but leave a null pointer at the end, which seen()
// would then pass to std::string. numKinds itself is not a valid argument, being one past the last
// entry.
const char* LockCounter::nameOf (Kind kind)
{
    static constexpr const char* names[numKinds] = { "pthread_mutex_lock",
                                                     "pthread_mutex_trylock",
                                                     "pthread_mutex_timedlock or clocklock",
                                                     "pthread_rwlock_rdlock",
                                                     "pthread_rwlock_wrlock",
                                                     "pthread_rwlock try or timed lock",
                                                     "pthread_cond_wait",
                                                     "pthread_cond_timedwait or clockwait",
                                                     "sem_wait",
                                                     "sem_trywait or timedwait",
                                                     "pthread_spin_lock or trylock" };
    return names[kind];
}
