// What uploads leave in a receiver's memory. A paired phone sends 40 uploads of 5 MB whose
// records' source names differ from stored ones only in a no-break space, so that every reply
// carries about 10 MB of source-name warnings; the receiver's growth over them is set beside its
// growth over the same uploads with names that draw no warning, on another fresh receiver. Each
// upload is of a type of its own, whose stored names an untimed upload put there before, so that
// every upload finds as many stored rows as the others. Then
// one upload of 150 MB goes to a fresh receiver and one of 15 MB to another: their peaks against
// twice the body plus 64 MiB; then one of 150 MB whose records carry a null and an unknown key
// each, one whose first record repeats a key (which the fast reader gives up on at once, so that
// the strict reader reads it whole), and one broken at its very end.
//
// Usage: hostile_memory_bench [uploads] [upload-MB] [large-MB]
#include "PairedReceiver.h"
#include "RecordGenerator.h"
#include "wire/WireCrypto.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace cindervale;

namespace
{

constexpr double mib = 1024.0 * 1024.0;
constexpr std::size_t nameLength = 1000;
constexpr std::string_view noBreakSpace = "\xc2\xa0";

// The stored name of source `i`: long, with a space every 20 characters.
std::string sourceName(std::size_t i)
{
    std::string name = "Source " + std::to_string(i);
    while (name.size() < nameLength)
        name += (name.size() % 20 == 0 ? ' ' : 'a');
    return name;
}

// The name as upload `k` sends it: its k-th space turned into a no-break space (a warning), or,
// for the reference, into another letter (a new source, no warning).
std::string variant(std::string name, int k, bool warned)
{
    std::size_t at = 0;
    for (int seen = 0; seen <= k; ++seen)
        at = name.find(' ', at + 1);
    if (at == std::string::npos)
        throw std::runtime_error("too few spaces in a source name");
    name.replace(at, 1, warned ? std::string(noBreakSpace) : std::string("b"));
    return name;
}

// One record of type `type` a day per source, so that each day's lookup reads few stored rows.
nlohmann::json batch(int type, std::size_t sources,
                     const std::function<std::string(std::size_t)> &name)
{
    IngestPayload payload;
    payload.device_id = "bench-device";
    payload.records.emplace();
    for (std::size_t i = 0; i < sources; ++i) {
        WireRecord r;
        r.type = "HKQuantityTypeIdentifierBench" + std::to_string(type);
        r.unit = "count/min";
        r.value = "60";
        r.num = 60.0;
        r.source = name(i);
        const int day = static_cast<int>(i % 3000);
        char start[32];
        std::snprintf(start, sizeof start, "%04d-%02d-%02d 08:00:00 +0000", 2010 + day / 336,
                      1 + day / 28 % 12, 1 + day % 28);
        r.start = start;
        r.end = start;
        payload.records->push_back(std::move(r));
    }
    return nlohmann::json(payload);
}

struct Growth
{
    double beforeMiB = 0;
    double afterMiB = 0;
    double warningMiB = 0; // of the replies' warnings, all uploads together
    double bodyMiB = 0;
};

Growth repeatedUploads(int uploads, double uploadMiB, bool warned)
{
    bench::PairedReceiver paired;
    const auto sources =
        static_cast<std::size_t>(uploadMiB * mib / static_cast<double>(nameLength + 180));
    for (int k = 0; k < uploads; ++k)
        if (paired.phone.upload(batch(k, sources, sourceName)).status != 200)
            throw std::runtime_error("an upload of stored names failed");
    Growth out;
    out.beforeMiB = static_cast<double>(paired.receiver.residentMemoryKiB()) / 1024;
    for (int k = 0; k < uploads; ++k) {
        const auto sent = paired.phone.upload(
            batch(k, sources, [&](std::size_t i) { return variant(sourceName(i), k, warned); }));
        if (sent.status != 200 || !sent.sealed)
            throw std::runtime_error("upload " + std::to_string(k) + ": status " +
                                     std::to_string(sent.status));
        out.warningMiB += static_cast<double>(sent.reply["warnings"].dump().size()) / mib;
        out.bodyMiB += static_cast<double>(sent.request.size()) / mib;
    }
    out.afterMiB = static_cast<double>(paired.receiver.residentMemoryKiB()) / 1024;
    paired.receiver.stop();
    return out;
}

struct Peak
{
    double bodyMiB = 0;
    double beforeMiB = 0;
    double peakMiB = 0;
    double seconds = 0;               // the upload's round trip
    std::size_t sent = 0, stored = 0; // records
};

enum class Shape
{
    usual,
    unusual,  // every record also carries a null and a key the receiver does not know
    broken,   // a syntax error at its very end, found once every record is stored
    repeated, // the first record repeats its first key: the strict reader reads the upload
};

// The first record's first key and value written once more before them.
void repeatFirstKey(std::string &text)
{
    const std::size_t open = text.find("\"records\":[{");
    if (open == std::string::npos)
        throw std::runtime_error("no records to repeat a key in");
    const std::size_t first = open + 12;
    const std::size_t end = text.find("\",", first);
    text.insert(first, text.substr(first, end + 2 - first));
}

Peak oneUpload(double uploadMiB, Shape shape = Shape::usual)
{
    bench::PairedReceiver paired;
    bench::RecordGenerator generator;
    IngestPayload payload;
    payload.device_id = "bench-device";
    payload.records.emplace();
    std::string text;
    // records come a day at a time; about 250 bytes each
    while (text.size() < uploadMiB * mib) {
        auto more = generator.next(static_cast<std::size_t>(
            std::max(1000.0, (uploadMiB * mib - static_cast<double>(text.size())) / 260)));
        payload.records->insert(payload.records->end(), std::make_move_iterator(more.begin()),
                                std::make_move_iterator(more.end()));
        text = nlohmann::json(payload).dump();
    }
    nlohmann::json json = nlohmann::json::parse(text);
    text = {};
    if (shape == Shape::unusual)
        for (nlohmann::json &record : json["records"]) {
            record["device"] = nullptr;
            record["metadata"] = {{"HKWasUserEntered", 0}};
        }
    text = json.dump();
    json = {};
    if (shape == Shape::broken)
        text.back() = ']';
    if (shape == Shape::repeated)
        repeatFirstKey(text);
    const std::string body =
        WireCrypto::sealIngest(text, paired.phone.deviceKey, paired.phone.token);
    text = {};
    Peak out;
    out.sent = payload.records->size();
    payload = {};
    out.bodyMiB = static_cast<double>(body.size()) / mib;
    out.beforeMiB = static_cast<double>(paired.receiver.peakMemoryKiB()) / 1024;
    const auto began = std::chrono::steady_clock::now();
    const auto sent = paired.phone.uploadBody(body);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (sent.status != (shape == Shape::broken ? 400 : 200))
        throw std::runtime_error("the large upload's reply: " + std::to_string(sent.status) + " " +
                                 sent.reply.dump());
    out.stored = sent.reply.value("records_new", std::size_t{0});
    out.peakMiB = static_cast<double>(paired.receiver.peakMemoryKiB()) / 1024;
    paired.receiver.stop();
    return out;
}

void printPeak(const Peak &p)
{
    std::printf(
        "one upload of %.1f MiB (%zu records, %zu new) in %.2f s: receiver peak %.1f MiB "
        "(%.1f MiB before it); aim under twice the body plus 64 MiB, %.1f MiB: %.2f of it\n",
        p.bodyMiB, p.sent, p.stored, p.seconds, p.peakMiB, p.beforeMiB, 2 * p.bodyMiB + 64,
        p.peakMiB / (2 * p.bodyMiB + 64));
}

} // namespace

