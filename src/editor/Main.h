#pragma once
// The one window: the frame list, the preview with its region, and every command.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/FrameInfo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TImage32;
class TListItem;
class TListView;
class TOpenDialog;
class TProgressBar;
class TSaveDialog;
class TBitmap32;

namespace Ui {
class TFMain;
}

// The text of an edit box as the program's 8-bit string.
std::string EditText(const QLineEdit* edit);

class TFMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFMain(QWidget* parent = nullptr);
  ~TFMain() override;

  // The controls, named as in the form.
  QPushButton* BOpen = nullptr;
  QPushButton* BSave = nullptr;
  QPushButton* BClear = nullptr;
  QPushButton* BMoveUp = nullptr;
  QPushButton* BMoveDown = nullptr;
  QPushButton* BClone = nullptr;
  QPushButton* BRemove = nullptr;
  TListView* LVImageList = nullptr;
  TImage32* I32Image = nullptr;
  QLabel* LDelay = nullptr;
  QLineEdit* EDelay = nullptr;
  QPushButton* BDelayMsec = nullptr;
  QPushButton* BDelayFps = nullptr;
  QCheckBox* CBAll = nullptr;
  QLabel* LOffset = nullptr;
  QLineEdit* EOffsetX = nullptr;
  QLineEdit* EOffsetY = nullptr;
  QLabel* LIncrement = nullptr;
  QLineEdit* EIncrementX = nullptr;
  QLineEdit* EIncrementY = nullptr;
  QPushButton* BOffset = nullptr;
  QLabel* LDispose = nullptr;
  QPushButton* BDisposeNone = nullptr;
  QPushButton* BDisposePrevious = nullptr;
  QPushButton* BDisposeBackground = nullptr;
  QLabel* LBlend = nullptr;
  QPushButton* BBlendSource = nullptr;
  QPushButton* BBlendOver = nullptr;
  QLabel* LTolerance = nullptr;
  QLineEdit* ELossy = nullptr;
  QCheckBox* CBLossy = nullptr;
  QPushButton* BOptimize = nullptr;
  QCheckBox* CBSelectedImage = nullptr;
  QCheckBox* CBSelectedRegion = nullptr;
  QLabel* LLoop = nullptr;
  QLineEdit* ELoop = nullptr;
  QLabel* LCompressionLevel = nullptr;
  QLineEdit* ECompressionLevel = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  std::unique_ptr<TOpenDialog> OpenDialog1;
  std::unique_ptr<TSaveDialog> SaveDialog1;

  // Event handlers; each runs through the application's one error dispatch point.
  void FormCreate();
  void FormDestroy();
  void BOpenClick();
  void BSaveClick();
  void BClearClick();
  void BMoveUpClick();
  void BMoveDownClick();
  void BCloneClick();
  void BRemoveClick();
  void BDelayMsecClick();
  void BDelayFpsClick();
  void BOffsetClick();
  void BDisposeNoneClick();
  void BDisposePreviousClick();
  void BDisposeBackgroundClick();
  void BBlendSourceClick();
  void BBlendOverClick();
  void BOptimizeClick();
  void LVImageListSelectItem(TListItem* item, bool selected);
  void I32ImageMouseDown(int x, int y);
  void I32ImageMouseMove(int x, int y);
  void I32ImageMouseUp(int x, int y);

  // The window's private state, readable by tests.
  std::int32_t MouseIsDown = 0;
  std::int32_t RegionX = 0;
  std::int32_t RegionY = 0;
  std::int32_t RegionWidth = 0;
  std::int32_t RegionHeight = 0;
  TListItem* CurrentItem = nullptr;

  // The record a row shows.
  static FrameInfo* Frame(const TListItem* item);

 private:
  void UpdateListItem(TListItem* item, FrameInfo* info);
  void FreeFrames();
  void ApplyDelay(std::int32_t value);
  void ApplyDispose(std::int32_t value);
  void ApplyBlend(std::int32_t value);
  void ShowFrame(TListItem* item);

  // Frees the row's record with its bitmap; the row no longer refers to it.
  void FreeFrame(TListItem* item);
  // Swaps the current row's frame with the one `by` rows away and selects it there.
  void MoveCurrentItem(int by);
  // Inside one update bracket, `change` on the frame of every row (or of the selected
  // ones), each followed by UpdateListItem.
  void ChangeRows(bool everyRow, const std::function<void(FrameInfo&)>& change);
  // Region extents from a pointer position, then the preview redrawn.
  void TrackRegion(int x, int y);

  std::unique_ptr<Ui::TFMain> ui_;
};
