/*
 * Resizes the pointer list and removes items by searching from the end; the objects pointed to are
 * never freed here.
 */
#include "pngimage/PngList.h"

void TPNGPointerList::ChangeCount(std::uint32_t n) {
  if (n == 0) {
    ItemBlock.clear();
    ItemBlock.shrink_to_fit();
    return;
  }
  ItemBlock.resize(n, nullptr);
}

void* TPNGPointerList::TakeOutItem(void* p) {
  for (std::uint32_t i = ItemCount(); i-- > 0;) {
    if (ItemBlock[i] == p) {
      ItemBlock.erase(ItemBlock.begin() + i);
      return p;
    }
  }
  return nullptr;
}
