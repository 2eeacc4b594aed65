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

// The comparison a vector of four pixels at a time. Each kernel answers, per word, all ones
// where the pixel matches. The scalar forms above take the few pixels at a span's end.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

template <class To, class From>
To Reinterpret(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  To out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

struct ExactVector {
  Words4 operator()(Words4 b, Words4 n) const {
    return Reinterpret<Words4>(((b ^ n) & kColourBits) == 0);
  }
};

// |b - n| as max - min byte by byte, within the tolerance when no larger than tolerance - 1,
// so only for tolerances 1 to 255 (the others match nothing or everything). Byte max, min
// and compare are baseline vector instructions of every target we build for.
struct LossyVector {
  Bytes16 limit;
  explicit LossyVector(std::int32_t tolerance) {
    for (int i = 0; i < 16; ++i) limit[i] = static_cast<std::uint8_t>(tolerance - 1);
  }
  Words4 operator()(Words4 bw, Words4 nw) const {
    const Bytes16 b = Reinterpret<Bytes16>(bw);
    const Bytes16 n = Reinterpret<Bytes16>(nw);
    const Bytes16 distance = (b > n ? b : n) - (b > n ? n : b);
    const auto within = (distance > limit ? distance : limit) == limit;
    // A pixel matches when its three colour bytes are within; its alpha byte is not asked.
    return Reinterpret<Words4>((Reinterpret<Words4>(within) | 0xFF000000u) == 0xFFFFFFFFu);
  }
};

struct NoVector {
  Words4 operator()(Words4, Words4) const { return Words4{}; }
};

struct AnyVector {
  Words4 operator()(Words4, Words4) const { return ~Words4{}; }
};

// diff := next with every matching pixel 0, shown := next with every matching pixel taken
// from back. diff may be the very row of next and shown that of back: each pixel is read
// before it is written. Answers the OR of the diff words, 0 when the span came out empty.
template <class Vector, class Scalar>
TColor32 CompareSpan(const TColor32* back, const TColor32* next, TColor32* diff, TColor32* shown,
                     int count, Vector vector, Scalar match) {
  Words4 filled{};
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    Words4 b;
    Words4 n;
    std::memcpy(&b, back + x, sizeof b);
    std::memcpy(&n, next + x, sizeof n);
    const Words4 same = vector(b, n);
    const Words4 d = n & ~same;
    const Words4 s = (b & same) | d;
    std::memcpy(diff + x, &d, sizeof d);
    std::memcpy(shown + x, &s, sizeof s);
    filled |= d;
  }
  TColor32 any = filled[0] | filled[1] | filled[2] | filled[3];
  for (; x < count; ++x) {
    const TColor32 b = back[x];
    const TColor32 n = next[x];
    const bool same = match(b, n);
    diff[x] = same ? 0u : n;
    shown[x] = same ? b : n;
    any |= diff[x];
  }
  return any;
}

// Pixels that count as matching without a look: cleared, and the backdrop stays shown.
void KeepBackdrop(const TColor32* back, TColor32* diff, TColor32* shown, int count) {
  std::fill(diff, diff + count, 0u);
  if (shown != back) std::copy(back, back + count, shown);
}

// One pair's comparison, row by row, with the region and the kind of match settled once.
class RowMatcher {
 public:
  RowMatcher(const OptimizeSettings& settings, std::int32_t tolerance, int width)
      : settings_(settings), tolerance_(tolerance), width_(width) {
    // The region in 64 bits: origin plus extent may pass the 32-bit range.
    limited_ = settings.SelectedRegionOnly && settings.RegionWidth > 0 && settings.RegionHeight > 0;
    const std::int64_t left = settings.RegionX;
    const std::int64_t right = left + settings.RegionWidth;  // included
    top_ = settings.RegionY;
    bottom_ = top_ + settings.RegionHeight;  // included
    spanBegin_ = limited_ ? static_cast<int>(std::clamp<std::int64_t>(left, 0, width)) : 0;
    const int spanEnd =
        limited_ ? static_cast<int>(std::clamp<std::int64_t>(right + 1, 0, width)) : width;
    spanEnd_ = std::max(spanBegin_, spanEnd);
  }

  // Row y; answers whether its difference holds a word that is not 0.
  bool Row(int y, const TColor32* b, const TColor32* n, TColor32* d, TColor32* s) const {
    int x0 = spanBegin_;
    int x1 = spanEnd_;
    if (limited_ && (y < top_ || y > bottom_)) x0 = x1 = 0;
    KeepBackdrop(b, d, s, x0);
    const int count = x1 - x0;
    b += x0;
    n += x0;
    d += x0;
    s += x0;
    TColor32 any;
    if (!settings_.Lossy) {
      any = CompareSpan(b, n, d, s, count, ExactVector{}, ExactMatch{});
    } else if (tolerance_ <= 0) {
      any = CompareSpan(b, n, d, s, count, NoVector{}, NoMatch{});
    } else if (tolerance_ >= 256) {
      any = CompareSpan(b, n, d, s, count, AnyVector{}, AnyMatch{});
    } else {
      any = CompareSpan(b, n, d, s, count, LossyVector{tolerance_}, LossyMatch{tolerance_});
    }
    KeepBackdrop(b + count, d + count, s + count, width_ - x1);
    return any != 0;
  }

