#include "data/workbook/XlsxReader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <unordered_map>

#include <QCoreApplication>

#include "data/workbook/CellFormat.h"
#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"
#include "text/Trim.h"
#include "text/Utf8.h"

namespace k2::xlsx {

namespace {

// Stops a parse whose result is dropped, never shown to the user: a piece
// of the parallel read whose cut turns out uncertain (the worksheet is then
// parsed again the sequential way), or the read of the first worksheet ahead
// when the workbook is closed before it is wanted.
class ParseDropped : public std::exception {
public:
    explicit ParseDropped(const char* why) : why_(why) {}
    const char* what() const noexcept override { return why_; }

private:
    const char* why_;
};

}  // namespace

using workbook::Cell;
using workbook::CellKind;
using workbook::kMaxColumns;
using workbook::kMaxRows;
using workbook::Sheet;
using workbook::XmlStream;
using workbook::ZipPackage;

namespace {

constexpr const char* kKind = "Excel workbook, .xlsx";
// The relationship id attribute, in transitional and in strict OOXML.
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Keeps the trailing slash, "xl/workbook.xml" giving "xl/", so a name can be appended directly; a
// part at the root gives an empty string and needs no special case.
std::string folderOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship's target as a member name: relative to the source part's
// folder, or absolute from the package root; "." and ".." resolved.
std::string resolve(const std::string& sourceFolder, std::string_view target) {
    // With the source folder "xl/", the target "../docs/a.xml" joins to "xl/../docs/a.xml" and
    // comes out as "docs/a.xml", while "/xl/styles.xml" merely loses its slash.
    std::string joined = !target.empty() && target.front() == '/'
                             ? std::string(target.substr(1))
                             : sourceFolder + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test includes the position just past the end, so the last piece is handled like the
    // others; start then becomes size + 1 and the loop stops.
    while (start <= joined.size()) {
        const std::size_t slash = std::min(joined.find('/', start), joined.size());
        const std::string piece = joined.substr(start, slash - start);
        if (piece == "..") {
            // A ".." with nothing left to drop is ignored, so a name cannot climb above the
            // package root.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out.append(out.empty() ? "" : "/").append(p);
    return out;
}

// One entry of a .rels member, with the target already resolved to a package member name.
struct Relationship {
    std::string type;  // the last segment of the type URI: "worksheet", "styles" …
    std::string target;
};

// The relationships of a part (its .rels member), by id.
std::map<std::string, Relationship> readRelationships(const ZipPackage& package,
                                                      const std::string& part) {
    const std::string folder = folderOf(part);
    // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels"; the empty part name
    // stands for the package itself and gives "_rels/.rels".
    const std::string rels = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    std::map<std::string, Relationship> out;
    // A part without relationships has no such member, which is no error.
    if (!package.has(rels)) return out;
    XmlStream xml(package, rels);
    while (xml.next()) {
        if (!xml.isStart() || xml.localName() != "Relationship") continue;
        // An external target is an address outside the package, so resolving it to a member name
        // would make no sense.
        if (xml.attribute("TargetMode").value_or("") == "External") continue;
        const std::string type = xml.attribute("Type").value_or("");
        const std::size_t slash = type.rfind('/');
        // When an id occurs twice, the later entry replaces the earlier one.
        out[xml.attribute("Id").value_or("")] = {
            slash == std::string::npos ? type : type.substr(slash + 1),
            resolve(folder, xml.attribute("Target").value_or(""))};
    }
    return out;
}

// The namespace of the workbook, worksheet and styles parts, transitional
// and strict.
bool isMainNamespace(std::string_view uri) {
    return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

// Decodes the escapes "_xHHHH_" of a string (a UTF-16 code unit in hex;
// Excel writes "_x000D_" for a carriage return and "_x005F_" for a "_" that
// would begin one), in place, UTF-8. A surrogate pair is two escapes; a lone
// surrogate and "_x0000_" stay as written.
void decodeEscapes(std::string& s) {
    std::size_t at = s.find("_x");
    if (at == std::string::npos) return;
    const auto unit = [&](std::size_t i, std::uint32_t& u) {
        if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
        const auto r = std::from_chars(s.data() + i + 2, s.data() + i + 6, u, 16);
        return r.ptr == s.data() + i + 6;
    };
    std::string out(s, 0, at);
    std::size_t i = at;
    while (i < s.size()) {
        std::uint32_t u = 0, low = 0;
        if (!unit(i, u) || u == 0 || (u >= 0xDC00 && u <= 0xDFFF)) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t length = 7;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (!unit(i + 7, low) || low < 0xDC00 || low > 0xDFFF) {
                out.push_back(s[i++]);
                continue;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            length = 14;
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
        i += length;
    }
    s = std::move(out);
}

// An absent attribute counts as false.
bool isTrue(const std::optional<std::string>& v) {
    return v && (*v == "1" || *v == "true");
}

// "AB12" → column 27, row 11 (0-based). False when it is no cell reference.
bool parseReference(std::string_view r, std::uint32_t& row, std::uint32_t& col) {
    // Letters count in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, hence column 27 when counted
    // from 0. The range test after each digit keeps the 64-bit sums from overflowing. The outputs
    // are written only on success.
    std::size_t i = 0;
    std::uint64_t c = 0, n = 0;
    while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
        c = c * 26 + static_cast<std::uint64_t>((r[i] | 0x20) - 'a' + 1);
        if (c > 0xFFFFFFFFu) return false;
        ++i;
    }
    const std::size_t digits = i;
    while (i < r.size() && r[i] >= '0' && r[i] <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(r[i] - '0');
        if (n > 0xFFFFFFFFu) return false;
        ++i;
    }
    // Refuses a reference without letters, without digits, with anything left over such as
    // "A1:B2", or with row 0, as rows are numbered from 1.
    if (digits == 0 || i == digits || i != r.size() || n == 0) return false;
    row = static_cast<std::uint32_t>(n - 1);
    col = static_cast<std::uint32_t>(c - 1);
    return true;
}

// Accepts a number only if it fills the whole trimmed text, so "12x" fails. The plus sign is
// removed because std::from_chars takes none, and the finite test refuses "inf" and "nan", which
// it does take.
bool parseDouble(std::string_view s, double& out) {
    s = text::trimView(s, text::kLineWhiteSpace);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// The ISO 8601 value of a date cell (t="d"): a date, a date and time, or a
// time of day alone ("10:30:00", on the day zero).
bool parseIsoValue(std::string_view s, bool date1904, double& serial) {
    s = text::trimView(s, text::kLineWhiteSpace);
    if (s.size() >= 8 && s[2] == ':')
        return workbook::parseIsoDate("1899-12-30T" + std::string(s),
                                      workbook::DateSystem::Excel1900, serial);
    return workbook::parseIsoDate(
        s, date1904 ? workbook::DateSystem::Excel1904 : workbook::DateSystem::Excel1900, serial);
}

std::string cellName(std::uint32_t row, std::uint32_t col) {
    return workbook::columnLetters(col) + std::to_string(row + 1);
}

// The text of a string item (<si> or <is>), as the parser meets its
// elements: its <t> elements, those of rich-text runs included, phonetic
// runs (<rPh>) left out. Depths are those of the elements inside the item.
class StringItem {
public:
    void reset() {
        text_.clear();
        tDepth_ = skipDepth_ = -1;
    }
    void start(std::string_view name, int depth) {
        if (tDepth_ >= 0 || skipDepth_ >= 0) return;
        if (name == "t")
            tDepth_ = depth;
        else if (name == "rPh" || name == "phoneticPr")
            skipDepth_ = depth;
    }
    void end(int depth) {
        if (tDepth_ == depth) tDepth_ = -1;
        if (skipDepth_ == depth) skipDepth_ = -1;
    }
    void text(std::string_view s) {
        if (tDepth_ >= 0) text_.append(s);
    }
    // The text, its escapes decoded.
    const std::string& value() {
        decodeEscapes(text_);
        return text_;
    }
    // Its bytes as read so far.
    std::size_t size() const { return text_.size(); }

private:
    std::string text_;
    int tDepth_ = -1;     // inside this <t>
    int skipDepth_ = -1;  // inside this phonetic run
};

// The shared strings part: one string per <si>.
class SharedStringsHandler final : public workbook::XmlHandler {
public:
    SharedStringsHandler(workbook::TextTable& out, workbook::ReadTally& tally)
        : out_(out), tally_(tally) {}

    // Counts what was read since the last count.
    void flush() {
        tally_.add(0, out_.size() - countedTexts_, out_.bytes() - countedBytes_);
        countedTexts_ = out_.size();
        countedBytes_ = out_.bytes();
    }

    void start(std::string_view name, std::string_view, const workbook::XmlAttributes&) override {
        const int depth = depth_++;
        if (siDepth_ >= 0) {
            item_.start(name, depth);
        } else if (name == "si") {
            siDepth_ = depth;
            item_.reset();
        }
    }
    void end() override {
        const int depth = --depth_;
        if (siDepth_ < 0) return;
        if (depth == siDepth_) {
            out_.add(text::utf8ToGbk(item_.value()));
            if (out_.size() - countedTexts_ >= kCountEvery) flush();
            siDepth_ = -1;
        } else {
            item_.end(depth);
        }
    }
    void text(std::string_view s) override {
        if (siDepth_ < 0) return;
        item_.text(s);
        tally_.checkText(item_.size());
    }

private:
    static constexpr std::size_t kCountEvery = 4096;

    workbook::TextTable& out_;
    workbook::ReadTally& tally_;
    std::size_t countedTexts_ = 0, countedBytes_ = 0;
    StringItem item_;
    int depth_ = 0;
    int siDepth_ = -1;
};

}  // namespace

namespace {

bool isWorkbookContentType(std::string_view type) {
    return type.find("spreadsheetml.sheet.main") != std::string_view::npos ||
           type.find("spreadsheetml.template.main") != std::string_view::npos ||
           type.find("ms-excel.sheet.macroEnabled.main") != std::string_view::npos ||
           type.find("ms-excel.template.macroEnabled.main") != std::string_view::npos;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The workbook part of a package: the target of the package's
// officeDocument relationship, when the content types give it a workbook's
// type (an Override of its name, else the Default of its extension). A
// package without that relationship names its workbook by an Override.
std::optional<std::string> findWorkbookPart(const ZipPackage& package) {
    if (!package.has("[Content_Types].xml")) return std::nullopt;
    std::optional<std::string> main;
    for (const auto& [id, rel] : readRelationships(package, ""))
        if (rel.type == "officeDocument" && !main) main = rel.target;
    // Part names and extensions compare without regard to ASCII case.
    const std::string wanted = main ? lowerAscii("/" + *main) : std::string();
    const std::size_t dot = wanted.rfind('.');
    const std::string extension =
        dot == std::string::npos || wanted.find('/', dot) != std::string::npos
            ? std::string()
            : wanted.substr(dot + 1);
    std::optional<std::string> overrideType, defaultType, firstWorkbookOverride;
    XmlStream xml(package, "[Content_Types].xml");
    while (xml.next()) {
        if (!xml.isStart()) continue;
        const std::string type = xml.attribute("ContentType").value_or("");
        if (xml.localName() == "Override") {
            const std::string name = xml.attribute("PartName").value_or("");
            if (main && lowerAscii(name) == wanted) overrideType = type;
            if (!firstWorkbookOverride && isWorkbookContentType(type))
                firstWorkbookOverride = resolve("", name);
        } else if (xml.localName() == "Default") {
            if (main && !extension.empty() &&
                lowerAscii(xml.attribute("Extension").value_or("")) == extension)
                defaultType = type;
        }
    }
    if (!main) return firstWorkbookOverride;
    const std::optional<std::string>& type = overrideType ? overrideType : defaultType;
    if (type && isWorkbookContentType(*type)) return main;
    return std::nullopt;
}

}  // namespace

bool Workbook::isWorkbookPackage(const ZipPackage& package) {
    return findWorkbookPart(package).has_value();
}

Workbook::Workbook(const std::string& path)
    : package_(std::make_unique<ZipPackage>(path, kKind)),
      shared_(std::make_shared<workbook::TextTable>()),
      limits_(workbook::ReadLimits::ofFile(workbook::FileFormat::Xlsx, path)) {}

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    std::unique_ptr<Workbook> wb(new Workbook(path));
    wb->readWorkbookPart(findWorkbookPart(*wb->package_).value_or("xl/workbook.xml"));
    return wb;
}

void Workbook::readWorkbookPart(const std::string& part) {
    const auto rels = readRelationships(*package_, part);
    XmlStream xml(*package_, part);
    while (xml.next()) {
        if (!xml.isStart()) continue;
        // Excel 2010 and later add an x14:workbookPr or x15:workbookPr of
        // their own namespace after it, which has no date1904.
        if (xml.localName() == "workbookPr" && isMainNamespace(xml.namespaceUri())) {
            date1904_ = isTrue(xml.attribute("date1904"));
        } else if (xml.localName() == "sheet") {
            const std::optional<std::string> id = xml.attribute("id", kRelNs)
                                                      ? xml.attribute("id", kRelNs)
                                                      : xml.attribute("id", kStrictRelNs);
            const auto rel = id ? rels.find(*id) : rels.end();
            // Charts, dialog and macro sheets hold no table.
            if (rel == rels.end() || rel->second.type != "worksheet") continue;
            sheetNames_.push_back(text::utf8ToGbk(xml.attribute("name").value_or("")));
            sheetParts_.push_back(rel->second.target);
        }
    }
    // The first worksheet is read beside the shared strings once the
    // styles, which tell its dates, are known.
    auto stylesLeft = std::count_if(rels.begin(), rels.end(),
                                    [](const auto& r) { return r.second.type == "styles"; });
    for (const auto& [id, rel] : rels) {
        if (rel.type == "styles") {
            readStyles(rel.target);
            --stylesLeft;
        }
        if (rel.type == "sharedStrings") {
            if (stylesLeft == 0) startPrefetch();
            readSharedStrings(rel.target);
        }
    }
}

// Appends one flag to xfDate_ for each cell format, telling whether it shows a date. A cell's
// style number is a position in this list, so each xf of cellXfs must add exactly one entry,
// whatever its attributes hold.
void Workbook::readStyles(const std::string& part) {
    if (!package_->has(part)) return;
    std::unordered_map<std::uint32_t, bool> customDate;
    XmlStream xml(*package_, part);
    // Elements named xf also occur in cellStyleXfs; counting those would shift the positions that
    // cells refer to.
    bool inCellXfs = false;
    while (xml.next()) {
        if (xml.isEnd() && xml.localName() == "cellXfs") inCellXfs = false;
        if (!xml.isStart()) continue;
        const std::string_view name = xml.localName();
        if (name == "numFmt") {
            std::uint32_t id = 0;
            const std::string idText = xml.attribute("numFmtId").value_or("");
            std::from_chars(idText.data(), idText.data() + idText.size(), id);
            const auto code = text::utf8ToUtf16(xml.attribute("formatCode").value_or(""));
            // A format code that cannot be converted counts as no date.
            customDate[id] = code && workbook::isDateFormatCode(*code);
        } else if (name == "cellXfs") {
            inCellXfs = !xml.isEmptyElement();
        } else if (name == "xf" && inCellXfs) {
            std::uint32_t id = 0;
            const std::string idText = xml.attribute("numFmtId").value_or("0");
            std::from_chars(idText.data(), idText.data() + idText.size(), id);
            const auto custom = customDate.find(id);
            // A format defined in the file goes before the built-in one of the same id. The range
            // test stops a large id from wrapping in the cast to 16 bits, where 65550 would turn
            // into 14.
            xfDate_.push_back(custom != customDate.end()
                                  ? custom->second
                                  : id < 0x10000 && workbook::builtinFormatIsDate(
                                                        static_cast<std::uint16_t>(id)));
        }
    }
}

namespace {

// Splits the shared strings at their <si> elements; the two namespaces are the transitional and
// the strict one.
const workbook::XmlRowSplit kStringSplit{
    "sst",
    0,
    "si",
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
     "http://purl.oclc.org/ooxml/spreadsheetml/main"}};

// The pieces of the shared strings part, each read into a list of its own
// and joined in order.
class StringPieces final : public workbook::XmlPieces {
public:
    StringPieces(const workbook::ReadLimits& limits, const std::string& path)
        : tally_(limits, path) {}

    std::unique_ptr<workbook::XmlHandler> handler(std::size_t) override {
        return std::make_unique<SharedStringsHandler>(parts_.emplace_back(), tally_);
    }
    bool take(std::size_t index, workbook::XmlHandler&) override {
        workbook::TextTable& part = parts_.at(index);
        strings_.append(part);
        part.clear();
        return true;
    }
    workbook::XmlHandler& shell() { return shell_; }
    bool shellHasStrings() const { return !shellStrings_.empty(); }
    workbook::TextTable take() { return std::move(strings_); }

private:
    workbook::ReadTally tally_;
    std::deque<workbook::TextTable> parts_;
    workbook::TextTable strings_, shellStrings_;
    SharedStringsHandler shell_{shellStrings_, tally_};
};

}  // namespace

void Workbook::readSharedStrings(const std::string& part) {
    if (!package_->has(part)) return;
    {
        XmlStream xml(*package_, part);
        StringPieces pieces(limits_, package_->path());
        if (xml.parseRows(kStringSplit, pieces.shell(), pieces) && !pieces.shellHasStrings()) {
            if (shared_->empty())
                *shared_ = pieces.take();
            else
                shared_->append(pieces.take());
            shared_->shrinkToFit();
            return;
        }
    }
    XmlStream xml(*package_, part);
    workbook::ReadTally tally(limits_, package_->path());
    SharedStringsHandler handler(*shared_, tally);
    xml.parse(handler);
    handler.flush();
    shared_->shrinkToFit();
}

namespace {

// The cells of one worksheet part, read as the parser meets them.
class SheetHandler final : public workbook::XmlHandler {
public:
    // Reads with the shared strings known: indices are checked against sharedCount and the sheet's
    // own texts go straight into the sheet. The sheet and the date flags are held by reference and
    // must outlive the handler.
    SheetHandler(Sheet& sheet, const std::vector<bool>& xfDate, std::size_t sharedCount,
                 std::string path)
        : sheet_(sheet), xfDate_(xfDate), sharedCount_(sharedCount), path_(std::move(path)) {}

    // Reads the sheet before the shared strings are known: their indices
    // are not checked but their largest is kept, the sheet's own texts are
    // kept apart and their cells marked with kOwnText; a set `cancelled`
    // stops the reading.
    SheetHandler(Sheet& sheet, const std::vector<bool>& xfDate, std::string path,
                 const std::atomic<bool>* cancelled)
        : SheetHandler(sheet, xfDate, kUnknownShared, std::move(path)) {
        cancelled_ = cancelled;
    }

    // A piece of the sheet's rows that starts where the row is not known:
    // its first row must say its number.
    void startsUnplaced() { placed_ = false; }
    // Whether the handler met a row or a cell.
    bool metRows() const { return metRows_; }

    // Stands in for the count of shared strings and switches the handler to provisional text
    // indices.
    static constexpr std::size_t kUnknownShared = static_cast<std::size_t>(-1);
    // The top bit of a text index. Own text number 5 is written 0x80000005, so shared indices have
    // to stay below this value to be told apart.
    static constexpr std::uint32_t kOwnText = 0x80000000u;

    // Counts cells and texts into `tally`, as they are read.
    void countIn(workbook::ReadTally& tally) { tally_ = &tally; }
    // Counts what was read since the last count.
    void flush() {
        if (!tally_) return;
        tally_->add(cells_.size() - countedCells_, texts_ - countedTexts_,
                    textBytes_ - countedBytes_);
        countedCells_ = cells_.size();
        countedTexts_ = texts_;
        countedBytes_ = textBytes_;
    }

    std::vector<Cell> takeCells() {
        countedCells_ = 0;
        return std::move(cells_);
    }
    workbook::TextTable takeOwnTexts() { return std::move(ownTexts_); }
    // The largest shared-string index met, or -1 for none.
    std::int64_t largestShared() const { return largestShared_; }

    void start(std::string_view name, std::string_view,
               const workbook::XmlAttributes& attributes) override {
        const int depth = depth_++;
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed))
            throw ParseDropped("cancelled");
        if (skipDepth_ >= 0) return;
        if (cellDepth_ >= 0) {
            cellChild(name, depth);
        } else if (name == "row") {
            metRows_ = true;
            startRow(attributes);
        } else if (name == "c") {
            metRows_ = true;
            if (!placed_) throw ParseDropped("a cell of no known row");
            startCell(attributes);
            cellDepth_ = depth;
        } else if (name == "mergeCells" || name == "conditionalFormatting" ||
                   name == "dataValidations" || name == "extLst") {
            skipDepth_ = depth;
        }
    }

    void end() override {
        const int depth = --depth_;
        if (skipDepth_ >= 0) {
            if (skipDepth_ == depth) skipDepth_ = -1;
        } else if (cellDepth_ == depth) {
            // The cell is finished only at its end tag, when its value, inline string and formula
            // have all been met, in whatever order.
            cellDepth_ = -1;
            finishCell();
        } else if (childDepth_ == depth) {
            childDepth_ = -1;
        } else if (child_ == Child::InlineString) {
            inline_.end(depth);
        }
    }

    void text(std::string_view s) override {
        if (cellDepth_ < 0 || childDepth_ < 0) return;
        if (child_ == Child::Value) {
            value_.append(s);
            if (tally_) tally_->checkText(value_.size());
        } else if (child_ == Child::InlineString) {
            inline_.text(s);
            if (tally_) tally_->checkText(inline_.size());
        }
    }

private:
    enum class Child : std::uint8_t { Value, InlineString, Other };

    // Reports the workbook as damaged, with the sheet as the place. The sheet's name is kept in
    // GBK and turned back into UTF-8 here.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::move(workbook::damagedError(path_, std::string(kKind) + ": " + what)
                            .at(PlaceKind::Sheet, text::gbkToUtf8(sheet_.name())));
    }

