#pragma once

namespace cindervale::memory
{

// Hands the heap's free pages back to the system. The allocator keeps what a large request's
// passing copies freed, in the arena of each thread that made them, and would hold it for good.
void giveBackFree();

// Called once at start, before the threads: a few arenas for all threads in place of one for
// each, so that what one thread freed serves the next large request on any other; and large
// blocks always mapped on their own, so that they go back to the system when freed. By default
// the allocator raises that size to that of the largest block freed so far (up to 32 MiB), after
// which such blocks stay in the arenas, beyond the reach of a trim when freed after it.
void holdLittleFree();

} // namespace cindervale::memory
