#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace cindervale
{

// The "log" tab: the card that hands an AI client its MCP set-up, and the newest lines of the
// MCP server's access log, newest first. The log is read when the pane is built and on Refresh.
class LogPane : public QWidget
{
    Q_OBJECT

public:
    explicit LogPane(std::string dataRoot, QWidget *parent = nullptr);

    void load();
    // Installs the MCP server into the data root and copies the hand-off text.
    void copyMCP();

    const QStringList &lines() const { return m_lines; }
    bool copied() const { return m_copied; }
    const std::optional<QString> &error() const { return m_error; }
    QPushButton *copyButton() const { return m_copy; }
    QPlainTextEdit *list() const { return m_list; }
    QToolButton *disclosure() const { return m_disclosure; }

    // Where the shipped MCP server is looked for; tests point it elsewhere.
    void setBundledMcp(std::optional<std::string> path) { m_bundled = std::move(path); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    std::string mcpPath() const;

    std::string m_dataRoot;
    std::optional<std::string> m_bundled;
    QStringList m_lines;
    bool m_copied = false;
    std::optional<QString> m_error;
    QPushButton *m_copy;
    QLabel *m_errorLine;
    QLabel *m_empty;
    QPlainTextEdit *m_list;
    QToolButton *m_disclosure;
    QLabel *m_handoff;
    QLabel *m_cardIcon;
    QWidget *m_emptySpace = nullptr;
};

} // namespace cindervale