    void startRow(const workbook::XmlAttributes& attributes) {
        std::uint32_t row = nextRow_;
        const auto r = attributes.get("r");
        if (!r && !placed_) throw ParseDropped("a row of no known number");
        placed_ = true;
        if (r) {
            std::uint64_t n = 0;
            const auto res = std::from_chars(r->data(), r->data() + r->size(), n);
            if (res.ec != std::errc() || res.ptr != r->data() + r->size() || n == 0)
                fail("a row has the number \"" + std::string(*r) + "\", which is no row number");
            if (n > kMaxRows) tooFar(n, 1);
            row = static_cast<std::uint32_t>(n - 1);
        }
        if (row >= kMaxRows) tooFar(row + std::uint64_t{1}, 1);
        row_ = row;
        nextRow_ = row + 1;
        nextCol_ = 0;
    }

    [[noreturn]] void tooFar(std::uint64_t row, std::uint64_t col) const {
        throw workbook::beyondSheetError(path_, text::gbkToUtf8(sheet_.name()), row, col);
    }

    // A cell without a reference goes to the right of the one before: after B3 comes C3. A
    // reference overrides both row and column, and later cells go on from there.
    void placeCell(const workbook::XmlAttributes& attributes, std::uint32_t& row,
                   std::uint32_t& col) {
        row = row_;
        col = nextCol_;
        if (const auto r = attributes.get("r")) {
            if (!parseReference(*r, row, col))
                fail("a cell has the reference \"" + std::string(*r) + "\", which names no cell");
            if (row >= kMaxRows || col >= kMaxColumns)
                tooFar(row + std::uint64_t{1}, col + std::uint64_t{1});
            // A cell outside a <row> element, or in another row, sets the row.
            row_ = row;
            // Keeps unnumbered rows going on from the row that the reference named.
            nextRow_ = row + 1;
        }
        // For a cell without a reference, this is the only test of its column.
        if (col >= kMaxColumns) tooFar(row + std::uint64_t{1}, col + std::uint64_t{1});
        nextCol_ = col + 1;
    }

