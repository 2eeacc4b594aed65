#pragma once
// The program's icon: tollivex.svg beside this file, built into the program as a resource.
// Qt reads it through its SVG icon engine (Debian's libqt6svg6).

class QWidget;

// Gives the application, and so its error boxes and dialogs, and `window` the icon.
void SetProgramIcon(QWidget& window);
