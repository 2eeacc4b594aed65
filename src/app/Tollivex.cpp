// The program's entry: the application, its one window and the message loop.

#include "app/ProgramIcon.h"
#include "editor/Main.h"
#include "platform/Exception.h"
#include "ui/Application.h"

TFMain* FMain = nullptr;

int main(int argc, char** argv) {
  // Command-line arguments are not interpreted; Qt alone looks at its own.
  TApplication application(argc, argv);
  std::string failure;
  try {
    TApplication::SetTitle("Tollivex");
    TFMain window;
    FMain = &window;
    SetProgramIcon(window);
    window.show();
    TApplication::exec();
    FMain = nullptr;
    return 0;
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (...) {
    // Anything else is shown as an error box without text.
  }
  FMain = nullptr;
  TApplication::ShowException(failure);
  return 0;
}
