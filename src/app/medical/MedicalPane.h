#pragma once

#include "app/core/MedicalData.h"
#include "app/medical/MedicalDetailSheet.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QVBoxLayout;

namespace cindervale
{

class AppPreferences;
class MedicalItemsPanel;
class ReceiverLink;

// The medical tab: the selected member's check-up records from the medical source (summary,
// pinned indicators, all indicators) or, when the source has none, the empty state. Pins are
// kept per member in the preferences.
class MedicalPane : public QWidget
{
    Q_OBJECT

public:
    MedicalPane(ReceiverLink &link, AppPreferences *preferences,
                std::shared_ptr<const MedicalSource> source, QWidget *parent = nullptr);

    enum class Shown
    {
        loading,
        loaded,
        empty,
    };
    Shown shown() const;
    const std::set<std::string> &specialIDs() const { return m_specialIDs; }
    MedicalItemsPanel *itemsPanel() const { return m_items; }
    QWidget *pinnedPanel() const { return m_pinned; }
    MedicalDetailSheet *detailSheet() const { return m_detail; }

    void open(const MedicalIndicator &indicator);
    void toggleSpecial(const MedicalIndicator &indicator);

Q_SIGNALS:
    // A load ended, with records or without.
    void loaded();

private:
    void load();
    void rebuild();
    std::optional<QString> memberKey() const;

    ReceiverLink &m_link;
    AppPreferences *m_preferences;
    std::shared_ptr<const MedicalSource> m_source;
    std::optional<MedicalSource::LoadResult> m_result;
    std::optional<QString> m_error;
    std::set<std::string> m_specialIDs;
    std::optional<std::string> m_loadedFor;
    bool m_started = false;
    std::uint64_t m_generation = 0;

    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    MedicalItemsPanel *m_items = nullptr;
    QWidget *m_pinned = nullptr;
    QPointer<MedicalDetailSheet> m_detail;
};

} // namespace cindervale
