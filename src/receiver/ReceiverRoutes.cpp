// The phone-facing routes: "/ping" and the sealed uploads of "/ingest". "/pair" is in
// ReceiverPairing.cpp.

#include "platform/Crypto.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"
#include "receiver/ReceiverService.h"
#include "receiver/UploadDecoder.h"
#include "store/Logger.h"
#include "wire/Base64Url.h"
#include "wire/FastPayload.h"
#include "wire/IngestPayload.h"
#include "wire/WireCrypto.h"

#include <filesystem>

namespace cindervale
{

namespace
{

constexpr std::string_view serviceLabel = "Cindervale receiver";
// An opened upload is read where it lies when its storage has room for the reader's padding.
static_assert(HTTPServer::bodySlack >= FastPayload::padding);

nlohmann::json failure(std::string_view error)
{
    return {{"ok", false}, {"error", error}};
}

nlohmann::json unbound(std::string_view error)
{
    return {{"ok", false}, {"code", "unbound"}, {"error", error}};
}

// The device's key when it decodes at all; its length is checked where it matters.
std::optional<std::string> deviceKey(const std::optional<PairedDevice> &device)
{
    if (!device || !device->key)
        return std::nullopt;
    return base64url::decode(*device->key);
}

std::string headerOr(const HTTPRequest &request, const std::string &name, std::string fallback)
{
    auto found = request.headers.find(name);
    return found == request.headers.end() ? fallback : found->second;
}

// Hands the decoder's parts on to the store, noting their days as they go by: a large upload's
// parts are gone once stored.
class SpannedFeed : public RecordFeed
{
public:
    SpannedFeed(RecordFeed &feed, TransferSpan &span) : m_feed(feed), m_span(span) {}
    const std::vector<WireRecord> *next() override
    {
        const std::vector<WireRecord> *part = m_feed.next();
        if (part)
            m_span.addRecords(*part);
        return part;
    }

private:
    RecordFeed &m_feed;
    TransferSpan &m_span;
};

void merge(nlohmann::json &into, const nlohmann::json &from)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        into[it.key()] = it.value();
}

} // namespace

HTTPAdmission ReceiverService::screen(const HTTPRequest &head)
{
    // Only two routes take a body, and each only so much of one: a body declared anywhere else,
    // or longer, is refused from the head (413) before a byte of it is kept.
    if (head.method == "GET" && head.path == "/ping")
        return {std::nullopt, HTTPLane::quick};
    if (head.method == "POST" && head.path == "/pair")
        return {std::nullopt, HTTPLane::pairing, maxPairBody};
    if (head.method == "POST" && head.path == "/ingest") {
        // Trust before memory: the body of an upload nobody may send is never read.
        if (auto refused =
                refuseUpload(headerOr(head, "x-health-token", ""), headerOr(head, "x-peer", "?")))
            return {std::move(refused), HTTPLane::quick};
        return {std::nullopt, HTTPLane::upload, static_cast<std::size_t>(HTTPHead::maxBodyBytes),
                true};
    }
    return {HTTPReply{404, failure("not found")}, HTTPLane::quick};
}

HTTPReply ReceiverService::handle(HTTPRequest request)
{
    try {
        if (request.method == "GET" && request.path == "/ping") {
            auto persons = m_roster->members().size();
            return {200,
                    {{"ok", true},
                     {"service", serviceLabel},
                     {"v", 3},
                     {"pk", base64url::encode(m_transportKey.publicRaw())},
                     {"persons", persons}}};
        }
        if (request.method == "POST" && request.path == "/pair")
            return pair(request);
        if (request.method == "POST" && request.path == "/ingest") {
            std::string token = headerOr(request, "x-health-token", "");
            auto key = deviceKey(m_roster->device(token));
            const std::string digest = crypto::sha256(request.body);
            HTTPReply inner = ingest(request, digest);
            if (!key || key->size() != WireCrypto::deviceKeySize)
                return inner;
            try {
                std::string box = WireCrypto::seal(
                    inner.body.dump(), *key,
                    WireCrypto::ingestResponseAADOfDigest(token, digest, inner.status));
                return {inner.status, {{"box", base64url::encode(box)}}};
            } catch (const std::exception &e) {
                error("同步回包加密失败:" + plainDescription(e));
                return {500, failure("cannot seal response")};
            }
        }
        return {404, failure("not found")};
    } catch (const std::bad_alloc &) {
        return HTTPServer::outOfMemory();
    } catch (const std::exception &e) {
        return {500, failure(e.what())};
    }
}

