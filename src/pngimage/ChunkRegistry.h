#pragma once
// The process-wide registry of chunk classes through which the stream reader turns a chunk
// type into a chunk object, and the unit's start-up and shut-down that fill it and make PNG
// a picture format.

#include <cstdint>
#include <memory>

#include "pngimage/Chunk.h"
#include "pngimage/PngList.h"

class TPNGObject;

// Items are owned cells, each holding one `const TChunkClass*`; none before start-up.
// A plain pointer, created by AddChunkClass and freed by DropChunkClasses: it must outlive
// every static destructor that may still drop the classes.
extern TPNGPointerList* ChunkClassRegistry;

void AddChunkClass(const TChunkClass& c);
// IEND, IHDR, IDAT, PLTE, gAMA, tRNS, tIME, tEXt, zTXt, in that order.
void AddStandardChunkClasses();
void DropChunkClasses();
// A chunk of the first registered class whose type name equals the type's text, or a plain
// TChunk; its TypeTag is the four bytes given.
std::unique_ptr<TChunk> NewChunkByName(TPNGObject* image, const std::uint8_t type[4]);

// Run once before the program's window exists and once at its end (a static object in
// PngImage.cpp does both); tests may run them again.
void RegisterPngFormat();
void UnregisterPngFormat();
