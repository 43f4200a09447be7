// Which Qt SQL driver reaches the target database that a data-link file
// names, and with which settings. The OLE DB provider in the file picks the
// driver; its login entries become the driver's settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/ConnectionString.h"

namespace k2 {

enum class TargetEngine { Sqlite, Postgres, MySql, Odbc };

// Everything in UTF-8.
struct TargetSettings {
    TargetEngine engine = TargetEngine::Sqlite;
    std::string driver;        // Qt SQL driver: QSQLITE, QPSQL, QMYSQL, QODBC
    std::string databaseName;  // the SQLite file, the database, or the ODBC connection string
    // The database as the data-link file names it, for messages; empty when
    // it names none (an ODBC data source). Never the ODBC connection string.
    std::string catalog;
    std::string host;  // host name, or a socket folder when it starts with "/"
    int port = -1;     // -1: the driver's default
    std::string user;
    std::string password;  // for QPSQL and QMYSQL; ODBC carries it inside databaseName
    std::string connectOptions;
    // Seconds that connecting may take ("Connect Timeout", 15 by default; 0:
    // no limit).
    int connectTimeoutSeconds = 15;
    // Seconds one statement may take before the database gives up on it
    // ("Command Timeout" of the data-link file, 30 by default; 0: no limit).
    int commandTimeoutSeconds = 30;
    std::string description;  // for messages ("PostgreSQL database k2 on db1:5432"); no password
    std::vector<std::string> secrets;  // texts that must never reach a message
};

// Maps the init string of a data-link file onto a driver. A relative SQLite
// file is taken from dataLinkDir. Throws DataError for a provider that cannot
// be the target here, naming it.
TargetSettings targetSettings(const ConnectionString& init,
                              const std::filesystem::path& dataLinkDir);

// Holds the passwords of a data-link file's init string (holdSecret):
// Password and any other password entry, and PWD= or Password= inside its
// Extended Properties.
void holdDataLinkSecrets(const ConnectionString& init);

// An ODBC attribute value, in braces when it needs them (";", braces, blanks
// at either end); a "}" inside braces is doubled.
std::string odbcQuote(std::string_view value);

// The ODBC connection string for a SQL Server provider through the FreeTDS
// driver (given as a library path or a registered name).
std::string sqlServerOdbcString(const ConnectionString& init, std::string_view driver);

// The ODBC connection string for the OLE DB provider for ODBC (MSDASQL):
// Extended Properties as given, DSN from Data Source, UID and PWD from the login.
std::string msdasqlOdbcString(const ConnectionString& init);

// The FreeTDS driver library if one of the usual folders has it, else the
// name it is registered under with unixODBC.
std::string freeTdsDriver();

// SQLite has no TRUNCATE, and MySQL's commits the transaction it runs in: a
// TRUNCATE [TABLE] statement becomes the DELETE FROM that empties the table
// the same way inside the transaction. Any other statement stays as it is.
std::string truncateAsDelete(std::string_view sql);

// The message with every secret replaced by "****".
std::string scrubSecrets(std::string message, const std::vector<std::string>& secrets);

}  // namespace k2
