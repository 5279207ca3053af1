#include "wndreport/wnd_items.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <functional>

namespace plq {

// ---- Captions and hints ----

void TWndItem::SetCaption(const QString& caption) {
  caption_ = caption;
  caption_.remove('&');
}

void TWndItem::SetHint(const QString& hint) {
  int bar = hint.indexOf('|');
  if (bar >= 0 && bar < hint.size() - 1)
    hint_ = hint.mid(bar + 1).trimmed();
  else
    hint_ = hint;
}

int HelpContextOf(const QObject* object) {
  return object ? object->property("helpContext").toInt() : 0;
}

namespace {

// An action's hint: its tool tip when one was set (Qt otherwise makes one of the text).
QString ActionHint(const QAction* action) {
  QString plain = action->text();
  plain.remove('&');
  if (plain.endsWith("...")) plain.chop(3);
  QString tip = action->toolTip();
  if (tip == plain.trimmed() || tip == plain) tip.clear();
  return action->statusTip().isEmpty() ? tip : action->statusTip();
}

bool IsForm(const QWidget* w) {
  return w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}

bool IsPageControl(const QObject* o) {
  return qobject_cast<const QTabWidget*>(o) || qobject_cast<const QStackedWidget*>(o);
}

// Composite controls whose inner buttons and pages are their own business.
bool IsClosedControl(const QObject* o) {
  return qobject_cast<const QComboBox*>(o) || qobject_cast<const QLineEdit*>(o) ||
         qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QTabBar*>(o) ||
         qobject_cast<const QAbstractItemView*>(o) || qobject_cast<const QTextEdit*>(o) ||
         qobject_cast<const QPlainTextEdit*>(o);
}

// A control of no width or height shows the user nothing, so it has no picture either.
bool HasArea(const QWidget* w) {
  return w->width() > 0 && w->height() > 0;
}

enum class Walk { Descend, Skip };

// Visits what `form` owns, recursively, in creation order; other windows that are not active
// are skipped with everything they own. With `controlsOnly`, objects that are not widgets
// and widgets that are not visible are skipped likewise.
void WalkOwned(QWidget* form, bool controlsOnly, const std::function<Walk(QObject*)>& visit) {
  std::function<void(QObject*)> walk = [&](QObject* parent) {
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && w != form && IsForm(w) && !w->isActiveWindow()) continue;
      if (controlsOnly && (!w || !w->isVisible())) continue;
      if (visit(child) == Walk::Descend) walk(child);
    }
  };
  walk(form);
}

// A clickable picture that stands for a push button: its "pushButton" property names the
// label that carries its caption.
bool IsPictureButton(const QObject* o) {
  return qobject_cast<const QLabel*>(o) && o->property("pushButton").isValid();
}

QString PictureButtonCaption(const QLabel* picture) {
  if (auto* caption = qobject_cast<QLabel*>(picture->property("pushButton").value<QObject*>()))
    return caption->text();
  return picture->accessibleName();
}

}  // namespace

void DescribeMenu(const QList<QAction*>& actions, int level, std::vector<TWndItem>& rows) {
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;  // static texts
    if (!action->text().trimmed().isEmpty()) {
      TWndItem row;
      row.SetCaption(QString("%1 (%2)").arg(action->text()).arg(HelpContextOf(action)));
      row.SetHint(ActionHint(action));
      row.Level = level;
      rows.push_back(std::move(row));
    }
    if (QMenu* sub = action->menu()) DescribeMenu(sub->actions(), level + 1, rows);
  }
}

QList<QWidget*> PagesOf(QWidget* pageControl) {
  QList<QWidget*> pages;
  if (auto* tabs = qobject_cast<QTabWidget*>(pageControl)) {
    for (int i = 0; i < tabs->count(); ++i) pages << tabs->widget(i);
  } else if (auto* stack = qobject_cast<QStackedWidget*>(pageControl)) {
    for (int i = 0; i < stack->count(); ++i) pages << stack->widget(i);
  }
  return pages;
}

QString PageCaption(QWidget* pageControl, int index) {
  if (auto* tabs = qobject_cast<QTabWidget*>(pageControl)) return tabs->tabText(index);
  QWidget* page = PagesOf(pageControl).value(index);
  if (!page) return {};
  // A stacked page has no tab: its title, else its name.
  return page->windowTitle().isEmpty() ? page->objectName() : page->windowTitle();
}