 private:
  const OptimizeSettings& settings_;
  std::int32_t tolerance_;
  int width_;
  bool limited_;
  std::int64_t top_;
  std::int64_t bottom_;
  int spanBegin_;
  int spanEnd_;
};

void CheckSizes(const TBitmap32& backdrop, const TBitmap32& next) {
  if (!next.Empty() && (backdrop.Width() != next.Width() || backdrop.Height() != next.Height())) {
    throw std::logic_error("backdrop and frame differ in size");
  }
}

}  // namespace

void ClearMatching(const TBitmap32& backdrop, const TBitmap32& next,
                   const OptimizeSettings& settings, std::int32_t tolerance, TBitmap32& diff,
                   TBitmap32& nextBackdrop) {
  CheckSizes(backdrop, next);
  const int w = next.Width();
  const int h = next.Height();
  // The working picture first: should memory run out, the frame's own is not yet touched.
  nextBackdrop.SetSize(w, h);
  diff.SetSize(w, h);
  const RowMatcher matcher(settings, tolerance, w);
  for (int y = 0; y < h; ++y) {
    matcher.Row(y, backdrop.ScanLine(y), next.ScanLine(y), diff.ScanLine(y),
                nextBackdrop.ScanLine(y));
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

// The bounding box gathered row by row, told only of the rows that hold a filled word,
// from the top down: each row is read only where it could widen the columns found so far.
class BoxFinder {
 public:
  explicit BoxFinder(int width) : width_(width), minX_(width) {}
  void FilledRow(int y, const TColor32* row) {
    if (first_ < 0) first_ = y;
    last_ = y;
    minX_ = FirstFilled(row, 0, minX_);
    maxX_ = std::max(maxX_, LastFilled(row, maxX_ + 1, width_));
  }
  // No filled row gives 0, 0, 1, 1.
  void Result(std::int32_t& left, std::int32_t& top, std::int32_t& width,
              std::int32_t& height) const {
    if (first_ < 0) {
      left = 0;
      top = 0;
      width = 1;
      height = 1;
      return;
    }
    left = minX_;
    top = first_;
    width = maxX_ - minX_ + 1;
    height = last_ - first_ + 1;
  }

 private:
  int width_;
  int first_ = -1;
  int last_ = -1;
  int minX_;
  int maxX_ = -1;
};

// ClearMatching and GetBoundingBox in one pass and in place: `next` becomes the difference
// picture and `backdrop` what a viewer shows after it, so the pair needs no new picture
// and each row is read once, while it is in the cache.
void DiffInPlace(TBitmap32& backdrop, TBitmap32& next, const OptimizeSettings& settings,
                 std::int32_t tolerance, std::int32_t& left, std::int32_t& top,
                 std::int32_t& width, std::int32_t& height) {
  CheckSizes(backdrop, next);
  const int w = next.Width();
  const int h = next.Height();
  backdrop.SetSize(w, h);  // changes only an empty pair's backdrop
  const RowMatcher matcher(settings, tolerance, w);
  BoxFinder box(w);
  for (int y = 0; y < h; ++y) {
    TColor32* b = backdrop.ScanLine(y);
    TColor32* n = next.ScanLine(y);
    if (matcher.Row(y, b, n, n, b)) box.FilledRow(y, n);
  }
  box.Result(left, top, width, height);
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

  // The working pictures of a run. Each pair's comparison turns NextLoaded into the
  // difference picture, which the frame then takes in exchange for its old one, and
  // Backdrop into what a viewer shows next: no picture is made or copied for a pair.
  auto PrevLoaded = std::make_unique<TBitmap32>();
  auto NextLoaded = std::make_unique<TBitmap32>();
  auto Backdrop = std::make_unique<TBitmap32>();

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
      std::int32_t x, y, w, h;
      DiffInPlace(*Backdrop, *NextLoaded, settings, tolerances[toleranceIndex], x, y, w, h);
      std::swap(frame.DiffBitmap, NextLoaded);
      frame.Optimized = true;
      frame.Blend = BlendOver;
      frame.X = x;
      frame.Y = y;
      frame.W = w;
      frame.H = h;
      if (hooks.FrameChanged) hooks.FrameChanged(i + 1);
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
