#include "data/target/TargetProviders.h"

#include <QCoreApplication>

#include "text/LetterCase.h"
#include "text/Trim.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "data/DataError.h"
#include "data/FileError.h"
#include "data/Secrets.h"

namespace k2 {

namespace {

// These two apply when the data-link file leaves Connect Timeout or Command Timeout out or blank.
constexpr int kConnectTimeoutSeconds = 15;
constexpr int kCommandTimeoutSeconds = 30;
// Seconds the MySQL client waits for an answer beyond the command timeout.
constexpr int kClientTimeoutGrace = 5;
// How long a silent server connection lasts before the operating system
// gives it up: first probe after 30 s, then every 10 s, 3 times.
constexpr const char* kKeepalives =
    ";keepalives=1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3";
constexpr const char* kTdsVersion = "7.4";  // SQL Server 2012 and later

// Empty text is no number, and signs and points are refused, so "-5" and "1.5" fail. Callers also
// limit the length before they pass the text to std::stoi.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        // Without the cast, a byte above 0x7F could reach isdigit as a negative value, which is
        // undefined.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A number of seconds from the data-link file: `fallback` when absent.
int secondsSetting(const ConnectionString& init, const char* key, int fallback) {
    const std::string value = init.value(key);
    const std::string_view t = text::trimView(value, text::kAsciiWhiteSpace);
    if (t.empty()) return fallback;
    // At most six digits, so 999999 is the largest value: std::stoi cannot overflow, and
    // sqliteSettings() can still multiply it by 1000 within an int. 0 is accepted.
    if (!allDigits(t) || t.size() > 6) {
        throw DataError(
            QCoreApplication::translate("target",
                                        "Its %1 \"%2\" is no number of seconds. Write a whole "
                                        "number, such as %3, or leave the setting out.")
                .arg(QString::fromLatin1(key), QString::fromUtf8(t))
                .arg(fallback)
                .toStdString());
    }
    return std::stoi(std::string(t));
}

int commandTimeout(const ConnectionString& init) {
    return secondsSetting(init, "Command Timeout", kCommandTimeoutSeconds);
}

// Five digits keep std::stoi within range; the test after it then refuses 0 and 65536 to 99999.
// `where` only names the setting in the message.
int parsePort(std::string_view text, std::string_view where) {
    const std::string_view t = text::trimView(text, text::kAsciiWhiteSpace);
    if (allDigits(t) && t.size() <= 5) {
        const int port = std::stoi(std::string(t));
        if (port > 0 && port <= 65535) return port;
    }
    throw DataError(
        QCoreApplication::translate("target", "The port \"%1\" in %2 is not a port number.")
            .arg(QString::fromStdString(std::string(text)),
                 QString::fromStdString(std::string(where)))
            .toStdString());
}

// The provider's name without its version suffix (".1"), in lower case.
std::string providerBase(std::string_view provider) {
    std::string_view p = text::trimView(provider, text::kAsciiWhiteSpace);
    const size_t dot = p.rfind('.');
    // One numeric suffix goes: "SQLOLEDB.1" becomes "sqloledb", but "Microsoft.Jet.OLEDB.4.0"
    // keeps its ".4". This is one reason why targetSettings() compares most names by their
    // beginning.
    if (dot != std::string_view::npos && allDigits(p.substr(dot + 1))) p = p.substr(0, dot);
    return text::foldCase(p);
}

// Splits an ODBC connection string into its attributes; a value in braces
// may hold ";" and a doubled "}".
// A value in braces from s[i], just after the "{": a doubled "}" stands for
// one. Leaves i at the ";" that ends the attribute, or at the end.
std::string bracedValue(std::string_view s, size_t& i) {
    std::string value;
    const size_t n = s.size();
    while (i < n) {
        if (s[i] != '}') {
            value += s[i++];
            continue;
        }
        // Must be tested before the single brace below: "a}}b}" gives "a}b", and only the last
        // brace closes the value. A value with no closing brace runs to the end of the string.
        if (i + 1 < n && s[i + 1] == '}') {
            value += '}';
            i += 2;
            continue;
        }
        // Text between the closing brace and the next ";" is skipped and does not become part of
        // the value.
        ++i;
        break;
    }
    while (i < n && s[i] != ';') ++i;
    return value;
}

// The value of an attribute from s[i], just after its "=".
std::string attributeValue(std::string_view s, size_t& i) {
    const size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    if (i < n && s[i] == '{') {
        ++i;
        return bracedValue(s, i);
    }
    // Without a brace in front, the value ends at the first ";" and loses the white space around
    // it. Braces further inside are plain characters.
    const size_t valueStart = i;
    while (i < n && s[i] != ';') ++i;
    return std::string(
        text::trimView(s.substr(valueStart, i - valueStart), text::kAsciiWhiteSpace));
}

// Keys come out in lower case, in the order of the string and with duplicates kept:
// "Driver={A;B};Server = db ;" gives ("driver", "A;B") and ("server", "db"). A key without "="
// gets an empty value.
std::vector<std::pair<std::string, std::string>> odbcAttributes(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const size_t keyStart = i;
        while (i < n && s[i] != '=' && s[i] != ';') ++i;
        std::string key(text::trimView(s.substr(keyStart, i - keyStart), text::kAsciiWhiteSpace));
        std::string value;
        // attributeValue() moves i on to the ";" or to the end, so the next line steps over the
        // separator just once, with or without a value.
        if (i < n && s[i] == '=') value = attributeValue(s, ++i);
        if (i < n && s[i] == ';') ++i;
        // A doubled or leading ";" yields an empty key, which is dropped.
        if (!key.empty()) out.emplace_back(text::foldCase(key), std::move(value));
    }
    return out;
}

// Searches from the back, so the last of several equal keys counts. The key must be given in lower
// case, as odbcAttributes() stores it. The pointer refers into attrs and is valid only while that
// vector lives unchanged.
const std::string* findAttribute(const std::vector<std::pair<std::string, std::string>>& attrs,
                                 std::string_view lowerKey) {
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
        if (it->first == lowerKey) return &it->second;
    }
    return nullptr;
}

