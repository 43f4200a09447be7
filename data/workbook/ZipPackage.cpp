#include "data/workbook/ZipPackage.h"

#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "data/workbook/GObject.h"
#include "data/workbook/WorkbookError.h"

namespace k2::workbook {

namespace {

std::once_flag initOnce;

// libxml2's generic errors (those outside a reader) go nowhere; a reader's
// errors are collected by its own handler.
void ignoreXmlError(void*, const char*, ...) {}

void initLibraries() {
    initGsf();
    std::call_once(initOnce, [] {
        xmlInitParser();
        // libxml2 logs what it finds wrong in a damaged file; the failure we
        // raise says it to the user instead.
        xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
    });
}

// The child of a zip directory by name: exact first, then without regard to
// ASCII case (part names of a package are case-insensitive).
GObjectPtr<GsfInput> childByName(GsfInfile* dir, const std::string& name) {
    if (GsfInput* exact = gsf_infile_child_by_name(dir, name.c_str()))
        return GObjectPtr<GsfInput>(exact);
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(dir, i);
        if (child && g_ascii_strcasecmp(child, name.c_str()) == 0)
            return GObjectPtr<GsfInput>(gsf_infile_child_by_index(dir, i));
    }
    return nullptr;
}

}  // namespace

ZipPackage::ZipPackage(const std::string& path, std::string kind)
    : path_(path), kind_(std::move(kind)) {
    initLibraries();
    GError* error = nullptr;
    const GObjectPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    const GErrorPtr inputError(error);
    if (!input) {
        const std::string reason = error && error->message ? error->message : "unknown reason";
        throw unreadableWorkbookError(path_, reason);
    }
    error = nullptr;
    zip_.reset(gsf_infile_zip_new(input.get(), &error));
    const GErrorPtr zipError(error);
    if (!zip_) damaged("its zip package cannot be read");
}

ZipPackage::~ZipPackage() = default;

void ZipPackage::damaged(const std::string& what) const {
    throw damagedError(path_, kind_ + ": " + what);
}

GObjectPtr<GsfInput> ZipPackage::open(std::string_view member) const {
    GsfInfile* dir = zip_.get();
    GObjectPtr<GsfInput> child;  // holds `dir` once the walk is below the package
    std::string_view rest = member;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (;;) {
        const std::size_t slash = rest.find('/');
        GObjectPtr<GsfInput> next = childByName(dir, std::string(rest.substr(0, slash)));
        if (!next || slash == std::string_view::npos) return next;
        if (!GSF_IS_INFILE(next.get())) return nullptr;
        child = std::move(next);
        dir = GSF_INFILE(child.get());
        rest.remove_prefix(slash + 1);
    }
}

bool ZipPackage::has(std::string_view member) const {
    return open(member) != nullptr;
}

std::string ZipPackage::readSmall(std::string_view member, std::size_t limit) const {
    const GObjectPtr<GsfInput> input = open(member);
    if (!input) return std::string();
    const gsf_off_t size = gsf_input_size(input.get());
    if (size < 0 || static_cast<std::size_t>(size) > limit)
        damaged("its member " + std::string(member) + " is larger than such a member can be");
    std::string out(static_cast<std::size_t>(size), '\0');
    const bool ok = out.empty() ||
                    gsf_input_read(input.get(), out.size(), reinterpret_cast<guint8*>(out.data()));
    if (!ok) damaged("its member " + std::string(member) + " cannot be read to the end");
    return out;
}

// ---- XmlStream ---------------------------------------------------------------

namespace {

// A member is inflated and parsed this many bytes at a time.
constexpr std::size_t kChunkBytes = 256 * 1024;

enum class NodeKind : std::uint8_t { Start, End, Text, Doctype, Error };

}  // namespace

std::string_view XmlAttributes::localName(int i) const {
    return names_(attributes_[5 * i]);
}

std::string_view XmlAttributes::prefix(int i) const {
    return names_(attributes_[5 * i + 1]);
}

std::string_view XmlAttributes::uri(int i) const {
    return names_(attributes_[5 * i + 2]);
}

std::string_view XmlAttributes::rawValue(int i) const {
    const xmlChar* const* a = attributes_ + 5 * i;
    return {reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3])};
}

