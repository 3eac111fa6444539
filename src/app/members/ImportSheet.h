#pragma once

#include "app/core/ImportSheetModel.h"
#include "control/ImportResults.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace cindervale
{

class ArchiveStager;
class KV;
class ReceiverLink;
class ShapeKeeper;
class Sheet;
class StatusBadgeView;

// Four dots for the sheet's steps: the current one wide, those up to it in the accent colour.
class StepDots : public QWidget
{
    Q_OBJECT

public:
    explicit StepDots(int current, QWidget *parent = nullptr);
    void setCurrent(int current);
    QSize sizeHint() const override { return {3 * 8 + 22 + 3 * 6, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_current;
};

// The import sheet: choose an export archive (drop or open panel), stage a copy of it into the
// data root's "imports" folder off the GUI thread, show the receiver's preview with its identity
// check, start the import and follow it to its result. Copies that were only inspected are
// removed with their subfolders when the sheet goes.
class ImportSheet : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 640;

    ImportSheet(ReceiverLink &link, std::optional<std::string> initialPath,
                QWidget *parent = nullptr);
    ~ImportSheet() override;

    // Opens the sheet over the window (a click outside closes it).
    static Sheet *present(ReceiverLink &link, QWidget *window,
                          std::optional<std::string> initialPath = std::nullopt);

    ImportSheetModel::Step step() const;
    // Stages the archive, then asks the receiver what it holds.
    void inspect(const std::string &path);
    void start();
    void browse();

    const std::optional<std::string> &path() const { return m_path; }
    const std::optional<ImportPreview> &preview() const { return m_preview; }
    const std::optional<QString> &error() const { return m_error; }
    bool inspecting() const { return m_inspecting; }

Q_SIGNALS:
    void dismiss();

private:
    // Shows the state: the step's widgets are built when the step (or what it lists) changes,
    // and updated in place otherwise.
    void refresh();
    QString shape() const;
    QWidget *chooseView();
    QWidget *previewView();
    QWidget *runningView();
    QWidget *doneView();
    void updateChoose();
    void updateRunning();
    void updateDone();
    QString memberName() const;
    void bindKeys(QAbstractButton *onReturn, QAbstractButton *onEscape);

    ReceiverLink &m_link;
    std::string m_imports;
    std::optional<std::string> m_path;
    std::optional<ImportPreview> m_preview;
    bool m_inspecting = false;
    std::optional<QString> m_error;
    bool m_withRoutes = true;
    bool m_started = false;
    double m_startedAt = 0;
    bool m_starting = false;
    bool m_mismatchConfirmed = false;
    std::optional<double> m_stagingFraction;
    // Copies this sheet made; all but the started one go when the sheet does.
    std::vector<std::string> m_copies;
    std::optional<std::string> m_startedCopy;
    // A new preview (of another inspection) is another shape.
    int m_previewCount = 0;
    QVBoxLayout *m_layout;
    ShapeKeeper *m_shape;
    QLabel *m_title;
    StepDots *m_dots;
    QVBoxLayout *m_stepLayout;
    QWidget *m_view = nullptr;
    QWidget *m_errorLine;
    // The parts of the step's view that change in place (those of other steps are null).
    struct Parts
    {
        QWidget *inspecting = nullptr;
        QLabel *inspectingText = nullptr;
        QProgressBar *staging = nullptr;
        QPushButton *start = nullptr;
        std::vector<std::pair<ImportStatus::Stage, StatusBadgeView *>> badges;
        QProgressBar *bytes = nullptr;
        QLabel *line = nullptr;
        QLabel *doneTitle = nullptr;
        QLabel *failure = nullptr;
        std::vector<KV *> counts;
    } m_parts;
};

} // namespace cindervale