// A password, as written and as an ODBC string quotes it (in braces, with
// "}" doubled), among the settings' secrets.
void addSecret(TargetSettings& s, const std::string& secret) {
    if (secret.empty()) return;
    for (const std::string& form : {secret, odbcQuote(secret)}) {
        if (std::find(s.secrets.begin(), s.secrets.end(), form) == s.secrets.end())
            s.secrets.push_back(form);
    }
}

bool isPasswordKey(const std::string& lowerKey) {
    return lowerKey == "password" || lowerKey == "pwd" || lowerKey.ends_with(" password");
}

// Qt's ODBC driver puts "DSN=" in front of a string that names neither a
// driver nor a server; a string that begins with "DSN=" goes without it.
std::string forQtOdbc(const std::string& odbc) {
    const std::string l = text::foldCase(odbc);
    if (l.find("driver=") != std::string::npos || l.find("server=") != std::string::npos) {
        return odbc;
    }
    // "DSN=Sales;UID=ann" becomes "Sales;UID=ann". Passed whole, it would reach ODBC as
    // "DSN=DSN=Sales;UID=ann".
    if (l.starts_with("dsn=")) return odbc.substr(4);
    return odbc;
}

// Data Source of a server engine: "host", "host:port", or a socket folder
// (an absolute path), also with ":port" for the socket's port number.
void splitHostPort(TargetSettings& s, std::string_view dataSource, std::string_view where) {
    const std::string_view ds = text::trimView(dataSource, text::kAsciiWhiteSpace);
    const size_t colon = ds.rfind(':');
    const bool socket = ds.starts_with("/");
    // A host is split only at a lone colon: "db:5433" gives host "db" and port 5433, while "::1"
    // has two and stays whole. A socket path is split only if digits follow its last colon, since
    // a colon may belong to the path. "db:abc" is split too, and parsePort() refuses it.
    if (colon != std::string_view::npos &&
        (socket ? allDigits(ds.substr(colon + 1)) : ds.find(':') == colon)) {
        s.host = std::string(text::trimView(ds.substr(0, colon), text::kAsciiWhiteSpace));
        s.port = parsePort(ds.substr(colon + 1), where);
    } else {
        s.host = std::string(ds);  // a bare IPv6 address stays whole
    }
}

