#include "data/workbook/ZipPackage.h"

#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include <QCoreApplication>

#include "data/workbook/WorkbookError.h"

namespace k2::workbook {

namespace {

std::once_flag initOnce;

// libxml2's generic errors (those outside a reader) go nowhere; a reader's
// errors are collected by its own handler.
void ignoreXmlError(void*, const char*, ...) {}

void initLibraries() {
    std::call_once(initOnce, [] {
        gsf_init();
        xmlInitParser();
        // Both libraries log what they find wrong in a damaged file; the
        // failure we raise says it to the user instead.
        g_log_set_handler(
            "libgsf:zip", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
    });
}

// The child of a zip directory by name: exact first, then without regard to
// ASCII case (part names of a package are case-insensitive).
GsfInput* childByName(GsfInfile* dir, const std::string& name) {
    if (GsfInput* exact = gsf_infile_child_by_name(dir, name.c_str())) return exact;
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(dir, i);
        if (child && g_ascii_strcasecmp(child, name.c_str()) == 0)
            return gsf_infile_child_by_index(dir, i);
    }
    return nullptr;
}

}  // namespace

ZipPackage::ZipPackage(const std::string& path, std::string kind)
    : path_(path), kind_(std::move(kind)) {
    initLibraries();
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    if (!input) {
        const std::string reason = error && error->message ? error->message : "unknown reason";
        if (error) g_error_free(error);
        throw fileError(
            QCoreApplication::translate(
                "workbook", "The workbook \"%1\" cannot be read. Check that you may read it.")
                .arg(fileNameOf(path_)),
            path_, reason);
    }
    zip_ = gsf_infile_zip_new(input, &error);
    g_object_unref(input);
    if (!zip_) {
        if (error) g_error_free(error);
        damaged("its zip package cannot be read");
    }
}

ZipPackage::~ZipPackage() {
    if (zip_) g_object_unref(zip_);
}

void ZipPackage::damaged(const std::string& what) const {
    throw damagedError(path_, kind_ + ": " + what);
}

GsfInput* ZipPackage::open(std::string_view member) const {
    GsfInfile* dir = zip_;
    g_object_ref(dir);
    std::string_view rest = member;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        GsfInput* child = childByName(dir, name);
        g_object_unref(dir);
        if (!child || slash == std::string_view::npos) return child;
        if (!GSF_IS_INFILE(child)) {
            g_object_unref(child);
            return nullptr;
        }
        dir = GSF_INFILE(child);
        rest.remove_prefix(slash + 1);
    }
}

bool ZipPackage::has(std::string_view member) const {
    GsfInput* input = open(member);
    if (!input) return false;
    g_object_unref(input);
    return true;
}

std::string ZipPackage::readSmall(std::string_view member, std::size_t limit) const {
    GsfInput* input = open(member);
    if (!input) return std::string();
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0 || static_cast<std::size_t>(size) > limit) {
        g_object_unref(input);
        damaged("its member " + std::string(member) + " is larger than such a member can be");
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    const bool ok =
        out.empty() || gsf_input_read(input, out.size(), reinterpret_cast<guint8*>(out.data()));
    g_object_unref(input);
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
    GsfInput* input = nullptr;
    xmlParserCtxtPtr context = nullptr;
    XmlBatch* batch = nullptr;
    XmlHandler* handler = nullptr;
    std::exception_ptr failure;  // of the handler, or the parse error as DataError
    XmlNameCache names;
    int depth = 0;
    bool stopped = false;
    std::vector<char> chunk = std::vector<char>(kChunkBytes);

    ~XmlParser() {
        if (context) xmlFreeParserCtxt(context);
        if (input) g_object_unref(input);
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
            halt();
        }
    }

    static XmlParser& of(void* context) { return *static_cast<XmlParser*>(context); }

    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): libxml2's callback
    static void startElement(void* self, const xmlChar* localName, const xmlChar*,
                             const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                             const xmlChar** attributes) {
        XmlParser& p = of(self);
        if (p.stopped) return;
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
        // libxml2 keeps its generic error handler per thread.
        xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
        xmlParserCtxtPtr c = xmlCreatePushParserCtxt(&sax, this, bytes, size, name);
        // NONET: no network. Neither NOENT (entity substitution) nor DTDLOAD.
        if (c) xmlCtxtUseOptions(c, XML_PARSE_NONET | XML_PARSE_NOCDATA);
        return c;
    }

    // Parses the next chunk of the member; true at the end of the document
    // or of its parsing.
    bool parseChunk(const std::string& name) {
        const gsf_off_t left = gsf_input_remaining(input);
        const auto take = static_cast<std::size_t>(
            std::clamp<gsf_off_t>(left, 0, static_cast<gsf_off_t>(chunk.size())));
        if (take > 0 && !gsf_input_read(input, take, reinterpret_cast<guint8*>(chunk.data())))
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
    const gsf_off_t size = gsf_input_size(parser_->input);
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

}  // namespace k2::workbook
