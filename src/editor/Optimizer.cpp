#include "editor/Optimizer.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "editor/Loader.h"
#include "editor/Main.h"
#include "platform/TextUtils.h"
#include "ui/Application.h"
#include "ui/ListView.h"
#include "ui/ProgressBar.h"

std::vector<std::int32_t> ReadTolerances(const std::string& text) {
  std::vector<std::string> items = SplitCommaText(text);
  if (items.empty()) items.emplace_back("10");
  std::vector<std::int32_t> tolerances;
  tolerances.reserve(items.size());
  for (const std::string& item : items) tolerances.push_back(StrToIntDef(item, 0));
  return tolerances;
}

namespace {

constexpr TColor32 kColourBits = 0x00FFFFFFu;

struct ExactMatch {
  bool operator()(TColor32 a, TColor32 b) const { return ((a ^ b) & kColourBits) == 0; }
};

// Every channel strictly closer than the tolerance: the scalar form, for the few pixels
// at the end of a span that do not fill a vector.
struct LossyMatch {
  std::int32_t tolerance;
  bool Close(TColor32 a, TColor32 b, int shift) const {
    const std::int32_t d = static_cast<std::int32_t>((a >> shift) & 0xFF) -
                           static_cast<std::int32_t>((b >> shift) & 0xFF);
    return d < tolerance && -d < tolerance;
  }
  bool operator()(TColor32 a, TColor32 b) const {
    return Close(a, b, 16) && Close(a, b, 8) && Close(a, b, 0);
  }
};

struct NoMatch {
  bool operator()(TColor32, TColor32) const { return false; }
};

struct AnyMatch {
  bool operator()(TColor32, TColor32) const { return true; }
};

// Written without branches so that the compiler can keep whole vectors of pixels going.
template <class Match>
void CompareSpan(const TColor32* back, const TColor32* next, TColor32* diff, TColor32* shown,
                 int count, Match match) {
  for (int x = 0; x < count; ++x) {
    const TColor32 b = back[x];
    const TColor32 n = next[x];
    const bool same = match(b, n);
    diff[x] = same ? 0u : n;
    shown[x] = same ? b : n;
  }
}

// The lossy comparison four pixels at a time, byte by byte: |b - n| as max - min, within
// the tolerance when no larger than tolerance - 1, so only for tolerances 1 to 255 (the
// caller takes the others as matching nothing or everything). Byte max, min and compare
// are baseline vector instructions of every target we build for.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

template <class To, class From>
To Reinterpret(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  To out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

void LossySpan(const TColor32* back, const TColor32* next, TColor32* diff, TColor32* shown,
               int count, std::int32_t tolerance) {
  Bytes16 limit;
  for (int i = 0; i < 16; ++i) limit[i] = static_cast<std::uint8_t>(tolerance - 1);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    Bytes16 b;
    Bytes16 n;
    std::memcpy(&b, back + x, sizeof b);
    std::memcpy(&n, next + x, sizeof n);
    const Bytes16 distance = (b > n ? b : n) - (b > n ? n : b);
    const auto within = (distance > limit ? distance : limit) == limit;
    // A pixel matches when its three colour bytes are within; its alpha byte is not asked.
    const auto same = (Reinterpret<Words4>(within) | 0xFF000000u) == 0xFFFFFFFFu;
    const Words4 d = Reinterpret<Words4>(n) & ~Reinterpret<Words4>(same);
    const Words4 s = (Reinterpret<Words4>(b) & Reinterpret<Words4>(same)) | d;
    std::memcpy(diff + x, &d, sizeof d);
    std::memcpy(shown + x, &s, sizeof s);
  }
  CompareSpan(back + x, next + x, diff + x, shown + x, count - x, LossyMatch{tolerance});
}

// Pixels that count as matching without a look: cleared, and the backdrop stays shown.
void KeepBackdrop(const TColor32* back, TColor32* diff, TColor32* shown, int count) {
  std::fill(diff, diff + count, 0u);
  std::copy(back, back + count, shown);
}

}  // namespace

