#include "convert/TargetCauses.h"

#include <QCoreApplication>
#include <QString>
#include <array>
#include <filesystem>
#include <string_view>

#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/FileError.h"
#include "data/target/DataLinkFile.h"
#include "data/target/TargetProviders.h"
#include "text/LetterCase.h"

namespace k2 {

namespace {

// NoAnswer is kept apart from Unreachable because the server did accept the connection: its
// headline also offers a longer Connect Timeout as a remedy.
enum class Cause { Unreachable, NoAnswer, LoginRefused, NoDatabase };

// Parts of the drivers' messages (libpq, MariaDB, FreeTDS, unixODBC).
struct Pattern {
    std::string_view text;
    Cause cause;
};
constexpr std::array kPatterns = {
    // The PostgreSQL runner's own, before libpq's "timeout expired".
    Pattern{"accepted the connection but did not answer", Cause::NoAnswer},
    // MariaDB's client when the server's greeting never comes.
    Pattern{"reading initial communication packet", Cause::NoAnswer},
    Pattern{"password authentication failed", Cause::LoginRefused},
    Pattern{"Access denied for user", Cause::LoginRefused},
    Pattern{"Login failed", Cause::LoginRefused},
    Pattern{"no password supplied", Cause::LoginRefused},
    Pattern{"no pg_hba.conf entry", Cause::LoginRefused},
    Pattern{"authentication failed", Cause::LoginRefused},
    // FreeTDS for a server it cannot reach, before PostgreSQL's "does not exist".
    Pattern{"Adaptive Server is unavailable", Cause::Unreachable},
    Pattern{"does not exist", Cause::NoDatabase},        // PostgreSQL: database or role
    Pattern{"Cannot open database", Cause::NoDatabase},  // SQL Server
    Pattern{"Unknown database", Cause::NoDatabase},
    Pattern{"Connection refused", Cause::Unreachable},
    Pattern{"could not translate host name", Cause::Unreachable},
    Pattern{"Can't connect to", Cause::Unreachable},
    Pattern{"Unknown server host", Cause::Unreachable},
    Pattern{"Unknown MySQL server host", Cause::Unreachable},
    Pattern{"Unable to connect", Cause::Unreachable},
    Pattern{"timeout expired", Cause::Unreachable},
    Pattern{"timed out", Cause::Unreachable},
    Pattern{"No route to host", Cause::Unreachable},
    Pattern{"Network is unreachable", Cause::Unreachable},
    Pattern{"could not connect to server", Cause::Unreachable},
};

// Table order decides, not the position in the message: a text holding both "timed out" and "Login
// failed" gives LoginRefused. The search is case-sensitive.
std::optional<Cause> causeOf(std::string_view message) {
    for (const Pattern& p : kPatterns)
        if (message.find(p.text) != std::string_view::npos) return p.cause;
    return std::nullopt;
}

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// "host, port 5432" or "host, the default port"; the data source name for ODBC.
QString serverName(const TargetSettings& s) {
    if (s.host.empty()) return qs(s.description);
    // Only a negative port counts as not given; 0 would be printed as a number.
    if (s.port < 0)
        return QCoreApplication::translate("convert", "%1, the default port").arg(qs(s.host));
    return QCoreApplication::translate("convert", "%1, port %2").arg(qs(s.host)).arg(s.port);
}

QString headline(Cause cause, const TargetSettings& s) {
    const QString server = serverName(s);
    const QString udl = fileNameOf(dataLinkPath());
    switch (cause) {
        case Cause::Unreachable:
            return QCoreApplication::translate(
                       "convert",
                       "The database server (%1) cannot be reached. Check that it is running and "
                       "that the network reaches it; if it stands elsewhere, correct Data Source "
                       "in the data-link file %2.")
                .arg(server, udl);
        case Cause::NoAnswer:
            return QCoreApplication::translate(
                       "convert",
                       "The database server (%1) accepted the connection but did not answer "
                       "within Connect Timeout (%2 s): the network to it, or a proxy or firewall "
                       "on the way, passes no data, or the server is stuck. Check that the server "
                       "runs and that the network reaches it; if the server is only slow, raise "
                       "Connect Timeout in the data-link file %3.")
                .arg(server)
                .arg(s.connectTimeoutSeconds)
                .arg(udl);
        case Cause::LoginRefused:
            return QCoreApplication::translate(
                       "convert",
                       "The database server (%1) refused the login of user \"%2\". Correct User "
                       "ID and Password in the data-link file %3, or ask the administrator for "
                       "the login.")
                .arg(server, qs(scrubSecrets(s.user, s.secrets)), udl);
        case Cause::NoDatabase:
            if (s.catalog.empty())
                return QCoreApplication::translate(
                           "convert",
                           "The database server (%1) has no such database or no such user. "
                           "Correct the data-link file %2, or ask the administrator to create "
                           "them.")
                    .arg(server, udl);
            return QCoreApplication::translate(
                       "convert",
                       "The database server (%1) has no database \"%2\" or no such user. Correct "
                       "Initial Catalog and User ID in the data-link file %3, or ask the "
                       "administrator to create them.")
                .arg(server, qs(s.catalog), udl);
    }
    return {};
}

}  // namespace

DataError explainOpenFailure(const DataError& failure) {
    const auto cause = causeOf(failure.what());
    if (!cause) return failure;
    TargetSettings settings;
    try {
        settings = targetSettings(ConnectionString::parse(readDataLinkFile(dataLinkPath())),
                                  std::filesystem::path(dataLinkPath()).parent_path());
    } catch (const DataError&) {
        // A second failure, from reading the data-link file, must not hide the one being
        // explained.
        return failure;
    }
    // The headlines speak of servers and logins, which a SQLite file does not have.
    if (settings.engine == TargetEngine::Sqlite) return failure;
    // What failed and the driver's reason are the detail; the data-link
    // file is the place, once.
    DataError explained(headline(*cause, settings).toStdString(), failure.headline());
    // The old headline is already the first detail; adding the old detail keeps both texts.
    explained.addDetail(failure.detail());
    explained.at(PlaceKind::File, dataLinkPath());
    return explained;
}

}  // namespace k2
