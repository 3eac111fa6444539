#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace cindervale
{

class LinkButton;
class ShapeKeeper;

// The pairing session on offer, as the pane shows it.
struct PairingShown
{
    std::string code;
    std::string url;
    std::string intent = "first";
    std::optional<std::string> target_name;
};

// The QR code of the invite link: the code's PNG (12 pixels a module) drawn without smoothing
// into 260 × 260 points on a white, rounded 288 × 288 card with a 14-point quiet zone and a thin
// outline; without a picture, a grey card with a busy indicator.
class QrPicture : public QWidget
{
    Q_OBJECT

public:
    explicit QrPicture(const std::optional<std::string> &url, QWidget *parent = nullptr);
    // The code of another link (a new session); none shows the busy card.
    void setUrl(const std::optional<std::string> &url);
    bool hasCode() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return {288, 288}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_busy;
    std::optional<std::string> m_url;
    bool m_shown = false;
    QImage m_image;
};

// How to set up the phone companion app: three numbered steps, the first followed by the download
// link, a button that copies it and its address; then the closing line. The pairing step points
// to the code where it stands: beside the steps or above them.
class CompanionSetupInstructions : public QWidget
{
    Q_OBJECT

public:
    explicit CompanionSetupInstructions(bool codeBeside, QWidget *parent = nullptr);

private:
    QHBoxLayout *step(int n, const char *title, const char *body);
    void showCopied(bool copied);

    LinkButton *m_copy;
};

// The pairing pane: the header with the kind of pairing, the QR code with the six-digit code,
// the set-up instructions (beside the code for the first pairing, folded away once there is a
// member), the waiting block and the notes; with a cancel action, a bottom bar with its button.
// It keeps no state of the session: setSession() draws what it is given, in place, so that the
// scroll position, the open help and a copied link outlive a refresh.
class PairingPane : public QWidget
{
    Q_OBJECT

public:
    explicit PairingPane(std::function<void()> onCancel, QWidget *parent = nullptr);

    void setSession(const std::optional<PairingShown> &session, bool hasMembers);
    // The instructions stand beside the code (wide) or under it.
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // The page for the arrangement: the instructions beside the code, under it, or folded away.
    void build();
    bool wideEnough() const;

    std::function<void()> m_onCancel;
    std::optional<PairingShown> m_session;
    bool m_hasMembers = false;
    bool m_sideBySide = false;
    bool m_helpOpen = false;
    QScrollArea *m_scroll;
    ShapeKeeper *m_shape;
    QWidget *m_column = nullptr;
    // What a session changes.
    QLabel *m_subtitle = nullptr;
    QHBoxLayout *m_kindRow = nullptr;
    QWidget *m_kind = nullptr;
    std::optional<QString> m_kindShown;
    QrPicture *m_qr = nullptr;
    QLabel *m_code = nullptr;
};

} // namespace cindervale
