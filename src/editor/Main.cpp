/*
 * Builds the editor window: setupUi creates the widgets, the constructor copies their pointers
 * into members, prepares both file dialogs, fixes the window's size and connects the buttons, the
 * frame list and the preview to member handlers. Each connected handler runs through Dispatch, as
 * do FormCreate at the end of construction and FormDestroy at the start of destruction. Selection
 * and mouse handlers share CurrentItem and MouseIsDown, which FormCreate resets once everything is
 * wired.
 */
#include "editor/Main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/TextUtils.h"
#include "ui/Application.h"
#include "ui/FileDialogs.h"
#include "ui/Image32.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"
#include "ui_Main.h"

// Goes through the locale's 8-bit encoding, so a character that encoding lacks does not survive.
// The returned string owns its bytes.
std::string EditText(const QLineEdit* edit) { return edit->text().toLocal8Bit().toStdString(); }

TFMain::TFMain(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TFMain>()) {
  ui_->setupUi(this);
  // These pointers are valid only after setupUi and own nothing: the widgets belong to the form's
  // widget tree.
  BOpen = ui_->BOpen;
  BSave = ui_->BSave;
  BClear = ui_->BClear;
  BMoveUp = ui_->BMoveUp;
  BMoveDown = ui_->BMoveDown;
  BClone = ui_->BClone;
  BRemove = ui_->BRemove;
  LVImageList = ui_->LVImageList;
  I32Image = ui_->I32Image;
  LDelay = ui_->LDelay;
  EDelay = ui_->EDelay;
  BDelayMsec = ui_->BDelayMsec;
  BDelayFps = ui_->BDelayFps;
  CBAll = ui_->CBAll;
  LOffset = ui_->LOffset;
  EOffsetX = ui_->EOffsetX;
  EOffsetY = ui_->EOffsetY;
  LIncrement = ui_->LIncrement;
  EIncrementX = ui_->EIncrementX;
  EIncrementY = ui_->EIncrementY;
  BOffset = ui_->BOffset;
  LDispose = ui_->LDispose;
  BDisposeNone = ui_->BDisposeNone;
  BDisposePrevious = ui_->BDisposePrevious;
  BDisposeBackground = ui_->BDisposeBackground;
  LBlend = ui_->LBlend;
  BBlendSource = ui_->BBlendSource;
  BBlendOver = ui_->BBlendOver;
  LTolerance = ui_->LTolerance;
  ELossy = ui_->ELossy;
  CBLossy = ui_->CBLossy;
  BOptimize = ui_->BOptimize;
  CBSelectedImage = ui_->CBSelectedImage;
  CBSelectedRegion = ui_->CBSelectedRegion;
  LLoop = ui_->LLoop;
  ELoop = ui_->ELoop;
  LCompressionLevel = ui_->LCompressionLevel;
  ECompressionLevel = ui_->ECompressionLevel;
  ProgressBar1 = ui_->ProgressBar1;

  // One width per column, in column order; the loop bound must follow the array's length.
  const int widths[] = {100, 50, 60, 60, 40, 40, 40, 40};
  for (int c = 0; c < 8; ++c) LVImageList->header()->resizeSection(c, widths[c]);

  OpenDialog1 = std::make_unique<TOpenDialog>();
  OpenDialog1->Filter =
      "Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
      "All Supported Files|*.bmp;*.png;*.jpg;*.jpeg|All Files|*.*";
  // Filter holds label|pattern pairs; counted from 1, the fourth is "All Supported Files".
  OpenDialog1->FilterIndex = 4;
  OpenDialog1->Options =
      ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist | ofEnableSizing;
  SaveDialog1 = std::make_unique<TSaveDialog>();
  SaveDialog1->Filter = "PNG (*.png)|*.png|All Files|*.*";
  SaveDialog1->FilterIndex = 1;
  SaveDialog1->DefaultExt = "png";
  SaveDialog1->Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;

  // A fixed single border: title, system menu, minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The size has to be set before the move below, which centres by it: 862 x 606 gives a rect
  // centre of (430, 302), so on an available area of 1920 x 1080 at the origin, with centre (959,
  // 539), the window goes to (529, 237).
  setFixedSize(862, 606);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  // The connected lambda holds its own copies of `this` and the handler pointer, so it stays valid
  // after this local helper is gone.
  const auto onClick = [this](QPushButton* button, void (TFMain::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Dispatch([this, handler] { (this->*handler)(); }); });
  };
  onClick(BOpen, &TFMain::BOpenClick);
  onClick(BSave, &TFMain::BSaveClick);
  onClick(BClear, &TFMain::BClearClick);
  onClick(BMoveUp, &TFMain::BMoveUpClick);
  onClick(BMoveDown, &TFMain::BMoveDownClick);
  onClick(BClone, &TFMain::BCloneClick);
  onClick(BRemove, &TFMain::BRemoveClick);
  onClick(BDelayMsec, &TFMain::BDelayMsecClick);
  onClick(BDelayFps, &TFMain::BDelayFpsClick);
  onClick(BOffset, &TFMain::BOffsetClick);
  onClick(BDisposeNone, &TFMain::BDisposeNoneClick);
  onClick(BDisposePrevious, &TFMain::BDisposePreviousClick);
  onClick(BDisposeBackground, &TFMain::BDisposeBackgroundClick);
  onClick(BBlendSource, &TFMain::BBlendSourceClick);
  onClick(BBlendOver, &TFMain::BBlendOverClick);
  onClick(BOptimize, &TFMain::BOptimizeClick);
  connect(LVImageList, &TListView::SelectItem, this, [this](TListItem* item, bool selected) {
    Dispatch([&] { LVImageListSelectItem(item, selected); });
  });
  // The pressed button is dropped, so any mouse button drags a region. The coordinates are
  // captured by reference and live only for this call.
  connect(I32Image, &TImage32::MouseDown, this, [this](Qt::MouseButton, int x, int y) {
    Dispatch([&] { I32ImageMouseDown(x, y); });
  });
  connect(I32Image, &TImage32::MouseMove, this,
          [this](int x, int y) { Dispatch([&] { I32ImageMouseMove(x, y); }); });
  connect(I32Image, &TImage32::MouseUp, this, [this](Qt::MouseButton, int x, int y) {
    Dispatch([&] { I32ImageMouseUp(x, y); });
  });

  // Comes last because FormCreate writes to the dialogs made above.
  Dispatch([this] { FormCreate(); });
}

// The frame records go first, while the list's rows still exist to lead to them; the QWidget base
// deletes the child controls only after this body and the members are done.
TFMain::~TFMain() {
  Dispatch([this] { FormDestroy(); });
  // The controls outlive this part of the window; nothing they report may reach it.
  disconnect(LVImageList, nullptr, this, nullptr);
  disconnect(I32Image, nullptr, this, nullptr);
}

void TFMain::FormCreate() {
  const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  OpenDialog1->InitialDir = ExtractFilePath(self);
  SaveDialog1->InitialDir = ExtractFilePath(self);
  // With no current row, the preview's mouse handlers return at once until a row is selected.
  CurrentItem = nullptr;
  MouseIsDown = 0;
}

void TFMain::FormDestroy() { FreeFrames(); }
