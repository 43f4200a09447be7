// The values of mapping rows: the plain-column rule and the computed rules
// that follow a leading "=" in a mapping row's source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/ColumnRule.h"
#include "convert/ProductNumbering.h"
#include "convert/RunState.h"
#include "data/BoundValue.h"
#include "data/Dataset.h"

namespace k2 {

enum class TargetTable { Spda, Spdw };

const char* tableName(TargetTable table);

// The argument of a rule whose name is `nameLength` bytes long: what stands
// between the rule name's "(" and the expression's last byte, trimmed.
std::string ruleArgument(std::string_view expression, std::size_t nameLength);

// The worksheet column that a computed rule of spda reads besides its plain
// columns: the argument of spbh(...) and of zjm(...); empty for the others.
// `expression` is the source without its "=".
std::string computedColumn(std::string_view expression);

// The type that a mapping row's ftype (untrimmed) asks for: "int", "float"
// or, for anything else, text.
enum class ValueType { Text, Integer, Float };
ValueType valueType(std::string_view ftype);

// What a computed rule of a table computes, by its expression (the trimmed
// source without its "="); found once per run, the same for every row.
enum class Computed { ProductNumber, Mnemonic, Timestamp, RowProductNumber, Barcode, Literal };
Computed computedKind(TargetTable table, std::string_view expression);

// The value of a computed rule of that kind and expression, typed as `type`
// asks (a float as Currency). `column` is the worksheet's field of its
// computedColumn() and `barcode` that of barcodeColumn(). Reads cells of the
// current row of `worksheet`; the product-number rule of spda asks `numbers`
// and sets state.RowProductNo.
BoundValue computeValue(Computed kind, std::string_view expression, const Dataset::Field& column,
                        ValueType type, const Dataset& worksheet, const Dataset::Field& barcode,
                        RunState& state, ProductNumbers& numbers);

// The value of a plain-column rule: field `source` of the current row, typed
// as `type` asks (a float as double), text cut to `fwidth` bytes (whole
// characters) when positive.
BoundValue plainColumnValue(const Dataset& worksheet, const Dataset::Field& source, ValueType type,
                            std::int32_t fwidth);

// plainColumnValue's text for a text type, without a copy: a view of the
// cell's text, valid until the worksheet is read again, or of `cut` when the
// text was cut.
std::string_view plainColumnText(const Dataset& worksheet, const Dataset::Field& source,
                                 std::int32_t fwidth, std::string& cut);

// What =zdytm() stores for a worksheet barcode (trimmed) that begins with
// 69: its first 13 bytes, whole characters. A longer one (14 or 15 digits,
// a suffix, a full-width blank after it) is stored shorter than written.
std::string keptBarcode(std::string_view barcode);

// Whether =zdytm() fills spdw's sptm among these rules of spdw.
bool sptmFromBarcodeRule(const std::vector<ColumnRule>& spdwRules);

// What the duplicate check looks up for the worksheet's (trimmed) barcode:
// what spdw will hold for it. Where =zdytm() fills sptm, a 69 barcode is
// stored as keptBarcode(); any other is looked up as written.
std::string lookedUpBarcode(std::string_view barcode, bool fromBarcodeRule);

// The worksheet column that holds the barcode, "商品条码" in GBK.
const std::string& barcodeColumn();

}  // namespace k2