void ClearMatching(const TBitmap32& backdrop, const TBitmap32& next,
                   const OptimizeSettings& settings, std::int32_t tolerance, TBitmap32& diff,
                   TBitmap32& nextBackdrop) {
  const int w = next.Width();
  const int h = next.Height();
  if (!next.Empty() && (backdrop.Width() != w || backdrop.Height() != h)) {
    throw std::logic_error("backdrop and frame differ in size");
  }
  // The working picture first: should memory run out, the frame's own is not yet touched.
  nextBackdrop.SetSize(w, h);
  diff.SetSize(w, h);

  // The region in 64 bits: origin plus extent may pass the 32-bit range.
  const bool limited =
      settings.SelectedRegionOnly && settings.RegionWidth > 0 && settings.RegionHeight > 0;
  const std::int64_t left = settings.RegionX;
  const std::int64_t right = left + settings.RegionWidth;  // included
  const std::int64_t top = settings.RegionY;
  const std::int64_t bottom = top + settings.RegionHeight;  // included
  const int spanBegin = limited ? static_cast<int>(std::clamp<std::int64_t>(left, 0, w)) : 0;
  const int spanEnd = limited ? static_cast<int>(std::clamp<std::int64_t>(right + 1, 0, w)) : w;

  for (int y = 0; y < h; ++y) {
    const TColor32* b = backdrop.ScanLine(y);
    const TColor32* n = next.ScanLine(y);
    TColor32* d = diff.ScanLine(y);
    TColor32* s = nextBackdrop.ScanLine(y);
    int x0 = spanBegin;
    int x1 = std::max(spanBegin, spanEnd);
    if (limited && (y < top || y > bottom)) x0 = x1 = 0;
    KeepBackdrop(b, d, s, x0);
    if (!settings.Lossy) {
      CompareSpan(b + x0, n + x0, d + x0, s + x0, x1 - x0, ExactMatch{});
    } else if (tolerance <= 0) {
      CompareSpan(b + x0, n + x0, d + x0, s + x0, x1 - x0, NoMatch{});
    } else if (tolerance >= 256) {
      CompareSpan(b + x0, n + x0, d + x0, s + x0, x1 - x0, AnyMatch{});
    } else {
      LossySpan(b + x0, n + x0, d + x0, s + x0, x1 - x0, tolerance);
    }
    KeepBackdrop(b + x1, d + x1, s + x1, w - x1);
  }
}

namespace {

// No early exit: a plain OR over the words is what vectorizes.
bool AllZero(const TColor32* words, int count) {
  TColor32 any = 0;
  for (int x = 0; x < count; ++x) any |= words[x];
  return any == 0;
}

constexpr int kBlock = 16;

// The first filled column in [from, to), or `to`.
int FirstFilled(const TColor32* row, int from, int to) {
  int x = from;
  while (x + kBlock <= to && AllZero(row + x, kBlock)) x += kBlock;
  while (x < to && row[x] == 0) ++x;
  return x;
}

// The last filled column in [from, to), or from - 1.
int LastFilled(const TColor32* row, int from, int to) {
  int x = to;
  while (x - kBlock >= from && AllZero(row + x - kBlock, kBlock)) x -= kBlock;
  while (x > from && row[x - 1] == 0) --x;
  return x - 1;
}

}  // namespace

void GetBoundingBox(const TBitmap32& bitmap, std::int32_t& left, std::int32_t& top,
                    std::int32_t& width, std::int32_t& height) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  int first = 0;
  while (first < h && AllZero(bitmap.ScanLine(first), w)) ++first;
  if (first == h) {
    left = 0;
    top = 0;
    width = 1;
    height = 1;
    return;
  }
  int last = h - 1;
  while (AllZero(bitmap.ScanLine(last), w)) --last;  // stops at `first` at the latest
  // Each row only has to be read where it could widen the columns found so far.
  int minX = w;
  int maxX = -1;
  for (int y = first; y <= last; ++y) {
    const TColor32* row = bitmap.ScanLine(y);
    minX = FirstFilled(row, 0, minX);
    maxX = std::max(maxX, LastFilled(row, maxX + 1, w));
  }
  left = minX;
  top = first;
  width = maxX - minX + 1;
  height = last - first + 1;
}

