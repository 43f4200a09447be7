#include "convert/ComputedValues.h"

#include "convert/ProductNumbering.h"
#include "text/Gbk.h"
#include "text/IMCode.h"
#include "text/StrUtils.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// The typed binding of a computed value text.
BoundValue typed(std::string valueText, std::string_view ftype) {
    if (ftype == "int") return SafeStrToInt(valueText, 0);
    if (ftype == "float") return SafeStrToCurr(valueText, Currency{0});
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

bool keepsWorksheetBarcode(std::string_view barcode) {
    return barcode.starts_with("69") && barcode.size() <= static_cast<size_t>(kBarcodeLength);
}

const std::string& barcodeColumn() {
    static const std::string name = text::utf8ToGbk("商品条码");
    return name;
}

std::string ruleArgument(std::string_view expression, std::size_t nameLength) {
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

BoundValue computeValue(TargetTable table, std::string_view expression,
                        const Dataset::Field& column, std::string_view ftype,
                        const Dataset& worksheet, const Dataset::Field& barcode, RunState& state,
                        ProductNumbers& numbers) {
    if (table == TargetTable::Spda) {
        if (expression.starts_with("spbh(")) {
            const std::string& category = worksheet.fieldText(column);
            const std::size_t width =
                state.CategoryCodeWidth > 0 ? static_cast<std::size_t>(state.CategoryCodeWidth) : 0;
            // The prefix keeps whole characters, like every other byte cut.
            const std::string number = numbers.next(text::cutWhole(category, width));
            state.RowProductNo = number;
            return typed(number, ftype);
        }
        if (expression.starts_with("zjm(")) {
            if (column.name.empty()) return typed(std::string(), ftype);
            const std::string& name = worksheet.fieldText(column);
            if (name.size() <= kMnemonicSourceBytes)
                return typed(GetIMCode(name, kMnemonicFlags, kMnemonicMaxLength), ftype);
            return typed(GetIMCode(text::cutWhole(name, kMnemonicSourceBytes), kMnemonicFlags,
                                   kMnemonicMaxLength),
                         ftype);
        }
        if (expression == "xgrq()") return typed(state.RunTimestamp, ftype);
        return typed(std::string(expression), ftype);
    }

    if (expression.starts_with("spbh(")) return typed(state.RowProductNo, ftype);
    if (expression == "xgrq()") return typed(state.RunTimestamp, ftype);
    if (expression.starts_with("zdytm(")) {
        const std::string trimmed = text::trim(worksheet.fieldText(barcode));
        if (trimmed.starts_with("69")) return typed(trimmed.substr(0, kBarcodeLength), ftype);
        state.RowBarcodeGenerated = true;
        return typed(PadStr("2" + state.RowProductNo + "01", "0", kBarcodeLength, "r"), ftype);
    }
    return typed(std::string(expression), ftype);
}

BoundValue plainColumnValue(const Dataset& worksheet, const Dataset::Field& source,
                            std::string_view ftype, std::int32_t fwidth) {
    if (ftype == "int") return worksheet.fieldAsInteger(source.name);
    if (ftype == "float") return worksheet.fieldAsFloat(source);
    std::string cut;
    return std::string(plainColumnText(worksheet, source, fwidth, cut));
}

bool isTextType(std::string_view ftype) {
    return ftype != "int" && ftype != "float";
}

std::string_view plainColumnText(const Dataset& worksheet, const Dataset::Field& source,
                                 std::int32_t fwidth, std::string& cut) {
    const std::string& value = worksheet.fieldText(source);
    // Most values fit: only a longer one is cut (to whole characters).
    if (fwidth > 0 && value.size() > static_cast<std::size_t>(fwidth)) {
        cut = text::cutWhole(value, static_cast<std::size_t>(fwidth));
        return cut;
    }
    return value;
}

}  // namespace k2
