#include "data/workbook/XlsReader.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>

#include "data/DataError.h"
#include "data/workbook/CellFormat.h"
#include "text/Gbk.h"

namespace k2::xls {

using workbook::builtinFormatIsDate;
using workbook::Cell;
using workbook::CellKind;
using workbook::isDateFormatCode;
using workbook::Sheet;

namespace {

// Record codes of BIFF5 and BIFF8.
enum : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
};

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
double f64(const std::uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

double decodeRk(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, 8);
    }
    if (rk & 1) value /= 100;
    return value;
}

struct Record {
    std::uint16_t code = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Walks the records of a stream from an offset. A record that runs past the
// end of the stream is damage.
class RecordWalker {
public:
    RecordWalker(const std::vector<std::uint8_t>& stream, std::size_t offset)
        : stream_(stream), pos_(offset) {}

    enum class Step { Record, End, Damaged };
    Step next(Record& r) {
        if (pos_ >= stream_.size()) return Step::End;
        if (pos_ + 4 > stream_.size()) return Step::Damaged;
        r.code = u16(&stream_[pos_]);
        r.size = u16(&stream_[pos_ + 2]);
        if (pos_ + 4 + r.size > stream_.size()) return Step::Damaged;
        r.data = stream_.data() + pos_ + 4;
        pos_ += 4 + r.size;
        return Step::Record;
    }
    // The bodies of the CONTINUE records right after the current record.
    void takeContinues(std::vector<std::span<const std::uint8_t>>& parts) {
        while (pos_ + 4 <= stream_.size() && u16(&stream_[pos_]) == kContinue) {
            const std::size_t size = u16(&stream_[pos_ + 2]);
            if (pos_ + 4 + size > stream_.size()) return;
            parts.emplace_back(stream_.data() + pos_ + 4, size);
            pos_ += 4 + size;
        }
    }

private:
    const std::vector<std::uint8_t>& stream_;
    std::size_t pos_;
};

struct Damaged {
    std::string what;
};

// Reads across a record and its CONTINUE records. Character data that goes on
// in the next record starts there with a fresh flags byte (compressed or not);
// everything else simply goes on.
class PartReader {
public:
    explicit PartReader(const std::vector<std::span<const std::uint8_t>>& parts) : parts_(parts) {}

    bool atEnd() {
        settle();
        return part_ >= parts_.size();
    }
    std::uint8_t byte() {
        settle();
        if (part_ >= parts_.size()) throw Damaged{"a record ends too early"};
        return parts_[part_][pos_++];
    }
    std::uint16_t word() {
        const std::uint8_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
    std::uint32_t dword() {
        const std::uint32_t lo = word();
        return lo | (static_cast<std::uint32_t>(word()) << 16);
    }
    void skip(std::size_t n) {
        while (n > 0) {
            settle();
            if (part_ >= parts_.size()) throw Damaged{"a record ends too early"};
            const std::size_t take = std::min(n, parts_[part_].size() - pos_);
            pos_ += take;
            n -= take;
        }
    }
    // A BIFF8 string: count of characters (8 or 16 bits), flags, characters;
    // with extras (the string table), rich-text runs and phonetic data too,
    // which are skipped. Result in GBK.
    std::string unicodeString(bool shortCount, bool extras = false) {
        const std::size_t count = shortCount ? byte() : word();
        const std::uint8_t flags = byte();
        std::size_t runs = 0, ext = 0;
        if (extras && (flags & 0x08)) runs = word();
        if (extras && (flags & 0x04)) ext = dword();
        std::string result = characters(count, flags & 0x01);
        skip(runs * 4 + ext);
        return result;
    }

private:
    void settle() {
        while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
            ++part_;
            pos_ = 0;
        }
    }

    std::string characters(std::size_t count, bool wide) {
        buffer_.clear();
        bool ascii = true;
        while (count > 0) {
            if (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
                // The characters go on in the next record, behind a new flags byte.
                ++part_;
                pos_ = 0;
                if (part_ >= parts_.size() || parts_[part_].empty())
                    throw Damaged{"a string ends too early"};
                wide = parts_[part_][pos_++] & 0x01;
            }
            if (part_ >= parts_.size()) throw Damaged{"a string ends too early"};
            const auto& p = parts_[part_];
            const std::size_t avail = (p.size() - pos_) / (wide ? 2 : 1);
            if (avail == 0) throw Damaged{"a string is cut in the middle of a character"};
            const std::size_t take = std::min(count, avail);
            for (std::size_t i = 0; i < take; ++i) {
                char16_t c;
                if (wide) {
                    c = static_cast<char16_t>(u16(&p[pos_]));
                    pos_ += 2;
                } else {
                    c = p[pos_++];
                }
                if (c >= 0x80) ascii = false;
                buffer_.push_back(c);
            }
            count -= take;
        }
        if (ascii) return std::string(buffer_.begin(), buffer_.end());
        return text::utf16ToGbk(buffer_);
    }

