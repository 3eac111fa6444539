#include "wire/ProductLinks.h"

namespace cindervale::ProductLinks
{

const std::string &pairingLanding()
{
    static const std::string address = std::string(website) + "p";
    return address;
}

} // namespace cindervale::ProductLinks
