#include "convert/TargetCheck.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/jet/FieldList.h"
#include "data/target/DataLinkFile.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The columns format.mdb maps into `table` (GBK, comma-separated), or none
// when the mapping cannot be read: the run's own set-up reports that.
std::vector<std::string> mappedColumns(DataComponents& dc, const char* table) {
    std::vector<std::string> columns;
    try {
        const std::string list = GetFieldList(dc.AccADOConnection, "", table);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            if (comma > start) columns.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
    } catch (const DataError&) {
    }
    return columns;
}

// Runs "select COLUMNS from TABLE where 1=0"; the driver's message on failure.
std::optional<std::string> probe(DataComponents& dc, const char* table,
                                 const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;
    Query query(&dc.ADOConnection2);
    query.addSql("select " + (list.empty() ? std::string("*") : list) + " from " + table +
                 " where 1=0");
    try {
        query.open();
        query.close();
        return std::nullopt;
    } catch (const DataError& e) {
        return std::string(e.what());
    }
}

void checkTable(DataComponents& dc, const char* table, std::vector<std::string> columns) {
    const auto failure = probe(dc, table, columns);
    if (!failure) return;
    if (const auto noTable = probe(dc, table, {})) {
        DataError e(QCoreApplication::translate(
                        "convert",
                        "The target database has no table %1. Create the tables with schema.sql, "
                        "which is installed with the program, or check that the data-link file "
                        "names the right database.")
                        .arg(QString::fromLatin1(table))
                        .toStdString(),
                    *noTable);
        throw e.at(PlaceKind::File, dataLinkPath()).at(PlaceKind::Table, table);
    }
    // Name every missing column at once.
    QStringList missing;
    for (const std::string& column : columns)
        if (probe(dc, table, {column})) missing << fromUtf8(text::gbkToUtf8(column));
    DataError e(QCoreApplication::translate(
                    "convert",
                    "The table %1 of the target database lacks the columns %2, which format.mdb "
                    "maps. Add them to the table, or correct the mapping in format.mdb.")
                    .arg(QString::fromLatin1(table), missing.join(QStringLiteral(", ")))
                    .toStdString(),
                *failure);
    throw e.at(PlaceKind::Table, table);
}

// A SQLite database is a file: it and its folder (for the journal) must be
// writable by the user who converts.
void checkSqliteFile(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const char* headline = nullptr;
    if (access(file.c_str(), W_OK) != 0)
        headline = QT_TRANSLATE_NOOP("convert",
                                     "The database file \"%1\" is read-only. Ask the "
                                     "administrator to let the users who convert write it.");
    else if (access(folder.c_str(), W_OK) != 0)
        headline = QT_TRANSLATE_NOOP(
            "convert",
            "The folder of the database file \"%1\" is read-only, and the database must write "
            "its journal there. Ask the administrator to let the users who convert write the "
            "folder.");
    if (!headline) return;
    DataError e(QCoreApplication::translate("convert", headline)
                    .arg(QString::fromStdString(file.filename().string()))
                    .toStdString());
    throw e.at(PlaceKind::File, file.string());
}

}  // namespace

void checkTarget(DataComponents& dc) {
    const TargetSettings settings =
        targetSettings(ConnectionString::parse(readDataLinkFile(dataLinkPath())),
                       std::filesystem::path(dataLinkPath()).parent_path());
    if (settings.engine == TargetEngine::Sqlite) checkSqliteFile(settings.databaseName);

    std::vector<std::string> spda = mappedColumns(dc, "spda");
    spda.insert(spda.begin(), "objid");
    std::vector<std::string> spdw = mappedColumns(dc, "spdw");
    spdw.insert(spdw.begin(), {"objid", "sptm"});
    checkTable(dc, "spda", spda);
    checkTable(dc, "spdw", spdw);
    checkTable(dc, "xx", {"objid", "fvalue"});
}

}  // namespace k2