    const std::vector<std::span<const std::uint8_t>>& parts_;
    std::size_t part_ = 0;
    std::size_t pos_ = 0;
    std::u16string buffer_;
};

// iconv from a Windows code page to UTF-16, for the byte strings of BIFF5.
std::u16string codepageToUtf16(const std::uint8_t* data, std::size_t size, std::uint16_t codepage) {
    std::string name = codepage == 10000 || codepage == 32768 ? "MACINTOSH"
                       : codepage == 367                      ? "ASCII"
                                                              : "CP" + std::to_string(codepage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-16LE", "CP1252");
    std::u16string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < size; ++i) out.push_back(data[i]);
        return out;
    }
    std::string bytes(size * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    char* outPtr = bytes.data();
    std::size_t outLeft = bytes.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG || outLeft < 2) break;
        // A byte the code page lacks stands for itself.
        *outPtr++ = '?';
        *outPtr++ = 0;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    const std::size_t produced = (bytes.size() - outLeft) / 2;
    out.resize(produced);
    std::memcpy(out.data(), bytes.data(), produced * 2);
    return out;
}

std::once_flag gsfInitOnce;

// The whole workbook stream of an OLE2 file, or a DataError naming the file.
std::vector<std::uint8_t> readWorkbookStream(const std::string& path, int& biff) {
    namespace fs = std::filesystem;
    const std::string where = "The workbook \"" + path + "\"";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty()) throw DataError("No workbook file is given (the path is empty).");
    if (!fs::exists(status)) throw DataError(where + " does not exist.");
    if (fs::is_directory(status)) throw DataError(where + " is a folder, not a workbook file.");
    const auto fileSize = fs::file_size(path, ec);
    if (!ec && fileSize == 0)
        throw DataError(where + " is an empty file, not an Excel 97–2003 workbook.");

    std::call_once(gsfInitOnce, [] {
        gsf_init();
        // libgsf logs what it finds wrong in a damaged file; the failure we
        // raise says it to the user instead.
        g_log_set_handler(
            "libgsf:msole", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    if (!input) {
        std::string reason = error && error->message ? error->message : "unknown reason";
        if (error) g_error_free(error);
        throw DataError(where + " cannot be read: " + reason + ".");
    }
    char head[8] = {};
    const bool gotHead =
        gsf_input_size(input) >= 4 && gsf_input_read(input, 4, reinterpret_cast<guint8*>(head));
    gsf_input_seek(input, 0, G_SEEK_SET);
    GsfInfile* ole = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (!ole) {
        if (error) g_error_free(error);
        if (gotHead && std::memcmp(head, "PK\x03\x04", 4) == 0) {
            throw DataError(where +
                            " is not an Excel 97–2003 workbook: it is a zip package (a newer .xlsx "
                            "workbook?). Save it as \"Excel 97–2003 workbook (*.xls)\".");
        }
        if (gotHead && std::memcmp(head, "\xD0\xCF\x11\xE0", 4) == 0)
            throw DataError(where + " is damaged or truncated: its compound file cannot be read.");
        throw DataError(where + " is not an Excel 97–2003 workbook (it is no OLE2 compound file).");
    }

    // Stream names compare without regard to case in OLE2.
    GsfInput* stream = nullptr;
    bool encryptedPackage = false;
    const int children = gsf_infile_num_children(ole);
    for (int pass = 0; pass < 2 && !stream; ++pass) {
        const char* wanted = pass == 0 ? "Workbook" : "Book";
        for (int i = 0; i < children; ++i) {
            const char* name = gsf_infile_name_by_index(ole, i);
            if (!name) continue;
            if (g_ascii_strcasecmp(name, "EncryptedPackage") == 0) encryptedPackage = true;
            if (g_ascii_strcasecmp(name, wanted) == 0) {
                stream = gsf_infile_child_by_index(ole, i);
                biff = pass == 0 ? 8 : 5;
                break;
            }
        }
    }
    g_object_unref(ole);
    if (!stream) {
        if (encryptedPackage)
            throw DataError(
                where + " is protected with a password; remove the password and save it again.");
        throw DataError(where + " is not an Excel 97–2003 workbook: it holds no workbook stream.");
    }
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0 || (!ec && static_cast<std::uintmax_t>(size) > fileSize)) {
        g_object_unref(stream);
        throw DataError(where +
                        " is damaged or truncated (its workbook stream is larger than the file).");
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1 << 20);
        if (!gsf_input_read(stream, chunk, data.data() + done)) {
            g_object_unref(stream);
            throw DataError(
                where +
                " is damaged or truncated (its workbook stream cannot be read to the end).");
        }
        done += chunk;
    }
    g_object_unref(stream);
    return data;
}

}  // namespace

