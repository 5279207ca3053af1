/*
 * Builds a small window from the parts a test switches on, so a report can be made of known menus,
 * buttons and pages. The constructor creates the widgets as children of the form, which owns them,
 * and stores pointers to the main ones; the pointer of a part not asked for stays null. Because
 * this happens before OpenTestForm shows the form, the children appear with it unless they are
 * hidden or lie on a page that is not current. A widget added to the form later needs its own
 * show().
 */
#include "test_forms.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace plq::test {

namespace {

QIcon Swatch(QColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// An empty hint or a zero help leaves the status tip or the property unset, so such a row carries
// no help context at all rather than a context of 0.
QAction* Row(QMenu* menu, const QString& text, const QString& hint = {}, int help = 0) {
  QAction* action = menu->addAction(text);
  if (!hint.isEmpty()) action->setStatusTip(hint);
  if (help) action->setProperty("helpContext", help);
  return action;
}

// The page control takes ownership of the page, and the page owns its label. The first page added
// becomes the current one, so a second page stays hidden until something switches to it.
void AddPage(QWidget* pageControl, const QString& name, const QString& caption,
             const QString& labelText) {
  auto* page = new QWidget;
  page->setObjectName(name);
  // A stacked widget has no tab texts, so there the window title is the only place that holds the
  // caption.
  page->setWindowTitle(caption);
  auto* label = new QLabel(labelText, page);
  label->setObjectName("lbl" + name);
  label->move(10, 10);
  // Anything that is not a QTabWidget is cast to QStackedWidget unchecked, so pass only these two
  // kinds.
  if (auto* tabs = qobject_cast<QTabWidget*>(pageControl))
    tabs->addTab(page, caption);
  else
    static_cast<QStackedWidget*>(pageControl)->addWidget(page);
}

}  // namespace

TestForm::TestForm(const FormParts& parts) {
  setObjectName("Adatok");
  setWindowTitle("Adatok: 2024/1");
  setProperty("helpContext", 1234);
  resize(560, 360);

  if (parts.menuBar) {
    menuBar = new QMenuBar(this);
    menuBar->setGeometry(0, 0, 560, 22);
    QMenu* file = menuBar->addMenu("&Fájl");
    file->menuAction()->setProperty("helpContext", 10);
    Row(file, "&Új", "Rövid|Hosszú leírás", 11);
    file->addSeparator();
    Row(file, "Mentés", "Ment|");
    // Nesting gives the levels: "&Fájl" is 0, "Több" 1, "Még több" 2 and "Negyedik" 3.
    QMenu* deeper = file->addMenu("Több");
    QMenu* deepest = deeper->addMenu("Még több");
    Row(deepest, "Negyedik", "Legmélyebb sor");
    QMenu* blank = menuBar->addMenu(" ");
    Row(blank, "Rejtett alatt");
  }
  if (parts.popups) {
    pmLista = new QMenu(this);
    pmLista->setObjectName("pmLista");
    Row(pmLista, "Másolás", "Másol|A kijelölt sor másolása");
    QMenu* sub = pmLista->addMenu("Export");
    Row(sub, "Excel");
    pmStatic = new QMenu(this);
    pmStatic->setObjectName("pmStatic");
    // A section is a separator action with a text, so this menu has no row to trigger.
    pmStatic->addSection("Csak felirat");
    pmStatic->addSeparator();
  }
  if (parts.toolBar) {
    toolBar = new QToolBar(this);
    toolBar->setGeometry(0, 24, 300, 28);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->addAction(Swatch(Qt::red), "Új")->setToolTip("Új|Új rekord felvétele");
    toolBar->addSeparator();
    toolBar->addAction(Swatch(Qt::blue), "Törlés")->setToolTip("Törlés|A kijelölt rekord törlése");
    toolBar->addAction(Swatch(Qt::green), "Rejtett")->setVisible(false);
  }
  if (parts.speedButtons) {
    sbAlny = new QToolButton(this);
    sbAlny->setObjectName("sbAlny");
    sbAlny->setText("&Alnyilvántartások");
    sbAlny->setGeometry(320, 24, 110, 24);
    sbHint = new QToolButton(this);
    sbHint->setObjectName("sbHint");
    sbHint->setText("Keres");
    sbHint->setToolTip("Keresés|Keresés a listában");
    sbHint->setGeometry(440, 24, 60, 24);
  }
  if (parts.pushButtons) {
    btnOk = new QPushButton("&Ok", this);
    btnOk->setToolTip("Ok|Az adatok mentése");
    btnOk->setGeometry(380, 320, 80, 26);
    btnCancel = new QPushButton("Mégsem", this);
    btnCancel->setGeometry(470, 320, 80, 26);
    (new QPushButton("Rejtett", this))->hide();
  }
  if (parts.pageControls >= 1) {
    pages1 = new QTabWidget(this);
    pages1->setObjectName("pages1");
    pages1->setGeometry(10, 60, 260, 200);
    AddPage(pages1, "tsElso", "Első", "Első lap szövege");
    AddPage(pages1, "tsMasodik", "Második", "Második lap szövege");
    // Takes effect only with at least one page control, since the nested one lives on the second
    // page of pages1.
    if (parts.hiddenPageControl) {
      hiddenPages = new QTabWidget(pages1->widget(1));
      hiddenPages->setObjectName("hiddenPages");
      hiddenPages->setGeometry(10, 40, 200, 100);
      AddPage(hiddenPages, "tsBelso", "Belső", "Belső lap");
      // A button there is not shown either.
      new QPushButton("Belső gomb", pages1->widget(1));
    }
  }
  if (parts.pageControls >= 2) {
    pages2 = new QStackedWidget(this);
    pages2->setObjectName("pages2");
    pages2->setGeometry(280, 60, 260, 200);
    AddPage(pages2, "tsHarmadik", "Harmadik", "Harmadik lap szövege");
    AddPage(pages2, "tsNegyedik", "Negyedik", "Negyedik lap szövege");
  }
}

std::unique_ptr<TestForm> OpenTestForm(const FormParts& parts) {
  auto form = std::make_unique<TestForm>(parts);
  form->show();
  // Null when the window is not exposed before the wait times out; the form is then destroyed, so
  // callers must check the result.
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

}  // namespace plq::test