    // Sets up the state of a new cell. Without a type it counts as "n", a number, and a missing or
    // unreadable style leaves style 0.
    void startCell(const workbook::XmlAttributes& attributes) {
        placeCell(attributes, cellRow_, cellCol_);
        type_ = attributes.get("t").value_or("n");
        style_ = 0;
        if (const auto s = attributes.get("s"))
            std::from_chars(s->data(), s->data() + s->size(), style_);
        // value_ and inline_ still hold the text of an earlier cell here; they may be read only
        // when their flag has been set again by cellChild.
        hasValue_ = hasInline_ = formula_ = false;
        childDepth_ = -1;
    }

    // An element inside a cell: its value, its inline string, its formula.
    void cellChild(std::string_view name, int depth) {
        // Elements within a child matter only for inline strings, where they carry the text and
        // the rich-text runs.
        if (childDepth_ >= 0) {
            if (child_ == Child::InlineString) inline_.start(name, depth);
            return;
        }
        childDepth_ = depth;
        if (name == "v") {
            child_ = Child::Value;
            value_.clear();
            hasValue_ = true;
        } else if (name == "is") {
            child_ = Child::InlineString;
            inline_.reset();
            hasInline_ = true;
        } else {
            child_ = Child::Other;
            // Remembered so that a formula without a stored result is kept as an empty cell
            // instead of being dropped.
            formula_ = formula_ || name == "f";
        }
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one switch over the cell types
    void finishCell() {
        const std::uint32_t row = cellRow_, col = cellCol_;
        const std::string_view type = type_;
        Cell cell{};
        cell.row = row;
        cell.col = static_cast<std::uint16_t>(col);
        const auto at = [&] { return "cell " + cellName(row, col); };
        if (type == "inlineStr") {
            if (!hasInline_ && !hasValue_) return;
            cell.kind = CellKind::Text;
            if (!hasInline_) decodeEscapes(value_);
            cell.string = addText(text::utf8ToGbk(hasInline_ ? inline_.value() : value_));
        } else if (!hasValue_) {
            if (!formula_) return;  // formatting only
            cell.kind = CellKind::Empty;
        } else if (type == "s" && value_.empty()) {
            // <v/>: no string, an empty cell.
            if (!formula_) return;
            cell.kind = CellKind::Empty;
        } else if (type == "s") {
            std::uint64_t index = 0;
            const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            if (r.ec != std::errc() || index >= sharedCount_ ||
                (sharedCount_ == kUnknownShared && index >= kOwnText))
                fail(at() + " refers to a shared string that the workbook lacks");
            cell.kind = CellKind::Text;
            cell.string = static_cast<std::uint32_t>(index);
            largestShared_ = std::max(largestShared_, static_cast<std::int64_t>(index));
        } else if (type == "str") {  // a formula's text result
            cell.kind = CellKind::Text;
            decodeEscapes(value_);
            cell.string = addText(text::utf8ToGbk(value_));
        } else if (type == "d") {
            if (value_.empty()) {
                if (!formula_) return;
                cell.kind = CellKind::Empty;
            } else if (workbook::parseIsoDuration(text::trimView(value_, text::kLineWhiteSpace),
                                                  cell.number)) {
                // A duration ("PT12H30M0S") is a count of days, shown as
                // the cell's style says.
                cell.kind =
                    style_ < xfDate_.size() && xfDate_[style_] ? CellKind::Date : CellKind::Number;
            } else {
                if (!parseIsoValue(value_, sheet_.date1904(), cell.number))
                    fail(at() + " holds \"" + value_ + "\", which is no date");
                cell.kind = CellKind::Date;
            }
        } else if (type == "e") {
            cell.kind = CellKind::Error;
        } else if (type == "b") {
            cell.kind = CellKind::Boolean;
            cell.number = value_ == "1" || value_ == "true" ? 1 : 0;
        } else {
            if (value_.empty()) {
                if (!formula_) return;
                cell.kind = CellKind::Empty;
            } else {
                if (!parseDouble(value_, cell.number))
                    fail(at() + " holds \"" + value_ + "\", which is no number");
                cell.kind =
                    style_ < xfDate_.size() && xfDate_[style_] ? CellKind::Date : CellKind::Number;
            }
        }
        cells_.push_back(cell);
        if (cells_.size() - countedCells_ >= kCountEvery) flush();
    }

    std::uint32_t addText(const std::string& gbk) {
        ++texts_;
        textBytes_ += gbk.size();
        if (sharedCount_ != kUnknownShared) return sheet_.addText(gbk);
        return kOwnText | ownTexts_.add(gbk);
    }

    static constexpr std::size_t kCountEvery = 4096;

    Sheet& sheet_;
    const std::vector<bool>& xfDate_;
    std::size_t sharedCount_;
    const std::atomic<bool>* cancelled_ = nullptr;
    workbook::ReadTally* tally_ = nullptr;
    std::size_t countedCells_ = 0, texts_ = 0, countedTexts_ = 0;
    std::size_t textBytes_ = 0, countedBytes_ = 0;
    workbook::TextTable ownTexts_;
    // Signed, so that -1 can mean that no shared string was used, which passes joinShared even
    // when the list is empty.
    std::int64_t largestShared_ = -1;
    std::string path_;
    std::vector<Cell> cells_;
    std::uint32_t row_ = 0, nextRow_ = 0, nextCol_ = 0;
    bool placed_ = true;  // row_ and nextRow_ are known
    bool metRows_ = false;
    int depth_ = 0;
    int skipDepth_ = -1;  // inside this element, nothing is read
    // The cell being read.
    int cellDepth_ = -1;
    int childDepth_ = -1;  // inside this child of the cell
    Child child_ = Child::Other;
    std::uint32_t cellRow_ = 0, cellCol_ = 0, style_ = 0;
    std::string type_, value_;
    StringItem inline_;
    bool hasValue_ = false, hasInline_ = false, formula_ = false;
};

// A worksheet's cells as read before they meet the shared strings.
struct SheetRead {
    std::vector<Cell> cells;
    workbook::TextTable ownTexts;  // marked with SheetHandler::kOwnText
    std::int64_t largestShared = -1;
};

// Splits a worksheet at the rows inside sheetData, in either of the two namespaces.
const workbook::XmlRowSplit kRowSplit{"sheetData",
                                      1,
                                      "row",
                                      {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                       "http://purl.oclc.org/ooxml/spreadsheetml/main"}};

// The pieces of a worksheet's rows, each read by a handler of its own and
// joined in order.
class SheetPieces final : public workbook::XmlPieces {
public:
    SheetPieces(const std::string& name, bool date1904, const std::vector<bool>& xfDate,
                std::string path, const std::atomic<bool>* cancelled,
                const workbook::ReadLimits& limits)
        : sheet_(name, date1904, nullptr),
          xfDate_(xfDate),
          path_(std::move(path)),
          cancelled_(cancelled),
          tally_(limits, path_, text::gbkToUtf8(name)) {
        shell_.countIn(tally_);
    }

