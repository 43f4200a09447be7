// k2mapping: authoring format.mdb on a system without Access.
//   k2mapping write [--force] [--jet3] [--uncompressed] MAPPING.csv OUT.mdb
//   k2mapping dump IN.mdb
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataError.h"
#include "data/Translations.h"
#include "data/jet/MdbFile.h"
#include "data/jet/MdbStatement.h"
#include "data/jet/MdbWriter.h"
#include "text/Gbk.h"
#include "tools/k2mapping/MappingCsv.h"

namespace {

using namespace k2;
using namespace k2::mapping;

// Returns the text instead of printing it: requested help goes to standard output, a usage error
// to standard error.
std::string usage() {
    return QCoreApplication::translate(
               "tools",
               "usage: k2mapping write [--force] [--jet3] [--uncompressed] [--unchecked-descend]\n"
               "                       MAPPING.csv OUT.mdb\n"
               "       k2mapping dump IN.mdb\n"
               "\n"
               "write  makes a new Access database (Jet 4 unless --jet3) holding the table\n"
               "       tabledef from a UTF-8 CSV with the header\n"
               "       fver,ftable,fid,source,descend,ftype,fwidth\n"
               "       An empty field is a null; \"\" is empty text. OUT is not replaced\n"
               "       unless --force is given. --uncompressed stores all text as UCS-2.\n"
               "       A descend of a k2 row must be a column name (letters, digits and\n"
               "       underscores); --unchecked-descend writes any text, for testing readers.\n"
               "dump   prints the tabledef of a Jet 3 or Jet 4 database as CSV in the same form.\n")
        .toStdString();
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Status 1 means that the work failed; wrong arguments return 2, so a calling script can tell the
// two apart.
int fail(const std::string& message) {
    std::cerr << "k2mapping: " << message << "\n";
    return 1;
}

int fail(const QString& message) {
    return fail(message.toStdString());
}

// Reads the CSV, builds the whole database in memory and then puts the file in place. Nothing is
// written to disk until parsing and building have succeeded, so a faulty CSV leaves an existing
// OUT as it was. Options may stand before, between or after the two file names.
int write(const std::vector<std::string>& args) {
    bool force = false;
    bool checkDescend = true;
    WriteOptions options;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--force") {
            force = true;
        } else if (a == "--jet3") {
            options.version = JetVersion::Jet3;
        } else if (a == "--uncompressed") {
            options.compressText = false;
        } else if (a == "--unchecked-descend") {
            checkDescend = false;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not get here: it is one byte long and counts as a file name.
            std::cerr
                << "k2mapping: "
                << QCoreApplication::translate("tools", "unknown option %1").arg(q(a)).toStdString()
                << "\n"
                << usage();
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        std::cerr << usage();
        return 2;
    }
    const std::string& csvPath = files[0];
    const std::string& outPath = files[1];
    // Binary mode hands the bytes over unchanged on every platform; the parser copes with both LF
    // and CRLF itself.
    std::ifstream in(csvPath, std::ios::binary);
    if (!in)
        return fail(QCoreApplication::translate("tools", "%1: cannot be read").arg(q(csvPath)));
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::error_code ec;
    // Asked before the CSV is parsed, so that a missing --force is reported first. The error_code
    // form keeps a file system error from being thrown, as no handler surrounds this call.
    if (std::filesystem::exists(outPath, ec) && !force) {
        return fail(
            QCoreApplication::translate("tools", "%1 already exists; give --force to replace it")
                .arg(q(outPath)));
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = buildMappingDatabase(parseMappingCsv(csv, checkDescend), options);
    } catch (const CsvError& e) {
        return fail(QCoreApplication::translate("tools", "%1, %2").arg(q(csvPath), q(e.what())));
    } catch (const std::runtime_error& e) {
        return fail(QCoreApplication::translate("tools", "%1: %2").arg(q(csvPath), q(e.what())));
    }
    // Written beside the target first, so that a failure leaves no half file.
    const std::string tmpPath = outPath + ".part";
    {
        // The stream lives in a block of its own so that it is closed before the rename; Windows
        // does not normally rename a file that is still open.
        std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
        if (!out)
            return fail(
                QCoreApplication::translate("tools", "%1: cannot be written").arg(q(outPath)));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out errors that buffering would hide until the file is closed, such as a
        // full disk. It also reports a failed write above, because the stream keeps its error
        // state.
        if (!out.flush()) {
            std::filesystem::remove(tmpPath, ec);
            return fail(
                QCoreApplication::translate("tools", "%1: cannot be written").arg(q(outPath)));
        }
    }
    // The temporary name is OUT with a suffix, so both lie in the same directory and the rename
    // need not copy data between file systems. It replaces an OUT that exists, which --force has
    // allowed by then.
    std::filesystem::rename(tmpPath, outPath, ec);
    if (ec) {
        std::filesystem::remove(tmpPath, ec);
        return fail(QCoreApplication::translate("tools", "%1: cannot be written: %2")
                        .arg(q(outPath), q(ec.message())));
    }
    return 0;
}

int dump(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << usage();
        return 2;
    }
    try {
        // What the file holds, in UTF-8: no detour through GBK, which lacks many characters.
        MdbRows table = readMdbTable(args[0], "tabledef", MdbText::Utf8);
        // The columns are requested in the order of kMappingColumns, because the loop below puts
        // value i under header i.
        MdbSelect all;
        all.table = "tabledef";
        for (const char* c : kMappingColumns) all.columns.emplace_back(c);
        const MdbRows rows = evaluateMdbSelect(all, table);
        std::vector<CsvRow> out;
        for (const auto& r : rows.rows) {
            CsvRow line;
            for (size_t i = 0; i < line.size(); ++i) {
                // A null stays nullopt and is written as an empty field, whereas empty text comes
                // out as "". This keeps the two apart when the output is fed to write again.
                if (!r[i].isNull()) line[i] = mdbValueAsText(r[i]);
            }
            out.push_back(std::move(line));
        }
        // Printed once all rows are converted, so a DataError on the way leaves no partial CSV on
        // standard output.
        std::cout << formatMappingCsv(out);
    } catch (const DataError& e) {
        return fail(std::string(e.what()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to come before the first usage text or message, since translate looks up the translators
    // installed at the time of the call.
    k2::installTranslations(k2::languageFromEnvironment());
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << usage();
        // The same text is a success when it was asked for, and a usage error when no command was
        // given.
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    // The command is copied before this, since erasing moves the other arguments down; write and
    // dump then see just their own.
    args.erase(args.begin());
    if (command == "write") return write(args);
    if (command == "dump") return dump(args);
    std::cerr
        << "k2mapping: "
        << QCoreApplication::translate("tools", "unknown command %1").arg(q(command)).toStdString()
        << "\n"
        << usage();
    return 2;
}