std::string serverDescription(const TargetSettings& s) {
    std::string where =
        s.host.empty() ? QCoreApplication::translate("target", "the local server").toStdString()
                       : s.host;
    if (s.port > 0) where += ":" + std::to_string(s.port);
    return where;
}

TargetSettings postgresSettings(const ConnectionString& init) {
    TargetSettings s;
    s.engine = TargetEngine::Postgres;
    s.driver = "QPSQL";
    splitHostPort(s, init.value("Data Source"), "the Data Source");
    const ConnectionString extended = ConnectionString::parse(init.value("Extended Properties"));
    if (s.port < 0 && extended.has("Port"))
        s.port = parsePort(extended.value("Port"), "the Extended Properties");
    s.databaseName =
        init.has("Initial Catalog") ? init.value("Initial Catalog") : init.value("Location");
    s.catalog = s.databaseName;
    s.user = init.value("User ID");
    s.password = init.value("Password");
    addSecret(s, s.password);
    s.connectTimeoutSeconds = secondsSetting(init, "Connect Timeout", kConnectTimeoutSeconds);
    s.connectOptions = "connect_timeout=" + std::to_string(s.connectTimeoutSeconds) + kKeepalives;
    s.commandTimeoutSeconds = commandTimeout(init);
    s.description = QCoreApplication::translate("target", "PostgreSQL database \"%1\" on %2")
                        .arg(QString::fromStdString(s.databaseName),
                             QString::fromStdString(serverDescription(s)))
                        .toStdString();
    return s;
}

TargetSettings mysqlSettings(const ConnectionString& init) {
    TargetSettings s;
    s.engine = TargetEngine::MySql;
    s.driver = "QMYSQL";
    splitHostPort(s, init.value("Data Source"), "the Data Source");
    s.databaseName =
        init.has("Initial Catalog") ? init.value("Initial Catalog") : init.value("Location");
    s.catalog = s.databaseName;
    s.user = init.value("User ID");
    s.password = init.value("Password");
    addSecret(s, s.password);
    s.connectTimeoutSeconds = secondsSetting(init, "Connect Timeout", kConnectTimeoutSeconds);
    s.connectOptions = "MYSQL_OPT_CONNECT_TIMEOUT=" + std::to_string(s.connectTimeoutSeconds);
    s.commandTimeoutSeconds = commandTimeout(init);
    if (s.commandTimeoutSeconds > 0) {
        // The client waits for an answer a little longer than a statement
        // may take, so that the server's own timeout, which says what the
        // statement waited for, comes first; the client's catches a network
        // that stopped answering.
        const std::string t = std::to_string(s.commandTimeoutSeconds + kClientTimeoutGrace);
        s.connectOptions += ";MYSQL_OPT_READ_TIMEOUT=" + t + ";MYSQL_OPT_WRITE_TIMEOUT=" + t;
    }
    QString where = QString::fromStdString(serverDescription(s));
    if (s.host.starts_with("/")) {
        // The client library takes a socket only as an option, with the host "localhost".
        s.connectOptions += ";UNIX_SOCKET=" + s.host;
        where = QCoreApplication::translate("target", "the socket %1")
                    .arg(QString::fromStdString(s.host));
        s.host = "localhost";
    }
    s.description = QCoreApplication::translate("target", "MySQL database \"%1\" on %2")
                        .arg(QString::fromStdString(s.databaseName), where)
                        .toStdString();
    return s;
}

