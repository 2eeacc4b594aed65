#include "editor/PngImport.h"

#include <memory>

#include "platform/Bitmap32.h"
#include "platform/Canvas.h"
#include "platform/Graphic.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/PngImage.h"

void ImportPngFrame(TBitmap32& bitmap, const std::string& path) {
  // The image object goes on every way out, also when a step raises.
  const std::unique_ptr<TPNGObject> image = TPNGObject::CreateEmpty();
  image->LoadFile(path);

  const int width = image->PictureWidth();
  const int height = image->PictureHeight();
  // A new size comes out all 0; the same size keeps the old pixels, which must go.
  if (bitmap.Width() == width && bitmap.Height() == height) {
    bitmap.Clear();
  } else {
    bitmap.SetSize(width, height);
  }

  if (width != 0 && height != 0) {
    TCanvas canvas(bitmap.Handle());
    image->RenderToCanvas(canvas, TRect{0, 0, width, height});
  }

  // Every alpha byte 255, then for grey with alpha and RGBA the picture's alpha. The second
  // step replaces every byte the first one sets, so a picture with an alpha plane takes it
  // in one pass.
  const std::uint8_t colourKind = image->HeaderChunk().ColourKind;
  if (image->TransparencyKind() == tkPartial &&
      (colourKind == ckGreyAlpha || colourKind == ckRgbAlpha)) {
    const int w = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y) {
      const std::uint8_t* alpha = image->AlphaRow(y);
      TColor32* row = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x)
        row[x] = (row[x] & 0x00FFFFFFu) | (static_cast<TColor32>(alpha[x]) << 24);
    }
  } else {
    bitmap.ResetAlpha();
  }
}
