#include "pngimage/ChunktRNS.h"

#include <cstring>

#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/PngErrors.h"
#include "pngimage/PngImage.h"

const TChunkClass TChunktRNS::Class = {"TChunktRNS", &NewChunkOfClass<TChunktRNS>};

namespace {

COLORREF Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

bool TChunktRNS::ReadBody(TStream& stream, const std::uint8_t tag[4], std::int32_t length) {
  TChunk::ReadBody(stream, tag, length);
  if (length > 256) RaiseCodecMessage<EPNGInvalidPalette>(kMsgInvalidPalette);
  std::memset(AlphaTable, 255, sizeof AlphaTable);
  std::memcpy(AlphaTable, Body.data(), static_cast<std::size_t>(length));
  switch (RequireOwnerHeader().ColourKind) {
    case ckGrey:
    case ckRgb: OneColorKey = true; break;
    case ckIndexed: {
      int notOpaque = 0;
      for (std::int32_t i = 0; i < length; ++i) notOpaque += AlphaTable[i] != 255;
      OneColorKey = notOpaque == 1;
      break;
    }
    default: break;
  }
  return true;
}

COLORREF TChunktRNS::KeyColor() const {
  const TChunkIHDR& header = RequireOwnerHeader();
  switch (header.ColourKind) {
    case ckGrey: {
      // The grey that a pixel of the key sample shows: the colour-table entry its sample
      // became when it was decoded (the high byte at 16 bits, five times a 2-bit sample).
      const std::uint32_t sample = (AlphaTable[0] << 8) | AlphaTable[1];
      std::uint32_t index = sample;
      switch (header.SampleDepth) {
        case 16: index = sample >> 8; break;
        case 2: index = 5 * (sample & 3u); break;
        default: index = sample & 0xFFu; break;
      }
      const RGBQUAD& c = header.DibInfo.bmiColors[index & 0xFFu];
      return Rgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    case ckRgb: {
      // Likewise the colour a pixel of the key sample is drawn as: the high byte at 16 bits,
      // through the gamma table. The raw low bytes would name another colour, or none.
      const int at = header.SampleDepth == 16 ? 0 : 1;
      const std::uint8_t* lut = OwnerImage->GammaLut;
      return Rgb(lut[AlphaTable[at]], lut[AlphaTable[at + 2]], lut[AlphaTable[at + 4]]);
    }
    case ckIndexed: {
      // Without a palette there is no colour to name: black, as when no entry is clear.
      const auto* palette = OwnerImage->OwnedChunks.FirstOfClass<TChunkPLTE>();
      if (palette == nullptr) return 0;
      for (std::int32_t i = 0; i < BodySize && i < 256; ++i) {
        if (AlphaTable[i] == 0) {
          const std::uint32_t e = palette->PaletteEntry(static_cast<std::uint8_t>(i));
          return Rgb((e >> 16) & 0xFFu, (e >> 8) & 0xFFu, e & 0xFFu);
        }
      }
      return 0;
    }
    default: return 0;
  }
}

void TChunktRNS::SetKeyColor(COLORREF colour) {
  std::memset(AlphaTable, 0, sizeof AlphaTable);
  OneColorKey = true;
  const std::uint8_t red = colour & 0xFFu;
  const std::uint8_t green = (colour >> 8) & 0xFFu;
  const std::uint8_t blue = (colour >> 16) & 0xFFu;
  const TChunkIHDR& header = RequireOwnerHeader();
  switch (header.ColourKind) {
    case ckGrey:
      ResizeBody(2);
      AlphaTable[1] = red;
      break;
    case ckRgb:
      ResizeBody(6);
      AlphaTable[1] = red;
      AlphaTable[3] = green;
      AlphaTable[5] = blue;
      break;
    case ckIndexed: {
      int found = 0;
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = header.DibInfo.bmiColors[i];
        if (c.rgbBlue == blue && c.rgbGreen == green && c.rgbRed == red) {
          found = i;
          break;
        }
      }
      std::memset(AlphaTable, 255, static_cast<std::size_t>(found));
      ResizeBody(found + 1);
      break;
    }
    default: break;
  }
}

bool TChunktRNS::WriteChunk(TStream& stream) {
  if (BodySize <= 256) std::memcpy(Body.data(), AlphaTable, static_cast<std::size_t>(BodySize));
  // A 16-bit picture holds the high byte of each sample and writes it back as that value
  // and 0, colours through the inverse gamma table. The key is written the same way from
  // the value a key pixel holds, or the pixels held as key-coloured would no longer match.
  const TChunkIHDR* header = OwnerHeader();
  if (header != nullptr && header->SampleDepth == 16) {
    if (header->ColourKind == ckGrey && BodySize >= 2) {
      Body[0] = AlphaTable[0];
      Body[1] = 0;
    } else if (header->ColourKind == ckRgb && BodySize >= 6) {
      for (int c = 0; c < 6; c += 2) {
        Body[c] = OwnerImage->UngammaLut[OwnerImage->GammaLut[AlphaTable[c]]];
        Body[c + 1] = 0;
      }
    }
  }
  return TChunk::WriteChunk(stream);
}

void TChunktRNS::CopyChunk(const TChunk& source) {
  const TChunktRNS* other = &CompatibleSource<TChunktRNS>(source);
  std::memcpy(AlphaTable, other->AlphaTable, sizeof AlphaTable);
  OneColorKey = other->OneColorKey;
  TChunk::CopyChunk(source);
}
