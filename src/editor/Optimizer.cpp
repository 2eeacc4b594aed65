#include "editor/Main.h"

// Optimizing is not wired yet.
void TFMain::BOptimizeClick() {}
