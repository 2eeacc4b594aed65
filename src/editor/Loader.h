#pragma once
// The one way the editor gets the pixels of an image file.

#include <string>

class TBitmap32;

// Fills `bitmap` from the file at `path`, chosen by the extension without regard to ASCII
// case: ".png", ".bmp", ".jpg" or ".jpeg". After a load the bitmap has the picture's size
// and every pixel from the file. Any other extension raises UnknownExtensionMessage(path),
// and a file that cannot be opened or read its reader's message; the bitmap stays as it was.
void LoadImageFile(TBitmap32& bitmap, const std::string& path);

// "Cannot read file "<path>". Its name does not end in .bmp, .png, .jpg or .jpeg"
std::string UnknownExtensionMessage(const std::string& path);
