// Reads a product workbook as the default mapping does and writes the values
// that each row binds, one row per line, tab-separated, UTF-8: the worksheet
// barcode, the category prefix, spmc, zjm, gg, dw, jj, sj, splb. The
// reference program (sqlite_reference.c) reads them, so that it measures the
// database work alone.
//   rows_to_tsv WORKBOOK.xls > ROWS.tsv
#include <cstdio>
#include <string>

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/workbook/WorkbookBackend.h"
#include "text/Gbk.h"
#include "text/IMCode.h"
#include "text/Trim.h"

namespace {

std::string cell(const k2::Table& t, const char* utf8Name) {
    return t.fieldAsText(k2::text::utf8ToGbk(utf8Name));
}

void put(const std::string& gbk, char end) {
    std::fputs(k2::text::gbkToUtf8(gbk).c_str(), stdout);
    std::fputc(end, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rows_to_tsv WORKBOOK.xls\n");
        return 2;
    }
    try {
        k2::registerWorkbookBackend();
        k2::Connection connection;
        connection.setConnectionString(k2::workbookConnectionString(argv[1]));
        k2::Table t(&connection);
        t.setTableName("Sheet1$");
        t.open();
        for (t.first(); !t.eof(); t.next()) {
            const std::string name = cell(t, "商品名称");
            const std::string category = cell(t, "类别编码");
            put(k2::text::trim(cell(t, "商品条码")), '\t');
            put(k2::text::cutWhole(category, 2), '\t');
            put(k2::text::cutWhole(name, 40), '\t');
            put(k2::GetIMCode(k2::text::cutWhole(name, 40), 4, 255), '\t');
            put(k2::text::cutWhole(cell(t, "规格"), 20), '\t');
            put(k2::text::cutWhole(cell(t, "单位"), 8), '\t');
            std::printf("%.17g\t%.17g\t", t.fieldAsFloat(k2::text::utf8ToGbk("进价")),
                        t.fieldAsFloat(k2::text::utf8ToGbk("售价")));
            put(k2::text::cutWhole(category, 8), '\n');
        }
    } catch (const k2::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