void OptimizeFrames(const std::vector<OptimizeRow>& rows, const OptimizeSettings& settings,
                    const OptimizeHooks& hooks) {
  if (rows.size() < 2) return;
  const std::vector<std::int32_t> tolerances =
      settings.Tolerances.empty() ? std::vector<std::int32_t>{10} : settings.Tolerances;

  // The four working pictures of a run; a viewer's picture is handed on by swapping.
  auto PrevLoaded = std::make_unique<TBitmap32>();
  auto NextLoaded = std::make_unique<TBitmap32>();
  auto Backdrop = std::make_unique<TBitmap32>();
  auto NextBackdrop = std::make_unique<TBitmap32>();

  hooks.Load(*Backdrop, rows[0].Frame->Filename);
  std::size_t toleranceIndex = 0;
  if (hooks.Started) hooks.Started();

  bool pairBeforeProcessed = true;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (settings.SelectedImageOnly && !(rows[i].Selected && rows[i + 1].Selected)) {
      pairBeforeProcessed = false;
      continue;
    }
    // The chain of shown pictures starts afresh after a pair that was left alone.
    if (i > 0 && !pairBeforeProcessed) hooks.Load(*Backdrop, rows[i].Frame->Filename);
    hooks.Load(*PrevLoaded, rows[i].Frame->Filename);
    hooks.Load(*NextLoaded, rows[i + 1].Frame->Filename);

    pairBeforeProcessed = PrevLoaded->Width() == NextLoaded->Width() &&
                          PrevLoaded->Height() == NextLoaded->Height();
    if (pairBeforeProcessed) {
      FrameInfo& frame = *rows[i + 1].Frame;
      ClearMatching(*Backdrop, *NextLoaded, settings, tolerances[toleranceIndex],
                    *frame.DiffBitmap, *NextBackdrop);
      frame.Optimized = true;
      frame.Blend = BlendOver;
      GetBoundingBox(*frame.DiffBitmap, frame.X, frame.Y, frame.W, frame.H);
      if (hooks.FrameChanged) hooks.FrameChanged(i + 1);
      std::swap(Backdrop, NextBackdrop);
    }
    toleranceIndex = (toleranceIndex + 1) % tolerances.size();
    if (hooks.PairDone) hooks.PairDone();
  }
}

void TFMain::BOptimizeClick() {
  const int count = LVImageList->Count();
  if (count < 2) return;
  TBusy busy;
  repaint();

  OptimizeSettings settings;
  settings.Tolerances = ReadTolerances(EditText(ELossy));
  settings.Lossy = CBLossy->isChecked();
  settings.SelectedImageOnly = CBSelectedImage->isChecked();
  settings.SelectedRegionOnly = CBSelectedRegion->isChecked();
  settings.RegionX = RegionX;
  settings.RegionY = RegionY;
  settings.RegionWidth = RegionWidth;
  settings.RegionHeight = RegionHeight;

  std::vector<OptimizeRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TListItem* item = LVImageList->Item(i);
    rows.push_back({Frame(item), item->Selected()});
  }

  // Opened once the first frame has loaded; closed on every way out.
  std::optional<TListUpdate> update;
  OptimizeHooks hooks;
  hooks.Load = LoadImageFile;
  hooks.Started = [&] {
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetMax(count - 1);
    update.emplace(*LVImageList);
  };
  hooks.FrameChanged = [&](std::size_t row) {
    TListItem* item = LVImageList->Item(static_cast<int>(row));
    UpdateListItem(item, Frame(item));
  };
  hooks.PairDone = [&] { ProgressBar1->StepIt(); };
  OptimizeFrames(rows, settings, hooks);
  update.reset();
  LVImageList->repaint();
}
