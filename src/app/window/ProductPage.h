#pragma once

#include <QUrl>
#include <functional>

namespace cindervale
{

// Opens a web page in the user's browser; only https pages of the product's own host are
// opened, anything else is dropped. Tests put a recorder in place of the browser.
void openProductPage(const QUrl &url);
void setPageOpener(std::function<void(const QUrl &)> opener);

} // namespace cindervale
