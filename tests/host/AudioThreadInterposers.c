/* The program's own definitions of the C library's allocation functions and of the POSIX locking
   and waiting functions, exported so that every call in the process, a loaded plug-in's included,
   reaches them first (see AudioThreadCounters.h). Each tells the counters, then hands on:
   allocations to the C library's allocator itself, the rest to the next definition after this
   program's, the C library's. Written in C, where these definitions match the C library's headers
   exactly. Left out under ThreadSanitizer, which defines the same functions itself. */

#if defined(__SANITIZE_THREAD__)
 #define TUMBRIX_HOST_INTERPOSERS 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define TUMBRIX_HOST_INTERPOSERS 0
 #endif
#endif

#ifndef TUMBRIX_HOST_INTERPOSERS
 #define TUMBRIX_HOST_INTERPOSERS 1
#endif

#if TUMBRIX_HOST_INTERPOSERS

 #ifndef _GNU_SOURCE
  #define _GNU_SOURCE
 #endif

 #include <dlfcn.h>
 #include <errno.h>
 #include <pthread.h>
 #include <semaphore.h>
 #include <stdlib.h>
 #include <time.h>

void tumbrix_host_note (int isLock);

void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

 #define EXPORTED __attribute__ ((visibility ("default")))

EXPORTED void* malloc (size_t size)
{
    tumbrix_host_note (0);
    return __libc_malloc (size);
}

EXPORTED void* calloc (size_t count, size_t size)
{
    tumbrix_host_note (0);
    return __libc_calloc (count, size);
}

EXPORTED void* realloc (void* p, size_t size)
{
    tumbrix_host_note (0);
    return __libc_realloc (p, size);
}

EXPORTED void* aligned_alloc (size_t alignment, size_t size)
{
    tumbrix_host_note (0);
    return __libc_memalign (alignment, size);
}

EXPORTED void* memalign (size_t alignment, size_t size)
{
    tumbrix_host_note (0);
    return __libc_memalign (alignment, size);
}

EXPORTED int posix_memalign (void** p, size_t alignment, size_t size)
{
    tumbrix_host_note (0);

    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    *p = __libc_memalign (alignment, size);
    return *p != NULL || size == 0 ? 0 : ENOMEM;
}

 /* The C library's own definition, looked up once; a race on the lookup stores the same value. */
 #define COUNTED_LOCK(name, parameters, arguments)                                \
     EXPORTED int name parameters                                                 \
     {                                                                            \
         static int (*real) parameters = NULL;                                    \
                                                                                  \
         if (real == NULL)                                                        \
             *(void**) (&real) = dlsym (RTLD_NEXT, #name);                        \
                                                                                  \
         tumbrix_host_note (1);                                                   \
         return real arguments;                                                   \
     }

COUNTED_LOCK (pthread_mutex_lock, (pthread_mutex_t * m), (m))
COUNTED_LOCK (pthread_mutex_trylock, (pthread_mutex_t * m), (m))
COUNTED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t * restrict m, const struct timespec* restrict t), (m, t))
COUNTED_LOCK (pthread_mutex_clocklock, (pthread_mutex_t * restrict m, clockid_t c, const struct timespec* restrict t), (m, c, t))
COUNTED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
COUNTED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
COUNTED_LOCK (pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
COUNTED_LOCK (pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
COUNTED_LOCK (pthread_rwlock_timedrdlock, (pthread_rwlock_t * restrict l, const struct timespec* restrict t), (l, t))
COUNTED_LOCK (pthread_rwlock_timedwrlock, (pthread_rwlock_t * restrict l, const struct timespec* restrict t), (l, t))
COUNTED_LOCK (pthread_cond_wait, (pthread_cond_t * restrict c, pthread_mutex_t* restrict m), (c, m))
COUNTED_LOCK (pthread_cond_timedwait, (pthread_cond_t * restrict c, pthread_mutex_t* restrict m, const struct timespec* restrict t), (c, m, t))
COUNTED_LOCK (pthread_cond_clockwait, (pthread_cond_t * restrict c, pthread_mutex_t* restrict m, clockid_t k, const struct timespec* restrict t), (c, m, k, t))
COUNTED_LOCK (sem_wait, (sem_t * s), (s))
COUNTED_LOCK (sem_trywait, (sem_t * s), (s))
COUNTED_LOCK (sem_timedwait, (sem_t * restrict s, const struct timespec* restrict t), (s, t))
COUNTED_LOCK (pthread_spin_lock, (pthread_spinlock_t * l), (l))
COUNTED_LOCK (pthread_spin_trylock, (pthread_spinlock_t * l), (l))

#endif
