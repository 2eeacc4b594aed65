#pragma once
// The class library's bitmap: reads and writes Windows BMP files and holds the picture as a
// device-independent bitmap of 1, 4, 8, 24 or 32 bits per pixel.

#include <cstdint>
#include <string>
#include <vector>

class TStream;
class TBitmap32;

// A colour-table entry as BMP files and DIBs store it.
struct TRGBQuad {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
};

enum TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

// Bits per pixel of a format: 1, 4, 8, 24 or 32.
int PixelFormatBits(TPixelFormat format);

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  TBitmap(TBitmap&&) = default;
  TBitmap& operator=(TBitmap&&) = default;
  virtual ~TBitmap() = default;

  // A file or stream this reader cannot take raises EInvalidGraphic "Bitmap image is not
  // valid" and leaves the bitmap as it was. Files of 16 bits per pixel are held as 24;
  // 32-bit files with bit masks are held as 32 with every fourth byte 255, while 32-bit
  // files without masks keep their fourth bytes.
  void LoadFromFile(const std::string& path);
  // Reads from the stream's position; the file's offsets count from there.
  void LoadFromStream(TStream& stream);
  // An uncompressed bottom-up BMP in the bitmap's own format.
  void SaveToFile(const std::string& path) const;
  void SaveToStream(TStream& stream) const;

  // A fresh picture, every byte 0 and, for 1, 4 and 8 bits, a table of 2, 16 or 256 black
  // entries. A size that cannot be held raises EOutOfResources and leaves the bitmap as it was.
  void NewImage(int width, int height, TPixelFormat format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TPixelFormat PixelFormat() const { return format_; }
  // Every entry the format can index (2, 16 or 256); empty above 8 bits.
  const std::vector<TRGBQuad>& Colors() const { return colors_; }
  std::vector<TRGBQuad>& Colors() { return colors_; }

  // Row y counted from the top; rows are padded to 4 bytes as in a DIB. Pixels are indices
  // (most significant bits first), or blue, green, red (and a fourth byte) in that order.
  std::uint8_t* ScanLine(int y) { return bits_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* ScanLine(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * stride_;
  }
  std::size_t BytesPerScanLine() const { return stride_; }

  // `target` takes the bitmap's size and every pixel as an ARGB word; alpha is 255, except
  // for 32 bits per pixel, where it is the fourth byte.
  void AssignTo(TBitmap32& target) const;

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  std::size_t stride_ = 0;
  std::vector<TRGBQuad> colors_;
  std::vector<std::uint8_t> bits_;
};