    std::unique_ptr<workbook::XmlHandler> handler(std::size_t index) override {
        auto h = std::make_unique<SheetHandler>(sheet_, xfDate_, path_, cancelled_);
        h->countIn(tally_);
        if (index > 0) h->startsUnplaced();
        return h;
    }

    bool take(std::size_t, workbook::XmlHandler& handler) override {
        auto& h = static_cast<SheetHandler&>(handler);
        const auto base = static_cast<std::uint32_t>(read_.ownTexts.size());
        std::vector<Cell> cells = h.takeCells();
        for (Cell& c : cells) {
            if (c.kind == CellKind::Text && (c.string & SheetHandler::kOwnText) != 0)
                c.string = SheetHandler::kOwnText | ((c.string & ~SheetHandler::kOwnText) + base);
        }
        read_.cells.insert(read_.cells.end(), cells.begin(), cells.end());
        read_.ownTexts.append(h.takeOwnTexts());
        read_.largestShared = std::max(read_.largestShared, h.largestShared());
        return read_.ownTexts.size() < SheetHandler::kOwnText;
    }

    // Everything outside the rows, read by the sequential handler.
    SheetHandler& shell() { return shell_; }
    SheetRead take() { return std::move(read_); }

private:
    Sheet sheet_;
    const std::vector<bool>& xfDate_;
    std::string path_;
    const std::atomic<bool>* cancelled_;
    workbook::ReadTally tally_;
    // Refers to the members above it, so it has to be declared after them, and a SheetPieces must
    // not be copied or moved.
    SheetHandler shell_{sheet_, xfDate_, path_, cancelled_};
    SheetRead read_;
};

// A worksheet's rows read on several threads; nullopt when they are to be
// read the sequential way (which then says what failed).
std::optional<SheetRead> readInPieces(const ZipPackage& package, const std::string& part,
                                      const std::string& name, bool date1904,
                                      const std::vector<bool>& xfDate,
                                      const std::atomic<bool>* cancelled,
                                      const workbook::ReadLimits& limits) {
    XmlStream xml(package, part);
    SheetPieces pieces(name, date1904, xfDate, package.path(), cancelled, limits);
    if (!xml.parseRows(kRowSplit, pieces.shell(), pieces)) return std::nullopt;
    if (pieces.shell().metRows()) return std::nullopt;
    return pieces.take();
}

// Reads a worksheet before the shared strings are known.
SheetRead readUnshared(const ZipPackage& package, const std::string& part, const std::string& name,
                       bool date1904, const std::vector<bool>& xfDate,
                       const std::atomic<bool>* cancelled, const workbook::ReadLimits& limits) {
    if (std::optional<SheetRead> read =
            readInPieces(package, part, name, date1904, xfDate, cancelled, limits))
        return std::move(*read);
    XmlStream xml(package, part);
    Sheet sheet(name, date1904, nullptr);
    SheetHandler handler(sheet, xfDate, package.path(), cancelled);
    workbook::ReadTally tally(limits, package.path(), text::gbkToUtf8(name));
    handler.countIn(tally);
    xml.parse(handler);
    handler.flush();
    return SheetRead{handler.takeCells(), handler.takeOwnTexts(), handler.largestShared()};
}

// The sheet of cells read before the shared strings; nullopt when one of
// its shared strings is missing.
std::optional<Sheet> joinShared(SheetRead read, const std::string& name, bool date1904,
                                const std::shared_ptr<workbook::TextTable>& shared) {
    const auto sharedCount = static_cast<std::int64_t>(shared->size());
    if (read.largestShared >= sharedCount) return std::nullopt;
    Sheet sheet(name, date1904, shared);
    sheet.addTexts(std::move(read.ownTexts));
    for (Cell& c : read.cells) {
        if (c.kind == CellKind::Text && (c.string & SheetHandler::kOwnText) != 0)
            c.string =
                static_cast<std::uint32_t>(sharedCount) + (c.string & ~SheetHandler::kOwnText);
    }
    sheet.setCells(std::move(read.cells));
    return sheet;
}

}  // namespace

// The first worksheet, read in a thread of its own while the shared strings
// are read.
struct SheetPrefetch {
    using Read = SheetRead;
    // The thread reads this through a pointer, so the struct must stay at its address while the
    // thread runs.
    std::atomic<bool> cancelled{false};
    std::future<Read> read;

