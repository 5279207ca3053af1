#pragma once
// The collection of one window's elements that a report describes (TWndItems), the rules of
// its captions and hints, and the base name of a report's files.
#include <QList>
#include <QPixmap>
#include <QString>
#include <vector>

#include "wndreport/rep_types.h"

class QAction;
class QMenu;
class QWidget;

namespace plq {

// One described element: a menu row or a button.
class TWndItem {
 public:
  QPixmap Picture = QPixmap(24, 24);
  int Level = 0;  // menu depth, 0 on the bar

  const QString& Caption() const { return caption_; }
  const QString& Hint() const { return hint_; }
  // Every "&" is removed.
  void SetCaption(const QString& caption);
  // "Short|Long description" keeps the long part, trimmed; a "|" only at the end keeps all.
  void SetHint(const QString& hint);

 private:
  QString caption_, hint_;
};

// The elements of one window, collected for the item set `Items`.
class TWndItems {
 public:
  QPixmap Screenshot;
  std::vector<TWndItem> Menus;
  std::vector<QMenu*> PopupMenus;  // not owned
  std::vector<TWndItem> BarButtons, SpeedButtons, Buttons;
  QWidget* Form = nullptr;
  TRepItems Items;
  int StepCount = 0;
  std::vector<QWidget*> PageControls;  // QTabWidget or QStackedWidget, not owned

  void Collect(QWidget* form, TRepItems items);
};

// The rows of a menu's actions from `level` down: separators are static texts and give no
// row; a blank caption gives no row, but its sub-menu is still described one level deeper.
void DescribeMenu(const QList<QAction*>& actions, int level, std::vector<TWndItem>& rows);

// The help context number a widget or action keeps in its "helpContext" property (0 without).
int HelpContextOf(const QObject* object);

// The pages of a page control and their captions.
QList<QWidget*> PagesOf(QWidget* pageControl);
QString PageCaption(QWidget* pageControl, int index);
// The size a page control gives its pages (the area below its tabs).
QSize PageSize(QWidget* pageControl);
// Lays `page` out at its control's page size, as showing it would, and returns its picture.
// A page that has never been shown has no size of its own until then.
QPixmap GrabPage(QWidget* pageControl, QWidget* page);

// A window's caption: its "caption" property where it keeps one apart from the title the
// task bar shows (the wizard: caption "q-dox frissítő", title "Kalvora Frissítő"), else its
// title.
inline constexpr char kCaptionProperty[] = "caption";
QString FormCaption(const QWidget* form);

// The base name of a report's files: the window's object name, its caption with ":", "\" and
// "/" as "_" and "*", "?" as a blank, or its help context number.
QString MakeDocName(const QWidget* form, TNameType kind);

// A widget's rectangle (its own coordinates) as the screen shows it where the platform lets
// a program read the screen, else as the widget paints itself.
QPixmap GrabWidget(QWidget* widget, const QRect& rect = QRect());
// The whole window, as displayed.
QPixmap GrabWindow(QWidget* form);

}  // namespace plq
