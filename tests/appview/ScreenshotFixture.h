#pragma once

#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/shell/Palette.h"

#include <QDir>
#include <QPainter>

// What the screenshot tests share: where the pictures go, a window with its sheet laid over it,
// and the four looks (both languages, light and dark).
namespace cindervale::test
{

inline QString folder()
{
    const QString path = QStringLiteral(CV_BINARY_DIR "/screenshots");
    QDir().mkpath(path);
    return path;
}

// The window with an open sheet's own picture laid over it at its place.
inline QImage picture(QWidget &window, QWidget *sheet)
{
    QApplication::processEvents();
    const QPixmap base = window.grab();
    if (!sheet)
        return base.toImage();
    const QRect sheetRect(sheet->geometry().topLeft() - window.geometry().topLeft(), sheet->size());
    const QRect all = QRect(QPoint(0, 0), window.size()).united(sheetRect);
    QImage out(all.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(-all.topLeft(), base);
    // The window behind dims a little, as it does under a sheet.
    painter.fillRect(QRect(-all.topLeft(), window.size()), QColor(0, 0, 0, 40));
    painter.drawPixmap(sheetRect.topLeft() - all.topLeft(), sheet->grab());
    return out;
}

struct Look
{
    AppLanguage language;
    bool dark;
    const char *name;
};

inline const Look looks[] = {
    {AppLanguage::zh, false, "zh-light"},
    {AppLanguage::zh, true, "zh-dark"},
    {AppLanguage::en, false, "en-light"},
    {AppLanguage::en, true, "en-dark"},
};

class Screenshots : public ViewFixture
{
protected:
    void SetUp() override { m_palette = QApplication::palette(); }
    void TearDown() override
    {
        AppTexts::forceLanguage(std::nullopt);
        QApplication::setPalette(m_palette);
    }
    void look(const Look &l)
    {
        AppTexts::forceLanguage(l.language);
        QApplication::setPalette(NamedColor::palette(l.dark));
    }
    void save(const QImage &image, const QString &name)
    {
        const QString path = folder() + QStringLiteral("/") + name + QStringLiteral(".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    ReceiverLink::Status family(AppLanguage language)
    {
        if (language == AppLanguage::zh)
            return membersNamed({{"p_mum", "妈妈"}, {"p_dad", "爸爸"}, {"p_gran", "外婆"}});
        return membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}, {"p_gran", "Granny"}});
    }

    QPalette m_palette;
};

} // namespace cindervale::test
