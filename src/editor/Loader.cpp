#include "editor/Loader.h"

#include "editor/PngImport.h"
#include "platform/Bitmap32.h"
#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "platform/TextUtils.h"

void LoadImageFile(TBitmap32& bitmap, const std::string& path) {
  // A "/" ends the folder part as "\" and ":" do, so a folder named shots.bmp gives no
  // extension to the file inside it.
  const std::string ext = ExtractFileExt(path);
  if (ext == ".png") {
    ImportPngFrame(bitmap, path);
  } else if (ext == ".bmp") {
    // Read in full before the target is touched: a refused file leaves it as it was.
    TBitmap picture;
    picture.LoadFromFile(path);
    picture.AssignTo(bitmap);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    TJPEGImage picture;
    picture.LoadFromFile(path);
    picture.AssignTo(bitmap);
  }
}
