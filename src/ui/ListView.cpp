/*
 * Keeps a flat, multi-column list on top of QTreeWidget, with local 8-bit strings at its surface
 * and each row a top-level item. Columns are added first; rows then fill column 0 with the caption
 * and later columns with sub-items. Selection changes of any origin pass through the selection
 * model to ReportSelection, which turns Qt's cell ranges into one SelectItem signal per row.
 * Handlers may change the list while those signals are being sent.
 */
#include "ui/ListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <set>

std::string TListItem::Caption() const { return text(0).toLocal8Bit().toStdString(); }

void TListItem::SetCaption(const std::string& text) { setText(0, QString::fromLocal8Bit(text)); }

void TListItem::ClearSubItems() {
  for (int c = 1; c < columnCount(); ++c) setText(c, QString());
  subItems_ = 0;
}

// The count is raised before it is used as a column, so the first sub-item lands in column 1 and
// the caption in column 0 is left alone. SubItem(0) reads that same column.
void TListItem::AddSubItem(const std::string& text) {
  ++subItems_;
  setText(subItems_, QString::fromLocal8Bit(text));
}

std::string TListItem::SubItem(int index) const {
  return text(index + 1).toLocal8Bit().toStdString();
}

int TListItem::Index() const {
  const QTreeWidget* tree = treeWidget();
  return tree ? tree->indexOfTopLevelItem(const_cast<TListItem*>(this)) : -1;
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
  // A new QTreeWidget has one column; starting from none lets the first AddColumn create column 0.
  setColumnCount(0);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // Selected rows stay highlighted when the list loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TListView::ReportSelection);
}

void TListView::AddColumn(const std::string& caption, int width) {
  const int column = columnCount();
  setColumnCount(column + 1);
  headerItem()->setText(column, QString::fromLocal8Bit(caption));
  header()->resizeSection(column, width);
}

// The cast relies on Insert, which creates each row as a TListItem. An index out of range gives
// null, which ReportSelection tests for.
TListItem* TListView::Item(int index) const {
  return static_cast<TListItem*>(topLevelItem(index));
}

TListItem* TListView::Add() { return Insert(Count()); }

TListItem* TListView::Insert(int index) {
  auto* item = new TListItem;
  insertTopLevelItem(index, item);
  return item;
}

TListView::~TListView() {
  // The rows go with the base class; their going is reported to nobody.
  disconnect(selectionModel(), nullptr, this, nullptr);
}

void TListView::Delete(TListItem* item) {
  // Taken out whole first: the selection change its removal reports still finds a row.
  delete takeTopLevelItem(indexOfTopLevelItem(item));
}

// Deselecting first lets the lost rows be reported while their items still exist.
void TListView::Clear() {
  clearSelection();
  clear();
}

void TListView::BeginUpdate() {
  if (updateCount_++ == 0) setUpdatesEnabled(false);
}

void TListView::EndUpdate() {
  // A close without a matching open is ignored, so the count never goes negative.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) {
    setUpdatesEnabled(true);
    viewport()->update();
  }
}

void TListView::SelectOnly(TListItem* item) {
  // Cleared first, so that the row is reported even when it was selected already.
  clearSelection();
  setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollToItem(item);
}

void TListView::ReportSelection(const QItemSelection& selected, const QItemSelection& deselected) {
  const auto rows = [](const QItemSelection& selection) {
    // A selection lists every cell: one row of a three-column list comes as three indexes. The set
    // folds them into one row number and keeps the rows in list order.
    std::set<int> result;
    for (const QModelIndex& index : selection.indexes()) {
      if (!index.parent().isValid()) result.insert(index.row());
    }
    return result;
  };
  // Rows are looked up again for each report: a handler may change the list meanwhile.
  const std::set<int> lost = rows(deselected);
  const std::set<int> gained = rows(selected);
  for (int row : lost) {
    if (TListItem* item = Item(row)) emit SelectItem(item, false);
  }
  for (int row : gained) {
    if (TListItem* item = Item(row)) emit SelectItem(item, true);
  }
}
