/*
 * Turns the 13 header bytes into an empty picture and writes them back from the same fields.
 * Reading checks the values, then allocates: the earlier picture is freed, the sizes are checked,
 * and a zeroed bitmap section is made, with a zeroed alpha plane for the colour types that carry
 * alpha. Copying sets the fields first and allocates from them, so both pictures share one layout
 * before pixels move. The palette chunk stores its colours in the table kept here, so it has to be
 * read after this one.
 */
#include "pngimage/ChunkIHDR.h"

#include <cstdlib>
#include <cstring>

#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"
#include "platform/SizeCheck.h"

const TChunkClass TChunkIHDR::Class = {"TChunkIHDR", &NewChunkOfClass<TChunkIHDR>};

// Bitmap sections have no usual 2-bit format, so depth 2 goes up to 4, while depth 16 keeps one
// byte per sample. The 24-bit types ignore the depth, so a nonzero answer does not prove that rows
// can be decoded; HasRowLayout decides that.
int DibBitCount(std::uint8_t colourKind, std::uint8_t sampleDepth) {
  switch (colourKind) {
    case ckGrey:
    case ckIndexed:
    case ckGreyAlpha:
      switch (sampleDepth) {
        case 1: return 1;
        case 2:
        case 4: return 4;
        case 8:
        case 16: return 8;
        default: return 0;
      }
    case ckRgb:
    case ckRgbAlpha: return 24;
    default: return 0;
  }
}

bool HasRowLayout(std::uint8_t colourKind, std::uint8_t sampleDepth) {
  switch (colourKind) {
    case ckGrey:
    case ckIndexed:
      return sampleDepth == 1 || sampleDepth == 2 || sampleDepth == 4 || sampleDepth == 8 ||
             sampleDepth == 16;
    case ckRgb:
    case ckGreyAlpha:
    case ckRgbAlpha: return sampleDepth == 8 || sampleDepth == 16;
    default: return false;
  }
}

void TChunkIHDR::FreeBytes::operator()(std::uint8_t* p) const { std::free(p); }

TChunkIHDR::~TChunkIHDR() { ReleaseBitmap(); }

// A second call finds everything null and does nothing, so the destructor can follow a failed
// allocation. DibBits is only cleared, because its memory belongs to the section and goes with
// DeleteObject.
void TChunkIHDR::ReleaseBitmap() {
  if (BitmapHandle != 0) DeleteObject(BitmapHandle);
  if (BitmapDC != 0) DeleteDC(BitmapDC);
  alphaStorage_.reset();
  BitmapHandle = 0;
  BitmapDC = 0;
  AlphaPlane = nullptr;
  DibBits = nullptr;
}

void TChunkIHDR::InitBitmapHeader(int bitCount, bool paletted) {
  Paletted = paletted;
  DibInfo = TDibInfo{};
  BITMAPINFOHEADER& h = DibInfo.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = static_cast<std::int32_t>(PixelsWide);
  // A positive height makes the section bottom-up, as the row address formula expects.
  h.biHeight = static_cast<std::int32_t>(PixelsHigh);
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bitCount);
  h.biCompression = BI_RGB;
}

void TChunkIHDR::AllocateBitmap() {
  // This wipes the colour table too, so palette entries have to be filled in after this call.
  DibInfo = TDibInfo{};
  ReleaseBitmap();
  if (OwnerImage != nullptr && OwnerImage->CachedPalette != 0) {
    DeleteObject(OwnerImage->CachedPalette);
    OwnerImage->CachedPalette = 0;
  }

  const int bitCount = DibBitCount(ColourKind, SampleDepth);
  if (bitCount != 0) InitBitmapHeader(bitCount, bitCount != 24);
  RowStride = bitCount == 0 ? 0 : DibStride(bitCount, static_cast<int>(PixelsWide));

  // Every size is checked before anything is made: a header may claim far more than the
  // machine holds, and nothing may be written through a buffer that is not there.
  const bool hasAlpha = ColourKind == ckGreyAlpha || ColourKind == ckRgbAlpha;
  // At the largest size ReadBody accepts, 65535 by 65535 in 24 bits, a row takes 196608 bytes and
  // the picture 12884705280, far past 32 bits.
  const auto pixelBytes = ImageBytes(RowStride, PixelsHigh, 1);
  const auto alphaBytes = ImageBytes(PixelsWide, PixelsHigh, 1);
  if (RowStride < 0 || !pixelBytes || (hasAlpha && !alphaBytes))
    RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);

  if (hasAlpha && *alphaBytes > 0) {
    alphaStorage_.reset(static_cast<std::uint8_t*>(std::calloc(*alphaBytes, 1)));
    if (!alphaStorage_) RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
    AlphaPlane = alphaStorage_.get();
  }

  BitmapDC = CreateCompatibleDC(0);
  if (bitCount != 0 && *pixelBytes > 0) {
    void* bits = nullptr;
    BitmapHandle = CreateDIBSection(BitmapDC, DibInfo.AsBitmapInfo(), DIB_RGB_COLORS, &bits,
                                    nullptr, 0);
    // The alpha plane and device context may already exist here, so they are released before
    // raising.
    if (BitmapHandle == 0) {
      ReleaseBitmap();
      RaiseCodecMessage<EPNGOutMemory>(kMsgOutOfResources);
    }
    // The section's memory comes zeroed.
    DibBits = static_cast<std::uint8_t*>(bits);
  }
}

