/*
 * A textless progress bar whose steps wrap past the maximum and let pending events run during a
 * busy command.
 */
#include "ui/ProgressBar.h"

#include <algorithm>

#include "ui/Application.h"

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetPosition(int position) {
  setValue(std::clamp(position, minimum(), maximum()));
}

void TProgressBar::SetMax(int max) {
  setMaximum(max);
  // Qt resets a value above the new maximum to just below the minimum.
  if (value() < minimum()) setValue(minimum());
}

void TProgressBar::StepIt() {
  const long long span = static_cast<long long>(maximum()) - minimum();
  long long next = static_cast<long long>(value()) + Step;
  // In 0 to 100, 95 plus 10 wraps to 5; a zero span must skip the modulo.
  if (next > maximum()) next = span > 0 ? minimum() + (next - minimum()) % span : minimum();
  // setValue repaints at once whenever the bar's look changes; one more would be twice.
  setValue(static_cast<int>(next));
  TBusy::KeepPainted();
}
