/*
 * Supplies the default behaviour of a graphic and the process-wide list of picture formats.
 * Loading and saving open a file stream and hand it to the class's own decoder or encoder, and
 * comparison may encode both pictures into memory. Assignment is refused unless a class overrides
 * it. The registry is one list that registration appends to and lookups search from the front.
 */
#include "platform/Graphic.h"

#include <algorithm>
#include <cctype>

#include "platform/Stream.h"

void RaiseCannotAssign(const TPersistent& source, const TPersistent& target) {
  throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + target.ClassName());
}

void TGraphic::ExportTo(TPersistent& target) const { RaiseCannotAssign(*this, target); }

void TGraphic::ImportFrom(const TPersistent& source) { RaiseCannotAssign(source, *this); }

// The flag is set first, so a listener already sees Modified() as true.
void TGraphic::NotifyChange() {
  modified_ = true;
  if (OnChange != nullptr) OnChange(*this);
}

void TGraphic::RenderToCanvas(TCanvas& canvas, const TRect& rect) {
  (void)canvas;
  (void)rect;
}

bool TGraphic::SameContent(const TGraphic& other) const {
  // Two blank graphics are equal even when their classes differ. Otherwise graphics of the same
  // class are both written out in full, which can be costly for large pictures.
  if (IsBlank() && other.IsBlank()) return true;
  if (ClassName() != other.ClassName()) return false;
  TMemoryStream mine;
  TMemoryStream theirs;
  WriteStored(mine);
  other.WriteStored(theirs);
  return mine.Data() == theirs.Data();
}

void TGraphic::ChangeTransparentFlag(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    NotifyChange();
  }
}

void TGraphic::LoadFile(const std::string& path) {
  TFileStream file(path, fmOpenRead);
  DecodeStream(file);
}

void TGraphic::SaveFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  EncodeStream(file);
}

void TGraphic::TakeFromClipboard(std::uint16_t format, std::uintptr_t data, HPALETTE palette) {
  (void)format;
  (void)data;
  (void)palette;
}

// The references are left untouched, so the caller has to set them beforehand.
void TGraphic::PutOnClipboard(std::uint16_t& format, std::uintptr_t& data,
                              HPALETTE& palette) const {
  (void)format;
  (void)data;
  (void)palette;
}

void TGraphic::SetDimensions(int width, int height) {
  ChangeWidth(width);
  ChangeHeight(height);
}

namespace {

// A local static is built on first use, so formats can be registered during the static
// initialisation of other source files.
std::vector<TPicture::FileFormat>& Formats() {
  static std::vector<TPicture::FileFormat> formats;
  return formats;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
  Formats().push_back({extension, description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
  auto& formats = Formats();
  formats.erase(std::remove_if(formats.begin(), formats.end(),
                               [&](const FileFormat& f) { return f.GraphicClass == graphicClass; }),
                formats.end());
}

TGraphicClass TPicture::GraphicClassFor(const std::string& extension) {
  std::string wanted = extension;
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  wanted = Upper(wanted);
  // The earliest registration wins when an extension appears twice. By now ".Png" has become
  // "PNG".
  for (const auto& format : Formats()) {
    if (Upper(format.Extension) == wanted) return format.GraphicClass;
  }
  return nullptr;
}

const std::vector<TPicture::FileFormat>& TPicture::FileFormats() { return Formats(); }
