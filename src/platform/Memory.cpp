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

namespace
{

// Two arenas keep threads that allocate at once (an upload beside a control command) from
// waiting on each other much.
constexpr int sharedArenas = 2;
// Blocks from 4 MiB are mapped on their own and unmapped when freed. Smaller ones stay in the
// arenas: mapping each block of an upload's decoding afresh cost its upload two thirds more
// processor time when this was 128 KiB.
constexpr int ownMappingFrom = 4 << 20;
// An arena's free top over 8 MiB goes back at once; over 128 KiB it went back and was asked for
// again with every upload, at a third more processor time.
constexpr int trimTopOver = 8 << 20;

} // namespace

void giveBackFree()
{
#if defined(__GLIBC__) && CV_OWN_HEAP
    ::malloc_trim(0);
#endif
}

void holdLittleFree()
{
#if defined(__GLIBC__) && CV_OWN_HEAP
    ::mallopt(M_ARENA_MAX, sharedArenas);
    ::mallopt(M_MMAP_THRESHOLD, ownMappingFrom);
    ::mallopt(M_TRIM_THRESHOLD, trimTopOver);
#endif
}

} // namespace cindervale::memory
