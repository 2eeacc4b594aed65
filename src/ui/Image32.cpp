#include "ui/Image32.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

QSize ShownSize(int viewW, int viewH, int w, int h) {
  if (w <= 0 || h <= 0) return {0, 0};
  const float rx = static_cast<float>(viewW) / static_cast<float>(w);
  const float ry = static_cast<float>(viewH) / static_cast<float>(h);
  // Only the scales are single precision; the product is exact in double, so 50 x 2.49f
  // (124.50000048) rounds up. nearbyint rounds halves to even under the default rounding mode.
  if (rx >= ry) return {static_cast<int>(std::nearbyint(static_cast<double>(w) * ry)), viewH};
  return {viewW, static_cast<int>(std::nearbyint(static_cast<double>(h) * rx))};
}

namespace {

// 16.16 reciprocal scale, halves away from zero. A picture squeezed below one pixel in an
// axis counts as one pixel wide there, so the division stays defined.
std::int64_t Reciprocal(int size, int shown) {
  return std::llround(static_cast<double>(size) * 65536.0 / std::max(shown, 1));
}

int Scale(int v, std::int64_t s) {
  const std::int64_t r = static_cast<std::int64_t>(v) * s / 65536;  // truncates toward zero
  return static_cast<int>(std::clamp<std::int64_t>(r, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

QPoint ControlToBitmap(QPoint p, int viewW, int viewH, int w, int h) {
  if (w <= 0 || h <= 0) return p;
  const QSize shown = ShownSize(viewW, viewH, w, h);
  return {Scale(p.x(), Reciprocal(w, shown.width())), Scale(p.y(), Reciprocal(h, shown.height()))};
}

TImage32::TImage32(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QPoint TImage32::ControlToBitmap(QPoint p) const {
  return ::ControlToBitmap(p, width(), height(), bitmap_.Width(), bitmap_.Height());
}

void TImage32::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The part the picture leaves free; darker than the window so the control's extent shows.
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  const int w = bitmap_.Width();
  const int h = bitmap_.Height();
  const QSize shown = ShownSize(width(), height(), w, h);
  if (shown.isEmpty()) return;
  // Nearest pixel by the same mapping as ControlToBitmap, so a point shows the pixel it
  // names; alpha is ignored.
  const std::int64_t sx = Reciprocal(w, shown.width());
  const std::int64_t sy = Reciprocal(h, shown.height());
  QImage image(shown, QImage::Format_RGB32);
  for (int y = 0; y < shown.height(); ++y) {
    const TColor32* src = bitmap_.ScanLine(std::min(Scale(y, sy), h - 1));
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      dst[x] = 0xFF000000u | src[std::min(Scale(x, sx), w - 1)];
    }
  }
  painter.drawImage(0, 0, image);
}

void TImage32::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseDown(event->button(), p.x(), p.y());
}

void TImage32::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMove(p.x(), p.y());
}

void TImage32::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseUp(event->button(), p.x(), p.y());
}
