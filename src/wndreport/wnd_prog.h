#pragma once
// TwndPrbForm: the borderless progress window shown while a report's document is built.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace plq {

class TwndPrbForm : public QWidget {
  Q_OBJECT

 public:
  // Visible from its creation, on top, centred on the screen.
  explicit TwndPrbForm(QWidget* parent = nullptr);

  // The stage's text; the window repaints and comes to the front.
  void SetFunc(const QString& text);
  int Max() const;
  void SetMax(int value);
  int Position() const;
  // Limited to the bar's range.
  void SetPosition(int value);
  void StepIt() { SetPosition(Position() + 1); }
  // lbProgress: position / maximum as "0,#" percent ("12,5 %"), 0 when either is 0.
  void ShowPercent();

  QLabel* lbFunc;
  QProgressBar* ProgressBar;
  QLabel* lbProgress;

 private:
  void Refresh();
};

// The percentage text: "0 %", "12,5 %", "100 %".
QString PercentText(int position, int max);

}  // namespace plq
