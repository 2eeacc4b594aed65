#pragma once
// The codec's growable pointer list and the chunk list of one image.

#include <algorithm>
#include <cstdint>
#include <vector>

class TPNGObject;
class TChunk;

// A list of untyped pointers that never owns its items.
class TPNGPointerList {
 public:
  explicit TPNGPointerList(TPNGObject* owner) : ListOwner(owner) {}
  TPNGPointerList(const TPNGPointerList&) = delete;
  TPNGPointerList& operator=(const TPNGPointerList&) = delete;
  virtual ~TPNGPointerList() = default;

  TPNGObject* ListOwner;  // none for the chunk-class registry

  std::uint32_t ItemCount() const { return static_cast<std::uint32_t>(ItemBlock.size()); }
  // None outside the list.
  void* ItemAt(std::uint32_t i) const { return i < ItemBlock.size() ? ItemBlock[i] : nullptr; }
  // Nothing outside the list.
  void PutItemAt(std::uint32_t i, void* p) {
    if (i < ItemBlock.size()) ItemBlock[i] = p;
  }
  // Keeps the first min(old, n) items; new places hold none. 0 frees the block.
  void ChangeCount(std::uint32_t n);
  void AppendItem(void* p) {
    ChangeCount(ItemCount() + 1);
    PutItemAt(ItemCount() - 1, p);
  }
  // Room for n items without growing the block again; the count is not changed.
  void MakeRoom(std::uint32_t n) { ItemBlock.reserve(n); }
  std::uint32_t Room() const { return static_cast<std::uint32_t>(ItemBlock.capacity()); }
  // Room for ten more items at least, and for half as many again as there is room for now:
  // a list filled one item at a time then moves its block a logarithmic number of times.
  void GrowRoom() { MakeRoom(Room() + std::max<std::uint32_t>(10, Room() / 2)); }
  // Takes out the last place holding p and answers p; none (and no change) when p is absent.
  virtual void* TakeOutItem(void* p);

 private:
  std::vector<void*> ItemBlock;
};

// The chunks of one image, in stream order; the image owns and destroys them.
class TPNGList final : public TPNGPointerList {
 public:
  using TPNGPointerList::TPNGPointerList;

  TChunk* ChunkAt(std::uint32_t i) const { return static_cast<TChunk*>(ItemAt(i)); }

  // The first chunk of class T or derived from it; none when there is none.
  template <class T>
  T* FirstOfClass() const {
    for (std::uint32_t i = 0; i < ItemCount(); ++i) {
      if (auto* chunk = dynamic_cast<T*>(ChunkAt(i))) return chunk;
    }
    return nullptr;
  }
};
