#pragma once
// The application object and the one point through which every event handler runs.

#include <QApplication>
#include <functional>
#include <string>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // The title is "Tollivex" from the start: the error box is captioned with it.
  TApplication(int& argc, char** argv);

  static const std::string& Title();
  static void SetTitle(const std::string& title);

  // The error box: stop icon, OK button, captioned with the title, the message with the
  // full-stop rule applied. Modal; returns when the user answers it.
  static void ShowException(const std::string& message);
};

// The message as the error box shows it: a full stop is appended when the last byte sorts
// after "." (so "abc" becomes "abc.", while "abc)" and "abc." stay).
std::string ErrorBoxText(const std::string& message);

// While one lives, a long command runs: the cursor shows that the program is busy, the
// windows are painted whenever the window system asks for it, and whatever the user does
// meanwhile (keys, mouse, closing a window) is dropped, neither handed to a control in the
// middle of the command nor carried out after it. There is no worker thread: the command
// itself calls KeepPainted between its steps. Made after the command's dialog has closed and
// gone before its error box shows.
class TBusy {
 public:
  TBusy();
  ~TBusy();
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

  // Handles what came since the last call: paint requests are carried out, input dropped.
  // Does nothing unless a command is busy.
  static void KeepPainted();
  static bool Active();
};

// Runs `handler`; an exception it raises ends it and is shown in the error box, then the
// event loop goes on. Nothing escapes into Qt.
void Dispatch(const std::function<void()>& handler) noexcept;
