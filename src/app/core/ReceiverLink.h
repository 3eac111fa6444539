#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace cindervale
{

class AppPreferences;

// The app's one model of the receiver, on the GUI thread. Requests run on worker threads and
// their results come back as queued calls; the signals tell the views what changed.
//
// This is the part the shell needs: status, members, selection, starting the receiver and the
// pairing-session requests.
class ReceiverLink : public QObject
{
    Q_OBJECT

public:
    struct MemberInfo
    {
        std::string id;
        std::string name;
        std::string db_path;
        std::optional<double> last_sync_at;

        bool operator==(const MemberInfo &) const = default;
    };

    struct Status
    {
        std::int64_t port = 0;
        bool data_root_ok = true;
        std::vector<MemberInfo> members;

        static Status fromJson(const nlohmann::json &result);
    };

    // Reads the stored selection; starts nothing. `preferences` may be null (nothing remembered).
    ReceiverLink(std::string dataRoot, AppPreferences *preferences, QObject *parent = nullptr);
    ~ReceiverLink() override;

    const std::string &dataRoot() const { return m_dataRoot; }
    bool serviceRunning() const { return m_serviceRunning; }
    const Status &status() const { return m_status; }
    int pairedCount() const { return m_pairedCount; }
    bool importing() const { return false; }
    const QString &error() const { return m_error; }

    // The selected member; the first member when the selection names none.
    std::optional<MemberInfo> selectedMember() const;
    // Refused (false) while an import runs, for any other member.
    bool select(const std::string &id);

    // First call: marks the link started, makes sure the receiver runs (copying, installing or
    // starting it when nothing answers), refreshes and starts the 30 s status poll; later calls
    // only refresh.
    void start();
    bool started() const { return m_started; }
    void refresh();

    // Starts the receiver: "install" (waited for) or "serve" detached, from the installed copy in
    // the data root or the one shipped beside the app, then pings up to 40 times, 250 ms apart.
    // `done` gets none on success, else what went wrong.
    void startReceiver(bool install, std::function<void(std::optional<QString>)> done);

    // A fresh pairing session for a first member, or for a further family member.
    void resetSession();
    void newFamilySession();

    // Where the shipped receiver is looked for; tests point it elsewhere.
    void setBundledReceiver(std::optional<std::string> path)
    {
        m_bundledReceiver = std::move(path);
    }
    void setPingSchedule(int attempts, int intervalMs);

    // What a status reply or a failed status request does; public so tests can drive the views.
    void applyStatus(const Status &status);
    void applyStatusFailure(const QString &message);
    void notePaired();

Q_SIGNALS:
    void serviceRunningChanged();
    void statusChanged();
    void selectionChanged();
    void pairedCountChanged();

private:
    void setServiceRunning(bool running);
    void setSelectedID(std::optional<std::string> id);
    void sendSessionNew(const char *intent);

    std::string m_dataRoot;
    AppPreferences *m_preferences;
    std::optional<std::string> m_selectedID;
    std::optional<std::string> m_bundledReceiver;
    Status m_status;
    bool m_serviceRunning = false;
    bool m_started = false;
    int m_pairedCount = 0;
    int m_pingAttempts = 40;
    int m_pingIntervalMs = 250;
    QString m_error;
    QTimer *m_poll = nullptr;
};

} // namespace cindervale