TargetSettings sqliteSettings(const ConnectionString& init,
                              const std::filesystem::path& dataLinkDir) {
    TargetSettings s;
    s.engine = TargetEngine::Sqlite;
    s.driver = "QSQLITE";
    const std::string ds(text::trimView(init.value("Data Source"), text::kAsciiWhiteSpace));
    if (ds.empty())
        throw DataError(
            QCoreApplication::translate(
                "target", "The SQLite provider needs a Data Source naming the database file.")
                .toStdString());
    std::filesystem::path file(ds);
    if (file.is_relative()) file = dataLinkDir / file;
    s.databaseName = file.lexically_normal().string();
    s.catalog = s.databaseName;
    // SQLite waits for another writer's lock as long as a statement may take.
    s.commandTimeoutSeconds = commandTimeout(init);
    s.connectOptions = "QSQLITE_BUSY_TIMEOUT=" + std::to_string(s.commandTimeoutSeconds > 0
                                                                    ? s.commandTimeoutSeconds * 1000
                                                                    : 24 * 3600 * 1000);
    // Its name: messages give the full path as their place.
    s.description = QCoreApplication::translate("target", "SQLite file %1")
                        .arg(fileNameOf(file.string()))
                        .toStdString();
    return s;
}

void collectOdbcSecrets(TargetSettings& s, const std::string& odbc) {
    for (const auto& [key, value] : odbcAttributes(odbc)) {
        if (isPasswordKey(key)) addSecret(s, value);
    }
}

// The login stays inside the ODBC string, which becomes the database name; user and password are
// not set here. Secrets are read from the string as it was before forQtOdbc() shortened it.
TargetSettings odbcSettings(const ConnectionString& init, const std::string& odbc,
                            std::string description) {
    TargetSettings s;
    s.engine = TargetEngine::Odbc;
    s.driver = "QODBC";
    s.databaseName = forQtOdbc(odbc);
    s.connectTimeoutSeconds = secondsSetting(init, "Connect Timeout", kConnectTimeoutSeconds);
    s.connectOptions = "SQL_ATTR_LOGIN_TIMEOUT=" + std::to_string(s.connectTimeoutSeconds);
    // Set on each statement as SQL_ATTR_QUERY_TIMEOUT.
    s.commandTimeoutSeconds = commandTimeout(init);
    s.description = std::move(description);
    collectOdbcSecrets(s, odbc);
    return s;
}

// Either key is enough to ask for a Windows login. Values other than those compared here, such as
// "false" or "no", count as not asking for it.
bool integratedSecurity(const ConnectionString& init) {
    const std::string integrated =
        text::foldCase(text::trimView(init.value("Integrated Security"), text::kAsciiWhiteSpace));
    const std::string trusted =
        text::foldCase(text::trimView(init.value("Trusted_Connection"), text::kAsciiWhiteSpace));
    return integrated == "sspi" || integrated == "true" || integrated == "yes" ||
           trusted == "yes" || trusted == "true";
}

struct SqlServerAddress {
    std::string server;  // host or host\instance
    std::string port;    // empty: FreeTDS finds it
};

