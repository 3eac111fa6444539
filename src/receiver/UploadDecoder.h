#pragma once

#include "store/HealthStore.h"
#include "wire/IngestPayload.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cindervale
{

// Decodes an opened upload on a thread of its own and hands its records to the store in parts as
// they are read, so that storing starts before decoding ends. The usual upload goes through the
// fast reader; should it give up part way, the strict reader decides on the whole upload: its
// records after those already handed over follow, unless it read those differently, when the
// store has to start again from the strict reading (Restart).
// A large upload is never held decoded whole: its reader keeps only a few parts ahead of the
// store, and each part goes once the next is asked for. Should the fast reader give up on it part
// way, the parts handed over are gone, and the store starts again from the strict reading.
class UploadDecoder : public RecordFeed
{
public:
    // The upload does not decode (the strict reader's message).
    struct BadPayload : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    // What was handed over is not what the upload holds: store `payload()` whole instead.
    struct Restart : std::runtime_error
    {
        Restart() : std::runtime_error("restart") {}
    };

    static constexpr std::size_t usualPart = 1000;
    // Uploads up to this size keep their parts to the end.
    static constexpr std::size_t keptWhole = 16 << 20;
    // Parts of a larger upload read and not yet handed over, at most.
    static constexpr std::size_t partsAhead = 4;

    // Records of an upload that is done with, kept for the next uploads to decode into, so that
    // their texts' storage is reused rather than allocated for every record.
    static void giveBack(std::vector<WireRecord> &&records);

    // With `checkFirst`, nothing is handed over before the whole upload has been read and found
    // sound (checkWhole): an upload whose parts are not kept is then read twice, the first time
    // keeping nothing.
    explicit UploadDecoder(std::string json, std::size_t partSize = usualPart,
                           std::size_t keptUpTo = keptWhole, bool checkFirst = false);
    ~UploadDecoder() override;
    UploadDecoder(const UploadDecoder &) = delete;
    UploadDecoder &operator=(const UploadDecoder &) = delete;

    // Waits for the first part or the end: false when the upload has no records, and then
    // payload() is the whole upload. Throws BadPayload.
    bool hasRecords();
    // Only with `checkFirst`, after hasRecords() and before next(): waits until the whole upload
    // has been read, and throws BadPayload when it does not decode. True when it is to be stored
    // from payload() whole, as after Restart; else its parts follow through next().
    bool checkWhole();
    // Throws BadPayload and Restart.
    const std::vector<WireRecord> *next() override;
    // The upload with every record, once next() has given nullptr or hasRecords() false, or after
    // Restart; without the records let go, when parts were.
    IngestPayload &payload();
    // The upload without its records, once next() has given nullptr.
    const IngestPayload &rest() const { return m_payload; }

private:
    void decode();
    // After the fast reader gave up, with every part handed over: the strict reader's records
    // after them, or Restart.
    void strictRest();

    std::string m_json;      // until the fast reader has read it whole
    std::string_view m_text; // m_json without the padding the fast reader may look at
    std::size_t m_partSize;
    const bool m_keep;       // parts are kept to the end
    const bool m_checkFirst; // read whole before a part is handed over
    IngestPayload m_payload; // records aside, until the end
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<WireRecord>> m_parts; // handed over or waiting, in order
    std::size_t m_handed = 0;                    // parts handed over and still kept
    bool m_letGo = false;                        // some were let go
    bool m_done = false;
    bool m_fast = false;     // the fast reader read the whole upload
    bool m_checked = false;  // it did so once already, keeping nothing (checkFirst)
    bool m_stopping = false; // the store gave up; the reader stops at its next part
    bool m_finished = false; // no more parts
    bool m_whole = false;    // m_payload holds every record itself
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace cindervale