namespace {

// The stack that holds a page control's pages (a tab widget keeps one of its own below the
// tabs).
QStackedWidget* PageStack(QWidget* pageControl) {
  if (auto* tabs = qobject_cast<QTabWidget*>(pageControl))
    return tabs->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
  return qobject_cast<QStackedWidget*>(pageControl);
}

}  // namespace

QSize PageSize(QWidget* pageControl) {
  QStackedWidget* stack = PageStack(pageControl);
  return stack ? stack->contentsRect().size() : pageControl->size();
}

namespace {

// Paints into `painter` (whose origin is `origin` in the window's coordinates) what the window
// shows behind `widget`: the window's background, then, level by level down to the widget's
// parent, each ancestor itself and the siblings below the next ancestor. The ancestors and
// siblings paint as they do on the screen (their own background only where they fill it).
void PaintBehind(QPainter& painter, QWidget* widget, const QPoint& origin) {
  QList<QWidget*> chain;  // from the window down to the widget
  for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.prepend(w);
  QWidget* window = chain.first();
  auto at = [&](QWidget* w) { return w->mapTo(window, QPoint()) - origin; };
  window->render(&painter, -origin, QRegion(), QWidget::DrawWindowBackground);
  for (int level = 0; level + 1 < chain.size(); ++level) {
    QWidget* parent = chain[level];
    QWidget* next = chain[level + 1];
    if (level > 0) parent->render(&painter, at(parent), QRegion(), QWidget::RenderFlags());
    for (QObject* child : parent->children()) {
      if (child == next) break;  // the children list runs from the bottom up
      auto* sibling = qobject_cast<QWidget*>(child);
      if (sibling && !sibling->isWindow() && sibling->isVisible())
        sibling->render(&painter, at(sibling), QRegion(), QWidget::DrawChildren);
    }
  }
}

}  // namespace

