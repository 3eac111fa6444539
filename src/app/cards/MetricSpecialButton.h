#pragma once

#include <QAbstractButton>
#include <optional>
#include <string>

namespace cindervale
{

// The small pin button of a metric card or row: "xmark" for a pinned metric, "plus" otherwise,
// in a 24-point square that takes clicks. It only asks its owner to toggle (clicked); a metric
// that cannot be pinned is disabled and says why, a pinned one can always be unpinned.
class MetricSpecialButton : public QAbstractButton
{
    Q_OBJECT

public:
    MetricSpecialButton(std::string key, bool isSpecial, std::optional<QString> unavailableReason,
                        QWidget *parent = nullptr);

    void setState(bool isSpecial, std::optional<QString> unavailableReason);
    const std::string &key() const { return m_key; }
    bool isSpecial() const { return m_isSpecial; }

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_key;
    bool m_isSpecial = false;
    std::optional<QString> m_reason;
};

} // namespace cindervale
