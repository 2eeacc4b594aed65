#include "editor/Loader.h"

#include "editor/PngImport.h"
#include "platform/Bitmap32.h"
#include "platform/Bmp.h"
#include "platform/Exception.h"
#include "platform/Jpeg.h"
#include "platform/TextUtils.h"

namespace {

// The open dialog's filters ignore case, so FRAME.JPG is offered like frame.jpg.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Read in full before the target is touched: a refused file leaves it as it was. A picture
// no frame could hold is refused by its reader before it is made; the frame then ends empty,
// as when its own SetSize refuses.
template <class Picture>
void LoadPicture(TBitmap32& bitmap, const std::string& path) {
  Picture picture;
  try {
    picture.LoadFromFile(path);
  } catch (const EOutOfResources&) {
    bitmap.SetSize(0, 0);
    throw;
  }
  picture.AssignTo(bitmap);
}

}  // namespace

std::string UnknownExtensionMessage(const std::string& path) {
  return "Cannot read file \"" + path + "\". Its name does not end in .bmp, .png, .jpg or .jpeg";
}

void LoadImageFile(TBitmap32& bitmap, const std::string& path) {
  // A "/" ends the folder part as "\" and ":" do, so a folder named shots.bmp gives no
  // extension to the file inside it.
  const std::string ext = AsciiLower(ExtractFileExt(path));
  if (ext == ".png") {
    ImportPngFrame(bitmap, path);
  } else if (ext == ".bmp") {
    LoadPicture<TBitmap>(bitmap, path);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    LoadPicture<TJPEGImage>(bitmap, path);
  } else {
    // Left alone, the bitmap would pass the previous file's picture off as this one's.
    throw EInvalidGraphic(UnknownExtensionMessage(path));
  }
}