// Without entity substitution, the SAX2 parser hands an attribute's "&"
// (written as &amp; or &#38;) on as "&#38;", every other reference already
// replaced; this undoes that.
void XmlAttributes::appendValue(std::string& out, std::string_view raw) {
    constexpr std::string_view kAmpersand = "&#38;";
    for (std::size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&')) {
        out.append(raw.substr(0, amp)).push_back('&');
        raw.remove_prefix(raw.substr(amp).starts_with(kAmpersand) ? amp + kAmpersand.size()
                                                                  : amp + 1);
    }
    out.append(raw);
}

std::string_view XmlAttributes::value(int i) const {
    const std::string_view raw = rawValue(i);
    if (raw.find('&') == std::string_view::npos) return raw;
    decoded_.push_back(std::make_unique<std::string>());
    appendValue(*decoded_.back(), raw);
    return std::string_view(*decoded_.back());
}

std::optional<std::string_view> XmlAttributes::get(std::string_view name) const {
    for (int i = 0; i < count_; ++i)
        if (attributes_[5 * i + 2] == nullptr && localName(i) == name) return value(i);
    return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::get(std::string_view name,
                                                   std::string_view nsUri) const {
    for (int i = 0; i < count_; ++i)
        if (localName(i) == name && uri(i) == nsUri) return value(i);
    return std::nullopt;
}

// The namespace declarations in scope and the names of the open elements,
// kept by the parser of XmlStream::parseRows around the rows.
struct XmlScope {
    std::vector<std::pair<std::string, std::string>> declarations;  // prefix ("" default), URI
    std::vector<std::size_t> marks;           // declarations.size() before each open element
    std::vector<std::string> qualifiedNames;  // of the open elements
    std::string prefix, localName, uri;       // of the element started last

    void start(const xmlChar* local, const xmlChar* elementPrefix, const xmlChar* elementUri,
               int count, const xmlChar** namespaces) {
        const auto str = [](const xmlChar* x) {
            return x ? std::string(reinterpret_cast<const char*>(x)) : std::string();
        };
        marks.push_back(declarations.size());
        for (int i = 0; i < count; ++i)
            declarations.emplace_back(str(namespaces[2 * i]), str(namespaces[2 * i + 1]));
        prefix = str(elementPrefix);
        localName = str(local);
        uri = str(elementUri);
        qualifiedNames.push_back(prefix.empty() ? localName : prefix + ":" + localName);
    }
    void end() {
        if (marks.empty()) return;
        declarations.resize(marks.back());
        marks.pop_back();
        qualifiedNames.pop_back();
    }
};

struct XmlAttribute {
    std::string_view localName, prefix, uri;  // interned by the parser's dictionary
    std::uint32_t valueAt, valueSize;         // in Batch::text
};

struct XmlNode {
    NodeKind kind;
    bool empty;                       // a start tag without content
    int depth;                        // the document element is at 0
    std::string_view localName, uri;  // of an element, interned by the parser's dictionary
    std::uint32_t textAt, textSize;   // a text node's text or an error's message, in Batch::text
    std::uint32_t attributesBegin, attributesEnd;
};

// The nodes of one parsed chunk; their strings are in `text`.
struct XmlBatch {
    std::vector<XmlNode> nodes;
    std::vector<XmlAttribute> attributes;
    std::string text;
    bool last = false;  // the document (or its parsing) ended in this batch

    void clear() {
        nodes.clear();
        attributes.clear();
        text.clear();
    }
    std::uint32_t append(std::string_view s) {
        const auto at = static_cast<std::uint32_t>(text.size());
        text.append(s);
        return at;
    }
    std::string_view textOf(std::uint32_t at, std::uint32_t size) const {
        return std::string_view(text).substr(at, size);
    }
};

// libxml2's push parser over one member, with SAX2 callbacks that append
// the nodes to a batch (next()) or hand them to a handler (parse()).
// Without the XML_PARSE_NOENT and XML_PARSE_DTDLOAD options no entity is
// substituted and no external DTD loaded; a document type declaration stops
// the parser before its declarations are read.
struct XmlParser {
    const XmlStream* owner = nullptr;
    GObjectPtr<GsfInput> input;
    xmlParserCtxtPtr context = nullptr;
    XmlBatch* batch = nullptr;
    XmlHandler* handler = nullptr;
    XmlScope* scope = nullptr;   // kept when set
    bool piece = false;          // a piece of parseRows: comments, CDATA and PIs fail it
    bool failed = false;         // a piece failed (it has no owner to report to)
    std::exception_ptr failure;  // of the handler, or the parse error as DataError
    XmlNameCache names;
    int depth = 0;
    bool stopped = false;
    std::vector<char> chunk = std::vector<char>(kChunkBytes);

    XmlParser() = default;
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;
    ~XmlParser() {
        if (context) xmlFreeParserCtxt(context);
    }

    XmlNode& push(NodeKind kind) {
        batch->nodes.push_back(XmlNode{kind, false, depth, {}, {}, 0, 0, 0, 0});
        return batch->nodes.back();
    }

    void halt() {
        stopped = true;
        if (context) xmlStopParser(context);
    }

    void stop(NodeKind kind, std::string_view message) {
        if (stopped) return;
        if (!owner) {
            failed = true;
            halt();
            return;
        }
        if (handler) {
            try {
                owner->fail(kind == NodeKind::Doctype, message);
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            XmlNode& n = push(kind);
            n.textAt = batch->append(message);
            n.textSize = static_cast<std::uint32_t>(message.size());
        }
        halt();
    }

    // Runs a handler's callback; its exception stops the parser.
    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
            failed = true;
            halt();
        }
    }

    static XmlParser& of(void* context) { return *static_cast<XmlParser*>(context); }

    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): libxml2's callback
    static void startElement(void* self, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int, const xmlChar** attributes) {
        XmlParser& p = of(self);
        if (p.stopped) return;
        if (p.scope) p.scope->start(localName, prefix, uri, namespaceCount, namespaces);
        const XmlAttributes list(attributes, attributeCount, p.names);
        ++p.depth;
        if (p.handler) {
            p.guarded([&] { p.handler->start(p.names(localName), p.names(uri), list); });
            return;
        }
        XmlBatch& b = *p.batch;
        b.nodes.push_back(XmlNode{NodeKind::Start, false, p.depth - 1, p.names(localName),
                                  p.names(uri), 0, 0,
                                  static_cast<std::uint32_t>(b.attributes.size()), 0});
        for (int i = 0; i < attributeCount; ++i) {
            const auto at = static_cast<std::uint32_t>(b.text.size());
            XmlAttributes::appendValue(b.text, list.rawValue(i));
            b.attributes.push_back(XmlAttribute{list.localName(i), list.prefix(i), list.uri(i), at,
                                                static_cast<std::uint32_t>(b.text.size() - at)});
        }
        b.nodes.back().attributesEnd = static_cast<std::uint32_t>(b.attributes.size());
    }

    static void endElement(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        XmlParser& p = of(self);
        if (p.stopped) return;
        if (p.scope) p.scope->end();
        --p.depth;
        if (p.handler) {
            p.guarded([&] { p.handler->end(); });
            if (p.handler->finished()) p.halt();
            return;
        }
        std::vector<XmlNode>& nodes = p.batch->nodes;
        if (!nodes.empty() && nodes.back().kind == NodeKind::Start && nodes.back().depth == p.depth)
            nodes.back().empty = true;
        else
            p.push(NodeKind::End);
    }

    static void characters(void* self, const xmlChar* text, int size) {
        XmlParser& p = of(self);
        if (p.stopped || size <= 0) return;
        const std::string_view s(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(size));
        if (p.handler) {
            p.guarded([&] { p.handler->text(s); });
            return;
        }
        XmlBatch& b = *p.batch;
        // Text split by the parser (at references and chunk ends) joins up.
        if (!b.nodes.empty() && b.nodes.back().kind == NodeKind::Text) {
            b.text.append(s);
            b.nodes.back().textSize += static_cast<std::uint32_t>(s.size());
            return;
        }
        XmlNode& n = p.push(NodeKind::Text);
        n.textAt = b.append(s);
        n.textSize = static_cast<std::uint32_t>(s.size());
    }

    static void internalSubset(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        of(self).stop(NodeKind::Doctype, {});
    }

    // What a piece of parseRows must not hold: its cut may lie inside it.
    static void unusual(void* self, const xmlChar*, const xmlChar*) {
        of(self).stop(NodeKind::Error, {});
    }
    static void unusualComment(void* self, const xmlChar*) { of(self).stop(NodeKind::Error, {}); }
    static void unusualCdata(void* self, const xmlChar*, int) {
        of(self).stop(NodeKind::Error, {});
    }

    static void error(void* self, xmlErrorPtr error) {
        std::string message = error && error->message ? error->message : "parse error";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (error) message += " at line " + std::to_string(error->line);
        of(self).stop(NodeKind::Error, message);
    }

    xmlParserCtxtPtr create(const char* bytes, int size, const char* name) {
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = characters;
        sax.internalSubset = internalSubset;
        sax.serror = error;
        if (piece) {
            sax.comment = unusualComment;
            sax.processingInstruction = unusual;
            sax.cdataBlock = unusualCdata;
        }
        // libxml2 keeps its generic error handler per thread.
        xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
        xmlParserCtxtPtr c = xmlCreatePushParserCtxt(&sax, this, bytes, size, name);
        // NONET: no network. Neither NOENT (entity substitution) nor DTDLOAD.
        if (c) xmlCtxtUseOptions(c, XML_PARSE_NONET | (piece ? 0 : XML_PARSE_NOCDATA));
        return c;
    }

    // Parses the next bytes of the document; `last` ends it.
    void feed(const char* bytes, std::size_t size, bool last, const std::string& name) {
        while (!stopped && (size > 0 || last)) {
            const std::size_t take = std::min(size, kChunkBytes);
            const bool end = last && take == size;
            if (!context) {
                // The first bytes tell the parser the document's encoding.
                const auto head = static_cast<int>(std::min<std::size_t>(take, 4));
                context = create(bytes, head, name.c_str());
                if (!context) stop(NodeKind::Error, "the XML parser cannot start");
                if (!stopped)
                    xmlParseChunk(context, bytes + head, static_cast<int>(take) - head, end);
            } else {
                xmlParseChunk(context, bytes, static_cast<int>(take), end);
            }
            bytes += take;
            size -= take;
            if (end) {
                if (context && !context->wellFormed) stop(NodeKind::Error, "parse error");
                return;
            }
        }
    }

    // Parses the next chunk of the member; true at the end of the document
    // or of its parsing.
    bool parseChunk(const std::string& name) {
        const gsf_off_t left = gsf_input_remaining(input.get());
        const auto take = static_cast<std::size_t>(
            std::clamp<gsf_off_t>(left, 0, static_cast<gsf_off_t>(chunk.size())));
        if (take > 0 && !gsf_input_read(input.get(), take, reinterpret_cast<guint8*>(chunk.data())))
            stop(NodeKind::Error, "its compressed data cannot be read");
        if (stopped) return true;
        const auto size = static_cast<int>(take);
        if (!context) {
            // The first bytes tell the parser the document's encoding.
            const int head = std::min(size, 4);
            context = create(chunk.data(), head, name.c_str());
            if (!context) stop(NodeKind::Error, "the XML parser cannot start");
            if (!stopped) xmlParseChunk(context, chunk.data() + head, size - head, take == 0);
        } else {
            xmlParseChunk(context, chunk.data(), size, take == 0);
        }
        if (take == 0 && !context->wellFormed) stop(NodeKind::Error, "parse error");
        return take == 0 || stopped;
    }

    // Parses chunks until `b` holds nodes; at the end, b.last.
    void fill(XmlBatch& b, const std::string& name) {
        b.clear();
        batch = &b;
        while (b.nodes.empty() && !b.last) b.last = parseChunk(name);
    }
};

