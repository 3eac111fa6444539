#include "platform/Memory.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under the address sanitizer the heap is the sanitizer's own: glibc's trim has nothing of ours to
// give back, and walks arenas that were never set up (it crashed when two threads trimmed at once).
#if defined(__SANITIZE_ADDRESS__)
#define CV_OWN_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_OWN_HEAP 0
#endif
#endif
#ifndef CV_OWN_HEAP
#define CV_OWN_HEAP 1
#endif

namespace cindervale::memory
{

void giveBackFree()
{
#if defined(__GLIBC__) && CV_OWN_HEAP
    ::malloc_trim(0);
#endif
}

} // namespace cindervale::memory
