#include "ui/Application.h"

#include <QCursor>
#include <QEvent>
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

// What a person does to the program. Paint, expose, timer and layout events are not among
// them and pass.
bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    case QEvent::Close:
      // The window system's close button; the program's own close() passes.
      return event.spontaneous();
    default:
      return false;
  }
}

// Sees every event of the application while a command is busy and swallows the input.
class InputDrop : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!IsUserInput(*event)) return false;
    // A close request refused, so that no platform takes it as granted.
    if (event->type() == QEvent::Close) event->ignore();
    return true;
  }
};

int busyDepth = 0;

InputDrop& Drop() {
  static InputDrop* drop = new InputDrop;
  return *drop;
}

}  // namespace

TBusy::TBusy() {
  if (busyDepth++ == 0 && QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(&Drop());
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
  // What the closing dialog left to paint, before the first long step.
  KeepPainted();
}

TBusy::~TBusy() {
  // Input that came during the last step goes too, before the loop could hand it on.
  KeepPainted();
  if (--busyDepth == 0 && QCoreApplication::instance()) {
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::instance()->removeEventFilter(&Drop());
  }
}

void TBusy::KeepPainted() {
  if (busyDepth == 0 || !QCoreApplication::instance()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TBusy::Active() { return busyDepth > 0; }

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
