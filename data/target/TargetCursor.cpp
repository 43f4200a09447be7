/*
 * Answers reads by row and field name from a query result already held in memory. The public reads
 * go through value(), which matches the GBK field name to a column and checks the row. From there
 * text() formats the variant, while integer() and number() convert it by its stored type and parse
 * as text what is not numeric. Null reads as "" or 0. A missing field, a row outside the result or
 * a value that does not convert ends in programFault, with the statement and target named by
 * source().
 */
#include "data/target/TargetCursor.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <limits>

#include "data/DataError.h"
#include "text/Gbk.h"
#include "text/Utf8.h"

namespace k2 {

namespace {

// Text as the target gave it, in GBK. ASCII (product numbers, codes) is the
// same in GBK and is copied as it is, without the way through UTF-8.
std::string gbkText(const QString& s) {
    std::string out(static_cast<size_t>(s.size()), '\0');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // The first character beyond ASCII drops the partial copy and converts the whole string
        // anew.
        if (c >= 0x80) return text::utf8ToGbk(s.toStdString());
        out[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::string TargetCursor::source() const {
    return "the statement \"" + text::gbkToUtf8(*statement_) + "\" on the target database " +
           context_->target;
}

std::string targetText(const QVariant& v) {
    if (v.isNull()) return std::string();
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            // 15 significant digits hide the noise of binary fractions: 0.1 + 0.2 gives "0.3", not
            // "0.30000000000000004". From 1e15 on, the text has an exponent ("1e+15").
            return QString::number(v.toDouble(), 'g', 15).toStdString();
        case QMetaType::Bool:
            return v.toBool() ? "True" : "False";
        case QMetaType::QByteArray:
            // The bytes are taken as UTF-8 text, not as binary data.
            return text::utf8ToGbk(v.toByteArray().toStdString());
        case QMetaType::QDateTime:
            // Fractions of a second are dropped.
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        default:
            return gbkText(v.toString());
    }
}

// Returns the first match, so of two columns with the same name the left one is read. An ASCII
// name is compared in place; another is converted to UTF-16 once, ahead of the loop.
int targetColumn(const QStringList& names, std::string_view gbkName) {
    if (text::isAscii(gbkName)) {
        const QLatin1StringView name(gbkName.data(), static_cast<qsizetype>(gbkName.size()));
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    const QString name = QString::fromStdString(text::gbkToUtf8(gbkName));
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::string TargetCursor::text(int row, std::string_view gbkName) const {
    return targetText(value(row, gbkName));
}

std::int32_t TargetCursor::integer(int row, std::string_view gbkName) const {
    const QVariant& v = value(row, gbkName);
    if (v.isNull()) return 0;
    double d = 0;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool: {
            bool ok = false;
            const qlonglong i = v.toLongLong(&ok);
            // The range is checked in 64 bits before narrowing, so 2147483648 fails instead of
            // turning negative.
            if (!ok || i < std::numeric_limits<std::int32_t>::min() ||
                i > std::numeric_limits<std::int32_t>::max()) {
                failConversion(row, gbkName, v, "a 32-bit integer");
            }
            return static_cast<std::int32_t>(i);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            d = v.toDouble();
            break;
        default:
            // Text such as " 12.5 " is parsed to 12.5 and then rounded below to 12.
            d = parseNumber(row, gbkName, v, "a 32-bit integer");
            break;
    }
    // Halves go to the even neighbour, as the default rounding mode does.
    const double r = std::nearbyint(d);
    // The check follows the rounding: 2147483647.4 passes as 2147483647, while 2147483647.5
    // becomes 2147483648 and fails. NaN compares false with both bounds, so isfinite has to catch
    // it.
    if (!std::isfinite(r) || r < std::numeric_limits<std::int32_t>::min() ||
        r > std::numeric_limits<std::int32_t>::max()) {
        failConversion(row, gbkName, v, "a 32-bit integer");
    }
    return static_cast<std::int32_t>(r);
}

double TargetCursor::number(int row, std::string_view gbkName) const {
    const QVariant& v = value(row, gbkName);
    if (v.isNull()) return 0;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
        case QMetaType::Double:
        case QMetaType::Float:
            return v.toDouble();
        default:
            return parseNumber(row, gbkName, v, "a number");
    }
}

int TargetCursor::find(std::string_view gbkName) const {
    return targetColumn(names_, gbkName);
}

// Rows count from 0 here but from 1 in messages. The column index comes from names_, so each row
// must hold as many values as there are names. The reference points into rows_ and lives as long
// as the cursor.
const QVariant& TargetCursor::value(int row, std::string_view gbkName) const {
    const int column = find(gbkName);
    if (column < 0) {
        throw programFault("The field \"" + text::gbkToUtf8(gbkName) +
                           "\" is not in the result of " + source() + ".");
    }
    if (row < 0 || row >= rowCount()) {
        throw programFault("There is no row " + std::to_string(row + 1) + " in the result of " +
                           source() + ".");
    }
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

double TargetCursor::parseNumber(int row, std::string_view gbkName, const QVariant& v,
                                 const char* what) const {
    bool ok = false;
    // QString reads numbers in the C locale whatever the system's: "1.5" converts, "1,5" and empty
    // text do not.
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok) failConversion(row, gbkName, v, what);
    return d;
}

void TargetCursor::failConversion(int row, std::string_view gbkName, const QVariant& v,
                                  const char* what) const {
    throw programFault("The field \"" + text::gbkToUtf8(gbkName) + "\" in row " +
                       std::to_string(row + 1) + " of the result of " + source() + " holds \"" +
                       v.toString().toStdString() + "\", which is not " + what + ".");
}

}  // namespace k2