XmlStream::XmlStream(const ZipPackage& package, std::string_view member)
    : package_(package),
      member_(member),
      parser_(std::make_unique<XmlParser>()),
      batch_(std::make_unique<XmlBatch>()) {
    parser_->owner = this;
    parser_->input = package.open(member);
    if (!parser_->input) package.damaged("it lacks its member " + member_);
    const gsf_off_t size = gsf_input_size(parser_->input.get());
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(package.path(), ec);
    const bool inflated = !ec && size > kInflationCheckBytes &&
                          static_cast<unsigned long long>(size) / kMaxInflation > fileSize;
    if (size < 0 || size > kMaxMemberBytes || inflated) {
        throw fileError(QCoreApplication::translate(
                            "workbook",
                            "The workbook \"%1\" is refused: one of its parts expands to %2 MB, "
                            "more than a workbook holds. Save the data again in a new workbook.")
                            .arg(fileNameOf(package.path()))
                            .arg(size / (1 << 20)),
                        package.path(), "member " + member_ + " (a zip bomb?)");
    }
}

XmlStream::~XmlStream() = default;

void XmlStream::damaged(const std::string& what) const {
    package_.damaged("its member " + member_ + " " + what);
}

void XmlStream::fail(bool doctype, std::string_view message) const {
    if (!doctype) damaged("is no well-formed XML (" + std::string(message) + ")");
    throw fileError(QCoreApplication::translate(
                        "workbook",
                        "The workbook \"%1\" holds a document type declaration, which no "
                        "spreadsheet program writes, and is not read. Save the data again in "
                        "a new workbook.")
                        .arg(fileNameOf(package_.path())),
                    package_.path(), "member " + member_);
}

