// The frame list: rows and their records, and the list commands.

#include <QLineEdit>
#include <memory>

#include "editor/Loader.h"
#include "editor/Main.h"
#include "platform/TextUtils.h"
#include "ui/Application.h"
#include "ui/FileDialogs.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"

namespace {

const char* DisposeText(std::int32_t dispose) {
  switch (dispose) {
    case DisposeNone: return "None";
    case DisposeBackground: return "Background";
    case DisposePrevious: return "Previous";
    default: return "";
  }
}

const char* BlendText(std::int32_t blend) {
  switch (blend) {
    case BlendSource: return "Source";
    case BlendOver: return "Over";
    default: return "";
  }
}

}  // namespace

// The cast holds because UpdateListItem stores nothing but a FrameInfo in Data; the result is null
// once FreeFrame has run on the row.
FrameInfo* TFMain::Frame(const TListItem* item) { return static_cast<FrameInfo*>(item->Data); }

// Rebuilds the columns from the record and makes the row its owner. The record held before is not
// freed, which lets MoveCurrentItem trade two rows' records.
void TFMain::UpdateListItem(TListItem* item, FrameInfo* info) {
  item->SetCaption(ExtractFileName(info->Filename));
  item->ClearSubItems();
  item->AddSubItem(IntToStr(info->Delay));
  // An unknown value keeps its column empty rather than shifting the ones after it.
  item->AddSubItem(DisposeText(info->Dispose));
  item->AddSubItem(BlendText(info->Blend));
  item->AddSubItem(IntToStr(info->X));
  item->AddSubItem(IntToStr(info->Y));
  item->AddSubItem(IntToStr(info->W));
  item->AddSubItem(IntToStr(info->H));
  item->Data = info;
}

// Frees the record but not its row; a second call finds null and does nothing.
void TFMain::FreeFrame(TListItem* item) {
  FrameInfo* info = Frame(item);
  if (!info) return;
  info->DiffBitmap.reset();
  delete info;
  // A row left standing (the window going away) must not point at what was freed.
  item->Data = nullptr;
}

// The rows stay in the list with null Data, so a caller that keeps the list in use has to remove
// them, as BClearClick does.
void TFMain::FreeFrames() {
  CurrentItem = nullptr;
  RegionWidth = 0;
  RegionHeight = 0;
  for (int i = 0; i < LVImageList->Count(); ++i) FreeFrame(LVImageList->Item(i));
}

void TFMain::BOpenClick() {
  if (!OpenDialog1->Execute()) return;
  TBusy busy;
  // The area the dialog covered is drawn again before the first file is read.
  repaint();
  // Used just to prove the file readable and to get its size; saving reads the picture again from
  // Filename.
  TBitmap32 scratch;
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMax(static_cast<int>(OpenDialog1->Files.size()));
  TListUpdate update(*LVImageList);
  for (const std::string& path : OpenDialog1->Files) {
    // When this throws, no row exists yet for the file, and the rows of earlier files stay.
    LoadImageFile(scratch, path);
    auto info = std::make_unique<FrameInfo>();
    info->Filename = path;
    info->Optimized = false;
    info->Delay = StrToIntDef(EditText(EDelay), 100);
    info->Dispose = DisposeNone;
    info->Blend = BlendSource;
    info->X = 0;
    info->Y = 0;
    info->W = scratch.Width();
    info->H = scratch.Height();
    TListItem* item = LVImageList->Add();
    UpdateListItem(item, info.release());
    ProgressBar1->StepIt();
  }
}

void TFMain::BClearClick() {
  FreeFrames();
  LVImageList->Clear();
}

// The rows keep their places and swap records: with by = -1, row 2 takes row 1's record and row 1
// takes row 2's. From row 0 the goal is -1, so nothing moves.
void TFMain::MoveCurrentItem(int by) {
  if (!CurrentItem) return;
  const int from = CurrentItem->Index();
  const int to = from + by;
  if (to < 0 || to >= LVImageList->Count()) return;
  TListItem* other = LVImageList->Item(to);
  // Fetched before the next call overwrites Data; otherwise both rows would own one record and it
  // would be freed twice.
  FrameInfo* moved = Frame(CurrentItem);
  UpdateListItem(CurrentItem, Frame(other));
  UpdateListItem(other, moved);
  // The selection handler makes the row current and shows the moved frame.
  LVImageList->SelectOnly(other);
}

void TFMain::BMoveUpClick() { MoveCurrentItem(-1); }

void TFMain::BMoveDownClick() { MoveCurrentItem(1); }

void TFMain::BCloneClick() {
  if (!CurrentItem) return;
  const FrameInfo& source = *Frame(CurrentItem);
  auto info = std::make_unique<FrameInfo>();
  info->Filename = source.Filename;
  // Each record owns its bitmap, so the clone fills its own instead of taking the pointer.
  info->DiffBitmap->Assign(*source.DiffBitmap);
  info->Optimized = source.Optimized;
  info->Delay = source.Delay;
  info->Dispose = source.Dispose;
  info->Blend = source.Blend;
  info->X = source.X;
  info->Y = source.Y;
  info->W = source.W;
  info->H = source.H;
  TListItem* item = LVImageList->Insert(CurrentItem->Index() + 1);
  UpdateListItem(item, info.release());
}

void TFMain::BRemoveClick() {
  TListUpdate update(*LVImageList);
  int i = 0;
  // The index advances past kept rows only, since a deletion moves the next row into the same
  // place: with rows 0 and 1 selected, i stays 0 for both.
  while (i < LVImageList->Count()) {
    TListItem* item = LVImageList->Item(i);
    if (!item->Selected()) {
      ++i;
      continue;
    }
    FreeFrame(item);
    // Cleared before the row goes, as later commands would otherwise follow a dangling pointer.
    if (item == CurrentItem) CurrentItem = nullptr;
    LVImageList->Delete(item);
  }
}
