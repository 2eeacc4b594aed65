/*
 * Keeps a single data handle with its format and an optional palette. Graphics fill and read it
 * through the same three values, and storing new ones first frees the old bitmap and palette.
 */
#include "platform/Clipboard.h"

#include "platform/Exception.h"
#include "platform/Graphic.h"

void TClipboard::Assign(const TGraphic& graphic) {
  std::uint16_t format = 0;
  std::uintptr_t data = 0;
  HPALETTE palette = 0;
  graphic.PutOnClipboard(format, data, palette);
  SetAsHandle(format, data, palette);
}

void TClipboard::AssignTo(TGraphic& graphic) const {
  if (data_ == 0) throw EInvalidGraphic("Invalid clipboard format");
  graphic.TakeFromClipboard(format_, data_, palette_);
}

// Takes ownership: Clear() later deletes a CF_BITMAP handle and the palette, so the caller must
// not free them.
void TClipboard::SetAsHandle(std::uint16_t format, std::uintptr_t data, HPALETTE palette) {
  Clear();
  format_ = format;
  data_ = data;
  palette_ = palette;
}

std::uintptr_t TClipboard::GetAsHandle(std::uint16_t format) const {
  // The palette is answered whatever format_ says, as it is kept beside the data.
  if (format == CF_PALETTE) return palette_;
  return format == format_ ? data_ : 0;
}

void TClipboard::Clear() {
  if (format_ == CF_BITMAP && data_ != 0) DeleteObject(static_cast<HGDIOBJ>(data_));
  if (palette_ != 0) DeleteObject(palette_);
  format_ = 0;
  data_ = 0;
  palette_ = 0;
}

TClipboard& Clipboard() {
  // The handle table is made first, so that it outlives the clipboard that frees handles
  // in it at exit.
  [[maybe_unused]] static const std::size_t table = GdiLiveObjectCount();
  static TClipboard clipboard;
  return clipboard;
}
