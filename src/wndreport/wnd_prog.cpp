/*
 * Shows a small borderless progress window whose percentage text follows its bar. SetMax and
 * SetPosition change the bar and then go through ShowPercent, which rebuilds the label from the
 * bar's own value and maximum and ends in Refresh. Refresh processes pending events by hand, so
 * the window repaints during long work on the GUI thread, and other event handlers can run inside
 * these calls.
 */
#include "wndreport/wnd_prog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "uilib/formats.h"

namespace plq {

QString PercentText(int position, int max) {
  // A zero maximum is caught before the division. The factor 100.0 makes the arithmetic floating
  // point: 1 of 8 gives 12.5, 1 of 3 gives 33.33, rounded below to 33.3.
  double percent = position == 0 || max == 0 ? 0.0 : position * 100.0 / max;
  // "0.#": at most one decimal, the program's decimal comma, no needless zero.
  std::string text = FormatDecimal(std::round(percent * 10) / 10, 1);
  if (text.ends_with(",0")) text.resize(text.size() - 2);
  return QString::fromStdString(text) + " %";
}

TwndPrbForm::TwndPrbForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("wndPrbForm");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(272, 81);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::Box);
  bevel->setFrameShadow(QFrame::Raised);
  bevel->setGeometry(rect());
  lbFunc = new QLabel("-", this);
  lbFunc->setObjectName("lbFunc");
  lbFunc->setGeometry(8, 12, 256, 16);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(8, 38, 256, 16);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  lbProgress = new QLabel("0.0 %", this);
  lbProgress->setObjectName("lbProgress");
  lbProgress->setGeometry(8, 62, 256, 16);
  lbProgress->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  show();
}

void TwndPrbForm::Refresh() {
  QApplication::processEvents();
  // Without a window system there is no front to come to.
  if (QGuiApplication::platformName() != "offscreen") raise();
}

void TwndPrbForm::SetFunc(const QString& text) {
  lbFunc->setText(text);
  Refresh();
}

int TwndPrbForm::Max() const {
  return ProgressBar->maximum();
}

void TwndPrbForm::SetMax(int value) {
  // Qt lowers the minimum along with a smaller maximum, so a negative value is raised to the
  // minimum here.
  ProgressBar->setMaximum(std::max(value, ProgressBar->minimum()));
  ShowPercent();
}

int TwndPrbForm::Position() const {
  return ProgressBar->value();
}

void TwndPrbForm::SetPosition(int value) {
  // QProgressBar ignores a value outside its range: without the clamp, a jump from 90 to 120 of
  // 100 would leave the bar at 90.
  ProgressBar->setValue(std::clamp(value, ProgressBar->minimum(), ProgressBar->maximum()));
  ShowPercent();
}

void TwndPrbForm::ShowPercent() {
  lbProgress->setText(PercentText(Position(), Max()));
  Refresh();
}

}  // namespace plq
