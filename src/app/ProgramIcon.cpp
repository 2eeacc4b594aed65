/*
 * Builds one QIcon from the embedded resource and hands it to application and window.
 */
#include "app/ProgramIcon.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

void SetProgramIcon(QWidget& window) {
  const QIcon icon(QStringLiteral(":/tollivex/tollivex.svg"));
  QApplication::setWindowIcon(icon);
  window.setWindowIcon(icon);
}
