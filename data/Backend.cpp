#include "data/Backend.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>

#include "data/DataError.h"
#include "text/LetterCase.h"

namespace k2 {

// Reached when a field number is used on a cursor that reads by name only; its fieldNumber gives
// -1 to tell callers so.
void Cursor::textOfField(int, int, std::string&) const {
    throw programFault("This result cannot be read by field number.");
}

std::int32_t Cursor::integerOfField(int, int) const {
    throw programFault("This result cannot be read by field number.");
}

double Cursor::numberOfField(int, int) const {
    throw programFault("This result cannot be read by field number.");
}

std::unique_ptr<Cursor> Backend::openTable(const std::string&) {
    throw programFault(describe() + ": opening a table by name is not supported here.");
}

std::unique_ptr<Cursor> Backend::openQuery(const PreparedStatement&) {
    throw programFault(describe() + ": statements are not supported here.");
}

bool Backend::lookUp(const PreparedStatement& statement, std::string_view gbkField,
                     std::string& text) {
    // The temporary cursor lives until the call returns, by which time the field has been copied
    // into text.
    return lookUpInCursor(*openQuery(statement), gbkField, text);
}

// Leaves text untouched when there is no row, and also when the name is empty, which makes this a
// pure test for existence.
bool Backend::lookUpInCursor(const Cursor& cursor, std::string_view gbkField, std::string& text) {
    if (cursor.rowCount() == 0) return false;
    if (!gbkField.empty()) text = cursor.text(0, gbkField);
    return true;
}

std::uint64_t newStatementId() {
    static std::atomic<std::uint64_t> ids{0};
    return ++ids;
}

void Backend::executeRows(const PreparedStatement& statement, const std::vector<BoundValue>& values,
                          std::size_t rows) {
    PreparedStatement one = statement;
    const std::size_t n = statement.names.size();
    for (std::size_t r = 0; r < rows; ++r) {
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(r * n),
                  values.begin() + static_cast<std::ptrdiff_t>((r + 1) * n), one.values.begin());
        execute(one);
    }
}

void Backend::execute(const PreparedStatement&) {
    throw programFault(describe() + ": statements are not supported here.");
}

void Backend::beginTransaction() {
    throw programFault(describe() + ": transactions are not supported here.");
}

void Backend::commit() {
    throw programFault(describe() + ": transactions are not supported here.");
}

void Backend::rollback() {
    throw programFault(describe() + ": transactions are not supported here.");
}

void Backend::savepoint(const std::string&) {
    throw programFault(describe() + ": savepoints are not supported here.");
}

void Backend::releaseSavepoint(const std::string&) {
    throw programFault(describe() + ": savepoints are not supported here.");
}

void Backend::rollbackToSavepoint(const std::string&) {
    throw programFault(describe() + ": savepoints are not supported here.");
}

namespace {

BackendOpener& opener(BackendKind kind) {
    // One slot per BackendKind, null until registered; a further kind needs a larger array.
    static BackendOpener openers[3] = {};
    return openers[static_cast<int>(kind)];
}

std::unique_ptr<Backend> openRegistered(BackendKind kind, const ConnectionString& cs) {
    if (BackendOpener open = opener(kind)) return open(cs);
    throw DataError(
        QCoreApplication::translate("data",
                                    "This program was built without support for this kind of "
                                    "connection.")
            .toStdString());
}

bool containsNoCase(std::string_view s, std::string_view needle) {
    // Adding on the left avoids a size subtraction that would wrap around when the needle is
    // longer than the text: for "abc" and "Excel", 5 <= 3 fails at once.
    for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
        if (text::startsWithNoCase(s.substr(i), needle)) return true;
    }
    return false;
}

}  // namespace

void registerBackend(BackendKind kind, BackendOpener open) {
    opener(kind) = open;
}

std::unique_ptr<Backend> openBackend(const std::string& connectionString) {
    const ConnectionString cs = ConnectionString::parse(connectionString);
    // Tested before Provider, so a string with a File Name opens the target whatever provider it
    // names.
    if (cs.has("File Name")) return openRegistered(BackendKind::Target, cs);
    const std::string provider = cs.value("Provider");
    if (provider.empty()) {
        throw DataError(
            QCoreApplication::translate("data",
                                        "The connection has no connection string, or it names no "
                                        "provider.")
                .toStdString());
    }
    if (text::startsWithNoCase(provider, "Microsoft.Jet.OLEDB") ||
        text::startsWithNoCase(provider, "Microsoft.ACE.OLEDB")) {
        // Workbook and mapping store share these providers; "Excel 8.0" in Extended Properties
        // selects the workbook.
        if (containsNoCase(cs.value("Extended Properties"), "Excel"))
            return openRegistered(BackendKind::Workbook, cs);
        return openRegistered(BackendKind::MappingStore, cs);
    }
    throw DataError(QCoreApplication::translate(
                        "data", "The provider \"%1\" is not supported for this connection.")
                        .arg(QString::fromStdString(provider))
                        .toStdString());
}

}  // namespace k2
