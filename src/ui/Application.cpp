#include "ui/Application.h"

#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <exception>

#include "platform/Exception.h"

namespace {

std::string& TitleStore() {
  static std::string title = "Tollivex";
  return title;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The program keeps no settings from one run to the next. Qt's file dialog would keep its
  // history and last folder in a settings file, and a folder such as /proc remembered there
  // hangs every later dialog while Qt sniffs its files; no file can live below /dev/null.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, "/dev/null");
  SetTitle("Tollivex");
}

const std::string& TApplication::Title() { return TitleStore(); }

void TApplication::SetTitle(const std::string& title) {
  TitleStore() = title;
  if (QCoreApplication::instance()) {
    QGuiApplication::setApplicationDisplayName(QString::fromLocal8Bit(title));
  }
}

void TApplication::ShowException(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(Title()),
                  QString::fromLocal8Bit(ErrorBoxText(message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void Dispatch(const std::function<void()>& handler) noexcept {
  // The box is shown outside the catch blocks, so that nothing raised while it is up can
  // meet a half-handled exception.
  std::string message;
  try {
    handler();
    return;
  } catch (const Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message.clear();
  }
  try {
    TApplication::ShowException(message);
  } catch (...) {
    // The box itself failed (no memory left): there is nobody left to tell.
  }
}
