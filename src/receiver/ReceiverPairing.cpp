// POST "/pair": a phone becomes a paired device of one member.

#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"
#include "receiver/ReceiverService.h"
#include "store/Logger.h"
#include "wire/Base64Url.h"
#include "wire/PairInvite.h"
#include "wire/StrictJson.h"
#include "wire/WireCrypto.h"

#include <algorithm>

namespace cindervale
{

namespace
{

// wrongCode is the reason both for requests that cannot be opened and for failed key or code
// checks, so the reply does not tell them apart.
const std::string wrongCode = "配对码不对或已失效";
const std::string cancelled = "电脑上取消了";
const std::string scanOnly = "这台电脑只接受扫码配对";
const std::string severalMembers = "这台电脑上有多个成员,需要在电脑上指认";

// The decrypted request. Every field may be missing; a field of the wrong kind fails the whole
// request.
struct PairBody
{
    std::optional<std::string> key;
    std::optional<std::string> code;
    std::optional<std::string> device;
    std::optional<std::string> model;
    // decodeBody only lets this through at exactly WireCrypto::deviceKeySize bytes. The reply is
    // sealed to this key.
    std::string deviceKey; // 32 bytes
};

// A missing or null field gives nullopt. Any other non-string value throws and fails the whole
// request.
std::optional<std::string> text(const nlohmann::json &object, const char *name)
{
    auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw ReceiverError(std::string("请求里的 ") + name + " 不是文字");
    return found->get<std::string>();
}

// Pairing requests are flat objects; nothing legitimate nests deeper than this, and a request
// nested deeper is refused before the nesting costs memory.
constexpr int maxDepth = 8;

PairBody decodeBody(const std::string &plaintext)
{
    nlohmann::json object = StrictJson::parse(plaintext, maxDepth);
    if (!object.is_object())
        throw ReceiverError("请求不是 JSON 对象");
    // "v" is checked only for its type, and its value is not used.
    if (auto v = object.find("v"); v != object.end() && !v->is_null() && !v->is_number_integer())
        throw ReceiverError("请求里的 v 不是整数");
    for (const char *unused : {"sid", "os", "app"})
        text(object, unused);
    PairBody body;
    body.key = text(object, "key");
    body.code = text(object, "code");
    body.device = text(object, "device");
    body.model = text(object, "model");
    auto dk = text(object, "dk");
    // "dk" is required. A missing field, bad base64url or the wrong length all raise badKey.
    auto bytes = dk ? base64url::decode(*dk) : std::nullopt;
    if (!bytes || bytes->size() != WireCrypto::deviceKeySize)
        throw WireCrypto::Error(WireCrypto::Failure::badKey);
    body.deviceKey = std::move(*bytes);
    return body;
}

// The one-time public key and the box of an encrypted request, or none.
std::optional<std::pair<std::string, std::string>> outerRequest(const std::string &body)
{
    nlohmann::json object;
    try {
        // Any parse failure, missing field, non-string field or bad base64url gives nullopt.
        // pair() treats that as an app too old to encrypt.
        object = StrictJson::parse(body, maxDepth);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!object.is_object())
        return std::nullopt;
    auto epk = object.find("epk");
    auto box = object.find("box");
    if (epk == object.end() || box == object.end() || !epk->is_string() || !box->is_string())
        return std::nullopt;
    auto epkBytes = base64url::decode(epk->get<std::string>());
    auto boxBytes = base64url::decode(box->get<std::string>());
    if (!epkBytes || !boxBytes)
        return std::nullopt;
    return std::pair{std::move(*epkBytes), std::move(*boxBytes)};
}

} // namespace

HTTPReply ReceiverService::refuse(PairFailure failure, const std::string &reason)
{
    // Refusals are HTTP 200 with ok false. The failure kind travels in "code".
    return {200, {{"ok", false}, {"code", pairFailureCode(failure)}, {"reason", reason}}};
}

bool ReceiverService::admitPairRequest(const std::string &peer)
{
    double now = m_env.clock();
    std::lock_guard lock(m_lastPairLock);
    // Entries older than pairMemory are dropped first, so they count neither for the interval nor
    // for the size limit.
    std::erase_if(m_lastPairAt,
                  [&](const auto &entry) { return now - entry.second >= pairMemory; });
    auto found = m_lastPairAt.find(peer);
    // A refused request leaves the peer's earlier time in place, so retrying does not push the
    // wait further out.
    if (found != m_lastPairAt.end() && now - found->second < pairInterval)
        return false;
    // A flood of addresses must not grow the table without end: the oldest make room.
    while (found == m_lastPairAt.end() && !m_lastPairAt.empty() &&
           m_lastPairAt.size() >= pairPeersKept)
        m_lastPairAt.erase(
            std::min_element(m_lastPairAt.begin(), m_lastPairAt.end(),
                             [](const auto &a, const auto &b) { return a.second < b.second; }));
    m_lastPairAt[peer] = now;
    return true;
}

std::size_t ReceiverService::rememberedPairPeers()
{
    std::lock_guard lock(m_lastPairLock);
    return m_lastPairAt.size();
}

bool ReceiverService::codeRoadOpen()
{
    std::lock_guard lock(m_lastPairLock);
    return m_env.clock() >= m_codesLockedUntil;
}

void ReceiverService::noteWrongCode()
{
    const double now = m_env.clock();
    {
        std::lock_guard lock(m_lastPairLock);
        // Keeps a sliding window of wrong-code times. Times older than wrongCodeWindow are dropped
        // before the new one is added.
        while (!m_wrongCodes.empty() && now - m_wrongCodes.front() >= wrongCodeWindow)
            m_wrongCodes.pop_front();
        m_wrongCodes.push_back(now);
        if (m_wrongCodes.size() < wrongCodeLimit)
            return;
        // The wrongCodeLimit-th wrong code inside the window locks the code road for codeLockTime.
        // Clearing the list makes counting start again from zero after the lock.
        m_wrongCodes.clear();
        m_codesLockedUntil = now + codeLockTime;
    }
    // Logged after the lock is released.
    info("配对码一分钟内错了 " + std::to_string(wrongCodeLimit) +
         " 次,接下来一分钟不收配对码(扫码照常)");
}

HTTPReply ReceiverService::pair(const HTTPRequest &request)
{
    // Requests without an "x-peer" header all share the one entry "?".
    std::string peer = request.headers.count("x-peer") ? request.headers.at("x-peer") : "?";
    // By the address itself: the phones of one home network share its IPv6 /64.
    if (!admitPairRequest(peer))
        return refuse(PairFailure::rate, "请求太频繁,稍后再试");

    // The rate check comes before this, so a flooding peer is turned away before any parsing or
    // decryption.
    auto outer = outerRequest(request.body);
    if (!outer) {
        peerInfo("配对请求没加密,拒绝(" + peer + ")");
        return refuse(PairFailure::upgrade, "请把 iPhone 上的 Cindervale 更新到最新版");
    }

    PairBody body;
    try {
        body = decodeBody(WireCrypto::openPairRequest(outer->first, outer->second, m_transportKey));
    } catch (const std::exception &e) {
        peerInfo("配对请求解不开(" + peer + "):" + utf8::escaped(e.what()));
        return refuse(PairFailure::bad_key, wrongCode);
    }
    std::string device = body.device.value_or("某台 iPhone");
    // The phone's own texts go into the log shown, never obeyed.
    const std::string shownDevice = utf8::escaped(device);

    // Anyone can seal a request to the public key, so only the one-time key proves anything;
    // the six-digit code is guessable, and all peers together get only so many tries.
    const bool codeRoad = !(body.key && !body.key->empty()) && body.code && !body.code->empty();
    if (codeRoad && !codeRoadOpen())
        return refuse(PairFailure::rate, "请求太频繁,稍后再试");

    // Decided one at a time; a second request meanwhile is refused, never queued.
    std::unique_lock decision(m_pairLock, std::try_to_lock);
    if (!decision.owns_lock())
        return refuse(PairFailure::busy, "已有配对请求正在确认中");

    // Only fields that are both absent mark the old protocol. Key "" with code "" is not old, is
    // not on the code road, and goes to m_session->check.
    bool oldClient = !body.key && !body.code;
    peerInfo("配对请求:" + shownDevice + " / " + utf8::escaped(body.model.value_or("?")) + "(" +
             peer + ")" + " " + (oldClient ? "v1" : "v2"));

    Resolved resolution;
    if (oldClient) {
        // Nothing proves this request saw the invite, so the Mac's user always confirms it.
        if (!m_allowUI)
            return refuse(PairFailure::bad_key, scanOnly);
        resolution = chooseExistingMember(device, true);
    } else if (auto failure = m_session->check(body.key, body.code)) {
        peerInfo("配对未通过:" + shownDevice + "(" + std::string(pairFailureCode(*failure)) + ")");
        if (codeRoad)
            noteWrongCode();
        // Renewed by the third wrong code: the app and the advertisement must not go on showing
        // the code that no longer works.
        if (*failure == PairFailure::expired)
            announceRotation();
        return refuse(*failure, wrongCode);
    } else {
        resolution = resolveMember(m_session->intent(), device);
    }
    // Resolved carries either the refusal reply or the member.
    if (auto *refused = std::get_if<HTTPReply>(&resolution))
        return *refused;
    const Member &member = std::get<Member>(resolution);

    std::string token;
    try {
        // Once a token exists, failures in building or sealing the reply still return 500.
        token = m_roster->issueToken(member.id, body.model, body.device, body.deviceKey);
    } catch (const std::exception &e) {
        error(std::string("发令牌失败:") + e.what());
        return {500, {{"ok", false}, {"error", e.what()}}};
    }
    // The session is rotated only on success. Refusals leave it alone, apart from the expired case
    // announcing itself.
    rotateSession();
    info("配对成功:" + shownDevice + " -> " + member.name + "(" + member.id + ")");
    emit({"paired",
          {{"person_id", member.id},
           {"person", member.name},
           {"device", device},
           {"model", body.model.value_or("")}}});

    try {
        nlohmann::json inner = {
            {"ok", true},
            {"token", token},
            {"person", member.name},
            {"person_id", member.id},
            {"mac_name", displayName()},
            {"ingest", "http://" + m_env.lanIP() + ":" + std::to_string(port()) + "/ingest"},
            {"service", serviceName()}};
        nlohmann::json history = historyField(token);
        // History fields join the top level of the inner object and replace any key of the same
        // name.
        for (auto it = history.begin(); it != history.end(); ++it)
            inner[it.key()] = it.value();
        // Sealed with the phone's device key under the pair-response label. The outer reply
        // carries only the box.
        std::string box =
            WireCrypto::seal(inner.dump(), body.deviceKey, WireCrypto::labels::pairRespAAD);
        return {200, {{"ok", true}, {"box", base64url::encode(box)}}};
    } catch (const std::exception &e) {
        error(std::string("发令牌失败:") + e.what());
        return {500, {{"ok", false}, {"error", e.what()}}};
    }
}

ReceiverService::Resolved ReceiverService::resolveMember(PairInvite::Intent intent,
                                                         const std::string &device)
{
    // A member targeted by the session wins over the intent and the roster size.
    if (auto target = m_session->target()) {
        if (auto member = m_roster->member(*target))
            return *member;
        return refuse(PairFailure::no_person, "这个码对应的成员已经不在了");
    }
    std::vector<Member> members = m_roster->members();
    if (intent == PairInvite::Intent::member) {
        // The member intent only adds a first member. With any member already present, it is
        // refused.
        if (!members.empty())
            return refuse(PairFailure::denied, "这个版本一台电脑只支持一位成员");
        Interaction::NameAnswer answer;
        if (m_allowUI)
            answer = m_env.askName(device);
        // No dialogs, or a failed dialog, asks for the name to be given on the computer. A cancel
        // or an empty name counts as cancelled.
        if (!m_allowUI || answer.outcome == Interaction::Outcome::noDialog)
            return refuse(PairFailure::denied, "需要在电脑上填写成员名字");
        if (answer.outcome != Interaction::Outcome::answered || answer.name.empty())
            return refuse(PairFailure::denied, cancelled);
        return createMember(answer.name);
    }
    // With the default intent, an empty roster gets a member named after the account, and a roster
    // of one gets that member.
    if (members.empty())
        return createMember(m_env.accountName());
    if (members.size() == 1)
        return members.front();
    return chooseExistingMember(device, false);
}

ReceiverService::Resolved ReceiverService::chooseExistingMember(const std::string &device,
                                                                bool evenForOne)
{
    std::vector<Member> members = m_roster->members();
    if (members.empty())
        return refuse(PairFailure::no_person, "这台电脑上还没有任何成员");
    // evenForOne makes the dialog appear even for a single member.
    if (members.size() == 1 && !evenForOne)
        return members.front();
    // Without a way to ask, an old client is refused like on a receiver without dialogs.
    HTTPReply noDialog = evenForOne ? refuse(PairFailure::bad_key, scanOnly)
                                    : refuse(PairFailure::denied, severalMembers);
    if (!m_allowUI)
        return noDialog;
    std::vector<std::string> names;
    for (const Member &member : members)
        names.push_back(member.name);
    Interaction::ChoiceAnswer answer = m_env.choosePerson(device, names);
    if (answer.outcome == Interaction::Outcome::noDialog)
        return noDialog;
    // An index outside the list is treated like a cancel.
    if (answer.outcome != Interaction::Outcome::answered || answer.index >= members.size())
        return refuse(PairFailure::denied, cancelled);
    // The member as the roster holds it now; gone meanwhile counts as no choice.
    if (auto member = m_roster->member(members[answer.index].id))
        return *member;
    return refuse(PairFailure::denied, cancelled);
}

ReceiverService::Resolved ReceiverService::createMember(const std::string &name)
{
    try {
        // A failed creation becomes a 500 reply inside Resolved, not an exception.
        return m_roster->create(name, m_dataRoot);
    } catch (const std::exception &e) {
        return HTTPReply{500, {{"ok", false}, {"error", e.what()}}};
    }
}

void ReceiverService::rotateSession(std::optional<PairInvite::Intent> intent)
{
    m_session->rotate(intent);
    announceRotation();
}

void ReceiverService::announceRotation()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_setupLock);
        // The hook is copied under m_setupLock and run outside it. Its failures are logged and the
        // event is still emitted.
        hook = m_onSessionRotated;
    }
    if (hook) {
        try {
            hook();
        } catch (const std::exception &e) {
            error(std::string("配对会话更新后的通知失败:") + e.what());
        }
    }
    PairSession::Snapshot now = m_session->snapshot();
    // The event carries sid and intent, plus the target only when the session has one.
    nlohmann::json data = {{"sid", now.sid}, {"intent", PairInvite::intentText(now.intent)}};
    if (now.target)
        data["target"] = *now.target;
    emit({"session.rotated", data});
}

std::string ReceiverService::inviteURL()
{
    return inviteURL(m_session->snapshot());
}

std::string ReceiverService::inviteURL(const PairSession::Snapshot &session)
{
    PairInvite invite;
    invite.sid = session.sid;
    invite.key = session.key;
    invite.intent = session.intent;
    // The host and port are read at call time, so the link follows the current LAN address and the
    // bound port.
    invite.host = m_env.lanIP();
    invite.port = port();
    invite.macName = displayName();
    invite.pk = base64url::encode(m_transportKey.publicRaw());
    return invite.link();
}

} // namespace cindervale