void XmlStream::parse(XmlHandler& handler) {
    parser_->handler = &handler;
    parser_->batch = batch_.get();
    while (!parser_->parseChunk(member_)) {
    }
    if (parser_->failure) std::rethrow_exception(parser_->failure);
}

const XmlNode& XmlStream::node() const {
    return batch_->nodes[pos_];
}

bool XmlStream::refill() {
    if (batch_->last) return false;
    parser_->fill(*batch_, member_);
    pos_ = 0;
    return true;
}

bool XmlStream::next() {
    if (started_ && pos_ < batch_->nodes.size()) ++pos_;
    started_ = true;
    while (pos_ >= batch_->nodes.size()) {
        if (!refill()) return false;
    }
    const XmlNode& n = node();
    if (n.kind == NodeKind::Error || n.kind == NodeKind::Doctype)
        fail(n.kind == NodeKind::Doctype, batch_->textOf(n.textAt, n.textSize));
    return true;
}

bool XmlStream::isStart() const {
    return node().kind == NodeKind::Start;
}

bool XmlStream::isEnd() const {
    return node().kind == NodeKind::End;
}

bool XmlStream::isEmptyElement() const {
    return node().kind == NodeKind::Start && node().empty;
}

bool XmlStream::isText() const {
    return node().kind == NodeKind::Text;
}