int main(int argc, char **argv)
{
    const int uploads = argc > 1 ? std::atoi(argv[1]) : 40;
    const double uploadMiB = argc > 2 ? std::atof(argv[2]) : 5;
    const double largeMiB = argc > 3 ? std::atof(argv[3]) : 150;
    try {
        const Growth plain = repeatedUploads(uploads, uploadMiB, false);
        const Growth warned = repeatedUploads(uploads, uploadMiB, true);
        for (const auto &[name, g] : {std::pair{"no warnings", plain}, {"warnings", warned}})
            std::printf("%d uploads, %.0f MiB of bodies, %s (%.0f MiB in the replies): receiver "
                        "%.1f -> %.1f MiB, grew %.1f MiB\n",
                        uploads, g.bodyMiB, name, g.warningMiB, g.beforeMiB, g.afterMiB,
                        g.afterMiB - g.beforeMiB);
        std::printf("growth with warnings %.1f MiB (aim under 200), %.1f MiB more than without\n",
                    warned.afterMiB - warned.beforeMiB,
                    (warned.afterMiB - warned.beforeMiB) - (plain.afterMiB - plain.beforeMiB));
        if (largeMiB > 0) {
            printPeak(oneUpload(largeMiB / 10));
            printPeak(oneUpload(largeMiB));
            std::printf("the same with a null and an unknown key in every record:\n");
            printPeak(oneUpload(largeMiB, Shape::unusual));
            std::printf("the same with its first record's first key repeated (the strict "
                        "reader's):\n");
            printPeak(oneUpload(largeMiB, Shape::repeated));
            printPeak(oneUpload(largeMiB / 10, Shape::repeated));
            std::printf("the same broken at its very end (refused):\n");
            printPeak(oneUpload(largeMiB, Shape::broken));
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "hostile_memory_bench: %s\n", e.what());
        return 1;
    }
}
