/*
 * A function-local static holds the page opener, the system browser by default. openProductPage
 * passes on only URLs that Links::isProductPage accepts, and setPageOpener replaces the opener for
 * every later call.
 */
#include "app/window/ProductPage.h"

#include "app/core/UpdateCheck.h"

#include <QDesktopServices>

namespace cindervale
{

namespace
{

std::function<void(const QUrl &)> &pageOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) {
        QDesktopServices::openUrl(url);
    };
    return opener;
}

} // namespace

void openProductPage(const QUrl &url)
{
    if (Links::isProductPage(url))
        pageOpener()(url);
}

void setPageOpener(std::function<void(const QUrl &)> opener)
{
    pageOpener() = std::move(opener);
}

} // namespace cindervale
