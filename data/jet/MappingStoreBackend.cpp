// The mapping store: an Access (Jet 3 or Jet 4) database, read-only. Each
// statement reads its table afresh from the file and is evaluated here.
#include "data/jet/MappingStoreBackend.h"

#include <QCoreApplication>
#include <QString>
#include <filesystem>

#include "data/Backend.h"
#include "data/DataError.h"
#include "data/FileError.h"
#include "data/jet/MdbFile.h"
#include "data/jet/MdbStatement.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

class MappingStoreBackend : public Backend {
public:
    explicit MappingStoreBackend(std::string path) : path_(std::move(path)) { checkMdbFile(path_); }

    // By its name: messages give the full path as their place, once.
    std::string describe() const override {
        return "mapping store \"" + std::filesystem::path(path_).filename().string() + "\"";
    }

    std::unique_ptr<Cursor> openTable(const std::string& gbkName) override {
        MdbRows rows = readMdbTable(path_, gbkName);
        return makeMdbCursor(std::move(rows),
                             "Table \"" + text::gbkToUtf8(gbkName) + "\" of the " + describe());
    }

    std::unique_ptr<Cursor> openQuery(const PreparedStatement& statement) override {
        if (!statement.names.empty()) {
            throw programFault("The " + describe() + " takes no parameters in statements: \"" +
                               text::gbkToUtf8(statement.text) + "\".");
        }
        const MdbSelect select = parseMdbSelect(statement.text);
        const std::string source =
            "statement \"" + text::gbkToUtf8(statement.text) + "\" on the " + describe();
        try {
            const MdbRows table = readMdbTable(path_, select.table);
            return makeMdbCursor(evaluateMdbSelect(select, table), "The " + source);
        } catch (const DataError& e) {
            DataError located = e;  // keeps its headline, places and detail
            // The file is a place of its own: the detail does not repeat its path.
            located.at(PlaceKind::File, path_);
            throw std::move(
                located.addDetail("in the statement \"" + text::gbkToUtf8(statement.text) + "\""));
        }
    }

    void execute(const PreparedStatement& statement) override {
        throw programFault("The " + describe() + " is read-only: the statement \"" +
                           text::gbkToUtf8(statement.text) + "\" cannot run on it.");
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<Backend> openMappingStoreBackend(const ConnectionString& cs) {
    const std::string path = cs.value("Data Source");
    if (path.empty())
        throw programFault("The mapping-store connection string names no data source.");
    if (!cs.value("Jet OLEDB:Database Password").empty()) {
        throw DataError(QCoreApplication::translate(
                            "jet",
                            "The mapping file \"%1\" is protected with a database password, "
                            "which this tool cannot open. Write it again from the template that "
                            "is installed with the program (k2mapping write).")
                            .arg(fileNameOf(path))
                            .toStdString())
            .at(PlaceKind::File, path);
    }
    return std::make_unique<MappingStoreBackend>(path);
}

}  // namespace k2
