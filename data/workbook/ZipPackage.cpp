#include "data/workbook/ZipPackage.h"

#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <libxml/xmlreader.h>

#include <cstring>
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

int readMember(void* context, char* buffer, int len) {
    auto* input = static_cast<GsfInput*>(context);
    const gsf_off_t left = gsf_input_remaining(input);
    const int take = static_cast<int>(std::min<gsf_off_t>(left, len));
    if (take <= 0) return 0;
    return gsf_input_read(input, static_cast<std::size_t>(take), reinterpret_cast<guint8*>(buffer))
               ? take
               : -1;
}

}  // namespace

XmlStream::XmlStream(const ZipPackage& package, std::string_view member)
    : package_(package), member_(member) {
    input_ = package.open(member);
    if (!input_) package.damaged("it lacks its member " + member_);
    const gsf_off_t size = gsf_input_size(input_);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(package.path(), ec);
    const bool inflated = !ec && size > kInflationCheckBytes &&
                          static_cast<unsigned long long>(size) / kMaxInflation > fileSize;
    if (size < 0 || size > kMaxMemberBytes || inflated) {
        g_object_unref(input_);
        input_ = nullptr;
        throw fileError(QCoreApplication::translate(
                            "workbook",
                            "The workbook \"%1\" is refused: one of its parts expands to %2 MB, "
                            "more than a workbook holds. Save the data again in a new workbook.")
                            .arg(fileNameOf(package.path()))
                            .arg(size / (1 << 20)),
                        package.path(), "member " + member_ + " (a zip bomb?)");
    }
    // NONET: no network. Neither NOENT (entity substitution) nor DTDLOAD.
    reader_ = xmlReaderForIO(readMember, nullptr, input_, member_.c_str(), nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOCDATA);
    if (!reader_) {
        g_object_unref(input_);
        input_ = nullptr;
        package.damaged("its member " + member_ + " cannot be read");
    }
    xmlTextReaderSetStructuredErrorHandler(
        reader_,
        [](void* self, xmlErrorPtr error) {
            auto* s = static_cast<XmlStream*>(self);
            if (s->error_.empty() && error && error->message) {
                s->error_ = error->message;
                while (!s->error_.empty() && (s->error_.back() == '\n' || s->error_.back() == ' '))
                    s->error_.pop_back();
                s->error_ += " at line " + std::to_string(error->line);
            }
        },
        this);
}

XmlStream::~XmlStream() {
    if (reader_) xmlFreeTextReader(reader_);
    if (input_) g_object_unref(input_);
}

void XmlStream::damaged(const std::string& what) const {
    package_.damaged("its member " + member_ + " " + what);
}

void XmlStream::check(int result) {
    if (result < 0 || !error_.empty())
        damaged("is no well-formed XML (" + (error_.empty() ? std::string("parse error") : error_) +
                ")");
}

bool XmlStream::next() {
    const int result = xmlTextReaderRead(reader_);
    check(result);
    if (result == 0) return false;
    const int type = xmlTextReaderNodeType(reader_);
    if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE) {
        throw fileError(QCoreApplication::translate(
                            "workbook",
                            "The workbook \"%1\" holds a document type declaration, which no "
                            "spreadsheet program writes, and is not read. Save the data again in "
                            "a new workbook.")
                            .arg(fileNameOf(package_.path())),
                        package_.path(), "member " + member_);
    }
    return true;
}

bool XmlStream::isStart() const {
    return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_ELEMENT;
}

bool XmlStream::isEnd() const {
    return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_END_ELEMENT;
}

bool XmlStream::isEmptyElement() const {
    return xmlTextReaderIsEmptyElement(reader_) == 1;
}

bool XmlStream::isText() const {
    const int type = xmlTextReaderNodeType(reader_);
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
           type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

int XmlStream::depth() const {
    return xmlTextReaderDepth(reader_);
}

namespace {
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}
std::optional<std::string> take(xmlChar* s) {
    if (!s) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return out;
}
}  // namespace

std::string_view XmlStream::localName() const {
    return view(xmlTextReaderConstLocalName(reader_));
}

std::string_view XmlStream::namespaceUri() const {
    return view(xmlTextReaderConstNamespaceUri(reader_));
}

std::string_view XmlStream::value() const {
    return view(xmlTextReaderConstValue(reader_));
}

std::optional<std::string> XmlStream::attribute(const char* name) const {
    return take(xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name)));
}

std::optional<std::string> XmlStream::attribute(const char* localName, const char* nsUri) const {
    return take(xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(localName),
                                            reinterpret_cast<const xmlChar*>(nsUri)));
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
    const int result = xmlTextReaderNext(reader_);
    check(result);
    return result == 1;
}

}  // namespace k2::workbook
