#pragma once
// Saving the frame list as one animated PNG. The stages are plain functions over frame
// records and bitmaps; the Save button only reads the window and calls them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/FrameInfo.h"
#include "platform/Bitmap32.h"

// The save's own failures, as the error box shows them.
inline constexpr char kCannotOpenOutput[] = "couldn't open original png";
inline constexpr char kCannotCreateWriter[] = "unable to create write struct";
inline constexpr char kWriteFailed[] = "something didn't work while writing";

// Where a frame lands on the canvas and which pixel of its source picture it starts from.
struct FramePlacement {
  std::int32_t X;
  std::int32_t Y;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t SourceX;
  std::int32_t SourceY;
};

// An optimized frame keeps its rectangle and reads the same place of its DiffBitmap. Any
// other frame is clipped to the canvas and reads its picture from the clipped corner on;
// when none of it lies on the canvas its width or height comes out 0 or less.
FramePlacement PlaceFrame(const FrameInfo& frame, std::int32_t canvasWidth,
                          std::int32_t canvasHeight);

// True when the placement's source rectangle lies inside `source`.
bool SourceCovers(const TBitmap32& source, const FramePlacement& placement);

// `count` ARGB words as the bytes red, green, blue, alpha each, alpha left straight.
void ArgbToRgba(const TColor32* source, std::size_t count, std::uint8_t* out);

// Told while saving: the number of frames once the file's start is written, then once
// after every frame.
struct SaveProgress {
  std::function<void(int frames)> Started;
  std::function<void()> FrameWritten;
};

// Writes `frames` (at least one, in list order) to `path` as one animated PNG whose canvas
// is the first frame's picture. Raises the three messages above, or the loader's own when
// a frame's file cannot be read. The animation is written into a new file in the target's
// folder, which takes the target's place only once it is whole, flushed and closed: after a
// failure the target is as it was (or still absent) and the new file is gone. So a frame's
// own file can be saved over, and a folder that takes no new file fails to open. A target
// that is no regular file (a device, a pipe) is written in place.
void SaveAnimation(const std::string& path, const std::vector<const FrameInfo*>& frames,
                   std::int32_t compressionLevel, std::int32_t loop,
                   const SaveProgress& progress);
