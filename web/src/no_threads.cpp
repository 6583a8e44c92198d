// This build has no threads, so no thread exists to signal; the C library leaves the call out.
#include <errno.h>
#include <pthread.h>

extern "C" int pthread_kill(pthread_t, int) { return ESRCH; }