int XmlStream::depth() const {
    return node().depth;
}

std::string_view XmlStream::localName() const {
    return node().localName;
}

std::string_view XmlStream::namespaceUri() const {
    return node().uri;
}

std::string_view XmlStream::value() const {
    const XmlNode& n = node();
    return n.kind == NodeKind::Text ? batch_->textOf(n.textAt, n.textSize) : std::string_view();
}

std::optional<std::string_view> XmlStream::attributeView(std::string_view name) const {
    const XmlNode& n = node();
    if (n.kind != NodeKind::Start) return std::nullopt;
    // A name as written: "local" for an attribute without a prefix, or
    // "prefix:local".
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    for (std::uint32_t i = n.attributesBegin; i < n.attributesEnd; ++i) {
        const XmlAttribute& a = batch_->attributes[i];
        if (a.localName == local && a.prefix == prefix)
            return batch_->textOf(a.valueAt, a.valueSize);
    }
    return std::nullopt;
}

std::optional<std::string_view> XmlStream::attributeView(std::string_view localName,
                                                         std::string_view nsUri) const {
    const XmlNode& n = node();
    if (n.kind != NodeKind::Start) return std::nullopt;
    for (std::uint32_t i = n.attributesBegin; i < n.attributesEnd; ++i) {
        const XmlAttribute& a = batch_->attributes[i];
        if (a.localName == localName && a.uri == nsUri)
            return batch_->textOf(a.valueAt, a.valueSize);
    }
    return std::nullopt;
}