std::optional<HTTPReply> ReceiverService::refuseUpload(const std::string &token,
                                                       const std::string &peer)
{
    if (token.empty() || !m_roster->memberByToken(token)) {
        peerInfo("令牌不符,拒绝 " + peer);
        return HTTPReply{403, unbound("bad token")};
    }
    if (!deviceKey(m_roster->device(token))) {
        peerInfo("旧版配对(没有设备密钥),要求重新扫码:" + peer);
        return HTTPReply{403, unbound("re-pair required")};
    }
    return std::nullopt;
}

std::optional<HTTPReply> ReceiverService::replayed(const std::string &token,
                                                   const std::string &digest,
                                                   const std::string &peer)
{
    std::optional<nlohmann::json> reply = m_replays.reply(token, digest);
    if (!reply)
        return std::nullopt;
    // anyone who saw the upload go by can send it again, as often as they like
    peerInfo("同一个上传又来了一次,回它上次的答复,什么也不改(" + peer + ")");
    merge(*reply, historyField(token));
    return HTTPReply{200, std::move(*reply)};
}

HTTPReply ReceiverService::ingest(HTTPRequest &request, const std::string &digest)
{
    std::string peer = headerOr(request, "x-peer", "?");
    std::string token = headerOr(request, "x-health-token", "");

    // Checked again: the roster may have changed since the head was screened.
    if (auto refused = refuseUpload(token, peer))
        return *refused;
    std::optional<Member> member = m_roster->memberByToken(token);
    auto key = deviceKey(m_roster->device(token));
    if (!member || !key)
        return {403, unbound("bad token")};
    // The same sealed body again stores nothing, notes nothing and moves nothing back.
    if (auto again = replayed(token, digest, peer))
        return *again;

    const std::size_t bodyBytes = request.body.size();
    std::string &plaintext = request.body;
    try {
        WireCrypto::openIngestInPlace(plaintext, *key, token);
    } catch (const std::exception &e) {
        error("密文解不开(" + peer + "):" + utf8::escaped(plainDescription(e)));
        return {400, {{"ok", false}, {"code", "bad_box"}, {"error", "cannot decrypt"}}};
    }
    // The upload is stored while it is still being decoded; but a member's first upload, which
    // makes the database, is read whole and checked first: one that is refused makes nothing.
    std::error_code ec;
    const bool first = !std::filesystem::exists(member->dbPath, ec) && !ec;
    std::optional<UploadDecoder> decoder;
    IngestPayload whole;
    try {
        decoder.emplace(std::move(plaintext), UploadDecoder::usualPart, UploadDecoder::keptWhole,
                        first);
        if (!decoder->hasRecords() || (first && decoder->checkWhole())) {
            whole = std::move(decoder->payload());
            decoder.reset();
        }
    } catch (const std::exception &e) {
        error("payload 解不开(" + peer + "):" + utf8::escaped(plainDescription(e)));
        return {400, failure("bad payload")};
    }
    std::string().swap(plaintext); // the batch holds all it needs, and the store may take long
    IngestPayload &payload = whole;

    if (payload.session_end.value_or(false) && payload.isEmpty()) {
        m_roster->touch(member->id, payload.backfill);
        if (auto ended = endTransfer(member->id)) {
            try {
                emit({"ingested",
                      {{"person_id", member->id},
                       {"person", member->name},
                       {"transfer", nlohmann::json(*ended)}}});
            } catch (const std::exception &) {
                // A transfer without a JSON form: no event rather than a half one.
            }
        }
        warmCards(member->id);
        nlohmann::json reply = {{"ok", true}};
        m_replays.remember(token, digest, reply);
        merge(reply, historyField(token));
        return {200, reply};
    }

    if (m_env.beforeStore)
        m_env.beforeStore();
    IngestOutcome outcome;
    TransferSpan span;
    nlohmann::json reply;
    {
        std::lock_guard lock(m_dbLock);
        // A second copy that came while the first was being stored finds it done now.
        if (auto again = replayed(token, digest, peer))
            return *again;
        auto ledger = [&](const IngestPayload &upload) {
            return IngestLedger{"Cindervale/" + upload.device_id.value_or("?"),
                                static_cast<std::int64_t>(bodyBytes)};
        };
        try {
            HealthStore &store = openStore(*member); // "成员已删除" when it is gone by now
            if (!decoder) {
                outcome = store.ingestDetailed(payload, ledger(payload));
            } else {
                try {
                    SpannedFeed parts(*decoder, span);
                    outcome = store.ingestDetailed(parts, decoder->rest(),
                                                   [&] { return ledger(decoder->rest()); });
                } catch (const UploadDecoder::Restart &) {
                    // the strict reader read the upload otherwise: it is stored from its reading
                    const IngestPayload &strict = decoder->payload();
                    outcome = store.ingestDetailed(strict, ledger(strict));
                    span = {};
                    if (strict.records)
                        span.addRecords(*strict.records);
                }
                payload = std::move(decoder->payload());
                decoder.reset();
            }
        } catch (const UploadDecoder::BadPayload &e) {
            // Rolled back; the database was there before (a first upload is checked whole).
            error("payload 解不开(" + peer + "):" + utf8::escaped(plainDescription(e)));
            return {400, failure("bad payload")};
        } catch (const std::exception &e) {
            const std::string description = plainDescription(e);
            error("入库失败(" + member->name + "):" + description);
            // The next write gets a fresh connection.
            m_stores.erase(member->id);
            return {503, failure(description)};
        }
        const IngestResult &r = outcome.result;
        reply = {{"ok", true},
                 {"records_seen", r.records_seen},
                 {"records_new", r.records_new},
                 {"records_dup", r.records_dup},
                 {"workouts_new", r.workouts_new},
                 {"summary_new", r.summary_new},
                 {"ecg_new", r.ecg_new},
                 {"routes_new", r.routes_new},
                 {"warnings", r.warnings}};
        m_replays.remember(token, digest, reply);
    }

    m_roster->touch(member->id, payload.backfill);
    span.addItems(payload);
    LiveTransfer transfer = noteTransfer(member->id, payload.effectivePhase(), outcome.seen, span);

    const IngestResult &r = outcome.result;
    info(member->name + " [" + peer + "]:收到 " + std::to_string(r.records_seen) + " 条," +
         "新增 " + std::to_string(r.records_new) + ",重复 " + std::to_string(r.records_dup) + "," +
         "训练 +" + std::to_string(r.workouts_new) + ",圆环 +" + std::to_string(r.summary_new) +
         "," + "心电 +" + std::to_string(r.ecg_new) + ",轨迹 +" + std::to_string(r.routes_new));
    for (const std::string &warning : r.warnings)
        error("  !! " + warning);

    nlohmann::json data = {{"person_id", member->id},        {"person", member->name},
                           {"records_new", r.records_new},   {"records_dup", r.records_dup},
                           {"workouts_new", r.workouts_new}, {"ecg_new", r.ecg_new},
                           {"routes_new", r.routes_new}};
    try {
        data["transfer"] = nlohmann::json(transfer);
    } catch (const std::exception &) {
    }
    emit({"ingested", data});
    if (payload.records)
        UploadDecoder::giveBack(std::move(*payload.records));

    merge(reply, historyField(token));
    return {200, reply};
}

nlohmann::json ReceiverService::historyField(const std::string &token)
{
    auto device = m_roster->device(token);
    if (!device || !device->history)
        return nlohmann::json::object();
    nlohmann::json history = {{"through", device->history->through}};
    if (device->history->earliest)
        history["earliest"] = *device->history->earliest;
    return {{"history", history}};
}

} // namespace cindervale
