#include "convert/ComputedValues.h"

#include "convert/ProductNumbering.h"
#include "text/Gbk.h"
#include "text/IMCode.h"
#include "text/LetterCase.h"
#include "text/StrUtils.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// The typed binding of a computed value text.
BoundValue typed(std::string valueText, ValueType type) {
    if (type == ValueType::Integer) return SafeStrToInt(valueText, 0);
    if (type == ValueType::Float) return SafeStrToCurr(valueText, Currency{0});
    return valueText;
}

// Longest cell text that the mnemonic code looks at, in bytes.
constexpr std::size_t kMnemonicSourceBytes = 40;
// Flags for GetIMCode: initial letters, no "?" for unknown characters, every
// single-byte character kept.
constexpr std::int32_t kMnemonicFlags = 4;
constexpr std::int32_t kMnemonicMaxLength = 255;
constexpr std::int32_t kBarcodeLength = 13;

}  // namespace

const char* tableName(TargetTable table) {
    return table == TargetTable::Spda ? "spda" : "spdw";
}

std::string keptBarcode(std::string_view barcode) {
    return text::cutWhole(barcode, static_cast<std::size_t>(kBarcodeLength));
}

bool sptmFromBarcodeRule(const std::vector<ColumnRule>& spdwRules) {
    for (const ColumnRule& rule : spdwRules) {
        // Column names are compared as the databases compare them.
        if (rule.computed() && text::equalsNoCase(rule.descend, "sptm") &&
            computedKind(TargetTable::Spdw, std::string_view(rule.source).substr(1)) ==
                Computed::Barcode)
            return true;
    }
    return false;
}

std::string lookedUpBarcode(std::string_view barcode, bool fromBarcodeRule) {
    if (fromBarcodeRule && barcode.starts_with("69")) return keptBarcode(barcode);
    return std::string(barcode);
}

const std::string& barcodeColumn() {
    // Converted on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string name = text::utf8ToGbk("商品条码");
    return name;
}

std::string ruleArgument(std::string_view expression, std::size_t nameLength) {
    // For "zjm( X )" with length 4 the rest is trimmed to "X )", loses its last byte and is
    // trimmed again to "X". An expression no longer than the rule name gives an empty text, which
    // must not reach pop_back.
    std::string arg = text::trim(expression.size() > nameLength ? expression.substr(nameLength)
                                                                : std::string_view());
    if (!arg.empty()) arg.pop_back();
    return text::trim(arg);
}

std::string computedColumn(std::string_view expression) {
    if (expression.starts_with("spbh(")) return ruleArgument(expression, 5);
    if (expression.starts_with("zjm(")) return ruleArgument(expression, 4);
    return {};
}

ValueType valueType(std::string_view ftype) {
    // The comparison is exact: "INT" or "int " with a trailing space counts as text.
    if (ftype == "int") return ValueType::Integer;
    if (ftype == "float") return ValueType::Float;
    return ValueType::Text;
}

Computed computedKind(TargetTable table, std::string_view expression) {
    // The same expression can mean different things per table: spbh( draws a new number for spda
    // but repeats that number for spdw. A rule that belongs only to the other table, such as
    // zdytm( in spda, is taken as literal text.
    if (table == TargetTable::Spda) {
        if (expression.starts_with("spbh(")) return Computed::ProductNumber;
        if (expression.starts_with("zjm(")) return Computed::Mnemonic;
        if (expression == "xgrq()") return Computed::Timestamp;
        return Computed::Literal;
    }
    if (expression.starts_with("spbh(")) return Computed::RowProductNumber;
    if (expression == "xgrq()") return Computed::Timestamp;
    if (expression.starts_with("zdytm(")) return Computed::Barcode;
    return Computed::Literal;
}

BoundValue computeValue(Computed kind, std::string_view expression, const Dataset::Field& column,
                        ValueType type, const Dataset& worksheet, const Dataset::Field& barcode,
                        RunState& state, ProductNumbers& numbers) {
    switch (kind) {
        case Computed::ProductNumber: {
            const std::string& category = worksheet.fieldText(column);
            const std::size_t width =
                state.CategoryCodeWidth > 0 ? static_cast<std::size_t>(state.CategoryCodeWidth) : 0;
            // The prefix keeps whole characters, like every other byte cut.
            const std::string number = numbers.next(text::cutWhole(category, width));
            state.RowProductNo = number;
            return typed(number, type);
        }
        case Computed::Mnemonic: {
            if (column.name.empty()) return typed(std::string(), type);
            const std::string& name = worksheet.fieldText(column);
            if (name.size() <= kMnemonicSourceBytes)
                return typed(GetIMCode(name, kMnemonicFlags, kMnemonicMaxLength), type);
            return typed(GetIMCode(text::cutWhole(name, kMnemonicSourceBytes), kMnemonicFlags,
                                   kMnemonicMaxLength),
                         type);
        }
        case Computed::Timestamp:
            return typed(state.RunTimestamp, type);
        case Computed::RowProductNumber:
            return typed(state.RowProductNo, type);
        case Computed::Barcode: {
            const std::string trimmed = text::trim(worksheet.fieldText(barcode));
            if (trimmed.starts_with("69")) {
                std::string kept = keptBarcode(trimmed);
                if (kept.size() != trimmed.size()) state.RowBarcodeCut = true;
                return typed(std::move(kept), type);
            }
            state.RowBarcodeGenerated = true;
            return typed(PadStr("2" + state.RowProductNo + "01", "0", kBarcodeLength, "r"), type);
        }
        case Computed::Literal:
            break;
    }
    return typed(std::string(expression), type);
}

BoundValue plainColumnValue(const Dataset& worksheet, const Dataset::Field& source, ValueType type,
                            std::int32_t fwidth) {
    // fwidth applies to text only; numbers are bound uncut.
    if (type == ValueType::Integer) return worksheet.fieldAsInteger(source);
    if (type == ValueType::Float) return worksheet.fieldAsFloat(source);
    std::string cut;
    // The view may point into the local cut, so it has to be copied into an owned string before
    // the function returns.
    return std::string(plainColumnText(worksheet, source, fwidth, cut));
}

std::string_view plainColumnText(const Dataset& worksheet, const Dataset::Field& source,
                                 std::int32_t fwidth, std::string& cut) {
    const std::string& value = worksheet.fieldText(source);
    // Most values fit: only a longer one is cut (to whole characters).
    if (fwidth > 0 && value.size() > static_cast<std::size_t>(fwidth)) {
        // A width of 0 or less means no limit. The cut text is placed in the caller's string
        // because the returned view needs memory that outlives this call.
        cut = text::cutWhole(value, static_cast<std::size_t>(fwidth));
        return cut;
    }
    return value;
}

}  // namespace k2
