// Included first in every C++ file of the thread sanitizer build, and only there.
//
// GCC 12's sanitizer runtime does not intercept pthread_cond_clockwait or pthread_mutex_clocklock, which
// the standard library's timed waits on the steady clock use. It then misses that such a wait takes its
// mutex again, and reports races on data that is only touched under that mutex. With these switches off,
// the library waits through pthread_cond_timedwait and pthread_mutex_timedlock, which the runtime sees.
// The waits are the same; only the clock they are handed to the system in differs.
#include <bits/c++config.h>

#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
