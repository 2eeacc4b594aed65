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

// A name filter as the dialog lists it with HideNameFilterDetails: its last "(...)" dropped.
QString ShownName(const QString& filter) {
  const qsizetype open = filter.lastIndexOf(u'(');
  return (open < 0 ? filter : filter.left(open)).simplified();
}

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
  // With the details hidden Qt names the chosen filter as it lists it, without the patterns
  // ("Bitmap (*.bmp)"); a later Qt may give the whole filter back.
  const QString chosen = dialog.selectedNameFilter();
  for (qsizetype i = 0; i < filters.size(); ++i) {
    if (chosen == filters[i] || chosen == ShownName(filters[i])) {
      FilterIndex = static_cast<int>(i) + 1;
      break;
    }
  }
  return true;
}