std::optional<std::string> XmlStream::attribute(const char* name) const {
    const auto v = attributeView(name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::optional<std::string> XmlStream::attribute(const char* localName, const char* nsUri) const {
    const auto v = attributeView(localName, nsUri);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::string XmlStream::readText() {
    std::string out;
    if (isEmptyElement()) return out;
    const int start = depth();
    while (next()) {
        if (isText()) out.append(value());
        if (isEnd() && depth() == start) break;
    }
    return out;
}

void XmlStream::skip() {
    if (isEmptyElement()) return;
    const int start = depth();
    while (next()) {
        if (isEnd() && depth() == start) return;
    }
}

bool XmlStream::nextSibling() {
    if (isStart()) skip();
    return next();
}

// ---- XmlStream::parseRows ------------------------------------------------------

namespace {

std::atomic<std::size_t> pieceBytesSetting{kXmlPieceBytes};
std::atomic<std::size_t> minMemberSetting{kXmlPiecesMinMemberBytes};
std::mutex membersInPiecesLock;
std::map<std::string, std::size_t, std::less<>> membersInPieces;

// The document's start must lie within this many bytes of its beginning.
constexpr std::size_t kMaxHeadBytes = std::size_t{4} << 20;

bool isNameByte(char c) {
    return std::string_view(" \t\r\n<>/=\"'!?:&;").find(c) == std::string_view::npos;
}

bool isTagEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The first start tag of the element `name` (`<name` or `<prefix:name`) in
// `text`: the offset after its ">" and its prefix; npos when there is none
// yet, or when it is an empty element.
std::size_t findStartTag(std::string_view text, std::string_view name, std::string& prefix) {
    for (std::size_t hit = text.find(name, 1); hit != std::string_view::npos;
         hit = text.find(name, hit + 1)) {
        if (hit + name.size() >= text.size()) return std::string_view::npos;
        const char next = text[hit + name.size()];
        if (!isTagEnd(next) || next == '/') continue;
        std::size_t at = hit;
        if (text[hit - 1] == ':') {
            at = hit - 1;
            while (at > 0 && isNameByte(text[at - 1])) --at;
            if (at == hit - 1) continue;
        }
        if (at == 0 || text[at - 1] != '<') continue;
        prefix = at == hit ? std::string() : std::string(text.substr(at, hit - 1 - at));
        // A ">" in an attribute's value ends the tag too early: the parser
        // then has no start of the element and the cut is not taken.
        const std::size_t close = text.find('>', hit);
        if (close == std::string_view::npos || text[close - 1] == '/')
            return std::string_view::npos;
        return close + 1;
    }
    return std::string_view::npos;
}

// The document's start, up to the parent's start tag, holds nothing that
// could hide a tag: no comment, CDATA, DOCTYPE or processing instruction
// other than the XML declaration, which names UTF-8 or no encoding.
bool headIsPlain(std::string_view head) {
    std::size_t from = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (head.substr(from).starts_with("<?xml")) {
        const std::size_t close = head.find("?>", from);
        if (close == std::string_view::npos) return false;
        std::string declaration(head.substr(from, close - from));
        std::transform(declaration.begin(), declaration.end(), declaration.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (declaration.find("encoding") != std::string::npos &&
            declaration.find("\"utf-8\"") == std::string::npos &&
            declaration.find("'utf-8'") == std::string::npos)
            return false;
        from = close + 2;
    }
    const std::string_view rest = head.substr(from);
    return rest.find("<!") == std::string_view::npos && rest.find("<?") == std::string_view::npos;
}

std::string escapedAttribute(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Parses one piece of rows inside the start tags `open` and end tags `close`.
bool parsePiece(const std::string& open, const std::string& text, const std::string& close,
                XmlHandler& handler) {
    XmlParser parser;
    XmlBatch batch;
    parser.handler = &handler;
    parser.batch = &batch;
    parser.piece = true;
    const std::string name = "piece";
    parser.feed(open.data(), open.size(), false, name);
    parser.feed(text.data(), text.size(), false, name);
    parser.feed(close.data(), close.size(), true, name);
    return !parser.failed && !parser.failure && parser.context && parser.context->wellFormed;
}

// Pieces parsing on threads, at most `limit` at once, taken in order.
class PieceWindow {
public:
    PieceWindow(XmlPieces& pieces, std::string open, std::string close)
        : pieces_(pieces), open_(std::move(open)), close_(std::move(close)) {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        limit_ = std::min<std::size_t>(12, cores - 1);
    }
    ~PieceWindow() {
        for (Job& job : jobs_)
            if (job.ok.valid()) job.ok.wait();
    }
    PieceWindow(const PieceWindow&) = delete;
    PieceWindow& operator=(const PieceWindow&) = delete;

    bool ok() const { return ok_; }

    void submit(std::string text) {
        while (ok_ && jobs_.size() >= limit_) takeFront();
        if (!ok_) return;
        std::unique_ptr<XmlHandler> handler = pieces_.handler(submitted_++);
        XmlHandler* h = handler.get();
        jobs_.push_back(Job{
            std::async(std::launch::async,
                       [this, h, t = std::move(text)] { return parsePiece(open_, t, close_, *h); }),
            std::move(handler)});
    }

    bool finish() {
        while (ok_ && !jobs_.empty()) takeFront();
        return ok_;
    }

private:
    struct Job {
        std::future<bool> ok;
        std::unique_ptr<XmlHandler> handler;
    };

    void takeFront() {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (!job.ok.get() || !pieces_.take(taken_++, *job.handler)) ok_ = false;
    }

    XmlPieces& pieces_;
    const std::string open_, close_;
    std::size_t limit_ = 1;
    std::deque<Job> jobs_;
    std::size_t submitted_ = 0, taken_ = 0;
    bool ok_ = true;
};

// Reads the member's next bytes onto `text`; false at its end, or when
// they cannot be read (then `failed`).
bool readMore(GsfInput* input, std::string& text, bool& failed) {
    const gsf_off_t left = gsf_input_remaining(input);
    const auto take = static_cast<std::size_t>(
        std::clamp<gsf_off_t>(left, 0, static_cast<gsf_off_t>(kChunkBytes)));
    if (take == 0) return false;
    const std::size_t at = text.size();
    text.resize(at + take);
    if (!gsf_input_read(input, take, reinterpret_cast<guint8*>(text.data() + at))) {
        text.resize(at);
        failed = true;
        return false;
    }
    return true;
}

// Reads a member on a thread of its own, ahead of the thread that cuts its
// rows apart: inflating is then no longer on the way of the cutting.
class ReadAhead {
public:
    explicit ReadAhead(GsfInput* input) : thread_([this, input] { run(input); }) {}
    ~ReadAhead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Appends the member's next bytes to `text`; false at its end, or when
    // they cannot be read (then `failed`).
    bool more(std::string& text, bool& failed) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !blocks_.empty() || done_; });
        if (blocks_.empty()) {
            failed = failed || failed_;
            return false;
        }
        const std::string block = std::move(blocks_.front());
        blocks_.pop_front();
        lock.unlock();
        changed_.notify_all();
        text.append(block);
        return true;
    }

private:
    static constexpr std::size_t kBlocksAhead = 16;

    void run(GsfInput* input) {
        for (;;) {
            std::string block;
            bool failed = false;
            const bool read = readMore(input, block, failed);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || blocks_.size() < kBlocksAhead; });
            if (stop_) return;
            if (!read) {
                done_ = true;
                failed_ = failed;
                lock.unlock();
                changed_.notify_all();
                return;
            }
            blocks_.push_back(std::move(block));
            lock.unlock();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> blocks_;
    bool done_ = false, failed_ = false, stop_ = false;
    std::thread thread_;  // last: it starts when everything else is set
};

// The first `bytes` in `text` from `from`; npos when there are none.
std::size_t findBytes(std::string_view text, std::string_view bytes, std::size_t from) {
    // memmem: much quicker than find() where '<' is every few bytes.
    if (from >= text.size()) return std::string_view::npos;
    const void* hit = memmem(text.data() + from, text.size() - from, bytes.data(), bytes.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
}

// The first tag `tag` (a start tag "<name" or an end tag "</name") in
// `text` from `from`, before `limit`, that is not the start of a longer
// name; npos when there is none there yet.
std::size_t findTag(std::string_view text, std::string_view tag, std::size_t from,
                    std::size_t limit) {
    for (std::size_t at = findBytes(text, tag, from); at != std::string_view::npos;
         at = findBytes(text, tag, at + 1)) {
        if (at + tag.size() >= limit) return std::string_view::npos;
        const char next = text[at + tag.size()];
        if (isTagEnd(next) && next != '/') return at;
    }
    return std::string_view::npos;
}

// Cuts the rows apart and submits them: `text` holds the bytes after the
// parent's start tag and is left with those from its end tag on.
template <typename ReadMore>
bool cutRows(const XmlRowSplit& split, const std::string& prefix, std::string& text,
             PieceWindow& window, ReadMore more) {
    const std::string qualified = prefix.empty() ? "" : prefix + ":";
    const std::string rowTag = "<" + qualified + std::string(split.rowName);
    // The parent's end tag as writers write it, without blanks before the
    // ">": the end tags of its children that begin with the same name
    // ("</table:table-cell>") then do not stop the search. An end tag with
    // blanks is not seen; the text after it is then taken for rows, and the
    // pieces, which then hold an end and maybe a start of the parent, are
    // refused by their handlers or by the parser.
    const std::string endTag = "</" + qualified + std::string(split.parentName) + ">";
    const std::size_t pieceBytes = pieceBytesSetting.load();
    std::size_t scanned = 0;  // no end tag starts before this
    // No cut starts between pieceBytes and this: text that holds many
    // "<row" that are no cut (empty "<si/>" items) is searched once, not
    // again each time more of it comes.
    std::size_t searched = pieceBytes;
    for (;;) {
        std::size_t end = findBytes(text, endTag, scanned);
        for (;;) {
            const std::size_t limit = std::min(end, text.size());
            const std::size_t cut =
                window.ok() ? findTag(text, rowTag, searched, limit) : std::string::npos;
            if (cut == std::string::npos) {
                // A tag too near the limit to be judged is searched again.
                searched =
                    std::max(pieceBytes, limit > rowTag.size() ? limit - rowTag.size() - 1 : 0);
                break;
            }
            window.submit(text.substr(0, cut));
            text.erase(0, cut);
            if (end != std::string::npos) end -= cut;
            searched = pieceBytes;
        }
        if (!window.ok()) return false;
        if (end != std::string::npos) {
            window.submit(text.substr(0, end));
            text.erase(0, end);
            return window.ok();
        }
        scanned = text.size() > endTag.size() ? text.size() - endTag.size() : 0;
        if (!more(text)) return false;
    }
}

}  // namespace

void setXmlPieceSizesForTesting(std::size_t pieceBytes, std::size_t minMemberBytes) {
    pieceBytesSetting = std::max<std::size_t>(pieceBytes, 1);
    minMemberSetting = minMemberBytes;
}

std::size_t xmlMembersParsedInPieces(std::string_view member) {
    const std::lock_guard lock(membersInPiecesLock);
    const auto it = membersInPieces.find(member);
    return it == membersInPieces.end() ? 0 : it->second;
}

bool XmlStream::parseRows(const XmlRowSplit& split, XmlHandler& shell, XmlPieces& pieces) {
    const gsf_off_t size = gsf_input_size(parser_->input.get());
    if (size < 0 || static_cast<std::size_t>(size) < minMemberSetting.load()) return false;
    XmlParser& p = *parser_;
    XmlScope scope;
    p.handler = &shell;
    p.batch = batch_.get();
    p.scope = &scope;
    // The start of the document, up to the parent's start tag.
    bool readFailed = false;
    ReadAhead reader(p.input.get());
    const auto more = [&](std::string& t) { return reader.more(t, readFailed); };
    std::string text, prefix;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && text.size() < kMaxHeadBytes && more(text))
        headEnd = findStartTag(text, split.parentName, prefix);
    if (headEnd == std::string::npos || !headIsPlain(std::string_view(text).substr(0, headEnd)))
        return false;
    p.feed(text.data(), headEnd, false, member_);
    text.erase(0, headEnd);
    const bool parentKnown = !p.stopped && scope.marks.size() == split.parentDepth + 1 &&
                             scope.localName == split.parentName && scope.prefix == prefix &&
                             std::find(split.namespaces.begin(), split.namespaces.end(),
                                       scope.uri) != split.namespaces.end();
    if (!parentKnown) return false;
    std::string open, close;
    for (std::size_t i = 0; i < scope.qualifiedNames.size(); ++i) {
        open += "<" + scope.qualifiedNames[i];
        for (const auto& [name, uri] : i == 0 ? scope.declarations : decltype(scope.declarations)())
            open +=
                (name.empty() ? " xmlns" : " xmlns:" + name) + "=\"" + escapedAttribute(uri) + "\"";
        open += ">";
        close.insert(0, "</" + scope.qualifiedNames[i] + ">");
    }
    PieceWindow window(pieces, open, close);
    if (!cutRows(split, prefix, text, window, more)) return false;
    // The rest of the document, from the parent's end tag.
    p.feed(text.data(), text.size(), false, member_);
    text.clear();
    while (!p.stopped && more(text)) {
        p.feed(text.data(), text.size(), false, member_);
        text.clear();
    }
    p.feed(nullptr, 0, true, member_);
    if (p.stopped || p.failure || readFailed || !window.finish()) return false;
    const std::lock_guard lock(membersInPiecesLock);
    ++membersInPieces[member_];
    return true;
}

}  // namespace k2::workbook
