// The zip package of an .xlsx or .ods workbook (libgsf's zip reader) and the
// XML of its members, streamed through libxml2's SAX2 push parser: no
// document tree is built, and a member is parsed as it inflates, in large
// chunks whose elements and texts are then handed out one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/workbook/GObject.h"

struct _GsfInfile;
struct _GsfInput;

namespace k2::workbook {

// A member may expand to at most this many bytes; more is refused as a zip
// bomb. A full worksheet of 1,048,576 rows of 20 cells is about 1 GB of XML.
constexpr long long kMaxMemberBytes = 2LL << 30;
// A member larger than this must not be more than kMaxInflation times the
// size of the whole file; XML of a worksheet compresses 10 to 50 times.
constexpr long long kInflationCheckBytes = 64LL << 20;
constexpr long long kMaxInflation = 400;

class ZipPackage {
public:
    // Opens the zip package of a file whose first bytes are a zip signature.
    // `kind` names the format in messages ("Excel workbook (.xlsx)").
    ZipPackage(const std::string& path, std::string kind);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    const std::string& path() const { return path_; }
    bool has(std::string_view member) const;
    // A member's bytes, at most `limit` of them (small members: mimetype, rels).
    std::string readSmall(std::string_view member, std::size_t limit) const;
    // The member, opened for streaming; nullptr when the package lacks it.
    GObjectPtr<_GsfInput> open(std::string_view member) const;
    [[noreturn]] void damaged(const std::string& what) const;

private:
    std::string path_;
    std::string kind_;
    GObjectPtr<_GsfInfile> zip_;
};

// The lengths of the names the SAX2 parser hands over, by address: libxml2
// interns every element and attribute name and namespace in the parser's
// dictionary, so that one address is one name while the parser lives.
class XmlNameCache {
public:
    std::string_view operator()(const unsigned char* name) {
        if (!name) return {};
        // Names lie side by side in the dictionary: every address bit counts.
        const std::size_t slot =
            (reinterpret_cast<std::uintptr_t>(name) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits);
        if (keys_[slot] != name) {
            keys_[slot] = name;
            lengths_[slot] = std::char_traits<char>::length(reinterpret_cast<const char*>(name));
        }
        return {reinterpret_cast<const char*>(name), lengths_[slot]};
    }

private:
    static constexpr int kSlotBits = 8;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    const unsigned char* keys_[kSlots] = {};
    std::size_t lengths_[kSlots] = {};
};

// The attributes of an element, as the SAX2 parser hands them to an
// XmlHandler; valid during the call.
class XmlAttributes {
public:
    XmlAttributes(const unsigned char** attributes, int count, XmlNameCache& names)
        : attributes_(attributes), count_(count), names_(names) {}
    // An attribute without a namespace, by its name.
    std::optional<std::string_view> get(std::string_view localName) const;
    // An attribute by its local name and namespace.
    std::optional<std::string_view> get(std::string_view localName, std::string_view nsUri) const;

    int size() const { return count_; }
    std::string_view localName(int i) const;
    std::string_view prefix(int i) const;
    std::string_view uri(int i) const;
    // The value, references replaced; valid during the call.
    std::string_view value(int i) const;
    // The value as the parser has it; see appendValue.
    std::string_view rawValue(int i) const;
    // Appends the value of attribute i, references replaced.
    static void appendValue(std::string& out, std::string_view raw);

private:
    const unsigned char** attributes_;  // local name, prefix, URI, value, end: five per attribute
    int count_;
    XmlNameCache& names_;
    mutable std::vector<std::unique_ptr<std::string>> decoded_;  // values with an "&", decoded
};

// Receives the elements and texts of a member as the parser meets them
// (XmlStream::parse). A handler's exception stops the parser; parse throws it.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view localName, std::string_view nsUri,
                       const XmlAttributes& attributes) = 0;
    // The element started last and not yet ended ends.
    virtual void end() = 0;
    // Text (CDATA and white space too); one text may come in several pieces.
    virtual void text(std::string_view text) = 0;
    // True when the handler has what it wants: the parser stops there.
    virtual bool finished() const { return false; }
};

