/*
 * Derives the pairing and download addresses from website once each, on first call; the references
 * stay valid until exit.
 */
#include "wire/ProductLinks.h"

namespace cindervale::ProductLinks
{

const std::string &pairingLanding()
{
    static const std::string address = std::string(website) + "p";
    return address;
}

const std::string &iphoneDownload()
{
    static const std::string address = std::string(website) + "iphone";
    return address;
}

} // namespace cindervale::ProductLinks
