#pragma once
// The desktop's clipboard as the program's graphics see it: one picture at a time, a bitmap
// format with its palette, both owned by the clipboard.

#include <cstdint>

#include "platform/Gdi.h"

class TGraphic;

inline constexpr std::uint16_t CF_BITMAP = 2;
inline constexpr std::uint16_t CF_PALETTE = 9;

class TClipboard {
 public:
  TClipboard() = default;
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;
  ~TClipboard() { Clear(); }

  // The graphic's picture in the format it gives (its PutOnClipboard); what the clipboard
  // held before is freed.
  void Assign(const TGraphic& graphic);
  // The clipboard's picture into the graphic (its TakeFromClipboard); the clipboard keeps
  // it. An empty clipboard raises EInvalidGraphic "Invalid clipboard format".
  void AssignTo(TGraphic& graphic) const;

  // Takes ownership of the data (a bitmap handle for CF_BITMAP) and of the palette.
  void SetAsHandle(std::uint16_t format, std::uintptr_t data, HPALETTE palette);
  // The data of a format (for CF_PALETTE the palette); 0 when the clipboard holds none.
  std::uintptr_t GetAsHandle(std::uint16_t format) const;
  bool HasFormat(std::uint16_t format) const { return GetAsHandle(format) != 0; }
  void Clear();

 private:
  std::uint16_t format_ = 0;
  std::uintptr_t data_ = 0;
  HPALETTE palette_ = 0;
};

// The process's one clipboard.
TClipboard& Clipboard();