// The rows of a member parsed on several threads (XmlStream::parseRows):
// the element whose children are cut apart, and those children.
struct XmlRowSplit {
    std::string_view parentName;               // "sheetData", "sst"
    std::size_t parentDepth;                   // 0: the document element, 1: a child of it
    std::string_view rowName;                  // its children where the text may be cut: "row"
    std::vector<std::string_view> namespaces;  // the parent's namespace, one of these
};

// The handlers of the pieces of a member parsed by XmlStream::parseRows.
class XmlPieces {
public:
    virtual ~XmlPieces() = default;
    // A handler for piece `index` (0 the first), made on the caller's thread;
    // it parses on a worker thread.
    virtual std::unique_ptr<XmlHandler> handler(std::size_t index) = 0;
    // Piece `index`, parsed without failure, back on the caller's thread in
    // order; false gives up the parallel reading.
    virtual bool take(std::size_t index, XmlHandler& handler) = 0;
};

constexpr std::size_t kXmlPieceBytes = std::size_t{2} << 20;
constexpr std::size_t kXmlPiecesMinMemberBytes = std::size_t{8} << 20;
// How large the pieces of XmlStream::parseRows are, and how large a member
// must be to be parsed in pieces. Tests and fuzzing make them small, so that
// the cuts fall in many places.
void setXmlPieceSizesForTesting(std::size_t pieceBytes, std::size_t minMemberBytes);
// How many times XmlStream::parseRows has parsed a member of this name in
// pieces, to the end and without failure.
std::size_t xmlMembersParsedInPieces(std::string_view member);

struct XmlParser;  // the SAX2 side: fills batches of nodes
struct XmlNode;
struct XmlBatch;

// The nodes of one member's XML, in document order, as libxml2's SAX2 push
// parser reports them: no network, no DTD loading, no entity substitution; a
// document with a DTD is refused. Comments and processing instructions are
// not reported; `<a></a>` is reported as the empty element `<a/>`.
class XmlStream {
public:
    XmlStream(const ZipPackage& package, std::string_view member);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Moves to the next node; false at the end of the document. A parse
    // error throws DataError naming the file and the member.
    bool next();
    // Parses the whole member (from its start, in place of next()) into a
    // handler: the quick way for large members.
    void parse(XmlHandler& handler);
    // Parses the whole member the way parse() does, but the text of the rows
    // (split.rowName children of the split.parentName element) cut apart at
    // their start tags into pieces of a few MB that threads parse, each with
    // a handler of `pieces`; `shell` has everything around them. Nothing is
    // reported: false means the member must be parsed again the sequential
    // way by a new XmlStream (it is small, a cut is not certain, or anything
    // failed to parse), and the handlers' results are to be dropped.
    bool parseRows(const XmlRowSplit& split, XmlHandler& shell, XmlPieces& pieces);
    bool isStart() const;  // an element's start tag (or an empty element)
    bool isEnd() const;    // an element's end tag
    bool isEmptyElement() const;
    bool isText() const;  // text, CDATA or whitespace
    int depth() const;
    std::string_view localName() const;
    std::string_view namespaceUri() const;
    std::string_view value() const;  // of a text node
    // An attribute of the current element by its name as written (no
    // namespace), or by local name and namespace.
    std::optional<std::string> attribute(const char* name) const;
    std::optional<std::string> attribute(const char* localName, const char* nsUri) const;
    // The same without a copy; valid until the next move.
    std::optional<std::string_view> attributeView(std::string_view name) const;
    std::optional<std::string_view> attributeView(std::string_view localName,
                                                  std::string_view nsUri) const;
    // The text inside the current element (its whole subtree), leaving the
    // reader on the element's end.
    std::string readText();
    // Skips the current element's subtree.
    void skip();
    // Skips the current element's subtree without reporting its nodes and
    // moves to the node after it; false at the end of the document.
    bool nextSibling();
    [[noreturn]] void damaged(const std::string& what) const;

private:
    friend struct XmlParser;

    [[noreturn]] void fail(bool doctype, std::string_view message) const;
    const XmlNode& node() const;
    bool refill();

    const ZipPackage& package_;
    std::string member_;
    std::unique_ptr<XmlParser> parser_;
    std::unique_ptr<XmlBatch> batch_;
    std::size_t pos_ = 0;
    bool started_ = false;
};

}  // namespace k2::workbook
