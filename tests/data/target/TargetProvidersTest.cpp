#include <gtest/gtest.h>

#include <string>

#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/target/TargetProviders.h"

namespace {

using k2::ConnectionString;
using k2::TargetEngine;

// The second argument is the folder that relative SQLite paths are resolved against; the expected
// paths below depend on it.
k2::TargetSettings settingsOf(const std::string& init) {
    return k2::targetSettings(ConnectionString::parse(init), "/opt/k2");
}

// Catches DataError alone, so an exception of another type escapes and fails the test. When
// nothing is thrown, the returned marker contains none of the expected fragments and shows up in
// the failure output.
std::string failureOf(const std::string& init) {
    try {
        settingsOf(init);
    } catch (const k2::DataError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The port may follow a colon in Data Source (db1:5433) or stand as PORT= inside Extended
// Properties (6543). A Data Source that begins with a slash is a socket path: for PostgreSQL it
// stays the host and may still carry a port, while for MySQL the host becomes localhost.
TEST(TargetProviders, ServerEnginesTakeHostPortDatabaseAndLogin) {
    struct Case {
        const char* init;
        const char* driver;
        const char* host;
        // -1 where the init string names no port.
        int port;
        const char* database;
        const char* user;
    } cases[] = {
        {"Provider=PostgreSQL OLE DB Provider;Data Source=db1;Location=shop;User ID=k2;Password=pw",
         "QPSQL", "db1", -1, "shop", "k2"},
        {"Provider=PostgreSQL.1;Data Source=db1:5433;Initial Catalog=shop;User ID=k2", "QPSQL",
         "db1", 5433, "shop", "k2"},
        {"Provider=PGNP.1;Data Source=10.0.0.5;Initial Catalog=shop;Extended "
         "Properties=\"PORT=6543;\"",
         "QPSQL", "10.0.0.5", 6543, "shop", ""},
        {"Provider=pgnp;Data Source=/run/postgresql;Initial Catalog=shop", "QPSQL",
         "/run/postgresql", -1, "shop", ""},
        {"Provider=PostgreSQL;Data Source=/tmp/pg:5433;Location=shop", "QPSQL", "/tmp/pg", 5433,
         "shop", ""},
        {"Provider=MySQLProv;Data Source=db2:3307;Location=shop;User ID=root", "QMYSQL", "db2",
         3307, "shop", "root"},
        {"Provider=MySQL.OLEDB.1;Data Source=db2;Initial Catalog=shop", "QMYSQL", "db2", -1, "shop",
         ""},
        {"Provider=MySQLProv;Data Source=/run/mysqld/mysqld.sock;Location=shop", "QMYSQL",
         "localhost", -1, "shop", ""},
    };
    for (const auto& c : cases) {
        const k2::TargetSettings s = settingsOf(c.init);
        EXPECT_EQ(s.driver, c.driver) << c.init;
        EXPECT_EQ(s.host, c.host) << c.init;
        EXPECT_EQ(s.port, c.port) << c.init;
        EXPECT_EQ(s.databaseName, c.database) << c.init;
        EXPECT_EQ(s.user, c.user) << c.init;
    }
    // The host field no longer shows the socket path for MySQL, so the path has to reach the
    // driver through its UNIX_SOCKET option.
    EXPECT_NE(settingsOf("Provider=MySQLProv;Data Source=/run/m.sock")
                  .connectOptions.find("UNIX_SOCKET=/run/m.sock"),
              std::string::npos);
    // "54x" begins with digits, so a lenient number parser would accept it as port 54; the whole
    // text must be a number.
    EXPECT_NE(failureOf("Provider=PostgreSQL;Data Source=db1:54x"), "(no failure)");
}

// A relative path is joined to the base folder and then normalized: "data/../库.db" becomes
// "/opt/k2/库.db". An absolute path keeps its own folder.
TEST(TargetProviders, SqliteFileIsTakenFromTheFolderOfTheDataLinkFile) {
    struct Case {
        const char* init;
        const char* file;
    } cases[] = {
        {"Provider=SQLite;Data Source=target.db", "/opt/k2/target.db"},
        {"Provider=SQLite.1;Data Source=data/../库.db", "/opt/k2/库.db"},
        {"Provider=sqlite;Data Source=/var/lib/k2/t.db", "/var/lib/k2/t.db"},
    };
    for (const auto& c : cases) {
        const k2::TargetSettings s = settingsOf(c.init);
        EXPECT_EQ(s.engine, TargetEngine::Sqlite) << c.init;
        EXPECT_EQ(s.databaseName, c.file) << c.init;
    }
}

// Each fragment pins the reason for the refusal, not just the fact of it. An unknown provider must
// be quoted by name, and a provider that lacks its source must be told which attribute is missing.
TEST(TargetProviders, ProvidersThatCannotBeTheTargetFailClearly) {
    struct Case {
        const char* init;
        const char* says;
    } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\k2\\k2.mdb", "Access file"},
        {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=k2.accdb", "Access file"},
        {"Provider=OraOLEDB.Oracle.1;Data Source=orcl", "\"OraOLEDB.Oracle.1\""},
        {"Data Source=shop", "no provider"},
        {"Provider=SQLite", "Data Source"},
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=k2;Data Source=srv",
         "not supported here"},
        {"Provider=MSDASQL.1;User ID=sa", "Data Source"},
    };
    for (const auto& c : cases) {
        const std::string message = failureOf(c.init);
        EXPECT_NE(message.find(c.says), std::string::npos) << c.init << " -> " << message;
    }
}

TEST(TargetProviders, SqlServerGoesThroughFreeTdsWithItsOwnAttributes) {
    const std::string tail = ";ClientCharset=UTF-8;TDS_Version=7.4";
    struct Case {
        const char* init;
        // A std::string because the expected values are concatenated with the tail; a pointer into
        // such a temporary would dangle.
        std::string odbc;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=pw;Initial Catalog=k2;"
         "Data Source=srv",
         "DRIVER={/lib/tds.so};Server=srv;Database=k2;UID=sa;PWD=pw" + tail},
        {"Provider=SQLNCLI11.1;User ID=sa;Password=pw;Data Source=srv\\SQLEXPRESS",
         "DRIVER={/lib/tds.so};Server=srv\\SQLEXPRESS;UID=sa;PWD=pw" + tail},
        {"Provider=MSOLEDBSQL.1;User ID=sa;Data Source=tcp:10.1.2.3, 1500;Initial Catalog=k2",
         "DRIVER={/lib/tds.so};Server=10.1.2.3;Port=1500;Database=k2;UID=sa" + tail},
        {"Provider=SQLOLEDB;User ID=sa;Password=\"a;b}c\";Data Source=(local)",
         "DRIVER={/lib/tds.so};Server=localhost;UID=sa;PWD={a;b}}c}" + tail},
        {"Provider=sqloledb.1;User ID=sa;Password=;Data Source=.\\inst;Initial Catalog=my shop",
         "DRIVER={/lib/tds.so};Server=localhost\\inst;Database=my shop;UID=sa;PWD=" + tail},
    };
    // The driver path is passed in here, which keeps the expected strings independent of the
    // machine.
    for (const auto& c : cases) {
        EXPECT_EQ(k2::sqlServerOdbcString(ConnectionString::parse(c.init), "/lib/tds.so"), c.odbc)
            << c.init;
    }
    // This goes through the full mapping, where the driver path is not given by the test, so only
    // the start of the DRIVER part is checked.
    const k2::TargetSettings s =
        settingsOf("Provider=SQLOLEDB.1;User ID=sa;Password=pw;Data Source=srv,1433");
    EXPECT_EQ(s.driver, "QODBC");
    EXPECT_NE(s.databaseName.find("DRIVER={"), std::string::npos);
    // The description must not reveal the password, even though the database name beside it
    // carries the login.
    EXPECT_EQ(s.description.find("pw"), std::string::npos) << s.description;
}

// Extended Properties form the base, and a login attribute is appended only if the base lacks it:
// UID=sa given in both places appears once, while "SERVER=h;" without a login gains "UID=u" with
// no doubled semicolon. An unquoted Password=p;w ends at the semicolon and yields PWD=p; the
// quoted form keeps both letters and needs braces.
TEST(TargetProviders, OdbcProviderBuildsTheConnectionStringOnce) {
    struct Case {
        const char* init;
        const char* odbc;
        // Qt puts DSN= before a name that holds neither DRIVER= nor SERVER=, so a leading DSN= is
        // dropped here to avoid doubling it.
        const char* forQt;  // what Qt's ODBC driver is given
    } cases[] = {
        {"Provider=MSDASQL.1;Data Source=shop", "DSN=shop", "shop"},
        {"Provider=MSDASQL.1;User ID=k2;Password=p;w;Data Source=my shop",
         "DSN=my shop;UID=k2;PWD=p", "my shop;UID=k2;PWD=p"},
        {"Provider=MSDASQL.1;Password=\"p;w\";Data Source=shop", "DSN=shop;PWD={p;w}",
         "shop;PWD={p;w}"},
        {"Provider=MSDASQL.1;Password=x;User ID=sa;Data Source=shop;"
         "Extended Properties=\"DSN=shop;UID=sa;PWD=x;DATABASE=k2\"",
         "DSN=shop;UID=sa;PWD=x;DATABASE=k2", "shop;UID=sa;PWD=x;DATABASE=k2"},
        {"Provider=MSDASQL;User ID=u;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=h;\"",
         "DRIVER={PostgreSQL Unicode};SERVER=h;UID=u",
         "DRIVER={PostgreSQL Unicode};SERVER=h;UID=u"},
    };
    for (const auto& c : cases) {
        const ConnectionString init = ConnectionString::parse(c.init);
        EXPECT_EQ(k2::msdasqlOdbcString(init), c.odbc) << c.init;
        EXPECT_EQ(k2::targetSettings(init, "/").databaseName, c.forQt) << c.init;
    }
}

// A semicolon, a closing brace or a leading blank forces braces, and a closing brace inside is
// doubled so that it does not end the value. An inner blank needs none, and an empty value stays
// bare.
TEST(TargetProviders, QuotesOdbcValuesOnlyWhenNeeded) {
    struct Case {
        const char* value;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"}, {"with blank", "with blank"}, {"a;b", "{a;b}"},
        {"a}b", "{a}}b}"},  {" lead", "{ lead}"},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(k2::odbcQuote(c.value), c.quoted) << c.value;
}

// What messages call the database: the one the data-link file names, never
// the ODBC connection string built from it, which holds the password.
TEST(TargetProviders, NameTheDatabaseOfTheDataLinkFileForMessages) {
    const struct {
        const char* init;
        const char* catalog;
    } cases[] = {
        {"Provider=SQLOLEDB.1;User ID=sa;Password=pw;Initial Catalog=k2;Data Source=srv,1", "k2"},
        {"Provider=SQLOLEDB.1;User ID=sa;Password=pw;Data Source=srv", ""},
        {"Provider=MSDASQL.1;Extended Properties=\"DRIVER={x};SERVER=s;DATABASE=shop;PWD=pw\"",
         "shop"},
        {"Provider=MSDASQL.1;Password=pw;Data Source=my shop", ""},
        {"Provider=PostgreSQL;Data Source=db1;Initial Catalog=k2;Password=pw", "k2"},
        {"Provider=MySQLProv;Data Source=db1;Location=K2;Password=pw", "K2"},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsOf(c.init).catalog, c.catalog) << c.init;
}

TEST(TargetProviders, ScrubsEverySecretFromAMessage) {
    // The empty entry must be skipped, since an empty text matches at every position.
    EXPECT_EQ(k2::scrubSecrets("login pw1 failed; pw1 again, pw2", {"pw1", "pw2", ""}),
              "login **** failed; **** again, ****");
    // Secrets are collected from Password and from PWD inside Extended Properties, the latter
    // without its braces, so that the plain value is found in a message.
    const k2::TargetSettings s =
        settingsOf("Provider=MSDASQL;Password=outer;Extended Properties=\"DSN=x;PWD={in;ner}\"");
    EXPECT_EQ(k2::scrubSecrets("outer in;ner", s.secrets), "**** ****");
}

}  // namespace
