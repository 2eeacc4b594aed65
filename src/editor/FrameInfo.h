#pragma once
// One frame of the animation, owned by its row of the frame list.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bitmap32.h"

enum DisposeOp : std::int32_t {
  DisposeNone = 0,
  DisposeBackground = 1,
  DisposePrevious = 2,
};

enum BlendOp : std::int32_t {
  BlendSource = 0,
  BlendOver = 1,
};

struct FrameInfo {
  std::string Filename;
  std::unique_ptr<TBitmap32> DiffBitmap = std::make_unique<TBitmap32>();
  bool Optimized = false;
  std::int32_t Delay = 0;
  std::int32_t Dispose = DisposeNone;
  std::int32_t Blend = BlendSource;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t W = 0;
  std::int32_t H = 0;
};