QPixmap GrabPage(QWidget* pageControl, QWidget* page) {
  const QSize size = PageSize(pageControl);
  if (page->size() != size) page->resize(size);
  // A page never shown has not met its style yet; showing it would polish it.
  page->ensurePolished();
  if (QLayout* layout = page->layout()) layout->activate();
  QStackedWidget* stack = PageStack(pageControl);
  if (!stack || !pageControl->isVisible()) return page->grab();
  // The page as its control shows it: a page without a background of its own lets the window
  // show through (the wizard's picture behind its proxy page), not its palette's grey.
  QWidget* window = pageControl->window();
  const QPoint origin = stack->mapTo(window, stack->contentsRect().topLeft());
  QPixmap picture(size * page->devicePixelRatioF());
  picture.setDevicePixelRatio(page->devicePixelRatioF());
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  PaintBehind(painter, stack, origin);
  stack->render(&painter, stack->mapTo(window, QPoint()) - origin, QRegion(),
                QWidget::RenderFlags());
  page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

QString FormCaption(const QWidget* form) {
  const QVariant caption = form->property(kCaptionProperty);
  return caption.isValid() ? caption.toString() : form->windowTitle();
}

QString MakeDocName(const QWidget* form, TNameType kind) {
  switch (kind) {
    case WindowTitle: {
      QString name = FormCaption(form);
      for (QChar c : {QChar(':'), QChar('\\'), QChar('/')}) name.replace(c, '_');
      for (QChar c : {QChar('*'), QChar('?')}) name.replace(c, ' ');
      return name;
    }
    case WindowHelpCode:
      return QString::number(HelpContextOf(form));
    default:
      return form->objectName();
  }
}

QPixmap GrabWidget(QWidget* widget, const QRect& rect) {
  const QRect area = rect.isNull() ? widget->rect() : rect;
  // Only X11 lets a program read the screen; elsewhere (Wayland, offscreen) the widget
  // paints itself, so a report never fails for want of screen access.
  if (QGuiApplication::platformName() == "xcb" && widget->isVisible()) {
    if (QScreen* screen = widget->screen()) {
      const QPoint at = widget->mapToGlobal(area.topLeft()) - screen->geometry().topLeft();
      QPixmap shot = screen->grabWindow(0, at.x(), at.y(), area.width(), area.height());
      if (!shot.isNull()) return shot;
    }
  }
  return widget->grab(area);
}

QPixmap GrabWindow(QWidget* form) {
  if (QGuiApplication::platformName() == "xcb" && form->isVisible()) {
    if (QScreen* screen = form->screen()) {
      const QRect frame = form->frameGeometry().translated(-screen->geometry().topLeft());
      QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
      if (!shot.isNull()) return shot;
    }
  }
  return form->grab();
}

void TWndItems::Collect(QWidget* form, TRepItems items) {
  Form = form;
  Items = items;
  if (items[riScreenShot]) Screenshot = GrabWindow(form);

  if (items[riTabSheets]) {
    WalkOwned(form, true, [&](QObject* o) {
      if (!IsPageControl(o)) return Walk::Descend;
      PageControls.push_back(static_cast<QWidget*>(o));
      return Walk::Skip;
    });
  }

  // The main menu: the form's own menu bar; every other tool bar holds tool-bar buttons.
  QMenuBar* menuBar = form->findChild<QMenuBar*>();
  if (items[riMenus] && menuBar) DescribeMenu(menuBar->actions(), 0, Menus);

  if (items[riPopUp]) {
    WalkOwned(form, false, [&](QObject* o) {
      // The menus of the menu bar and of a tool bar's overflow button are theirs.
      if (qobject_cast<QMenuBar*>(o) || qobject_cast<QToolBar*>(o)) return Walk::Skip;
      if (auto* menu = qobject_cast<QMenu*>(o)) {
        PopupMenus.push_back(menu);
        return Walk::Skip;  // its sub-menus belong to it
      }
      return Walk::Descend;
    });
  }

  if (items[riBarButtons]) {
    for (QToolBar* bar : form->findChildren<QToolBar*>()) {
      if (!bar->isVisible()) continue;
      const QSize size = bar->iconSize();
      for (QAction* action : bar->actions()) {
        QWidget* shown = bar->widgetForAction(action);
        if (action->isSeparator() || !action->isVisible() || !shown || !shown->isVisible())
          continue;
        TWndItem item;
        item.Picture = QPixmap(size);
        item.Picture.fill(Qt::transparent);
        QPainter painter(&item.Picture);
        painter.drawPixmap(0, 0, action->icon().pixmap(size));
        painter.end();
        item.SetHint(ActionHint(action));
        BarButtons.push_back(std::move(item));
      }
    }
  }

  if (items[riSpeedButtons]) {
    WalkOwned(form, true, [&](QObject* o) {
      if (qobject_cast<QToolBar*>(o) || qobject_cast<QMenuBar*>(o) || IsClosedControl(o))
        return Walk::Skip;
      if (auto* button = qobject_cast<QToolButton*>(o)) {
        if (!HasArea(button)) return Walk::Descend;
        TWndItem item;
        item.Picture = GrabWidget(button);
        QString hint = button->toolTip();
        if (hint.isEmpty() &&
            button->text().remove('&').compare("alnyilvántartások", Qt::CaseInsensitive) == 0)
          hint = "Kapcsolódó nyilvántartások beállításai";
        item.SetHint(hint);
        SpeedButtons.push_back(std::move(item));
      }
      return Walk::Descend;
    });
  }

  if (items[riBitButtons]) {
    WalkOwned(form, true, [&](QObject* o) {
      if (qobject_cast<QToolBar*>(o) || IsClosedControl(o)) return Walk::Skip;
      auto* w = static_cast<QWidget*>(o);
      auto* push = qobject_cast<QPushButton*>(o);
      if ((push || IsPictureButton(o)) && HasArea(w)) {
        TWndItem item;
        item.Picture = GrabWidget(w);
        item.SetCaption(push ? push->text() : PictureButtonCaption(static_cast<QLabel*>(w)));
        item.SetHint(w->toolTip());
        Buttons.push_back(std::move(item));
      }
      return Walk::Descend;
    });
  }

  StepCount = int(Menus.size() + PopupMenus.size() + BarButtons.size() + SpeedButtons.size() +
                  Buttons.size() + PageControls.size());
  if (items[riScreenShot]) ++StepCount;
  if (items[riNotes]) ++StepCount;
  if (items[riLinks]) ++StepCount;
}

}  // namespace plq