    // Asks the thread to stop and waits for it, as it still points to cancelled. Once the result
    // has been fetched, read is no longer valid and there is nothing to wait for.
    ~SheetPrefetch() {
        cancelled = true;
        if (read.valid()) read.wait();
    }
};

// Defined here, where SheetPrefetch is complete; std::unique_ptr cannot delete an incomplete type.
Workbook::~Workbook() = default;

void Workbook::startPrefetch() {
    if (prefetch_ || sheetParts_.empty()) return;
    prefetch_ = std::make_unique<SheetPrefetch>();
    // A package of its own: libgsf reads the members of one package from
    // one file position.
    prefetch_->read = std::async(
        std::launch::async, [path = package_->path(), part = sheetParts_.front(),
                             name = sheetNames_.front(), date1904 = date1904_, xfDate = xfDate_,
                             cancelled = &prefetch_->cancelled, limits = limits_] {
            const ZipPackage package(path, kKind);
            return readUnshared(package, part, name, date1904, xfDate, cancelled, limits);
        });
}

// The first worksheet as the prefetch read it; nullopt when it failed, so
// that reading it again gives the failure in its place.
std::optional<Sheet> Workbook::takePrefetched() const {
    // Takes the prefetch out of the workbook, so it serves once, whether it succeeds or not. The
    // caller must have checked that there is one.
    const std::unique_ptr<SheetPrefetch> prefetch = std::move(prefetch_);
    SheetPrefetch::Read read;
    try {
        // Waits for the thread to finish and throws again here whatever it threw.
        read = prefetch->read.get();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return joinShared(std::move(read), sheetNames_.front(), date1904_, shared_);
}

Sheet Workbook::readSheet(int index) const {
    if (prefetch_) {
        if (index == 0) {
            if (std::optional<Sheet> sheet = takePrefetched()) return std::move(*sheet);
        }
        prefetch_.reset();
    }
    const auto i = static_cast<std::size_t>(index);
    if (std::optional<SheetRead> read =
            readInPieces(*package_, sheetParts_.at(i), sheetNames_.at(i), date1904_, xfDate_,
                         nullptr, limits_)) {
        if (std::optional<Sheet> sheet =
                joinShared(std::move(*read), sheetNames_.at(i), date1904_, shared_))
            return std::move(*sheet);
    }
    Sheet sheet(sheetNames_.at(i), date1904_, shared_);
    XmlStream xml(*package_, sheetParts_.at(i));
    SheetHandler handler(sheet, xfDate_, shared_->size(), package_->path());
    workbook::ReadTally tally(limits_, package_->path(), text::gbkToUtf8(sheet.name()));
    handler.countIn(tally);
    xml.parse(handler);
    handler.flush();
    sheet.setCells(handler.takeCells());
    return sheet;
}

}  // namespace k2::xlsx
