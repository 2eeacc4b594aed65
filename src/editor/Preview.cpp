// The preview of the current frame and the region dragged over it.

#include <algorithm>
#include <cstdint>

#include "editor/Loader.h"
#include "editor/Main.h"
#include "ui/Image32.h"
#include "ui/ListView.h"

namespace {

// Translucent cyan: alpha 63, red 0, green 255, blue 255.
constexpr TColor32 RegionTint = 0x3F00FFFF;

// Saturates instead of wrapping: a region edge of 2147483657 becomes 2147483647, which FillRectTS
// then clips to the bitmap.
int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Subtracts as unsigned because signed overflow is undefined; WrapSub(5, 8) still gives -3, the
// extent of a drag to the left.
std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// Deselection is ignored, so CurrentItem stays on the row last selected.
void TFMain::LVImageListSelectItem(TListItem* item, bool selected) {
  if (!selected) return;
  CurrentItem = item;
  ShowFrame(item);
}

// Refills the view on each call, since the tint is blended into its pixels and would otherwise
// build up with every mouse move. Assign copies, which keeps the tint out of DiffBitmap.
void TFMain::ShowFrame(TListItem* item) {
  const FrameInfo& info = *Frame(item);
  TBitmap32& view = I32Image->Bitmap();
  if (info.Optimized) {
    view.Assign(*info.DiffBitmap);
  } else {
    LoadImageFile(view, info.Filename);
  }
  // Extents may be negative: RegionX 50 with RegionWidth -20 fills columns 30 to 49.
  const std::int64_t x1 = RegionX;
  const std::int64_t x2 = x1 + RegionWidth;
  const std::int64_t y1 = RegionY;
  const std::int64_t y2 = y1 + RegionHeight;
  view.FillRectTS(ClampToInt(std::min(x1, x2)), ClampToInt(std::min(y1, y2)),
                  ClampToInt(std::max(x1, x2)), ClampToInt(std::max(y1, y2)), RegionTint);
  view.Changed();
}

void TFMain::TrackRegion(int x, int y) {
  const QPoint p = I32Image->ControlToBitmap({x, y});
  RegionWidth = WrapSub(p.x(), RegionX);
  RegionHeight = WrapSub(p.y(), RegionY);
  ShowFrame(CurrentItem);
}

void TFMain::I32ImageMouseDown(int x, int y) {
  if (!CurrentItem) return;
  MouseIsDown = 1;
  const QPoint p = I32Image->ControlToBitmap({x, y});
  // Only the anchor moves here; the extents change with the next TrackRegion.
  RegionX = p.x();
  RegionY = p.y();
}

void TFMain::I32ImageMouseMove(int x, int y) {
  if (!CurrentItem || MouseIsDown == 0) return;
  TrackRegion(x, y);
}

void TFMain::I32ImageMouseUp(int x, int y) {
  if (!CurrentItem) return;
  MouseIsDown = 0;
  TrackRegion(x, y);
}
