/*
 * Checks a TListView through simulated mouse clicks and through calls from code, mainly which
 * selection changes it reports and in which order. The fixture adds six rows, shows the list and
 * then records each SelectItem signal in reports as a row index and a flag. Tests read that record
 * through Take, which also empties it, so an expectation covers only what happened since the
 * previous one.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <utility>
#include <vector>

#include "ModalDriver.h"
#include "ui/ListView.h"

namespace {

using Reports = std::vector<std::pair<int, bool>>;

struct ListFixture : ::testing::Test {
  ListFixture() {
    list.setHeaderLabels({"Filename", "Delay"});
    list.resize(300, 300);
    for (int i = 0; i < 6; ++i) list.Add()->SetCaption("row" + std::to_string(i));
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Connected after the rows are added and shown, so nothing that setup causes gets into the
    // record.
    QObject::connect(&list, &TListView::SelectItem, [this](TListItem* item, bool selected) {
      reports.emplace_back(item->Index(), selected);
    });
  }
  void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                      list.visualItemRect(list.Item(row)).center());
  }
  Reports Take() { return std::exchange(reports, {}); }

  TApplication& app = driver::App();
  TListView list;
  Reports reports;
};

TEST_F(ListFixture, UserSelectionReportsEveryRowThatChanges) {
  Click(1);
  EXPECT_EQ(Take(), (Reports{{1, true}}));
  Click(3, Qt::ControlModifier);
  EXPECT_EQ(Take(), (Reports{{3, true}}));
  // The range runs from the row clicked last; Qt keeps what Ctrl added before it.
  Click(5, Qt::ShiftModifier);
  // Row 3 starts the range 3 to 5 but is selected already, so only 4 and 5 change.
  EXPECT_EQ(Take(), (Reports{{4, true}, {5, true}}));
  Click(0);
  EXPECT_EQ(Take(), (Reports{{1, false}, {3, false}, {4, false}, {5, false}, {0, true}}));
}

TEST_F(ListFixture, ProgramSelectionIsReportedToo) {
  list.Item(2)->SetSelected(true);
  list.Item(4)->SetSelected(true);
  EXPECT_EQ(Take(), (Reports{{2, true}, {4, true}}));
  list.Item(2)->SetSelected(false);
  EXPECT_EQ(Take(), (Reports{{2, false}}));
  // A row that is selected already is reported again, the others lose the selection.
  list.SelectOnly(list.Item(4));
  EXPECT_EQ(Take(), (Reports{{4, false}, {4, true}}));
  EXPECT_TRUE(list.Item(4)->Selected());
  EXPECT_EQ(list.selectedItems().size(), 1);
}

TEST_F(ListFixture, DeletingTheSelectedRowsSelectsNoOther) {
  Click(2);
  Click(3, Qt::ControlModifier);
  // Drops the two selecting reports made by the clicks, which would fail the loop below.
  Take();
  list.Delete(list.Item(2));
  // Row 3 moved up to index 2 with the first deletion, so the same index now removes the second
  // selected row.
  list.Delete(list.Item(2));
  EXPECT_TRUE(list.selectedItems().isEmpty());
  for (const auto& r : Take()) EXPECT_FALSE(r.second) << r.first;
}

TEST_F(ListFixture, UpdateBracketCounts) {
  list.BeginUpdate();
  // Open brackets are counted: two opens and one close leave 1 with updates still off, and the
  // second close leaves 0 and turns them on.
  list.BeginUpdate();
  EXPECT_FALSE(list.updatesEnabled());
  list.EndUpdate();
  EXPECT_FALSE(list.updatesEnabled());
  EXPECT_EQ(list.UpdateCount(), 1);
  list.EndUpdate();
  EXPECT_TRUE(list.updatesEnabled());
  // An extra closing does not open a bracket the other way.
  list.EndUpdate();
  list.BeginUpdate();
  EXPECT_FALSE(list.updatesEnabled());
  {
    TListUpdate nested(list);
  }
  EXPECT_FALSE(list.updatesEnabled());
  list.EndUpdate();
  EXPECT_TRUE(list.updatesEnabled());
}

TEST_F(ListFixture, RowsAreReadOnlyWholeRowsAndStayHighlightedWithoutFocus) {
  TListItem* item = list.Item(1);
  item->ClearSubItems();
  item->AddSubItem("40");
  EXPECT_EQ(item->SubItem(0), "40");
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(item).center());
  // Qt item views create an editor as a child of the viewport, so finding no child widget there
  // proves the double click started none.
  EXPECT_EQ(list.viewport()->findChild<QWidget*>(), nullptr);  // no editor opened
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list.palette().color(QPalette::Inactive, QPalette::Highlight),
            list.palette().color(QPalette::Active, QPalette::Highlight));
}

}  // namespace
