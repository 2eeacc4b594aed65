#include "editor/Main.h"

// Saving is not wired yet.
void TFMain::BSaveClick() {}
