#pragma once
// The class library's JPEG picture, decoded by libjpeg into a bitmap: colour files to 24 bits
// per pixel, greyscale files to 236 grey levels with Floyd-Steinberg dithering. Decoding is
// always at full scale with the floating-point inverse DCT, fancy upsampling and block
// smoothing.

#include <string>

#include "platform/Bmp.h"
#include "platform/Exception.h"

class TStream;
class TBitmap32;

// Every failure libjpeg reports: "JPEG error #<libjpeg's message number>".
class EJPEG : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

class TJPEGImage {
 public:
  // A file libjpeg refuses raises EJPEG and leaves the picture as it was; so does a
  // picture too large for any TBitmap32, with what its SetSize would raise, before libjpeg
  // or this class makes a buffer for it.
  void LoadFromFile(const std::string& path);
  // Reads from the stream's position to the end of the JPEG data.
  void LoadFromStream(TStream& stream);

  int Width() const { return bitmap_.Width(); }
  int Height() const { return bitmap_.Height(); }
  bool Empty() const { return bitmap_.Empty(); }
  // True when the file held one grey component.
  bool Grayscale() const { return grayscale_; }
  // The decoded picture: pf24bit, or pf8bit with the grey levels in its table.
  const TBitmap& Bitmap() const { return bitmap_; }

  // `target` takes the picture's size and every pixel, alpha 255.
  void AssignTo(TBitmap32& target) const { bitmap_.AssignTo(target); }

 private:
  TBitmap bitmap_;
  bool grayscale_ = false;
};