// Takes a Data Source apart in SQL Server's own notation: "tcp:db1\SALES,1433" gives server
// "db1\SALES" and port "1433". Used both for the ODBC string and for the description, so the two
// name the same server.
SqlServerAddress sqlServerAddress(std::string_view dataSource) {
    std::string_view ds = text::trimView(dataSource, text::kAsciiWhiteSpace);
    if (text::foldCase(ds.substr(0, 4)) == "tcp:")
        ds = text::trimView(ds.substr(4), text::kAsciiWhiteSpace);
    SqlServerAddress a;
    // The port is cut off before the backslash is looked for; otherwise it would end up in the
    // instance name.
    const size_t comma = ds.find(',');
    if (comma != std::string_view::npos) {
        a.port = std::to_string(parsePort(ds.substr(comma + 1), "the Data Source"));
        ds = text::trimView(ds.substr(0, comma), text::kAsciiWhiteSpace);
    }
    std::string_view host = ds;
    std::string_view instance;
    const size_t slash = ds.find('\\');
    if (slash != std::string_view::npos) {
        host = ds.substr(0, slash);
        // With the backslash kept, the instance can be appended below without a test: it is empty
        // when there is none.
        instance = ds.substr(slash);  // with its backslash
    }
    // The local machine has several spellings on Windows.
    const std::string l = text::foldCase(host);
    // Only the host part is compared, so ".\SQLEXPRESS" becomes "localhost\SQLEXPRESS". An empty
    // Data Source also means this machine.
    a.server = (l.empty() || l == "." || l == "(local)" || l == "(localdb)") ? "localhost"
                                                                             : std::string(host);
    a.server += instance;
    return a;
}

TargetSettings sqlServerSettings(const ConnectionString& init) {
    const std::string odbc = sqlServerOdbcString(init, freeTdsDriver());
    const SqlServerAddress a = sqlServerAddress(init.value("Data Source"));
    const std::string server = a.port.empty() ? a.server : a.server + "," + a.port;
    std::string description =
        QCoreApplication::translate("target", "SQL Server database \"%1\" on %2")
            .arg(QString::fromStdString(init.value("Initial Catalog")),
                 QString::fromStdString(server))
            .toStdString();
    TargetSettings s = odbcSettings(init, odbc, description);
    s.catalog = init.value("Initial Catalog");
    s.user = init.value("User ID");
    addSecret(s, init.value("Password"));
    return s;
}

// What a message calls an ODBC target: its data source, or its driver with
// the server and database the attributes name.
std::string odbcDescription(const std::vector<std::pair<std::string, std::string>>& attrs) {
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // A data source name is shown alone, even where other attributes name a server or database as
    // well.
    if (const std::string* dsn = findAttribute(attrs, "dsn"))
        return QCoreApplication::translate("target", "ODBC data source \"%1\"")
            .arg(q(*dsn))
            .toStdString();
    if (const std::string* file = findAttribute(attrs, "filedsn"))
        return QCoreApplication::translate("target", "ODBC file data source %1")
            .arg(q(*file))
            .toStdString();
    const std::string* driver = findAttribute(attrs, "driver");
    QString description = QCoreApplication::translate("target", "ODBC driver \"%1\"")
                              .arg(q(driver ? *driver : std::string()));
    // Drivers differ in what they call the server. The first of these keys that is present counts,
    // in this order.
    for (const char* key : {"server", "servername", "host"}) {
        if (const std::string* server = findAttribute(attrs, key)) {
            description =
                QCoreApplication::translate("target", "%1 on %2").arg(description, q(*server));
            break;
        }
    }
    if (const std::string* database = findAttribute(attrs, "database"))
        description = QCoreApplication::translate("target", "%1, database \"%2\"")
                          .arg(description, q(*database));
    return description.toStdString();
}

TargetSettings msdasqlSettings(const ConnectionString& init) {
    const std::string odbc = msdasqlOdbcString(init);
    const auto attrs = odbcAttributes(odbc);
    TargetSettings s = odbcSettings(init, odbc, odbcDescription(attrs));
    if (const std::string* database = findAttribute(attrs, "database")) s.catalog = *database;
    if (const std::string* uid = findAttribute(attrs, "uid")) s.user = *uid;
    addSecret(s, init.value("Password"));
    return s;
}

}  // namespace

