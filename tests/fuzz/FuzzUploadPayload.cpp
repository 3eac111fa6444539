// The upload decoder against the strict reader on the same bytes: whatever the fast reader takes,
// the strict reader must take and read the same way, and where it gives up the strict reader's
// verdict stands. The same for an upload read while its records are being stored, in parts of
// two records, into records an earlier input left behind.
#include "receiver/UploadDecoder.h"
#include "wire/IngestPayload.h"
#include "wire/StrictJson.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view json(reinterpret_cast<const char *>(data), size);
    std::optional<std::string> strict;
    try {
        IngestPayload payload;
        from_json(StrictJson::parse(json), payload);
        strict = payload.encode();
    } catch (const ReceiverError &) {
    }
    std::optional<std::string> decoded;
    try {
        decoded = IngestPayload::decode(json).encode();
    } catch (const ReceiverError &) {
    }
    if (strict != decoded)
        std::abort();

    // Parts kept to the end, and parts let go once handed over, as a large upload's are.
    for (const std::size_t keptUpTo : {UploadDecoder::keptWhole, std::size_t{0}}) {
        std::optional<std::string> streamed;
        UploadDecoder decoder{std::string(json), 2, keptUpTo};
        std::vector<WireRecord> handed;
        try {
            if (decoder.hasRecords())
                while (const std::vector<WireRecord> *part = decoder.next())
                    handed.insert(handed.end(), part->begin(), part->end());
            IngestPayload whole = decoder.payload();
            if (!handed.empty())
                whole.records = std::move(handed);
            streamed = whole.encode();
        } catch (const UploadDecoder::Restart &) {
            streamed = decoder.payload().encode();
        } catch (const UploadDecoder::BadPayload &) {
        } catch (const ReceiverError &) { // a record the writer cannot write, as above
        }
        if (strict != streamed)
            std::abort();
        // The next input decodes into these records: nothing of this one may show through.
        if (decoder.payload().records)
            UploadDecoder::giveBack(std::move(*decoder.payload().records));
    }
    return 0;
}
