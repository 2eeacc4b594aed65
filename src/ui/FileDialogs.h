#pragma once
// The open and save dialogs: Qt's own file dialog, shown modally, set up from the
// "description|pattern|..." filters and options the form gives.

#include <QStringList>
#include <string>
#include <vector>

class QWidget;

// "Bitmap (*.bmp)|*.bmp|All Files|*.*" as Qt name filters, one per description and
// pattern pair; patterns separated by ";" become blank-separated.
QStringList QtNameFilters(const std::string& filter);

enum TOpenOption : unsigned {
  ofOverwritePrompt = 1u << 0,
  ofHideReadOnly = 1u << 1,
  ofAllowMultiSelect = 1u << 2,
  ofPathMustExist = 1u << 3,
  ofFileMustExist = 1u << 4,
  ofEnableSizing = 1u << 5,
};

class TOpenDialog {
 public:
  TOpenDialog() = default;
  virtual ~TOpenDialog() = default;
  TOpenDialog(const TOpenDialog&) = delete;
  TOpenDialog& operator=(const TOpenDialog&) = delete;

  std::string Filter;
  int FilterIndex = 1;  // counted from 1
  std::string InitialDir;
  std::string DefaultExt;  // without the dot
  unsigned Options = ofHideReadOnly | ofEnableSizing;

  // The first chosen name, and every chosen name in the dialog's order; full paths.
  std::string FileName;
  std::vector<std::string> Files;

  // Shows the dialog and waits for it; false when it was cancelled.
  bool Execute();

 protected:
  virtual bool Saving() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 protected:
  bool Saving() const override { return true; }
};
