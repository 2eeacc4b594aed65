#include "editor/Loader.h"

#include "platform/Bitmap32.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"

void LoadImageFile(TBitmap32& /*bitmap*/, const std::string& path) {
  // A "/" ends the folder part as "\" and ":" do, so a folder named shots.bmp gives no
  // extension to the file inside it.
  const std::string ext = ExtractFileExt(path);
  if (ext == ".png") {
    throw Exception("PNG frames cannot be read yet");
  } else if (ext == ".bmp") {
    throw Exception("BMP frames cannot be read yet");
  } else if (ext == ".jpg" || ext == ".jpeg") {
    throw Exception("JPEG frames cannot be read yet");
  }
}
