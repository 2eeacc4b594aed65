// The delay, dispose, blend and offset commands over the rows of the frame list.

#include <QCheckBox>
#include <QLineEdit>

#include "editor/Main.h"
#include "platform/TextUtils.h"
#include "ui/ListView.h"

namespace {

// Offsets walk in 32-bit two's complement: they wrap instead of failing.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  // The sum is taken in unsigned arithmetic because signed overflow is undefined: 2147483647 plus
  // 1 comes out as -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// Visits rows from top to bottom, calling `change` once per row it touches; BOffsetClick relies on
// that order.
void TFMain::ChangeRows(bool everyRow, const std::function<void(FrameInfo&)>& change) {
  TListUpdate update(*LVImageList);
  for (int i = 0; i < LVImageList->Count(); ++i) {
    TListItem* item = LVImageList->Item(i);
    if (!everyRow && !item->Selected()) continue;
    FrameInfo* info = Frame(item);
    change(*info);
    // `change` alters only the record, so the row's texts are rebuilt from it here.
    UpdateListItem(item, info);
  }
}

void TFMain::ApplyDelay(std::int32_t value) {
  // Only the delay can reach unselected rows, when CBAll is checked.
  ChangeRows(CBAll->isChecked(), [value](FrameInfo& f) { f.Delay = value; });
}

void TFMain::ApplyDispose(std::int32_t value) {
  ChangeRows(false, [value](FrameInfo& f) { f.Dispose = value; });
}

void TFMain::ApplyBlend(std::int32_t value) {
  ChangeRows(false, [value](FrameInfo& f) { f.Blend = value; });
}

void TFMain::BDelayMsecClick() {
  const std::int32_t v = StrToIntDef(EditText(EDelay), 0);
  // Text that is no number reads as 0 and stops here, leaving the rows unchanged.
  if (v >= 1) ApplyDelay(v);
}

void TFMain::BDelayFpsClick() {
  const std::int32_t v = StrToIntDef(EditText(EDelay), 0);
  // The check also keeps the division from a zero divisor. It truncates: 30 gives 33 ms, and
  // anything above 1000 gives 0.
  if (v >= 1) ApplyDelay(1000 / v);
}

void TFMain::BDisposeNoneClick() { ApplyDispose(DisposeNone); }
void TFMain::BDisposeBackgroundClick() { ApplyDispose(DisposeBackground); }
void TFMain::BDisposePreviousClick() { ApplyDispose(DisposePrevious); }
void TFMain::BBlendSourceClick() { ApplyBlend(BlendSource); }
void TFMain::BBlendOverClick() { ApplyBlend(BlendOver); }

void TFMain::BOffsetClick() {
  std::int32_t x = StrToIntDef(EditText(EOffsetX), 0);
  std::int32_t y = StrToIntDef(EditText(EOffsetY), 0);
  const std::int32_t dx = StrToIntDef(EditText(EIncrementX), 0);
  const std::int32_t dy = StrToIntDef(EditText(EIncrementY), 0);
  // Captured by reference so x and y advance per selected row: start 10, step 5 gives 10, 15, 20,
  // with unselected rows using up no step.
  ChangeRows(false, [&](FrameInfo& f) {
    f.X = x;
    f.Y = y;
    x = WrapAdd(x, dx);
    y = WrapAdd(y, dy);
  });
}
