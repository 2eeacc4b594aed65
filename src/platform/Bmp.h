#pragma once
// The class library's bitmap: reads and writes Windows BMP files and holds the picture as a
// device-independent bitmap of 1, 4, 8, 24 or 32 bits per pixel.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Gdi.h"
#include "platform/Graphic.h"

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

class TBitmap : public TPersistent {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  TBitmap(TBitmap&&) = default;
  TBitmap& operator=(TBitmap&&) = default;
  ~TBitmap() override = default;

  std::string ClassName() const override { return "TBitmap"; }

  // A file or stream this reader cannot take raises EInvalidGraphic "Bitmap image is not
  // valid" and leaves the bitmap as it was. Files of 16 bits per pixel are held as 24;
  // 32-bit files with bit masks are held as 32 with every fourth byte 255, while 32-bit
  // files without masks keep their fourth bytes. A picture too large for any TBitmap32
  // raises what its SetSize would, before a picture is made.
  void LoadFromFile(const std::string& path);
  // Reads from the stream's position; the file's offsets count from there.
  void LoadFromStream(TStream& stream);
  // An uncompressed bottom-up BMP in the bitmap's own format.
  void SaveToFile(const std::string& path) const;
  void SaveToStream(TStream& stream) const;

  // A fresh picture, every byte 0 and, for 1, 4 and 8 bits, a table of 2, 16 or 256 black
  // entries. A size that cannot be held raises EOutOfResources and leaves the bitmap as it was.
  void NewImage(int width, int height, TPixelFormat format);
  // The same, but the picture's bytes are left as they come: for a reader that writes every
  // byte of every row, padding included, which need not be cleared first.
  void NewImageUncleared(int width, int height, TPixelFormat format);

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

  // The bitmap as the graphics interface sees it: a top-down DIB section of its format and
  // colours over these very pixels, owned by the bitmap, so that what is drawn through the
  // handle or the canvas lands here. None for an empty bitmap. A new picture (a new size,
  // format or file) makes a new handle.
  HBITMAP Handle() const;
  // Takes over a bitmap of the graphics interface: its pixels and colours become this
  // bitmap's (1, 4, 8 and 32 bits as they are, anything else as 24) and the handle is
  // freed. 0 empties the bitmap; a handle that is no bitmap raises EInvalidGraphic.
  void SetHandle(HBITMAP handle);
  // The picture in another format: more bits keep every colour; fewer bits take the colour
  // table from the picture's own colours, the nearest where they do not fit.
  void SetPixelFormat(TPixelFormat format);
  // A new size keeps the pixels the old and new pictures share; the others are 0.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  // A canvas on Handle().
  TCanvas& Canvas();

  // The colour the bitmap's transparent drawing leaves out: the one set, or, until one is
  // set, that of the bottom-left pixel. It may name a system colour.
  COLORREF TransparentColor() const;
  void SetTransparentColor(COLORREF colour);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }

  // The clipboard's bitmap format: a copy of the picture as a bitmap handle, with a palette
  // of its colours for 1, 4 and 8 bits (0 otherwise); both belong to the receiver.
  void SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, HPALETTE& palette) const;
  // The picture of a clipboard bitmap (which stays the clipboard's); the palette, when
  // given, colours an indexed picture. Another format raises EInvalidGraphic "Unsupported
  // clipboard format".
  void LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, HPALETTE palette);

 private:
  // The bitmap record of Handle() over bits_, and the context of Canvas() holding it. It
  // moves with the pixels and goes when they go.
  class THandleView {
   public:
    THandleView() = default;
    THandleView(const THandleView&) = delete;
    THandleView& operator=(const THandleView&) = delete;
    THandleView(THandleView&& other) noexcept { Take(other); }
    THandleView& operator=(THandleView&& other) noexcept {
      if (this != &other) {
        Release();
        Take(other);
      }
      return *this;
    }
    ~THandleView() { Release(); }
    void Release();

    HBITMAP bitmap = 0;
    HDC dc = 0;
    HGDIOBJ previous = 0;

   private:
    void Take(THandleView& other);
  };

  // Storage whose bytes are not cleared when it grows; NewImage clears them itself.
  template <class T>
  struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  using TPictureBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

  void MakeImage(int width, int height, TPixelFormat format, bool clear);
  // The picture of a bitmap handle (which stays its owner's) in `format`, into this
  // bitmap, which must be new.
  void CopyPicture(HBITMAP handle, TPixelFormat format);
  // Pixels and colours of `fresh` become this bitmap's; the transparency settings stay.
  void ReplacePicture(TBitmap& fresh);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  std::size_t stride_ = 0;
  std::vector<TRGBQuad> colors_;
  TPictureBytes bits_;
  COLORREF transparentColor_ = 0;
  bool transparentColorSet_ = false;
  bool transparent_ = false;
  mutable THandleView view_;
  TCanvas canvas_;
};
