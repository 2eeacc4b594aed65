/*
 * Turns the filter string and option bits into the settings of a Qt file dialog, runs it modally
 * and writes the choice back into the same object. Execute reads the fields afresh on each run, so
 * an accepted run sets the starting folder and filter of the next. Saving picks between the save
 * and the open set-up. A cancelled run returns before any field is written.
 */
#include "ui/FileDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include "platform/TextUtils.h"

QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromLocal8Bit(filter).split(u'|');
  QStringList result;
  // Fields are taken in pairs, and a last description without a pattern is dropped: "A|*.a;*.b|C"
  // gives the single entry "A (*.a *.b)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    result << parts[i] + " (" + patterns.join(u' ') + ")";
  }
  return result;
}

namespace {

// Paths use QFile's file name encoding in both directions, unlike the filter text, which is read
// as local 8-bit.
QString Decode(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string Encode(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

bool TOpenDialog::Execute() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The descriptions already name their patterns; Qt's own copy of them would repeat it.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setWindowTitle(Saving() ? "Save As" : "Open");
  const QStringList filters = QtNameFilters(Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) {
      dialog.selectNameFilter(filters[FilterIndex - 1]);
    }
  }
  // A later run starts where the last chosen file was.
  const std::string folder = FileName.empty() ? InitialDir : ExtractFilePath(FileName);
  if (!folder.empty()) dialog.setDirectory(Decode(folder));
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(Decode(DefaultExt));
  dialog.setSizeGripEnabled((Options & ofEnableSizing) != 0);
  if (Saving()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (Options & ofOverwritePrompt) == 0);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (Options & ofAllowMultiSelect) {
      dialog.setFileMode(QFileDialog::ExistingFiles);
    } else if (Options & ofFileMustExist) {
      dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
      dialog.setFileMode(QFileDialog::AnyFile);
    }
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  Files.clear();
  for (const QString& f : dialog.selectedFiles()) Files.push_back(Encode(f));
  if (Files.empty()) return false;
  FileName = Files.front();
  // indexOf counts from 0 and FilterIndex from 1. When the filter is not in the list the result is
  // -1 and FilterIndex keeps its value.
  const int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  if (index >= 0) FilterIndex = index + 1;
  return true;
}
