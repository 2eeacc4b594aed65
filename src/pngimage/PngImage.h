#pragma once
// TPNGObject: the codec's PNG image. It owns the chunks of a PNG stream in stream order; the
// decoded picture lives in its first chunk, the header chunk (ChunkIHDR.h).
//
// Where the rest of the codec joins this class:
//  - drawing (RenderToCanvas, HasTransparency, TransparencyKind, AlphaRow, PixelRow): override
//    the TGraphic slots here and put the bodies in a file pair of their own;
//  - conversion (ExportTo, ImportFrom, TakeFromClipboard, PutOnClipboard): likewise;
//  - pixel access and palette (PaletteHandle, ApplyPaletteHandle, ReadPixel, WritePixel):
//    ReadPixel and WritePixel are this class's own new virtual slots, after those of TGraphic.
//  - writing: EncodeStream calls every chunk's WriteChunk; the image-data writer is
//    TChunkIDAT::WriteChunk (ChunkIDAT.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Gdi.h"
#include "platform/Graphic.h"
#include "pngimage/Drawing.h"
#include "pngimage/PngList.h"

class TChunk;
class TChunkIHDR;

class TPNGObject : public TGraphic {
 public:
  // The field defaults are those of the virtual constructor.
  TPNGObject();
  ~TPNGObject() override;  // frees every chunk, the list and the cached palette

  // The virtual constructor, as the picture-format registry calls it.
  static std::unique_ptr<TPNGObject> CreateEmpty();
  static std::unique_ptr<TGraphic> CreateGraphic();

  std::string ClassName() const override { return "TPNGObject"; }

  // TGraphic slots of this unit.
  bool IsBlank() const override;
  int PictureHeight() const override;
  int PictureWidth() const override;
  // A PNG keeps its size: both raise EPngError "can not be resize".
  void ChangeHeight(int height) override;
  void ChangeWidth(int width) override;
  void DecodeStream(TStream& stream) override;
  void EncodeStream(TStream& stream) const override;

  // Destroys every chunk and resets the gamma tables.
  void EmptyChunkList();
  void ResetGamma();
  bool HasHeader() const;
  // The first chunk, raising EPNGHeaderNotPresent when it is not a header chunk.
  TChunkIHDR& HeaderChunk() const;
  // Bytes of one packed row without its filter byte, and the filters' look-back distance;
  // both 0 without a header.
  void RowLayout(std::int32_t& RowLength, std::int32_t& PixelBytes) const;

  // Takes ownership of a chunk and puts it last in the list.
  TChunk* AppendChunk(std::unique_ptr<TChunk> chunk);

  // Writing (IdatWrite.cpp): IdatLimit := value, but never below 65535.
  void SetLargestIdat(std::uint32_t value);

  // Conversion (Convert.cpp). A TPNGObject or a TBitmap is taken and given; any other class
  // raises the class library's "Cannot assign a <source> to a <target>".
  void ExportTo(TPersistent& target) const override;
  void ImportFrom(const TPersistent& source) override;
  // Through a bitmap of the clipboard's bitmap format.
  void TakeFromClipboard(std::uint16_t format, std::uintptr_t data, HPALETTE palette) override;
  void PutOnClipboard(std::uint16_t& format, std::uintptr_t& data,
                      HPALETTE& palette) const override;
  // The picture of a bitmap: IHDR, PLTE below 16 bits per pixel, tRNS of `colour` when
  // transparent, IDAT, IEND. Handle 0 (an empty bitmap) leaves the image blank; any other
  // handle that is no bitmap raises EInvalidGraphic and changes nothing.
  void ImportBitmapHandle(HBITMAP handle, bool transparent, COLORREF colour);
  // Every chunk of `source`, class by class, and its four writer settings; the gamma tables
  // are the identity afterwards.
  void CopyFromImage(const TPNGObject& source);

  // Palette and pixels (PixelAccess.cpp). Grey and palette pictures have a logical palette
  // of their 256 colour-table entries, made once and owned by the image.
  HPALETTE PaletteHandle() override;
  // The palette's colours into the colour table of a grey or palette picture.
  void ApplyPaletteHandle(HPALETTE palette) override;
  // The colour of a pixel; 0 outside the picture.
  virtual COLORREF ReadPixel(std::uint32_t x, std::uint32_t y) const;
  // Sets a pixel; nothing happens outside the picture.
  virtual void WritePixel(std::uint32_t x, std::uint32_t y, COLORREF colour);

  // Drawing (Drawing.cpp). All but ImageKeyColor and RenderToCanvas need the header chunk.
  TTransparencyKind TransparencyKind() const;
  bool HasTransparency() const override;
  // The first tRNS chunk's key colour; black without one.
  COLORREF ImageKeyColor() const;
  // Row y from the top of the alpha plane (grey with alpha and RGBA only, else none) and of
  // the DIB; y is not checked against the height.
  std::uint8_t* AlphaRow(std::int32_t y) const;
  std::uint8_t* PixelRow(std::int32_t y) const;
  // Draws nothing without a header; else by TransparencyKind: a stretched copy, the
  // key-colour road or the graded blend.
  void RenderToCanvas(TCanvas& canvas, const TRect& rect) override;
  // The picture blended at its own size over the pixels at rect's top-left corner.
  void BlendPartial(HDC dc, const TRect& rect) const;

  std::uint8_t GammaLut[256] = {};
  std::uint8_t UngammaLut[256] = {};
  HPALETTE CachedPalette = 0;
  std::uint8_t AllowedFilters = 2;  // bit n allows filter type n; {rfSub}
  std::uint8_t DeflateLevel = 7;
  std::uint32_t IdatLimit = 65535;
  std::uint8_t InterlaceKind = 0;
  TPNGList OwnedChunks;
  // Bytes the compressed texts have inflated since the list was last emptied: all texts of
  // one image share one bound (ChunkText.h).
  std::size_t InflatedText = 0;
};
