/*
 * Keeps the list of chunk classes that decides which object is made for a four-byte chunk type.
 * Registering fills the list and offers the image class as a picture format; unregistering undoes
 * both. With no list or no match, a plain TChunk is made.
 */
#include "pngimage/ChunkRegistry.h"

#include <algorithm>

#include "pngimage/ChunkIDAT.h"
#include "pngimage/ChunkIHDR.h"
#include "pngimage/ChunkPLTE.h"
#include "pngimage/ChunkText.h"
#include "pngimage/ChunkgAMA.h"
#include "pngimage/ChunktIME.h"
#include "pngimage/ChunktRNS.h"
#include "pngimage/PngImage.h"
#include "platform/Graphic.h"

TPNGPointerList* ChunkClassRegistry = nullptr;

void AddChunkClass(const TChunkClass& c) {
  if (ChunkClassRegistry == nullptr) ChunkClassRegistry = new TPNGPointerList(nullptr);
  // Each item is a small heap cell holding the address of a static class record; DropChunkClasses
  // frees the cells, not the records.
  ChunkClassRegistry->AppendItem(new const TChunkClass*(&c));
}

void AddStandardChunkClasses() {
  for (const TChunkClass* c :
       {&TChunkIEND::Class, &TChunkIHDR::Class, &TChunkIDAT::Class, &TChunkPLTE::Class,
        &TChunkgAMA::Class, &TChunktRNS::Class, &TChunktIME::Class, &TChunktEXt::Class,
        &TChunkzTXt::Class}) {
    AddChunkClass(*c);
  }
}

void DropChunkClasses() {
  if (ChunkClassRegistry == nullptr) return;
  for (std::uint32_t i = 0; i < ChunkClassRegistry->ItemCount(); ++i)
    delete static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i));
  delete ChunkClassRegistry;
  ChunkClassRegistry = nullptr;
}

std::unique_ptr<TChunk> NewChunkByName(TPNGObject* image, const std::uint8_t type[4]) {
  const std::string text = ChunkTypeText(type);
  const TChunkClass* chosen = &TChunk::Class;
  if (ChunkClassRegistry != nullptr) {
    for (std::uint32_t i = 0; i < ChunkClassRegistry->ItemCount(); ++i) {
      const TChunkClass* c = *static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i));
      // The first match wins, so a class added later cannot replace an earlier one of the same
      // name.
      if (c->ChunkTypeName() == text) {
        chosen = c;
        break;
      }
    }
  }
  std::unique_ptr<TChunk> chunk = chosen->CreateChunk(image);
  // The fallback class can stand for any type, so the tag has to come from the caller's bytes.
  std::copy(type, type + 4, chunk->TypeTag.begin());
  return chunk;
}

void RegisterPngFormat() {
  // Starting from an empty list keeps a repeated call from adding the classes twice.
  DropChunkClasses();
  CrcTableReady = false;
  AddStandardChunkClasses();
  TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", &TPNGObject::CreateGraphic);
}

void UnregisterPngFormat() {
  TPicture::UnregisterGraphicClass(&TPNGObject::CreateGraphic);
  DropChunkClasses();
}
