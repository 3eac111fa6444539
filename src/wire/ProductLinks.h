#pragma once

#include <string>
#include <string_view>

namespace cindervale::ProductLinks
{

// The product's page on the maker's web site; its path ends with "/".
inline constexpr std::string_view website = "https://cindervale.app/";

// website with the path component "p": where an invite link lands when no phone app opens it.
const std::string &pairingLanding();

// website with the path component "iphone": where the phone companion app is downloaded.
const std::string &iphoneDownload();

} // namespace cindervale::ProductLinks
