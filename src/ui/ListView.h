#pragma once
// The report-style list of the window: rows of texts, each row carrying a pointer to the
// record it shows.

#include <QTreeWidget>
#include <string>

class TListItem : public QTreeWidgetItem {
 public:
  TListItem() = default;

  // The record this row shows; the list does not own it.
  void* Data = nullptr;

  std::string Caption() const;
  void SetCaption(const std::string& text);
  // The texts of the columns after the caption.
  void ClearSubItems();
  void AddSubItem(const std::string& text);
  std::string SubItem(int index) const;

  int Index() const;
  bool Selected() const { return isSelected(); }
  void SetSelected(bool selected) { setSelected(selected); }

 private:
  int subItems_ = 0;
};

class TListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TListView(QWidget* parent = nullptr);
  ~TListView() override;

  void AddColumn(const std::string& caption, int width);

  int Count() const { return topLevelItemCount(); }
  TListItem* Item(int index) const;
  TListItem* Add();
  TListItem* Insert(int index);
  void Delete(TListItem* item);
  void Clear();

  // Counted: the first opening stops repainting, the closing that brings the count back
  // to 0 repaints.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // As a click on the row does: every other row loses the selection, the row gains it and
  // the focus mark, and it is scrolled fully into view. The row is reported selected even
  // when it already was.
  void SelectOnly(TListItem* item);

 signals:
  // One report for every row whose selected state changes, by the user or by the program:
  // rows that lost the selection first, then rows that gained it, each in list order.
  void SelectItem(TListItem* item, bool selected);

 private:
  void ReportSelection(const QItemSelection& selected, const QItemSelection& deselected);

  int updateCount_ = 0;
};

// Opens the list's update bracket for a scope and closes it on every way out.
class TListUpdate {
 public:
  explicit TListUpdate(TListView& list) : list_(list) { list_.BeginUpdate(); }
  ~TListUpdate() { list_.EndUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  TListView& list_;
};
