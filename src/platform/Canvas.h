#pragma once
// The class library's canvas, as far as the drawing code needs it: a device context to draw
// on. The canvas does not own the context; whoever made it keeps it alive.

#include "platform/Gdi.h"

class TCanvas {
 public:
  TCanvas() = default;
  explicit TCanvas(HDC handle) : handle_(handle) {}

  HDC Handle() const { return handle_; }
  void SetHandle(HDC handle) { handle_ = handle; }

 private:
  HDC handle_ = 0;
};
