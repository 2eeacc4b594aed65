#pragma once
// PNG frames: a ".png" file read by the program's own codec into a 32-bit bitmap.

#include <string>

class TBitmap32;

// Gives `bitmap` the picture's size and, for every pixel, the colour the file means and its
// alpha, straight (not multiplied by the alpha): alpha from the alpha plane of grey-with-
// alpha and RGBA files, from the palette entry's tRNS alpha of palette files, 0 where a grey
// or RGB file with a tRNS key shows the key colour, 255 elsewhere; a pixel of alpha 0 is 0.
// Opaque pictures hold the colours the codec draws. A file that cannot be opened or decoded
// raises before the bitmap is touched; a picture that cannot be shown (a graded palette
// index beyond the palette) leaves the picture's size with every pixel 0.
void ImportPngFrame(TBitmap32& bitmap, const std::string& path);
