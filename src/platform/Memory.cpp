#include "platform/Memory.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cindervale::memory
{

void giveBackFree()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace cindervale::memory
