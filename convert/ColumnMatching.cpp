#include "convert/ColumnMatching.h"

#include <QString>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "text/Gbk.h"

namespace k2 {

namespace {

// Names that shops and suppliers use for the same column, the default
// mapping's name first.
const std::initializer_list<std::initializer_list<const char*>> kSynonyms = {
    {"商品条码", "条码", "条形码", "商品条形码", "国际条码", "国际条形码", "条码号", "国标码",
     "ean", "ean13", "barcode"},
    {"商品名称", "品名", "名称", "商品名", "品名称", "货品名称", "货品名", "产品名称", "商品全称",
     "name"},
    {"售价", "零售价", "零售价格", "销售价", "销售价格", "零售单价", "销售单价", "单价", "价格",
     "标价", "定价", "price"},
    {"进价", "进货价", "进货价格", "进货单价", "采购价", "采购价格", "采购单价", "成本价", "成本",
     "进价格", "cost"},
    {"单位", "计量单位", "销售单位", "基本单位", "包装单位", "unit"},
    {"规格", "规格型号", "型号", "包装规格", "规格说明", "spec"},
    {"类别编码", "类别", "类别代码", "类别号", "分类编码", "分类代码", "分类", "商品类别",
     "商品分类", "品类", "品类编码", "类目"},
};

// The name as it is meant: full-width forms as ASCII, letter case, blanks,
// punctuation and a unit in brackets ("售价(元)") left out.
QString normalised(std::string_view gbk) {
    const QString s = QString::fromStdString(text::gbkToUtf8(std::string(gbk)))
                          .normalized(QString::NormalizationForm_KC)
                          .toCaseFolded();
    QString out;
    int depth = 0;
    for (const QChar c : s) {
        if (c == u'(' || c == u'[' || c == u'{' || c == u'【' || c == u'〔') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}' || c == u'】' || c == u'〕') {
            if (depth > 0) --depth;
        } else if (depth == 0 && c.isLetterOrNumber()) {
            out.append(c);
        }
    }
    // A header that is all brackets keeps what is inside.
    if (out.isEmpty()) {
        for (const QChar c : s)
            if (c.isLetterOrNumber()) out.append(c);
    }
    return out;
}

// The group of synonyms that holds `name`, and its place in the group (the
// more common spellings first); -1 when none does.
std::pair<int, int> synonym(const QString& name) {
    int group = 0;
    for (const auto& names : kSynonyms) {
        int place = 0;
        for (const char* n : names) {
            if (name == QString::fromUtf8(n)) return {group, place};
            ++place;
        }
        ++group;
    }
    return {-1, 0};
}

int commonSubsequence(const QString& a, const QString& b) {
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1, 0);
    for (const QChar ca : a) {
        int diagonal = 0;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int above = row[static_cast<std::size_t>(j) + 1];
            row[static_cast<std::size_t>(j) + 1] =
                ca == b[j] ? diagonal + 1 : std::max(above, row[static_cast<std::size_t>(j)]);
            diagonal = above;
        }
    }
    return row.back();
}

}  // namespace

int columnLikeness(std::string_view name, std::string_view column) {
    const QString a = normalised(name), b = normalised(column);
    if (a.isEmpty() || b.isEmpty()) return 0;
    if (a == b) return 100;
    // A common synonym counts more than a rare one: 零售价 before 单价.
    const auto [groupA, placeA] = synonym(a);
    const auto [groupB, placeB] = synonym(b);
    if (groupA >= 0 && groupA == groupB) return 95 - std::min(std::max(placeA, placeB), 10);
    const QString& shorter = a.size() <= b.size() ? a : b;
    const QString& longer = a.size() <= b.size() ? b : a;
    if (shorter.size() >= 2 && longer.contains(shorter))
        return 70 + static_cast<int>(10 * shorter.size() / longer.size());
    const double alike = 2.0 * commonSubsequence(a, b) / static_cast<double>(a.size() + b.size());
    return alike >= 0.6 ? static_cast<int>(60 * alike) : 0;
}

std::vector<ColumnMatch> proposeColumnMatches(const std::vector<std::string>& missing,
                                              const std::vector<std::string>& columns) {
    struct Pair {
        int likeness;
        std::size_t name, column;
    };
    std::vector<Pair> pairs;
    for (std::size_t n = 0; n < missing.size(); ++n) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int likeness = columnLikeness(missing[n], columns[c]);
            if (likeness >= kLikelyMatch) pairs.push_back({likeness, n, c});
        }
    }
    // The likeliest first; among equals, the mapping's order, then the sheet's.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& x, const Pair& y) { return x.likeness > y.likeness; });
    std::vector<bool> nameDone(missing.size()), columnTaken(columns.size());
    std::vector<std::string> chosen(missing.size());
    for (const Pair& p : pairs) {
        if (nameDone[p.name] || columnTaken[p.column]) continue;
        nameDone[p.name] = columnTaken[p.column] = true;
        chosen[p.name] = columns[p.column];
    }
    std::vector<ColumnMatch> out;
    for (std::size_t n = 0; n < missing.size(); ++n)
        if (nameDone[n]) out.push_back({missing[n], chosen[n]});
    return out;
}

}  // namespace k2
