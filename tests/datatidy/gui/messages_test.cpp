// The box after a lossy repair: every kind of loss has its line, so that a
// table lost whole or system rows lost never read as "nothing lost".
#include "datatidy/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace datatidy_gui_test {
namespace {

struct RepairBoxCase {
  const char* name;
  datatidy::RepairSummary repair;
  std::vector<const char*> lines;  // after the first, in order
};

class RepairBoxText : public testing::TestWithParam<RepairBoxCase> {};

TEST_P(RepairBoxText, SaysEachKindOfLossOnItsOwnLine) {
  const RepairBoxCase& c = GetParam();
  QString expected = QStringLiteral("优化时发现数据库已损坏，已修复。");
  for (const char* line : c.lines) expected += u'\n' + QString::fromUtf8(line);
  EXPECT_EQ(datatidy::RepairMessageText(c.repair), expected);
}

datatidy::RepairSummary Summary(std::uint64_t rows, std::uint64_t systemRows, bool cleared,
                                std::vector<std::string> tables) {
  datatidy::RepairSummary repair;
  repair.repaired = repair.lossy = true;
  repair.lostRows = rows;
  repair.lostSystemRows = systemRows;
  repair.valuesCleared = cleared;
  repair.lostTables = std::move(tables);
  return repair;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, RepairBoxText,
    testing::Values(
        RepairBoxCase{"RowsOnly", Summary(12, 0, false, {}), {"有 12 行损坏的数据无法恢复，已被删除。"}},
        // A table lost with its definition has no count of rows to give.
        RepairBoxCase{"TablesLostWholeWithoutRows",
                      Summary(0, 0, false, {"Suppliers", "（名称无法读出，定义在第 405 页）"}),
                      {"以下数据表损坏严重，已整张丢失: Suppliers、（名称无法读出，定义在第 405 页）"}},
        RepairBoxCase{"EveryKind", Summary(3, 5, true, {"订单明细"}),
                      {"以下数据表损坏严重，已整张丢失: 订单明细", "有 3 行损坏的数据无法恢复，已被删除。",
                       "有 5 行损坏的系统设置（窗体、查询、权限等）无法恢复，已被删除。",
                       "部分损坏的数据无法恢复，已被清空。"}},
        RepairBoxCase{"SystemRowsOnlyAreNotBusinessRows", Summary(0, 4, false, {}),
                      {"有 4 行损坏的系统设置（窗体、查询、权限等）无法恢复，已被删除。"}},
        RepairBoxCase{"ValuesOnly", Summary(0, 0, true, {}), {"部分损坏的数据无法恢复，已被清空。"}}),
    [](const testing::TestParamInfo<RepairBoxCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace datatidy_gui_test
