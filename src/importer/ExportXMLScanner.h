#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// A byte-level tag scanner for the Health app's export XML, fed in chunks: it reports every start
// and end tag, with the decoded attributes of the wanted elements only. Text content, comments,
// CDATA, processing instructions and the document type declaration are skipped; well-formedness
// is not checked. Memory stays at about one chunk plus one unfinished construct.
class ExportXMLScanner
{
public:
    struct Attribute
    {
        std::string_view name;
        std::string_view value; // entities decoded
    };

    // Views stay valid during the callback only.
    struct Tag
    {
        std::string_view name;               // as written, prefix included
        const std::vector<Attribute> *attrs; // empty for an element not wanted
        bool selfClosing = false;
        // The tag had more than maxAttributes attributes: those past it are not in `attrs`.
        bool attrsCut = false;
        // What `attrs` hold: each attribute's own size with its name's and value's bytes.
        std::size_t attrBytes = 0;

        // The value of the last attribute of that name.
        std::optional<std::string_view> attr(std::string_view key) const;
    };

    // A construct (tag, comment, declaration) longer than this fails the scan: a truncated
    // comment or quote must not pull the rest of the file into memory.
    static constexpr std::size_t maxConstruct = 16u << 20;
    // Attributes a wanted tag keeps; a real one has about ten. Each kept costs some 64 bytes
    // whatever its text, and `a=""` is three bytes of input: without this a tag of maxConstruct
    // would cost some 350 MB.
    static constexpr std::size_t maxAttributes = 1024;

    ExportXMLScanner(std::initializer_list<std::string_view> wanted);

    // Called for every start tag in document order; onEnd for every end tag, and right after
    // onStart for a self-closing one. Errors they throw leave feed unchanged.
    std::function<void(const Tag &)> onStart = [](const Tag &) {};
    std::function<void(std::string_view name)> onEnd = [](std::string_view) {};

    // Scans what has arrived so far; an unfinished construct waits for the next feed. Throws
    // ReceiverError naming the offset when a construct passes maxConstruct.
    void feed(std::string_view bytes);

    // Bytes of the document consumed so far.
    std::uint64_t consumed() const { return m_offset; }
    // Bytes the scans have gone over, each from where it began: a construct that waits for more
    // bytes is gone on with where its last scan stopped, not scanned again from its start.
    std::uint64_t scanned() const { return m_scanned; }

    // &lt; &gt; &amp; &quot; &apos; and character references, once; anything else stays as written,
    // references to characters XML does not allow (NUL and most other controls, U+FFFE, U+FFFF,
    // surrogates) included, as other text that is not XML stays.
    static std::string decodeEntities(std::string_view text);
    // The same into `out`, whose storage is reused.
    static void decodeEntities(std::string_view text, std::string &out);

private:
    // New bytes that finish an unfinished construct are copied behind it this many at a time.
    static constexpr std::size_t bridgeBytes = 64u << 10;

    // How far the scan of the unfinished construct held got, so that the next feed goes on from
    // there. Offsets count from its "<".
    struct Resume
    {
        enum class Kind
        {
            none,    // scanned again from its "<": only its first few bytes had come
            search,  // for the end of a comment, CDATA section or processing instruction
            walk,    // of a declaration, with its bracket depth and quote
            endTag,  // for its ">"
            startTag // the tag's walk, in m_tag
        } kind = Kind::none;
        std::size_t at = 0;
        int depth = 0;
        char quote = 0;
    };
    // Where the walk of a start tag is: in its name, between attributes, or in one.
    struct TagWalk
    {
        enum class Step
        {
            name,
            between,
            attrName,
            beforeEquals,
            afterEquals,
            value
        } step = Step::name;
        std::size_t k = 1; // the next byte to look at
        bool wanted = false;
        bool cut = false;
        std::size_t nameEnd = 0, attrStart = 0, attrNameEnd = 0, valueStart = 0;
        char quote = 0;
    };
    // A kept attribute of a wanted tag not finished yet, by offsets from its "<".
    struct RawAttribute
    {
        std::size_t nameStart, nameEnd, valueStart, valueEnd;
    };

    std::size_t scan(const char *data, std::size_t n);
    // The position after the construct at `i`, or `keep` with m_resume set when it is not
    // complete yet; `resume` says where its last scan stopped.
    std::size_t construct(const char *data, std::size_t n, std::size_t i, const Resume &resume);
    // Throws when the unfinished construct held passes maxConstruct.
    void checkHeld() const;
    // Returns the position after the tag, or `keep` when the tag is not complete yet; with
    // `resumed` its walk goes on from m_tag.
    std::size_t startTag(const char *data, std::size_t n, std::size_t i, bool resumed);
    // A text view of bytes that are UTF-8 text XML allows, else a copy kept until the next tag,
    // with U+FFFD for what is ill-formed or not allowed (NUL and other controls, U+FFFE, U+FFFF).
    std::string_view text(std::string_view bytes);

    std::set<std::string, std::less<>> m_wanted;
    std::string m_buf;
    std::uint64_t m_offset = 0;
    std::uint64_t m_scanned = 0;
    Resume m_resume;
    TagWalk m_tag;
    std::vector<RawAttribute> m_raws;
    std::vector<Attribute> m_attrs;
    std::deque<std::string> m_owned; // never moves what it holds
    std::size_t m_ownedUsed = 0;
};

} // namespace cindervale