bool TChunkIHDR::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  // Guards the fixed offsets below, the last being b[12]; bytes after the thirteenth are ignored.
  if (BodySize < 13) RaiseCodecMessage<EPngInvalidIHDR>(kMsgInvalidIhdr);
  const std::uint8_t* b = Body.data();
  PixelsWide = BigEndian32(b);
  PixelsHigh = BigEndian32(b + 4);
  SampleDepth = b[8];
  ColourKind = b[9];
  CompressionCode = b[10];
  FilterCode = b[11];
  InterlaceCode = b[12];
  if (PixelsWide > 65535 || PixelsHigh > 65535)
    RaiseCodecMessage<EPNGSizeExceeds>(kMsgSizeExceeds);
  if (CompressionCode != 0) RaiseCodecMessage<EPNGUnknownCompression>(kMsgUnknownCompression);
  if (InterlaceCode > 1) RaiseCodecMessage<EPNGUnknownInterlace>(kMsgUnknownInterlace);
  // A colour type and depth whose rows we have no way to hold is refused here, before a
  // picture is made for it: it is the header that is broken.
  if (!HasRowLayout(ColourKind, SampleDepth)) RaiseCodecMessage<EPngInvalidIHDR>(kMsgInvalidIhdr);
  if (OwnerImage != nullptr) OwnerImage->InterlaceKind = InterlaceCode;
  AllocateBitmap();
  return true;
}

bool TChunkIHDR::WriteChunk(TStream& stream) {
  // The bitmap holds 2-bit samples in four bits, and the field itself is changed, so code that
  // consults the depth after this sees 4 as well.
  if (SampleDepth == 2) SampleDepth = 4;
  ResizeBody(13);
  std::uint8_t* b = Body.data();
  PutBigEndian32(b, PixelsWide);
  PutBigEndian32(b + 4, PixelsHigh);
  b[8] = SampleDepth;
  b[9] = ColourKind;
  b[10] = CompressionCode;
  b[11] = FilterCode;
  b[12] = OwnerImage != nullptr ? OwnerImage->InterlaceKind : InterlaceCode;
  return TChunk::WriteChunk(stream);
}

void TChunkIHDR::CopyChunk(const TChunk& source) {
  const TChunkIHDR* other = &CompatibleSource<TChunkIHDR>(source);
  PixelsWide = other->PixelsWide;
  PixelsHigh = other->PixelsHigh;
  SampleDepth = other->SampleDepth;
  ColourKind = other->ColourKind;
  CompressionCode = other->CompressionCode;
  FilterCode = other->FilterCode;
  InterlaceCode = other->InterlaceCode;
  AllocateBitmap();
  // Equal fields give equal strides, so one length fits both buffers. The pointers are null when
  // the picture has no pixels.
  if (DibBits != nullptr && other->DibBits != nullptr)
    std::memcpy(DibBits, other->DibBits,
                static_cast<std::size_t>(RowStride) * static_cast<std::size_t>(PixelsHigh));
  if (AlphaPlane != nullptr && other->AlphaPlane != nullptr)
    std::memcpy(AlphaPlane, other->AlphaPlane,
                static_cast<std::size_t>(PixelsWide) * static_cast<std::size_t>(PixelsHigh));
  std::memcpy(DibInfo.bmiColors, other->DibInfo.bmiColors, sizeof DibInfo.bmiColors);
}
