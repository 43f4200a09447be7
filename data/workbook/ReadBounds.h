// What reading a workbook may build in memory: cells, texts and the bytes of
// the texts, in proportion to the size of its file. A real workbook of the
// largest size its format allows holds about so much per byte of its file;
// one that claims far more (repeats of repeats, a string table of millions of
// one-letter strings, a zip member inflated 400 times) is refused with a
// message that names the bound, before it takes the memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace k2::workbook {

enum class FileFormat : std::uint8_t { Xls, Xlsx, Ods, Csv };

struct ReadLimits {
    std::uint64_t cells = 0;      // cells with values of one worksheet, repeats counted
    std::uint64_t texts = 0;      // texts of one worksheet or of the string table
    std::uint64_t textBytes = 0;  // their bytes together
    std::uint64_t fileBytes = 0;  // the size of the file the limits were made for

    // The limits of a file of `fileBytes` bytes in `format`.
    static ReadLimits of(FileFormat format, std::uint64_t fileBytes);
    // The same, by the size of the file at `path` (0 when it cannot be read).
    static ReadLimits ofFile(FileFormat format, const std::string& path);
};

// Counts what one read of a worksheet or of a string table builds, and
// refuses the workbook when a count passes its limit. Threads that read
// pieces of one part count into one tally; each adds what it built since it
// last added (a row, a few strings), so the counts pass a limit by no more
// than a row per thread.
class ReadTally {
public:
    // `path` names the workbook, `sheet` (UTF-8) the worksheet or is empty
    // for the string table.
    ReadTally(const ReadLimits& limits, std::string path, std::string sheet = {});

    void add(std::uint64_t cells, std::uint64_t texts, std::uint64_t textBytes);
    // Counts from zero again, for the next worksheet; on one thread only.
    void restart(std::string sheet);
    // A text being gathered (a cell's paragraphs, a long string item) may
    // not pass the bound of all texts by itself.
    void checkText(std::uint64_t bytes) const {
        if (bytes > limits_.textBytes) refuseText(bytes);
    }
    const ReadLimits& limits() const { return limits_; }

private:
    [[noreturn]] void refuseCells(std::uint64_t cells) const;
    [[noreturn]] void refuseTexts(std::uint64_t texts) const;
    [[noreturn]] void refuseText(std::uint64_t bytes) const;

    ReadLimits limits_;
    std::string path_, sheet_;
    std::atomic<std::uint64_t> cells_{0}, texts_{0}, textBytes_{0};
};

}  // namespace k2::workbook
