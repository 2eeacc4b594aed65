#pragma once
// PNG frames: a ".png" file read by the program's own codec into a 32-bit bitmap.

#include <string>

class TBitmap32;

// Gives `bitmap` the picture's size and pixels: drawn by the codec as over a bitmap of 0
// (so an RGBA pixel's colour comes out multiplied by its alpha), every alpha byte 255, then
// for grey-with-alpha and RGBA files the alpha of each pixel. A file that cannot be opened
// or decoded raises before the bitmap is touched; a failure while drawing leaves the
// picture's size with every pixel 0.
void ImportPngFrame(TBitmap32& bitmap, const std::string& path);
