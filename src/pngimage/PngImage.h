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
};
