#pragma once
// The class library's graphic base class and its picture-format registry. A graphic is a
// picture that knows how to read and write itself; the registry maps file extensions to the
// graphic classes that read them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Gdi.h"

class TStream;
class TCanvas;

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// The class library's assignment error.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Anything that can be assigned to and from.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual std::string ClassName() const = 0;
};

// "Cannot assign a <source class> to a <target class>"
[[noreturn]] void RaiseCannotAssign(const TPersistent& source, const TPersistent& target);

class TGraphic : public TPersistent {
 public:
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;
  ~TGraphic() override = default;

  // The virtual operations in their slot order. A graphic class overrides what it supports;
  // the defaults are the class library's own behaviour.
  // Assignment: the target refuses what it cannot take (RaiseCannotAssign).
  virtual void ExportTo(TPersistent& target) const;
  virtual void ImportFrom(const TPersistent& source);
  // Marks the graphic modified and tells whoever listens.
  virtual void NotifyChange();
  // Draws the picture into `rect` of the canvas; the default draws nothing.
  virtual void RenderToCanvas(TCanvas& canvas, const TRect& rect);
  // Both blank, or the same class and the same stored data.
  virtual bool SameContent(const TGraphic& other) const;
  virtual bool IsBlank() const = 0;
  virtual int PictureHeight() const = 0;
  virtual HPALETTE PaletteHandle() { return 0; }
  virtual bool HasTransparency() const { return transparent_; }
  virtual int PictureWidth() const = 0;
  virtual void ReadStored(TStream& stream) { DecodeStream(stream); }
  virtual void ChangeHeight(int height) = 0;
  virtual void ApplyPaletteHandle(HPALETTE palette) { (void)palette; }
  virtual void ChangeTransparentFlag(bool value);
  virtual void ChangeWidth(int width) = 0;
  virtual void WriteStored(TStream& stream) const { EncodeStream(stream); }
  // Opens the file read-only, decodes it and closes it on every way out.
  virtual void LoadFile(const std::string& path);
  // Creates (or replaces) the file and encodes into it.
  virtual void SaveFile(const std::string& path) const;
  virtual void DecodeStream(TStream& stream) = 0;
  virtual void EncodeStream(TStream& stream) const = 0;
  // Clipboard formats: the default takes and gives nothing.
  virtual void TakeFromClipboard(std::uint16_t format, std::uintptr_t data, HPALETTE palette);
  virtual void PutOnClipboard(std::uint16_t& format, std::uintptr_t& data,
                              HPALETTE& palette) const;
  // ChangeWidth, then ChangeHeight.
  virtual void SetDimensions(int width, int height);

  // The class library's names for the same operations.
  void LoadFromFile(const std::string& path) { LoadFile(path); }
  void LoadFromStream(TStream& stream) { DecodeStream(stream); }
  void SaveToFile(const std::string& path) const { SaveFile(path); }
  void SaveToStream(TStream& stream) const { EncodeStream(stream); }

  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  // Told by NotifyChange; none by default.
  void (*OnChange)(TGraphic& sender) = nullptr;

 private:
  bool transparent_ = false;
  bool modified_ = false;
};

// A graphic class, as the registry holds it: its virtual constructor.
using TGraphicClass = std::unique_ptr<TGraphic> (*)();

// The picture-format registry: which graphic class reads files of an extension.
class TPicture {
 public:
  struct FileFormat {
    std::string Extension;    // without the dot, as registered ("PNG")
    std::string Description;  // for the file dialogs' filters
    TGraphicClass GraphicClass;
  };

  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 TGraphicClass graphicClass);
  // Removes every format of the class.
  static void UnregisterGraphicClass(TGraphicClass graphicClass);
  // The class for an extension (with or without its dot, any letter case), or none.
  static TGraphicClass GraphicClassFor(const std::string& extension);
  static const std::vector<FileFormat>& FileFormats();
};