// The counterpart of bracedValue(): "a;b}" becomes "{a;b}}}", which reads back as "a;b}". Plain
// values come back unchanged.
std::string odbcQuote(std::string_view value) {
    // Spaces at the ends need braces because an unbraced value is trimmed when read. front() and
    // back() need the test for an empty value before them.
    const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                             (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!needsBraces) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        if (c == '}') out += '}';
        out += c;
    }
    out += '}';
    return out;
}

std::string sqlServerOdbcString(const ConnectionString& init, std::string_view driver) {
    if (integratedSecurity(init)) {
        throw DataError(QCoreApplication::translate(
                            "target",
                            "Windows integrated login (Integrated Security=SSPI) is not "
                            "supported here: the data-link file must give "
                            "a User ID and a Password for SQL Server.")
                            .toStdString());
    }
    const SqlServerAddress a = sqlServerAddress(init.value("Data Source"));
    // The driver is put in braces whatever it contains, with a "}" doubled; the server, database
    // and login get braces from odbcQuote() only where needed.
    std::string out = "DRIVER={";
    for (char c : driver) {
        if (c == '}') out += '}';
        out += c;
    }
    out += "};Server=" + odbcQuote(a.server);
    // The port consists of digits that parsePort() has checked, so it goes in without quoting.
    if (!a.port.empty()) out += ";Port=" + a.port;
    if (init.has("Initial Catalog")) out += ";Database=" + odbcQuote(init.value("Initial Catalog"));
    if (init.has("User ID")) out += ";UID=" + odbcQuote(init.value("User ID"));
    if (init.has("Password")) out += ";PWD=" + odbcQuote(init.value("Password"));
    // ClientCharset has FreeTDS exchange character data with this program in UTF-8, whatever code
    // page the server uses.
    out += ";ClientCharset=UTF-8;TDS_Version=";
    out += kTdsVersion;
    return out;
}

std::string msdasqlOdbcString(const ConnectionString& init) {
    // The Extended Properties are the base of the string, and other settings are added only where
    // it lacks them. Semicolons and spaces at its end are removed so that the parts appended below
    // do not leave an empty attribute.
    std::string out(text::trimView(init.value("Extended Properties"), text::kAsciiWhiteSpace));
    while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
    const auto attrs = odbcAttributes(out);
    if (!findAttribute(attrs, "dsn") && !findAttribute(attrs, "driver") &&
        !findAttribute(attrs, "filedsn")) {
        const std::string dsn(text::trimView(init.value("Data Source"), text::kAsciiWhiteSpace));
        if (dsn.empty()) {
            throw DataError(
                QCoreApplication::translate("target",
                                            "The ODBC provider needs a Data Source naming an ODBC "
                                            "data source, or Extended Properties "
                                            "naming a DSN or a DRIVER.")
                    .toStdString());
        }
        // Data Source "Sales" with "LANGUAGE=german" gives "DSN=Sales;LANGUAGE=german". attrs
        // holds copies, so it stays valid and still lists just what the Extended Properties gave.
        out = "DSN=" + odbcQuote(dsn) + (out.empty() ? std::string() : ";" + out);
    }
    // A UID in the Extended Properties wins over the User ID, and likewise a PWD over the Password
    // below. Adding a second one would leave the choice to the driver.
    if (init.has("User ID") && !findAttribute(attrs, "uid")) {
        out += ";UID=" + odbcQuote(init.value("User ID"));
    }
    if (init.has("Password") && !findAttribute(attrs, "pwd")) {
        out += ";PWD=" + odbcQuote(init.value("Password"));
    }
    return out;
}

// Gives the full path of the first library found, so the driver need not be registered with
// unixODBC. Failing that, it returns the name "FreeTDS", which works only if a driver is
// registered under it.
std::string freeTdsDriver() {
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
          "/usr/lib/i386-linux-gnu/odbc", "/usr/lib/odbc", "/usr/lib64", "/usr/local/lib"}) {
        const std::filesystem::path lib = std::filesystem::path(dir) / "libtdsodbc.so";
        // With an error code, a folder that cannot be read counts as not found instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(lib, ec)) return lib.string();
    }
    return "FreeTDS";
}

