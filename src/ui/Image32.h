#pragma once
// The preview control: shows a 32-bit bitmap scaled to fit, keeping its aspect, from the
// control's top-left pixel, and reports the mouse in control pixels.

#include <QPoint>
#include <QSize>
#include <QWidget>

#include "platform/Bitmap32.h"

// Size at which a w x h picture is shown in a view of viewW x viewH pixels.
QSize ShownSize(int viewW, int viewH, int w, int h);
// The bitmap pixel under control point `p` for a w x h picture shown in a viewW x viewH
// view: 16.16 fixed point, truncated, not clamped; the identity for an empty picture.
QPoint ControlToBitmap(QPoint p, int viewW, int viewH, int w, int h);

class TImage32 : public QWidget {
  Q_OBJECT

 public:
  explicit TImage32(QWidget* parent = nullptr);

  // The bitmap shown; telling it Changed() repaints the control.
  TBitmap32& Bitmap() { return bitmap_; }
  const TBitmap32& Bitmap() const { return bitmap_; }

  QPoint ControlToBitmap(QPoint p) const;

 signals:
  // Control pixels, for any button; moves are reported with or without a button held,
  // and outside the control while a button is held.
  void MouseDown(Qt::MouseButton button, int x, int y);
  void MouseMove(int x, int y);
  void MouseUp(Qt::MouseButton button, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class ViewBitmap : public TBitmap32 {
   public:
    explicit ViewBitmap(QWidget& view) : view_(view) {}
    void Changed() override { view_.update(); }

   private:
    QWidget& view_;
  };

  ViewBitmap bitmap_{*this};
};
