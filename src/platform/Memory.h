#pragma once

namespace cindervale::memory
{

// Hands the heap's free pages back to the system. The allocator keeps what a large request's
// passing copies freed, in the arena of each thread that made them, and would hold it for good.
void giveBackFree();

} // namespace cindervale::memory
