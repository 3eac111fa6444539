// The pairing link reader: a link it reads, written again, reads to the same invite.
#include "wire/PairInvite.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view link(reinterpret_cast<const char *>(data), size);
    auto invite = PairInvite::fromLink(link);
    if (!invite)
        return 0;
    auto again = PairInvite::fromLink(invite->link());
    if (!again || *again != *invite)
        std::abort();
    return 0;
}
