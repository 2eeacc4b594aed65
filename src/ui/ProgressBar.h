#pragma once
// The window's progress bar: position, maximum and a step that shows at once.

#include <QProgressBar>

class TProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit TProgressBar(QWidget* parent = nullptr);

  int Position() const { return value(); }
  void SetPosition(int position);
  int Max() const { return maximum(); }
  void SetMax(int max);
  int Step = 1;

  // Advances by Step, starting over from the minimum past the maximum, and shows it at
  // once: the bar is repainted when the step changes what it shows, once. While a command
  // is busy (TBusy) the window's pending paints are carried out too.
  void StepIt();
};