// ---- Workbook ----------------------------------------------------------------

void Workbook::fail(const std::string& what) const {
    throw DataError("The workbook \"" + path_ + "\" is damaged or truncated: " + what + ".");
}

Workbook Workbook::open(const std::string& path) {
    Workbook wb;
    wb.path_ = path;
    wb.stream_ = readWorkbookStream(path, wb.biff_);
    wb.sst_ = std::make_shared<std::vector<std::string>>();
    wb.readGlobals();
    return wb;
}

std::string Workbook::decodeBytes(const std::uint8_t* data, std::size_t size) const {
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
    if (ascii || codepage_ == 936) return std::string(reinterpret_cast<const char*>(data), size);
    return text::utf16ToGbk(codepageToUtf16(data, size, codepage_));
}

void Workbook::readGlobals() {
    RecordWalker walker(stream_, 0);
    Record r;
    if (walker.next(r) != RecordWalker::Step::Record ||
        (r.code != kBof && r.code != 0x0409 && r.code != 0x0209 && r.code != 0x0009)) {
        throw DataError(
            "The workbook \"" + path_ +
            "\" is not an Excel 97–2003 workbook (its stream does not begin with a BOF record).");
    }
    if (r.code != kBof || r.size < 4) {
        throw DataError("The workbook \"" + path_ +
                        "\" is in an Excel format older than Excel 95; save it as \"Excel 97–2003 "
                        "workbook (*.xls)\".");
    }
    const std::uint16_t version = u16(r.data);
    // The version field decides; when a writer left it at something else,
    // the stream's name ("Workbook" or "Book") has already decided.
    if (version == 0x0600)
        biff_ = 8;
    else if (version == 0x0500)
        biff_ = 5;
    if (biff_ == 8) codepage_ = 1200;

    struct RawFormat {
        std::uint16_t index;
        std::u16string code;
    };
    std::vector<RawFormat> formats;
    std::vector<std::uint16_t> xfFormats;
    std::vector<std::span<const std::uint8_t>> parts;
    try {
        for (;;) {
            const auto step = walker.next(r);
            if (step == RecordWalker::Step::End) fail("the workbook globals have no end record");
            if (step == RecordWalker::Step::Damaged)
                fail("a record runs past the end of the workbook stream");
            if (r.code == kEof) break;
            switch (r.code) {
                case kFilePass:
                    throw DataError(
                        "The workbook \"" + path_ +
                        "\" is protected with a password; remove the password and save it again.");
                case kCodePage:
                    if (r.size >= 2 && biff_ == 5) codepage_ = u16(r.data);
                    break;
                case kDateMode:
                    if (r.size >= 2) date1904_ = u16(r.data) == 1;
                    break;
                case kXf:
                    if (r.size >= 4) xfFormats.push_back(u16(r.data + 2));
                    break;
                case kFormat: {
                    if (r.size < 3) break;
                    RawFormat f{u16(r.data), {}};
                    if (biff_ == 8) {
                        parts.assign(1, std::span(r.data + 2, r.size - 2));
                        PartReader reader(parts);
                        f.code = text::gbkToUtf16(reader.unicodeString(false));
                    } else {
                        const std::size_t n = std::min<std::size_t>(r.data[2], r.size - 3);
                        f.code = text::gbkToUtf16(decodeBytes(r.data + 3, n));
                    }
                    formats.push_back(std::move(f));
                    break;
                }
                case kBoundSheet: {
                    if (r.size < 8) fail("a worksheet entry is too short");
                    const std::uint32_t offset = u32(r.data);
                    const std::uint8_t type = r.data[5];
                    std::string name;
                    if (biff_ == 8) {
                        parts.assign(1, std::span(r.data + 6, r.size - 6));
                        PartReader reader(parts);
                        name = reader.unicodeString(true);
                    } else {
                        const std::size_t n = std::min<std::size_t>(r.data[6], r.size - 7);
                        name = decodeBytes(r.data + 7, n);
                    }
                    if (type == 0) {
                        sheetNames_.push_back(std::move(name));
                        sheetOffsets_.push_back(offset);
                    }
                    break;
                }
                case kSst: {
                    if (biff_ != 8 || r.size < 8) break;
                    const std::uint32_t unique = u32(r.data + 4);
                    parts.assign(1, std::span(r.data + 8, r.size - 8));
                    walker.takeContinues(parts);
                    std::size_t bytes = 0;
                    for (const auto& p : parts) bytes += p.size();
                    // The count comes from the file: trust it no further than the
                    // bytes there are (every string takes at least three).
                    sst_->reserve(std::min<std::size_t>(unique, bytes / 3));
                    PartReader reader(parts);
                    while (sst_->size() < unique && !reader.atEnd())
                        sst_->push_back(reader.unicodeString(false, true));
                    break;
                }
                default:
                    break;
            }
        }
    } catch (const Damaged& d) {
        fail(d.what);
    }

    auto isDateIndex = [&](std::uint16_t index) {
        for (auto it = formats.rbegin(); it != formats.rend(); ++it)
            if (it->index == index) return isDateFormatCode(it->code);
        return builtinFormatIsDate(index);
    };
    xfDate_.reserve(xfFormats.size());
    for (std::uint16_t f : xfFormats) xfDate_.push_back(isDateIndex(f));
}

