#pragma once
// Difference frames: the pixels of a frame that a viewer already shows become 0, and the
// frame's rectangle shrinks to what is left. The window reads its controls into
// `OptimizeSettings` and hands the rows to `OptimizeFrames`; the stages below it are
// plain functions over bitmaps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/FrameInfo.h"
#include "platform/Bitmap32.h"

// The tolerance box: one tolerance per comma-text item, 0 for an item that is no integer
// (empty items included); a text with no item at all gives the single tolerance 10.
std::vector<std::int32_t> ReadTolerances(const std::string& text);

struct OptimizeSettings {
  // Used in turn, one per pair that is looked at; never empty.
  std::vector<std::int32_t> Tolerances{10};
  // Match within a per-channel tolerance instead of exactly.
  bool Lossy = true;
  // Only pairs whose two rows are both selected.
  bool SelectedImageOnly = false;
  // Outside the region every pixel matches. A region whose width or height is not
  // positive limits nothing; both of its ends are inside.
  bool SelectedRegionOnly = true;
  std::int32_t RegionX = 0;
  std::int32_t RegionY = 0;
  std::int32_t RegionWidth = 0;
  std::int32_t RegionHeight = 0;
};

// Compares `next` with `backdrop` (same size) pixel by pixel in red, green and blue; alpha
// is never compared. `diff` becomes `next` with every matching pixel 0, and `nextBackdrop`
// becomes `next` with every matching pixel taken from `backdrop`: what a viewer shows once
// `diff` is drawn over the backdrop with blend Over.
void ClearMatching(const TBitmap32& backdrop, const TBitmap32& next,
                   const OptimizeSettings& settings, std::int32_t tolerance, TBitmap32& diff,
                   TBitmap32& nextBackdrop);

// The rectangle holding every word that is not 0 (a transparent word with colour bits
// counts as filled). A picture with none, the empty one included, gives 0, 0, 1, 1.
void GetBoundingBox(const TBitmap32& bitmap, std::int32_t& left, std::int32_t& top,
                    std::int32_t& width, std::int32_t& height);

struct OptimizeRow {
  FrameInfo* Frame = nullptr;
  bool Selected = false;
};

struct OptimizeHooks {
  // Fills a bitmap from a frame's file.
  std::function<void(TBitmap32&, const std::string&)> Load;
  // After the first frame was loaded, before the first pair.
  std::function<void()> Started;
  // Row `row`'s frame was rewritten.
  std::function<void(std::size_t row)> FrameChanged;
  // One pair was looked at (processed, or left alone for its sizes).
  std::function<void()> PairDone;
};

// Walks neighbouring rows in pairs and turns the second frame of each pair of equal size
// into a difference frame against what a viewer shows after the first. Every picture comes
// from the files. A failing load ends the walk with its exception; frames processed before
// it keep their new state. Fewer than 2 rows: nothing is loaded and no hook runs.
// A processed frame's DiffBitmap becomes another bitmap object (the walk's loaded picture,
// turned into the difference in place); the frame's former one does not outlive the walk.
void OptimizeFrames(const std::vector<OptimizeRow>& rows, const OptimizeSettings& settings,
                    const OptimizeHooks& hooks);
