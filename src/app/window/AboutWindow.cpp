/*
 * Builds the About window's widgets in the constructor, lays them out in a fixed-size column, and
 * keeps the update area in step with the shared UpdateChecker. `checkForUpdates` raises
 * `m_checking` and starts a manual check, and the check's callback lowers it. `refresh` reads that
 * flag and `lastManualResult` to choose among the busy bar, the result line and the download link.
 * It runs after construction, on `lastManualResultChanged`, on palette changes, and when a check
 * starts or ends. Every link opens through `openProductPage`.
 */
#include "app/window/AboutWindow.h"

#include "app/core/AppTexts.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/Accessible.h"
#include "app/kit/LinkButton.h"
#include "app/kit/TextStyle.h"
#include "app/window/DesktopMenu.h"
#include "app/window/ProductPage.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

// The window is the connection's context, so the click handler goes away with it; the URL is
// captured by value.
LinkButton *link(const QString &text, const QUrl &url, QWidget *parent)
{
    auto *button = new LinkButton(text, parent);
    button->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout));
    QObject::connect(button, &LinkButton::clicked, parent, [url] { openProductPage(url); });
    return button;
}

} // namespace

AboutWindow::AboutWindow(UpdateChecker &checker, QWidget *parent)
    : QWidget(parent, Qt::Window), m_checker(checker), m_icon(new QLabel(this)),
      m_version(
          TextStyle::label({}, TextStyle::Side::callout, this, NamedColor::Name::secondaryLabel)),
      m_check(new QPushButton(AppTexts::text("about.checkUpdate"), this)),
      m_progress(new QProgressBar(this)),
      m_result(
          TextStyle::label({}, TextStyle::Side::caption, this, NamedColor::Name::secondaryLabel)),
      m_download(new LinkButton({}, this))
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(AppTexts::text("about.menu"));
    Accessible::setRole(this, QAccessible::Window); // named by its title
    // Closing destroys the window; the controller keeps only a QPointer to it and builds a new one
    // on the next request.
    setAttribute(Qt::WA_DeleteOnClose);

    // The running application's own icon; a program that set none shows the one it installs.
    const QIcon icon =
        QApplication::windowIcon().isNull() ? DesktopMenu::appIcon() : QApplication::windowIcon();
    m_icon->setObjectName(QStringLiteral("about.icon"));
    m_icon->setFixedSize(96, 96);
    // Rendered at the screen's device pixel ratio, so the 96-pixel icon stays sharp on
    // high-density displays.
    m_icon->setPixmap(icon.pixmap(QSize(96, 96), devicePixelRatioF()));
    auto *name = TextStyle::label(AppTexts::text("Cindervale"), 1.6, this, NamedColor::Name::label,
                                  false, QFont::Bold);
    m_version->setObjectName(QStringLiteral("about.version"));
    // Two placeholders, filled with the local version string and the checker's build number; the
    // cast picks the `qlonglong` overload of `QString::number`.
    m_version->setText(AppTexts::text(
        "about.version", {UpdateManifest::localVersion(),
                          QString::number(static_cast<qlonglong>(m_checker.localBuild()))}));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_check->setObjectName(QStringLiteral("about.checkUpdate"));
    m_progress->setObjectName(QStringLiteral("about.progress"));
    // A 0..0 range makes an indeterminate busy bar with no progress value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_result->setObjectName(QStringLiteral("about.result"));
    m_download->setObjectName(QStringLiteral("update.downloadVersion"));
    m_download->setFont(TextStyle::font(font(), TextStyle::Side::caption));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    // The window takes the layout's size hint and cannot be resized.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(m_version, 0, Qt::AlignHCenter);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    links->addWidget(link(AppTexts::text("about.website"), Links::website(), this));
    links->addWidget(link(AppTexts::text("about.privacy"), Links::privacy(), this));
    column->addLayout(links);
    column->setAlignment(links, Qt::AlignHCenter);
    column->addWidget(link(AppTexts::text("setup.iphone.download"), Links::iphoneDownload(), this),
                      0, Qt::AlignHCenter);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    TextStyle::setColor(divider, NamedColor::Name::separator);
    // The column width minus both 28-pixel margins: 360 - 56 = 304 pixels.
    divider->setFixedWidth(360 - 2 * 28);
    column->addSpacing(4);
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    checkRow->addWidget(m_check);
    checkRow->addWidget(m_progress);
    column->addLayout(checkRow);
    column->setAlignment(checkRow, Qt::AlignHCenter);
    column->addWidget(m_result, 0, Qt::AlignHCenter);
    column->addWidget(m_download, 0, Qt::AlignHCenter);

    connect(m_check, &QPushButton::clicked, this, &AboutWindow::checkForUpdates);
    // The result is read at click time, so the link opens the release from the latest check;
    // without a release the click does nothing.
    connect(m_download, &LinkButton::clicked, this, [this] {
        const auto &result = m_checker.lastManualResult();
        if (result && result->release)
            openProductPage(Links::downloadPage(*result->release));
    });
    connect(&m_checker, &UpdateChecker::lastManualResultChanged, this, &AboutWindow::refresh);
    // The first call shows the outcome of any earlier manual check, because the checker outlives
    // this window.
    refresh();
    // The column is 360 wide with its padding.
    setMinimumWidth(360);
}

void AboutWindow::checkForUpdates()
{
    // A second start is ignored while the flag is up, even if it is called directly rather than
    // through the disabled button.
    if (m_checking)
        return;
    m_checking = true;
    refresh();
    // The window can be closed and deleted before the check ends; the QPointer turns null then,
    // and the callback does nothing.
    QPointer<AboutWindow> self(this);
    m_checker.checkManually([self] {
        if (!self)
            return;
        self->m_checking = false;
        self->refresh();
    });
}

void AboutWindow::refresh()
{
    m_check->setEnabled(!m_checking);
    m_progress->setVisible(m_checking);
    using Kind = UpdateChecker::ManualResult::Kind;
    const auto &result = m_checker.lastManualResult();
    // With no result, both stay hidden. The result line is for "up to date" or "failed". The
    // download link is only for "newer" with a release, so "newer" without a release shows
    // neither.
    m_result->setVisible(result && result->kind != Kind::newer);
    m_download->setVisible(result && result->kind == Kind::newer && result->release);
    // Without a result, the texts are left as they were.
    if (!result)
        return;
    if (result->kind == Kind::upToDate)
        m_result->setText(AppTexts::text("about.upToDate"));
    else if (result->kind == Kind::failed)
        m_result->setText(AppTexts::text("about.checkFailed"));
    else if (result->release)
        m_download->setText(AppTexts::text("update.downloadVersion",
                                           {QString::fromStdString(result->release->version)}));
}

// `setColor` writes a fixed colour into the palette, so a change of appearance, such as light to
// dark, needs both labels recoloured.
void AboutWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        TextStyle::setColor(m_version, NamedColor::Name::secondaryLabel);
        TextStyle::setColor(m_result, NamedColor::Name::secondaryLabel);
        refresh();
    }
    QWidget::changeEvent(event);
}

} // namespace cindervale
