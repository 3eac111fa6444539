// The link's requests: one method per control command that the app sends.

#include "app/core/AppPreferences.h"
#include "app/core/DisplayUnits.h"
#include "app/core/ReceiverLink.h"
#include "app/core/ReceiverLinkCall.h"

namespace cindervale
{

using nlohmann::json;
using Command = ControlProtocol::Command;

namespace
{

// The error text handed back whenever a request needs the selected member and none is selected.
const QString noMember = QStringLiteral("还没有成员");
// Sent as limit with every heart-rate request; the caller steps through the pages by raising
// offset.
constexpr std::int64_t heartRatePage = 1000;

// Identity decoder: keeps the raw result, for callers that read it themselves later or ignore it.
json whole(const json &result)
{
    return result;
}

} // namespace

// The decoded value is thrown away; done gets the error text only when reply.ok() is false, and
// nullopt otherwise.
void ReceiverLink::callIgnoringReply(Command command, json args,
                                     std::function<void(std::optional<QString>)> done)
{
    call<json>(command, std::move(args), whole, [done = std::move(done)](LinkReply<json> reply) {
        done(reply.ok() ? std::nullopt : std::optional(reply.error));
    });
}

void ReceiverLink::loadSession(QObject *context, Done done)
{
    call<SessionInfo>(
        Command::sessionShow, json::object(), decoded<SessionInfo>,
        [this, done = guarded(context, std::move(done))](LinkReply<SessionInfo> reply) {
            // Stored on failure too, when call has reset the value, so a failed load clears the
            // shown session instead of keeping a stale one.
            m_session = std::move(reply.value);
            Q_EMIT sessionChanged();
            done();
        });
}

// The reload passes a null context, so only the caller's done, already wrapped by guarded in the
// three methods below, carries the caller's context.
void ReceiverLink::sendSessionNew(json args, Failure done)
{
    callIgnoringReply(Command::sessionNew, std::move(args),
                      [this, done = std::move(done)](std::optional<QString> failure) {
                          // The session is reloaded either way, so it shows what the receiver
                          // has now; the caller still learns that no new one was made.
                          loadSession(nullptr, [done, failure] { done(failure); });
                      });
}

void ReceiverLink::resetSession(QObject *context, Failure done)
{
    // The three ways to open a session differ only in their args: an intent of first or member, or
    // a member_id for the given member.
    sendSessionNew(json{{"intent", "first"}}, guarded(context, std::move(done)));
}

void ReceiverLink::newFamilySession(QObject *context, Failure done)
{
    sendSessionNew(json{{"intent", "member"}}, guarded(context, std::move(done)));
}

void ReceiverLink::newDeviceSession(const std::string &memberID, QObject *context, Failure done)
{
    sendSessionNew(json{{"member_id", memberID}}, guarded(context, std::move(done)));
}

// Shared path for replies about the selected member. With no selection it clears field, signalling
// changed only if field held something, and finishes; otherwise it asks for the selected id and
// hands the reply to apply only if that member is still selected when it arrives. done runs on
// every path.
template <class T>
void ReceiverLink::loadForSelected(Command command, std::optional<T> &field,
                                   void (ReceiverLink::*changed)(),
                                   std::function<void(const std::string &, T)> apply, Done done)
{
    const auto requested = selectedMemberID();
    if (!requested) {
        if (field) {
            field.reset();
            Q_EMIT(this->*changed)();
        }
        done();
        return;
    }
    call<T>(command, json{{"id", *requested}}, decoded<T>,
            [this, requested = *requested, apply, done](LinkReply<T> reply) {
                // A failure goes to setError and leaves field as it was.
                if (!reply.ok()) {
                    setError(reply.error);
                } else if (const auto selected = selectedMemberID();
                           selected && *selected == reply.value->person_id) {
                    apply(requested, std::move(*reply.value));
                } // else the selection moved while the request was on its way
                done();
            });
}

void ReceiverLink::loadOverview(QObject *context, Done done)
{
    loadForSelected<MemberOverview>(
        Command::memberOverview, m_overview, &ReceiverLink::overviewChanged,
        [this](const std::string &requested, MemberOverview overview) {
            // The live transfer ends by its own windows or a newer transfer: a reply without
            // one, or with an older one than the events brought, leaves it as it is.
            if (overview.transfer) {
                // Clamped before the comparison, so the at that decides is the clamped one.
                overview.transfer = clamped(*overview.transfer);
                // Example: a stored transfer at 100 and a reply at 90 keeps the stored one; a
                // reply at 100 or later replaces it, so ties go to the reply.
                if (!m_transfer || overview.transfer->at >= m_transfer->at) {
                    m_transfer = overview.transfer;
                    storeTransfer(requested, *overview.transfer);
                }
            }
            // A reply without a job ends it; one older than the events brought is stale.
            takeImportJob(requested, overview.import_job, true);
            askAgainIfReckonedBeforeUpload(requested, overview.generated_at);
            m_overview = std::move(overview);
            // Set only when a reply was applied, so a failed or dropped request leaves the
            // previous time.
            m_lastOverviewAt = m_clock.now();
            // All three signals fire on every applied overview, even when the transfer or the
            // import job did not change.
            Q_EMIT overviewChanged();
            Q_EMIT transferChanged();
            Q_EMIT importJobChanged();
        },
        guarded(context, std::move(done)));
}

// Unlike loadOverview, asks about any member by id, stores nothing and emits nothing; a failure
// reaches done only as an empty value, without its error text.
void ReceiverLink::overviewFor(const std::string &id, QObject *context,
                               std::function<void(std::optional<MemberOverview>)> done)
{
    call<MemberOverview>(Command::memberOverview, json{{"id", id}}, decoded<MemberOverview>,
                         [done = guarded(context, std::move(done))](
                             LinkReply<MemberOverview> reply) { done(std::move(reply.value)); });
}

void ReceiverLink::loadCards(QObject *context, Done done)
{
    // Stored in the units in force when the reply arrives; a change of units needs a reload.
    loadForSelected<MetricCards>(
        Command::memberCards, m_cards, &ReceiverLink::cardsChanged,
        [this](const std::string &, MetricCards cards) {
            m_cards = DisplayUnits::inDisplayUnits(cards, DisplayUnits::current(m_preferences));
            Q_EMIT cardsChanged();
        },
        guarded(context, std::move(done)));
}

// done is guarded first so the early no-member answer and the request's answer both go through the
// same wrapper.
void ReceiverLink::loadSeries(const std::string &key, const std::optional<std::string> &from,
                              QObject *context, Result<MetricSeries> done)
{
    done = guarded(context, std::move(done));
    const auto member = selectedMemberID();
    if (!member) {
        done({std::nullopt, noMember});
        return;
    }
    // The from key is sent only when a start is given.
    json args{{"id", *member}, {"key", key}};
    if (from)
        args["from"] = *from;
    // The units conversion runs only on success; a failure reaches done with its error unchanged.
    call<MetricSeries>(Command::memberSeries, std::move(args), decoded<MetricSeries>,
                       [this, done](LinkReply<MetricSeries> reply) {
                           // In the units in force when the reply arrives.
                           if (reply.ok())
                               reply.value = DisplayUnits::inDisplayUnits(
                                   *reply.value, DisplayUnits::current(m_preferences));
                           done(std::move(reply));
                       });
}

// Takes the member id from the caller rather than from the selection, and passes the reply to done
// as it comes.
void ReceiverLink::loadWorkouts(const std::string &id, QObject *context,
                                Result<MemberWorkouts> done)
{
    call<MemberWorkouts>(Command::memberWorkouts, json{{"id", id}}, decoded<MemberWorkouts>,
                         guarded(context, std::move(done)));
}

void ReceiverLink::loadWorkoutHeartRate(const std::string &id, const std::string &workoutID,
                                        const std::optional<std::string> &source,
                                        std::int64_t offset, QObject *context,
                                        Result<WorkoutHeartRate> done)
{
    // One page of at most heartRatePage entries starting at offset; source is added only when
    // given.
    json args{{"id", id}, {"workout_id", workoutID}, {"offset", offset}, {"limit", heartRatePage}};
    if (source)
        args["source"] = *source;
    call<WorkoutHeartRate>(Command::memberWorkoutHeartRate, std::move(args),
                           decoded<WorkoutHeartRate>, guarded(context, std::move(done)));
}

void ReceiverLink::rename(const std::string &id, const std::string &name, QObject *context,
                          Done done)
{
    callIgnoringReply(
        Command::memberRename, json{{"id", id}, {"name", name}},
        [this, done = guarded(context, std::move(done))](std::optional<QString> failure) {
            if (failure) {
                // Renaming reports its failure through setError, and done is then called without
                // an argument, since Done carries none.
                setError(failure);
                done();
                return;
            }
            // The new name shows through a full refresh rather than a local edit; the refresh
            // takes over done, so done still runs exactly once.
            refresh(nullptr, done);
        });
}

// Unlike rename, a failure goes back to the caller's done rather than to setError.
void ReceiverLink::deleteMember(const std::string &id, QObject *context, Failure done)
{
    callIgnoringReply(
        Command::memberDelete, json{{"id", id}},
        [this, id, done = guarded(context, std::move(done))](std::optional<QString> failure) {
            if (failure) {
                done(failure);
                return;
            }
            // Cleared before the refresh, so the refresh does not keep a member that no longer
            // exists selected.
            if (m_selectedID == id)
                setSelectedID(std::nullopt);
            // Drops any stored transfer of the deleted member, signalling only if one was there.
            if (m_transfers.erase(id) > 0)
                Q_EMIT transferChanged();
            // Its selection rule picks the first remaining member.
            refresh(nullptr, [done] { done(std::nullopt); });
        });
}

void ReceiverLink::loadTrash(QObject *context, Done done)
{
    call<LinkTrashList>(
        Command::memberTrash, json::object(), decoded<LinkTrashList>,
        [this, done = guarded(context, std::move(done))](LinkReply<LinkTrashList> reply) {
            // On failure m_trash keeps its old entries and no signal fires; done runs either way.
            if (reply.ok()) {
                m_trash = std::move(reply.value->entries);
                Q_EMIT trashChanged();
            }
            done();
        });
}

// Keeps the raw reply and reads it only after the refresh, so the restored member is selected once
// the member list has been reloaded.
void ReceiverLink::restore(const TrashEntry &entry, QObject *context, Failure done)
{
    call<json>(Command::memberRestore, json{{"trash_id", entry.trash_id}}, whole,
               [this, done = guarded(context, std::move(done))](LinkReply<json> reply) {
                   if (!reply.ok()) {
                       done(reply.error);
                       return;
                   }
                   refresh(nullptr, [this, done, result = std::move(*reply.value)] {
                       try {
                           select(decoded<MemberInfo>(result).id); // refused during an import
                       } catch (const std::exception &) {
                           // not a member object: nothing to select
                       }
                       // Reports success even when the reply could not be read and nothing was
                       // selected.
                       done(std::nullopt);
                   });
               });
}

void ReceiverLink::purge(const TrashEntry &entry, QObject *context, Failure done)
{
    callIgnoringReply(
        Command::memberPurge, json{{"trash_id", entry.trash_id}},
        [this, done = guarded(context, std::move(done))](std::optional<QString> failure) {
            if (failure) {
                done(failure);
                return;
            }
            // A purge reloads only the trash, not the member list.
            loadTrash(nullptr, [done] { done(std::nullopt); });
        });
}

// Same selected-member check as loadSeries; the preview is passed to done as it comes.
void ReceiverLink::inspectImport(const std::string &path, QObject *context,
                                 Result<ImportPreview> done)
{
    done = guarded(context, std::move(done));
    const auto member = selectedMemberID();
    if (!member) {
        done({std::nullopt, noMember});
        return;
    }
    call<ImportPreview>(Command::importInspect, json{{"id", *member}, {"path", path}},
                        decoded<ImportPreview>, std::move(done));
}

void ReceiverLink::startImport(const std::string &path, bool routes, QObject *context, Failure done)
{
    done = guarded(context, std::move(done));
    const auto member = selectedMemberID();
    if (!member) {
        done(noMember);
        return;
    }
    callIgnoringReply(Command::importStart,
                      json{{"id", *member}, {"path", path}, {"routes", routes}},
                      [this, done](std::optional<QString> failure) {
                          if (failure) {
                              done(failure);
                              return;
                          }
                          // So the started import shows at once.
                          loadOverview(nullptr, [done] { done(std::nullopt); });
                      });
}

void ReceiverLink::cancelImport(QObject *context, Failure done)
{
    done = guarded(context, std::move(done));
    const auto member = selectedMemberID();
    if (!member) {
        // With no member selected there is nothing to cancel, so this reports success rather than
        // the noMember error.
        done(std::nullopt);
        return;
    }
    callIgnoringReply(Command::importCancel, json{{"id", *member}}, std::move(done));
}

} // namespace cindervale
