/*
 * Turns a failure on the target database into a DataError with a headline for the user and a
 * detail holding the driver's reason. Failed statements and failed steps of the target's own share
 * one path: the driver's message is searched for known fragments, and the cause found picks the
 * headline. A failed open and an unanswered statement skip that search, because the caller has
 * already settled what happened; the second looks for a table name in the SQL instead. The errors
 * are returned, not thrown, so throwing is left to the caller.
 */
#include "data/target/StatementFailure.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <array>

#include "text/Gbk.h"

namespace k2 {

namespace {

// A new cause needs both a pattern that yields it and a case in headline(); without the case it
// gets the general headline.
enum class Cause { ReadOnly, ConnectionLost, ValueTooLarge, TimedOut, Other };

// The view points into a string literal, which lives as long as the program, so the table copies
// no text.
struct Pattern {
    std::string_view text;
    Cause cause;
};
// Parts of the drivers' messages (SQLite, libpq, MariaDB, FreeTDS).
constexpr std::array kPatterns = {
    Pattern{"readonly database", Cause::ReadOnly},
    Pattern{"read-only", Cause::ReadOnly},
    Pattern{"permission denied", Cause::ReadOnly},
    Pattern{"command denied", Cause::ReadOnly},
    Pattern{"connection to it is lost", Cause::ConnectionLost},
    Pattern{"server closed the connection", Cause::ConnectionLost},
    Pattern{"terminating connection", Cause::ConnectionLost},
    Pattern{"no connection to the server", Cause::ConnectionLost},
    Pattern{"server has gone away", Cause::ConnectionLost},
    Pattern{"Server has gone away", Cause::ConnectionLost},
    Pattern{"Lost connection", Cause::ConnectionLost},
    Pattern{"statement timeout", Cause::TimedOut},
    Pattern{"lock timeout", Cause::TimedOut},
    Pattern{"Lock wait timeout exceeded", Cause::TimedOut},
    Pattern{"database is locked", Cause::TimedOut},
    Pattern{"numeric field overflow", Cause::ValueTooLarge},
    Pattern{"value too long", Cause::ValueTooLarge},
    Pattern{"out of range", Cause::ValueTooLarge},
    Pattern{"Data too long", Cause::ValueTooLarge},
    Pattern{"truncated", Cause::ValueTooLarge},
};

// The first match in table order wins, not the earliest in the message. The search is
// case-sensitive, hence the two spellings of "server has gone away". For example, when
// SqliteRunner's busy handler gives up at its limit, SQLite reports "database is locked", which
// gives TimedOut.
Cause causeOf(std::string_view why) {
    for (const Pattern& p : kPatterns)
        if (why.find(p.text) != std::string_view::npos) return p.cause;
    return Cause::Other;
}

QString headline(Cause cause, const QString& target) {
    switch (cause) {
        case Cause::ReadOnly:
            return QCoreApplication::translate(
                       "target",
                       "The target database %1 does not let this user write to it. Ask the "
                       "administrator to let the users who convert write the database.")
                .arg(target);
        case Cause::ConnectionLost:
            return QCoreApplication::translate(
                       "target",
                       "The target database %1 lost its connection. Check that the database "
                       "server runs and the network reaches it, then convert again.")
                .arg(target);
        case Cause::ValueTooLarge:
            return QCoreApplication::translate(
                       "target",
                       "The target database %1 refused a value that does not fit its column. "
                       "Correct the value in the workbook, or ask the administrator to widen the "
                       "column.")
                .arg(target);
        case Cause::TimedOut:
            return QCoreApplication::translate(
                       "target",
                       "The target database %1 did not finish a statement within the command "
                       "timeout: it waited for a lock that another program holds (the statement "
                       "and the table are below). Convert again when that program is done, or "
                       "raise Command Timeout in the data-link file.")
                .arg(target);
        // Leaves the switch for the general headline below. With no default label, compilers can
        // warn when a new cause has no case.
        case Cause::Other:
            break;
    }
    return QCoreApplication::translate(
               "target",
               "The target database %1 refused a statement. Ask the administrator to look at "
               "the details below.")
        .arg(target);
}

}  // namespace

// Only `why` is searched for a cause, so a word such as "truncated" inside the SQL does not affect
// the headline.
DataError statementFailure(const std::string& target, std::string_view gbkStatement,
                           const std::string& why) {
    // Both texts go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a "%2" inside the SQL would be taken for the reason's marker.
    const QString detail = QCoreApplication::translate("target", "the statement \"%1\": %2")
                               .arg(QString::fromStdString(text::gbkToUtf8(gbkStatement)),
                                    QString::fromStdString(why));
    return DataError(headline(causeOf(why), QString::fromStdString(target)).toStdString(),
                     detail.toStdString());
}

namespace {

// The table that a statement reads or writes: the name after its first
// into, from, update or table.
QString tableOf(const QString& sql) {
    // Compiled once, on first use. The Unicode option lets \w match letters beyond ASCII, such as
    // a Chinese table name. An opening double quote is skipped and a dot belongs to the name:
    // "select a from dbo.goods" gives dbo.goods.
    static const QRegularExpression table(
        QStringLiteral("\\b(?:into|from|update|table)\\s+\"?([\\w.]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = table.match(sql);
    // Empty when no keyword is followed by a name, as in "SAVEPOINT a".
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// `why` becomes the detail unchanged, so the caller must have taken secrets out of it before.
DataError openFailure(const std::string& target, const std::string& why) {
    return DataError(QCoreApplication::translate("target",
                                                 "The target database %1 cannot be opened. "
                                                 "Check the connection settings in the "
                                                 "data-link file.")
                         .arg(QString::fromStdString(target))
                         .toStdString(),
                     why);
}

DataError unansweredStatement(const std::string& target, std::string_view gbkStatement, int seconds,
                              const std::string& why) {
    const QString sql = QString::fromStdString(text::gbkToUtf8(gbkStatement));
    const QString table = tableOf(sql);
    // arg() fills the lowest-numbered marker left, so the calls run target, seconds, table,
    // although %3 stands before %2 in the second text. The table gets its own full sentence, so a
    // translation can place the name freely.
    const QString headline =
        table.isEmpty()
            ? QCoreApplication::translate(
                  "target",
                  "The target database %1 did not answer a statement within the command timeout "
                  "(%2 s): the network to its server, or a proxy or firewall on the way, has "
                  "stopped passing data, or the server is stuck. Check that the server runs "
                  "and that the network reaches it, then convert again; if the server is only "
                  "slow, raise Command Timeout in the data-link file.")
                  .arg(QString::fromStdString(target))
                  .arg(seconds)
            : QCoreApplication::translate(
                  "target",
                  "The target database %1 did not answer a statement on the table %3 within the "
                  "command timeout (%2 s): the network to its server, or a proxy or firewall on "
                  "the way, has stopped passing data, or the server is stuck. Check that the "
                  "server runs and that the network reaches it, then convert again; if the "
                  "server is only slow, raise Command Timeout in the data-link file.")
                  .arg(QString::fromStdString(target))
                  .arg(seconds)
                  .arg(table);
    const QString detail = QCoreApplication::translate("target", "the statement \"%1\": %2")
                               .arg(sql, QString::fromStdString(why));
    return DataError(headline.toStdString(), detail.toStdString());
}

// Unlike a statement, `what` is already UTF-8 and is not converted from GBK. Its length is passed
// along because a string_view need not end in a null.
DataError targetFailure(const std::string& target, std::string_view what, const std::string& why) {
    const QString detail = QCoreApplication::translate("target", "%1: %2")
                               .arg(QString::fromUtf8(what.data(), qsizetype(what.size())),
                                    QString::fromStdString(why));
    return DataError(headline(causeOf(why), QString::fromStdString(target)).toStdString(),
                     detail.toStdString());
}

}  // namespace k2