// Both "TRUNCATE TABLE log" and "truncate log" become "DELETE FROM log", and text after the table
// name is carried over. A statement that does not begin with the word comes back as it was.
std::string truncateAsDelete(std::string_view sql) {
    const std::string_view rest = text::trimStart(sql, text::kAsciiWhiteSpace);
    if (!text::startsWithNoCase(rest, "truncate")) return std::string(sql);
    std::string_view table = text::trimStart(rest.substr(8), text::kAsciiWhiteSpace);
    // 8 is the length of "truncate". If trimming removed nothing, no white space followed, so the
    // word goes on or the text ends there, and the statement is left alone.
    if (table.size() == rest.size() - 8) return std::string(sql);  // "truncated_log ..."
    if (text::startsWithNoCase(table, "table")) {
        const std::string_view name = text::trimStart(table.substr(5), text::kAsciiWhiteSpace);
        // "table" is the keyword only when white space follows it. In "truncate tablets" nothing
        // is trimmed after the five letters, and the whole word stays as the table's name.
        if (name.size() < table.size() - 5) table = name;
    }
    return "DELETE FROM " + std::string(table);
}

std::string scrubSecrets(std::string message, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty text is found at every position, and the loop below would insert asterisks
        // without end.
        if (secret.empty()) continue;
        // The search goes on behind the four asterisks just written, so a secret that itself
        // consists of asterisks cannot match its own mask over and over.
        for (size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + 4)) {
            message.replace(at, secret.size(), "****");
        }
    }
    return message;
}

void holdDataLinkSecrets(const ConnectionString& init) {
    TargetSettings held;
    for (const auto& [key, value] : init.entries()) {
        const std::string k = text::foldCase(key);
        if (isPasswordKey(k)) addSecret(held, value);
        // The login of an ODBC driver or a server's own options.
        if (k == "extended properties") collectOdbcSecrets(held, value);
    }
    for (const std::string& secret : held.secrets) holdSecret(secret);
}

TargetSettings targetSettings(const ConnectionString& init,
                              const std::filesystem::path& dataLinkDir) {
    const std::string provider(text::trimView(init.value("Provider"), text::kAsciiWhiteSpace));
    const std::string base = providerBase(provider);
    if (base.empty())
        throw DataError(
            QCoreApplication::translate("target", "It names no provider.").toStdString());
    // The beginnings cover names with a version in them, such as "sqlncli11", which providerBase()
    // leaves because no dot stands before the digits.
    if (base == "sqloledb" || base.starts_with("sqlncli") || base.starts_with("msoledbsql")) {
        return sqlServerSettings(init);
    }
    if (base == "msdasql") return msdasqlSettings(init);
    if (base.starts_with("postgresql") || base.starts_with("pgnp")) return postgresSettings(init);
    if (base.starts_with("mysql")) return mysqlSettings(init);
    if (base.starts_with("sqlite")) return sqliteSettings(init, dataLinkDir);
    // Access providers get a message of their own, which says that the kind of file is the
    // obstacle; the general one below would only call the provider unsupported. Both show the
    // provider as the file spells it, not the lower-case form.
    if (base.starts_with("microsoft.jet") || base.starts_with("microsoft.ace")) {
        throw DataError(
            QCoreApplication::translate("target",
                                        "Its provider \"%1\" opens an Access file, and an "
                                        "Access file cannot be the target database "
                                        "here.")
                .arg(QString::fromStdString(provider))
                .toStdString());
    }
    throw DataError(
        QCoreApplication::translate("target",
                                    "Its provider \"%1\" is not supported here (supported: SQL "
                                    "Server, ODBC, PostgreSQL, MySQL, SQLite).")
            .arg(QString::fromStdString(provider))
            .toStdString());
}

}  // namespace k2
