// The number of worker threads of the fast stages.
#ifndef UTIL_THREAD_COUNT_H
#define UTIL_THREAD_COUNT_H

// The number of hardware threads (at least 1). A positive integer in the environment variable
// TOLVANE_THREADS overrides it; an empty or invalid value falls back to the hardware count.
int thread_count();

#endif  // UTIL_THREAD_COUNT_H
