#include "app/kit/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The symbols are compiled into the static library; nothing else references them, so they are
// registered by hand before first use.
static void registerSymbols()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)registered;
}

namespace cindervale::Symbols
{

namespace
{

QString resourcePath(std::string_view name)
{
    registerSymbols();
    return QStringLiteral(":/symbols/") +
           QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

QPixmap render(std::string_view name, const QColor &color, int size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return {};
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The shapes keep their coverage and take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace

bool exists(std::string_view name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap pixmap(std::string_view name, const QColor &color, int size, qreal devicePixelRatio)
{
    // Views paint the same few symbols over and over (every card has a chevron): each look is
    // rendered once, into Qt's own pixmap cache.
    const QString key = QStringLiteral("symbol|") +
                        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                        QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;
    out = render(name, color, size, devicePixelRatio);
    QPixmapCache::insert(key, out);
    return out;
}

QIcon icon(std::string_view name, const QColor &color, int size, const QColor &selectedColor)
{
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(name, color, size, ratio));
        if (selectedColor.isValid())
            result.addPixmap(pixmap(name, selectedColor, size, ratio), QIcon::Selected);
    }
    return result;
}

} // namespace cindervale::Symbols
