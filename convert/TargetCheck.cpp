#include "convert/TargetCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Wording.h"
#include "data/target/DataLinkFile.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

// The columns that the mapping rules (already read at set-up) fill in a
// table, after the ones the run itself reads or writes there.
QStringList columnsOf(const std::vector<ColumnRule>& rules, const QStringList& fixed) {
    QStringList columns = fixed;
    for (const ColumnRule& rule : rules)
        columns << QString::fromStdString(text::gbkToUtf8(rule.descend));
    return columns;
}

// Runs "select COLUMNS from TABLE where 1=0"; the target's failure, if any.
std::optional<DataError> probe(DataComponents& dc, const char* table, const QStringList& columns) {
    const QString list = columns.isEmpty() ? QStringLiteral("*") : columns.join(u", ");
    Query query(&dc.ADOConnection2);
    query.addSql(text::utf8ToGbk(QStringLiteral("select %1 from %2 where 1=0")
                                     .arg(list, QLatin1String(table))
                                     .toStdString()));
    try {
        query.open();
        query.close();
        return std::nullopt;
    } catch (const DataError& e) {
        return e;
    }
}

// The statement and the driver's reason: the target's headline would only
// repeat what the check says.
std::string detailOf(const DataError& e) {
    return e.detail().empty() ? std::string(e.what()) : e.detail();
}

// The target's file as the failed probe names it (a SQLite database, else
// the data-link file), and the table.
DataError& locate(DataError& e, const DataError& probeFailure, const char* table) {
    const std::string* file = probeFailure.place(PlaceKind::File);
    return e.at(PlaceKind::File, file ? *file : dataLinkPath()).at(PlaceKind::Table, table);
}

// The drivers' words for a table that is not there (SQLite, PostgreSQL,
// MariaDB, SQL Server).
bool saysNoSuchTable(const DataError& e) {
    const std::string_view text = e.what();
    for (std::string_view words :
         {"no such table", "does not exist", "doesn't exist", "Invalid object name"})
        if (text.find(words) != std::string_view::npos) return true;
    return false;
}

void checkTable(DataComponents& dc, const char* table, const QStringList& columns) {
    const auto failure = probe(dc, table, columns);
    if (!failure) return;
    if (const auto noTable = probe(dc, table, {})) {
        // Another fault (a damaged file, a lost connection) speaks for itself.
        if (!saysNoSuchTable(*noTable)) throw *noTable;
        DataError e(QCoreApplication::translate(
                        "convert",
                        "The target database has no table %1. Create the tables with schema.sql, "
                        "which is installed with the program, or check that the data-link file "
                        "names the right database.")
                        .arg(QLatin1String(table))
                        .toStdString(),
                    detailOf(*noTable));
        throw locate(e, *noTable, table);
    }
    // Name every missing column at once.
    QStringList missing;
    for (const QString& column : columns)
        if (probe(dc, table, {column})) missing << column;
    DataError e(QCoreApplication::translate(
                    "convert",
                    "The table %1 of the target database lacks the columns %2, which format.mdb "
                    "maps. Add them to the table, or correct the mapping in format.mdb.")
                    .arg(QLatin1String(table), listOf(missing))
                    .toStdString(),
                detailOf(*failure));
    throw locate(e, *failure, table);
}

// A SQLite database is a file: it and its folder (for the journal) must be
// writable by the user who converts.
void checkSqliteFile(const QString& path) {
    const QFileInfo file(path);
    const char* headline = nullptr;
    if (!file.isWritable())
        headline = QT_TRANSLATE_NOOP("convert",
                                     "The database file \"%1\" is read-only. Ask the "
                                     "administrator to let the users who convert write it.");
    else if (!QFileInfo(file.absolutePath()).isWritable())
        headline = QT_TRANSLATE_NOOP(
            "convert",
            "The folder of the database file \"%1\" is read-only, and the database must write "
            "its journal there. Ask the administrator to let the users who convert write the "
            "folder.");
    if (!headline) return;
    DataError e(
        QCoreApplication::translate("convert", headline).arg(file.fileName()).toStdString());
    throw e.at(PlaceKind::File, path.toStdString());
}

// A SQLite target's file and folder, from the data-link file.
void checkSqliteTarget() {
    const std::string udl = dataLinkPath();
    const TargetSettings settings = targetSettings(ConnectionString::parse(readDataLinkFile(udl)),
                                                   std::filesystem::path(udl).parent_path());
    if (settings.engine == TargetEngine::Sqlite)
        checkSqliteFile(QString::fromStdString(settings.databaseName));
}

}  // namespace

void checkTarget(DataComponents& dc, const std::vector<ColumnRule>& spdaRules,
                 const std::vector<ColumnRule>& spdwRules) {
    checkSqliteTarget();

    checkTable(dc, "spda", columnsOf(spdaRules, {QStringLiteral("objid")}));
    checkTable(dc, "spdw", columnsOf(spdwRules, {QStringLiteral("objid"), QStringLiteral("sptm")}));
    checkTable(dc, "xx", {QStringLiteral("objid"), QStringLiteral("fvalue")});
}

void checkClearTarget(DataComponents& dc) {
    checkSqliteTarget();
    checkTable(dc, "spda", {});
    checkTable(dc, "spdw", {});
}

}  // namespace k2
