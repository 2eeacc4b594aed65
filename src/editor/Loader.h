#pragma once
// The one way the editor gets the pixels of an image file.

#include <string>

class TBitmap32;

// Fills `bitmap` from the file at `path`, chosen by the extension, compared byte for byte:
// ".png", ".bmp", ".jpg" or ".jpeg". After a load the bitmap has the picture's size and
// every pixel from the file; any other extension leaves it untouched and raises nothing.
// A file that cannot be opened or read raises its reader's message, the bitmap as it was.
void LoadImageFile(TBitmap32& bitmap, const std::string& path);
