// Reads a 65,535-row x 20-column workbook (any format the tool reads) through
// the worksheet table and every cell as text; prints the time and the peak
// memory of the process.
//   xls_read_bench [WORKBOOK]
// Without an argument the workbook is written first by xls_make_workbook.py
// (python3-xlwt) into a temporary folder.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/workbook/WorkbookBackend.h"
#include "text/Gbk.h"

namespace fs = std::filesystem;

// Timestamps are taken before the connection, after the table opens and after the last cell, so
// that opening and reading are reported apart. A DataError ends the benchmark with exit code 1.
int main(int argc, char** argv) {
    k2::registerWorkbookBackend();
    std::string path;
    fs::path temp;
    if (argc > 1) {
        path = argv[1];
    } else {
        // The process id in the folder name keeps two benchmarks that run at once from writing to
        // the same workbook.
        temp = fs::temp_directory_path() / ("k2-xls-bench-" + std::to_string(::getpid()));
        fs::create_directories(temp);
        path = (temp / "bench.xls").string();
        // K2_BENCH_DIR must be defined as a quoted string: it is joined to its neighbours as
        // adjacent literals at compile time.
        const std::string command =
            "/usr/bin/python3 '" K2_BENCH_DIR "/xls_make_workbook.py' '" + path + "'";
        std::printf("writing %s with xlwt ...\n", path.c_str());
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not write the workbook (is python3-xlwt installed?)\n");
            return 1;
        }
    }
    // ru_maxrss is a high-water mark that does not fall again, so the value before reading is
    // needed to judge how much the workbook added. RUSAGE_SELF leaves out the Python child
    // process.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    try {
        const auto start = std::chrono::steady_clock::now();
        k2::Connection connection;
        connection.setConnectionString(k2::workbookConnectionString(path));
        k2::Table table(&connection);
        table.setTableName("Sheet1$");
        table.open();
        const auto opened = std::chrono::steady_clock::now();

        const char* header[] = {"商品条码", "商品名称", "规格",     "单位",   "产地",
                                "类别",     "品牌",     "供应商",   "备注",   "拼音",
                                "数量",     "进价",     "售价",     "会员价", "重量",
                                "库存",     "最低库存", "最高库存", "保质期", "税率"};
        std::vector<std::string> names;
        // The names are converted once here, not per cell. This falls after the "opened"
        // timestamp, so it counts as reading time.
        for (const char* h : header) names.push_back(k2::text::utf8ToGbk(h));
        std::size_t bytes = 0, cells = 0;
        for (table.first(); !table.eof(); table.next()) {
            for (const auto& name : names) {
                // Each cell is looked up by name, so that cost is part of the measured time. A
                // full workbook gives 65,535 x 20 = 1,310,700 cells.
                bytes += table.fieldAsText(name).size();
                ++cells;
            }
        }
        const auto done = std::chrono::steady_clock::now();
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](auto a, auto b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        const double fileMb = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
        std::printf("file          %.1f MB, %d rows, %zu cells, %zu text bytes\n", fileMb,
                    table.recordCount(), cells, bytes);
        std::printf("open          %.0f ms (workbook and worksheet)\n", ms(start, opened));
        std::printf("read as text  %.0f ms\n", ms(opened, done));
        std::printf("total         %.0f ms\n", ms(start, done));
        // Linux reports ru_maxrss in kilobytes, so one division by 1024 gives megabytes.
        std::printf("peak memory   %.1f MB (before reading: %.1f MB)\n", after.ru_maxrss / 1024.0,
                    before.ru_maxrss / 1024.0);
    } catch (const k2::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // temp is set only when the benchmark wrote the workbook itself; a workbook named on the
    // command line is left in place.
    if (!temp.empty()) fs::remove_all(temp);
    return 0;
}
