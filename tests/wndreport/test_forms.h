#pragma once
// Windows made for the report's tests: each kind of element the report describes, switched
// on by the parts a test asks for.
#include <QWidget>
#include <memory>

class QMenu;
class QMenuBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace plq::test {

struct FormParts {
  int pageControls = 0;            // 0, 1 or 2 visible page controls, each with two pages
  bool hiddenPageControl = false;  // another on the hidden page of the first
  bool menuBar = false;       // "&Fájl" with rows at levels 0 to 3, and a blank-captioned menu
  bool popups = false;        // "pmLista" with two rows and "pmStatic" of static texts only
  bool toolBar = false;       // two shown actions, a separator and a hidden action
  bool speedButtons = false;  // "Alnyilvántartások" without hint, and one with a hint
  bool pushButtons = false;   // "&Ok", "Mégsem" and a hidden one
};

// Name "Adatok", title "Adatok: 2024/1", help context 1234; shown and exposed.
class TestForm : public QWidget {
 public:
  explicit TestForm(const FormParts& parts);

  QMenuBar* menuBar = nullptr;
  QMenu *pmLista = nullptr, *pmStatic = nullptr;
  QToolBar* toolBar = nullptr;
  QToolButton *sbAlny = nullptr, *sbHint = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
  QTabWidget *pages1 = nullptr, *hiddenPages = nullptr;
  QStackedWidget* pages2 = nullptr;
};

std::unique_ptr<TestForm> OpenTestForm(const FormParts& parts);

}  // namespace plq::test
