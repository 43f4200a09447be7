// The proposals for columns that a supplier names otherwise, on header
// spellings met in shops' and suppliers' product lists.
#include <gtest/gtest.h>

#include "convert/ColumnMatching.h"
#include "text/Gbk.h"

namespace {

std::string gbk(const char* utf8) {
    return k2::text::utf8ToGbk(utf8);
}

// The columns the default mapping reads.
const char* const kMappingColumns[] = {"商品条码", "商品名称", "类别编码", "规格",
                                       "单位",     "进价",     "售价"};

struct Spelling {
    const char* header;    // the worksheet's header
    const char* expected;  // the mapping's column it is
};

const Spelling kSpellings[] = {
    {"条码", "商品条码"},      {"条形码", "商品条码"},
    {"国际条码", "商品条码"},  {"商品条形码", "商品条码"},
    {"条码号", "商品条码"},    {"Barcode", "商品条码"},
    {"ＥＡＮ", "商品条码"},    {"品名", "商品名称"},
    {"名称", "商品名称"},      {"商品名", "商品名称"},
    {"货品名称", "商品名称"},  {"产品名称", "商品名称"},
    {"商品 名称", "商品名称"}, {"零售价", "售价"},
    {"零售价(元)", "售价"},    {"销售价", "售价"},
    {"零售单价", "售价"},      {"售价（元）", "售价"},
    {"单价", "售价"},          {"进货价", "进价"},
    {"采购价", "进价"},        {"进货单价", "进价"},
    {"成本价", "进价"},        {"进价(元)", "进价"},
    {"计量单位", "单位"},      {"销售单位", "单位"},
    {"规格型号", "规格"},      {"型号", "规格"},
    {"包装规格", "规格"},      {"类别", "类别编码"},
    {"分类编码", "类别编码"},  {"类别代码", "类别编码"},
    {"商品类别", "类别编码"},  {"【类别编码】", "类别编码"},
};

class Proposal : public ::testing::TestWithParam<Spelling> {};

}  // namespace

// Each spelling among columns that are none of the mapping's: it is proposed
// for its own column, and nothing else is proposed.
TEST_P(Proposal, FindsTheMappingsColumnForASuppliersSpelling) {
    std::vector<std::string> missing;
    for (const char* name : kMappingColumns) missing.push_back(gbk(name));
    const std::vector<std::string> columns{gbk("序号"), gbk(GetParam().header), gbk("产地"),
                                           gbk("备注"), gbk("库存数量"),        gbk("供应商")};
    const auto proposals = k2::proposeColumnMatches(missing, columns);
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(k2::text::gbkToUtf8(proposals[0].name), GetParam().expected);
    EXPECT_EQ(k2::text::gbkToUtf8(proposals[0].column), GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(Spellings, Proposal, ::testing::ValuesIn(kSpellings),
                         [](const auto& info) { return std::to_string(info.index); });

// A whole supplier's header: each column goes to one name, the likeliest
// pairs first, and a column is never proposed twice.
TEST(Proposals, AWholeHeaderGetsOneColumnForEachNameAndNoColumnTwice) {
    std::vector<std::string> missing;
    for (const char* name : kMappingColumns) missing.push_back(gbk(name));
    const std::vector<std::string> columns{gbk("条码"),   gbk("品名"),   gbk("单价"),
                                           gbk("进货价"), gbk("零售价"), gbk("计量单位")};
    std::vector<std::string> got;
    for (const auto& m : k2::proposeColumnMatches(missing, columns))
        got.push_back(k2::text::gbkToUtf8(m.name) + "=" + k2::text::gbkToUtf8(m.column));
    EXPECT_EQ(got, (std::vector<std::string>{"商品条码=条码", "商品名称=品名", "单位=计量单位",
                                             "进价=进货价", "售价=零售价"}));
    // Unlike names are not proposed at all.
    EXPECT_TRUE(k2::proposeColumnMatches({gbk("售价")}, {gbk("进价")}).empty());
    EXPECT_TRUE(k2::proposeColumnMatches({gbk("商品条码")}, {gbk("商品名称")}).empty());
}
