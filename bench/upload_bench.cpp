// A phone uploads its history to a fresh receiver process over loopback HTTP: 200 sealed batches
// of 5,000 generated records each, built and sealed beforehand as a phone does on its own
// processor. Prints records per second end to end (sealed request out, sealed reply opened) and the
// receiver's peak resident memory; then, in the same run, ingest_bench on the same records (the
// store's own rate and the plain SQLite loop under it), and the upload's rate as a share of the
// store's. Usage: upload_bench [batches] [records-per-batch]
#include "ReceiverProcess.h"
#include "RecordGenerator.h"
#include "Shell.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "wire/Base64Url.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

using namespace cindervale;
using Clock = std::chrono::steady_clock;

namespace
{

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(int batches, int perBatch)
{
    test::TempDir dir;
    const auto root = dir / "root";
    test::ReceiverProcess receiver(CV_RECEIVER_BIN, root,
                                   {"--port", std::to_string(test::freeLoopbackPort())});

    test::TestPhone phone(test::httpTransport(receiver.port()));
    const auto key = ControlClient(ControlProtocol::socketPath(root.string()))
                         .request("session.show")["key"]
                         .get<std::string>();
    const auto macKey = base64url::decode(phone.ping().body["pk"].get<std::string>());
    if (!macKey || !phone.pairWithKey(*macKey, key).reply) {
        std::fprintf(stderr, "pairing failed\n");
        return 1;
    }

    // The phone's own work, building and sealing each batch, is done on the phone's processor,
    // not the receiver's: the batches are sealed before the clock starts and kept in a file.
    bench::RecordGenerator generator;
    const auto sealedFile = dir / "sealed-batches";
    const auto prepared = Clock::now();
    {
        std::ofstream out(sealedFile, std::ios::binary);
        for (int i = 0; i < batches; ++i) {
            IngestPayload payload;
            payload.device_id = "bench-device";
            payload.records = generator.next(static_cast<size_t>(perBatch));
            const std::string body = phone.sealBatch(nlohmann::json(payload));
            const std::uint64_t size = body.size();
            out.write(reinterpret_cast<const char *>(&size), sizeof size);
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", sealedFile.c_str());
            return 1;
        }
    }
    std::printf("the phone built and sealed the batches beforehand in %.2f s\n",
                secondsSince(prepared));

    std::ifstream in(sealedFile, std::ios::binary);
    double waiting = 0; // request sent until its sealed reply is opened
    long long stored = 0, duplicates = 0;
    const double cpuBefore = receiver.cpuSeconds();
    const auto wall = Clock::now();
    std::string body;
    for (int i = 0; i < batches; ++i) {
        std::uint64_t size = 0;
        in.read(reinterpret_cast<char *>(&size), sizeof size);
        body.resize(size);
        in.read(body.data(), static_cast<std::streamsize>(size));
        const auto sent = Clock::now();
        auto upload = phone.uploadBody(body);
        waiting += secondsSince(sent);
        if (upload.status != 200 || !upload.sealed) {
            std::fprintf(stderr, "batch %d: status %d %s\n", i, upload.status,
                         upload.reply.dump().c_str());
            return 1;
        }
        stored += upload.reply["records_new"].get<long long>();
        duplicates += upload.reply["records_dup"].get<long long>();
    }
    const double total = secondsSince(wall);
    const long peak = receiver.peakMemoryKiB();
    const double receiverCpu = receiver.cpuSeconds() - cpuBefore;
    const int exitCode = receiver.stop();

    const double records = static_cast<double>(batches) * perBatch;
    std::printf("batches %d x %d records, %lld new, %lld duplicates\n", batches, perBatch, stored,
                duplicates);
    std::printf(
        "end to end (phone sends sealed batches, opens the replies): %.0f records/s (%.2f s)\n",
        records / total, total);
    std::printf("receiver round trips alone (HTTP, store, reply): %.0f records/s (%.2f s)\n",
                records / waiting, waiting);
    std::printf("receiver processor time: %.2f s (%.0f records per CPU second)\n", receiverCpu,
                records / receiverCpu);
    std::printf("receiver peak memory (VmHWM): %.1f MiB; exit status %d\n",
                static_cast<double>(peak) / 1024.0, exitCode);

    const std::string ingest = bench::capture(
        bench::quoted((std::filesystem::canonical("/proc/self/exe").parent_path() / "ingest_bench")
                          .string()) +
        " " + std::to_string(batches * perBatch) + " " + std::to_string(perBatch));
    std::printf("ingest_bench (same records and batches):\n%s", ingest.c_str());
    std::smatch m;
    if (std::regex_search(ingest, m, std::regex("store: +([0-9.]+) records/s")) &&
        std::stod(m[1]) > 0) {
        const double storeRate = std::stod(m[1]);
        std::printf("\nupload %.0f records/s end to end = %.2f of the store's rate (%.0f/s); "
                    "receiver round trips alone %.2f of it\n",
                    records / total, records / total / storeRate, storeRate,
                    records / waiting / storeRate);
    }
    // The store's whole process against the receiver's: both with their checkpoint threads.
    if (std::regex_search(ingest, m,
                          std::regex("new +([0-9]+) records in [0-9.]+ s = [0-9.]+ records/s; "
                                     "CPU [0-9.]+ s = [0-9.]+ records/s, whole process ([0-9.]+) "
                                     "s")) &&
        std::stod(m[2]) > 0) {
        const double storeCpuRate = std::stod(m[1]) / std::stod(m[2]);
        std::printf("receiver %.0f records per processor second = %.2f of the store's (%.0f)\n",
                    records / receiverCpu, records / receiverCpu / storeCpuRate, storeCpuRate);
    }
    // The generator repeats a record now and then: every record is either new or a duplicate.
    return stored + duplicates == static_cast<long long>(records) && exitCode == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int batches = argc > 1 ? std::atoi(argv[1]) : 200;
    const int perBatch = argc > 2 ? std::atoi(argv[2]) : 5000;
    try {
        return run(batches, perBatch);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upload_bench: %s\n", e.what());
        return 1;
    }
}