bool Workbook::xfIsDate(std::uint16_t xf) const {
    return xf < xfDate_.size() && xfDate_[xf];
}

Sheet Workbook::readSheet(int index) const {
    Sheet sheet(sheetNames_.at(static_cast<std::size_t>(index)), date1904_, sst_);
    const std::string sheetWhere = "worksheet \"" + text::gbkToUtf8(sheet.name()) + "\"";
    const std::uint32_t offset = sheetOffsets_[static_cast<std::size_t>(index)];
    if (offset >= stream_.size()) fail(sheetWhere + " lies outside the workbook stream");

    RecordWalker walker(stream_, offset);
    Record r;
    if (walker.next(r) != RecordWalker::Step::Record || r.code != kBof)
        fail(sheetWhere + " does not begin where the workbook says");

    // Count the cells first so that they are stored without spare capacity:
    // a worksheet of a million cells is the common large case.
    std::vector<Cell> cells;
    {
        RecordWalker counter(stream_, offset);
        std::size_t count = 0;
        int level = 0;
        while (counter.next(r) == RecordWalker::Step::Record) {
            if (r.code == kBof)
                ++level;
            else if (r.code == kEof && --level == 0)
                break;
            else if (r.code == kMulRk && r.size >= 6)
                count += (r.size - 6) / 6;
            else if (r.code == kNumber || r.code == kRk || r.code == kLabelSst ||
                     r.code == kLabel || r.code == kRString || r.code == kBoolErr ||
                     r.code == kFormula)
                ++count;
        }
        cells.reserve(count);
    }
    const std::size_t sharedCount = sst_->size();
    auto addLocal = [&](std::string s) { return sheet.addText(std::move(s)); };
    auto add = [&](std::uint16_t row, std::uint16_t col, CellKind kind, double number,
                   std::uint32_t string) {
        Cell c;
        if (kind == CellKind::Text)
            c.string = string;
        else
            c.number = number;
        c.row = row;
        c.col = col;
        c.kind = kind;
        cells.push_back(c);
    };
    auto numberKind = [&](std::uint16_t xf) {
        return xfIsDate(xf) ? CellKind::Date : CellKind::Number;
    };

    std::vector<std::span<const std::uint8_t>> parts;
    std::size_t pendingFormula = SIZE_MAX;  // cell waiting for its STRING record
    int depth = 1;                          // embedded charts bring their own BOF/EOF
    try {
        for (;;) {
            const auto step = walker.next(r);
            if (step == RecordWalker::Step::End) fail(sheetWhere + " has no end record");
            if (step == RecordWalker::Step::Damaged)
                fail(sheetWhere + " has a record that runs past the end of the stream");
            if (r.code == kBof) {
                ++depth;
                continue;
            }
            if (r.code == kEof) {
                if (--depth == 0) break;
                continue;
            }
            if (depth != 1) continue;
            const std::uint8_t* d = r.data;
            switch (r.code) {
                case kNumber:
                    if (r.size < 14) fail(sheetWhere + " has a short number record");
                    add(u16(d), u16(d + 2), numberKind(u16(d + 4)), f64(d + 6), 0);
                    break;
                case kRk:
                    if (r.size < 10) fail(sheetWhere + " has a short number record");
                    add(u16(d), u16(d + 2), numberKind(u16(d + 4)), decodeRk(u32(d + 6)), 0);
                    break;
                case kMulRk: {
                    if (r.size < 6) fail(sheetWhere + " has a short number record");
                    const std::uint16_t row = u16(d);
                    const std::uint16_t first = u16(d + 2);
                    const std::size_t n = (r.size - 6) / 6;
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::uint8_t* e = d + 4 + i * 6;
                        add(row, static_cast<std::uint16_t>(first + i), numberKind(u16(e)),
                            decodeRk(u32(e + 2)), 0);
                    }
                    break;
                }
                case kLabelSst:
                    if (r.size < 10) fail(sheetWhere + " has a short text record");
                    if (u32(d + 6) >= sharedCount)
                        fail(sheetWhere + " refers to a string the string table lacks");
                    add(u16(d), u16(d + 2), CellKind::Text, 0, u32(d + 6));
                    break;
                case kLabel:
                case kRString: {
                    if (r.size < 8) fail(sheetWhere + " has a short text record");
                    std::string s;
                    if (biff_ == 8) {
                        parts.assign(1, std::span(d + 6, r.size - 6));
                        walker.takeContinues(parts);
                        PartReader reader(parts);
                        s = reader.unicodeString(false);
                    } else {
                        const std::size_t n = std::min<std::size_t>(u16(d + 6), r.size - 8);
                        s = decodeBytes(d + 8, n);
                    }
                    add(u16(d), u16(d + 2), CellKind::Text, 0, addLocal(std::move(s)));
                    break;
                }
                case kBoolErr:
                    if (r.size < 8) fail(sheetWhere + " has a short boolean record");
                    if (d[7])
                        add(u16(d), u16(d + 2), CellKind::Error, 0, 0);
                    else
                        add(u16(d), u16(d + 2), CellKind::Boolean, d[6] ? 1.0 : 0.0, 0);
                    break;
                case kFormula: {
                    if (r.size < 20) fail(sheetWhere + " has a short formula record");
                    const std::uint16_t row = u16(d), col = u16(d + 2), xf = u16(d + 4);
                    const std::uint8_t* v = d + 6;
                    if (u16(v + 6) != 0xFFFF) {
                        add(row, col, numberKind(xf), f64(v), 0);
                    } else if (v[0] == 0) {
                        add(row, col, CellKind::Text, 0, addLocal(std::string()));
                        pendingFormula = cells.size() - 1;
                    } else if (v[0] == 1) {
                        add(row, col, CellKind::Boolean, v[2] ? 1.0 : 0.0, 0);
                    } else if (v[0] == 2) {
                        add(row, col, CellKind::Error, 0, 0);
                    } else {
                        add(row, col, CellKind::Empty, 0, 0);
                    }
                    break;
                }
                case kString: {
                    if (pendingFormula == SIZE_MAX) break;
                    std::string s;
                    if (biff_ == 8) {
                        parts.assign(1, std::span(d, r.size));
                        walker.takeContinues(parts);
                        PartReader reader(parts);
                        s = reader.unicodeString(false);
                    } else {
                        if (r.size < 2) fail(sheetWhere + " has a short formula result");
                        s = decodeBytes(d + 2, std::min<std::size_t>(u16(d), r.size - 2));
                    }
                    sheet.replaceText(cells[pendingFormula].string, std::move(s));
                    pendingFormula = SIZE_MAX;
                    break;
                }
                case kBlank:
                case kMulBlank:
                    break;  // formatting only, no value
                default:
                    break;
            }
            // A formula's STRING record follows it directly (or after its
            // shared-formula, array or table record); nothing else waits.
            if (r.code != kFormula && r.code != kString && r.code != 0x04BC && r.code != 0x0221 &&
                r.code != 0x0236)
                pendingFormula = SIZE_MAX;
        }
    } catch (const Damaged& d) {
        fail(sheetWhere + ": " + d.what);
    }

    sheet.setCells(std::move(cells));
    return sheet;
}

}  // namespace k2::xls
