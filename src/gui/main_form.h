#pragma once
// TmainForm: the borderless wizard window. Page 0 informs, page 1 picks the installation
// and the source (sheet 2 of the page control holds the proxy settings), page 2 shows the
// log while the update run works. The window only holds controls and calls the core.
#include <QWidget>
#include <functional>
#include <string>

#include "settings/shared_settings.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace plq {

class FolderCombo;
class RunHost;
class TvzScreen;
class TWndReport;

class TmainForm : public QWidget {
  Q_OBJECT

 public:
  // The update run that page 2 hands over to, with the process's shared settings (loaded
  // from the chosen installation when page 1 was left). It reports through the host and
  // ends normally, by SilentAbort (already reported) or by an error for the error box.
  using RunFunction = std::function<void(RunHost&, const WizardState&, SharedSettings&)>;

  // FormCreate: builds the controls and loads the settings, the installation list and
  // the updater INI values.
  explicit TmainForm(QWidget* parent = nullptr);
  // FormDestroy.
  ~TmainForm() override;

  // Set by the program before the window is shown; empty: page 2 writes only a heading.
  RunFunction runUpdate;

  // The wizard page last reached: 0, 1 or 2.
  int PageIndex() const { return pageIndex_; }
  // True while page 2's run works (a stop then waits for the run to stop itself).
  bool Running() const { return running_; }
  // Switches to page 0, 1 or 2 (page 2 runs the update); other values do nothing.
  void GotoPage(int page);
  // Shows PageControl or logScreen in the content area and hides the other; nullptr hides
  // both; any other control does nothing.
  void ShowPanel(QWidget* control);
  // Shows or hides the three navigation buttons; hides the gauge, cbDel and the hover frames.
  void SetNavButtons(bool back, bool next, bool exit);
  // Button 1 Back, 2 Next, 3 Exit: picture and label together; other numbers do nothing.
  void ShowNavButton(int button, bool visible);
  void HideHoverFrames();
  // Checks the current page before moving on (page 1: the installation folder must hold
  // the system INI); throws SilentAbort after showing the error box.
  bool ValidatePage();
  // What the controls hold, as plain values for the run.
  WizardState State() const;
  // The title text, e.g. "frissítő v.1.4.0.12".
  std::string TitleText() const;
  // The process's shared settings; the window lives as long as the process.
  SharedSettings& Settings() { return settings_; }

  // The controls, named as in the window's design.
  QLabel* BackImage;
  QLabel* Title;
  QFrame *Bevel1, *Bevel2;
  QStackedWidget* PageControl;
  QWidget *Sheet0, *Sheet1, *Sheet2;
  TvzScreen* vzScreen;
  TvzScreen* mgScreen;
  QFrame* selPathBox;
  QLabel* cxLabel14;
  FolderCombo* edSelPath;
  QLabel* lblPath;
  QFrame* SrcPathBox;
  QCheckBox* cbNet;
  QLabel* lbSrcPath;
  FolderCombo* edSrcPath;
  QLabel* lbSrcMsg;
  QPushButton* btnProxy;
  QFrame* pnlProxy;
  QCheckBox* cbProxy;
  QLabel *cxLabel2, *cxLabel1, *cxLabel3, *cxLabel5;
  QLineEdit *edServer, *edPort, *edName, *edPassword;
  QCheckBox* cbAut;
  QPushButton* optBack;
  TvzScreen* logScreen;
  QProgressBar* Gauge;
  QCheckBox* cbDel;
  QLabel *img11, *img12, *img13;
  QLabel *lbl11, *lbl12, *lbl13;
  QFrame *Bevel11, *Bevel12, *Bevel13;
  // Shift+F9 ... Shift+F12: the window report of the program's windows.
  TWndReport* WndReport;

 public slots:
  void cbNetClick();
  void BackClick();
  void nextClick();
  void CloseAll();
  void edSelPathPropertiesButtonClick();
  void btnProxyClick();
  void optBackClick();
  void cbProxyClick();

 protected:
  // FormShow: centred on the screen, page 0.
  void showEvent(QShowEvent* event) override;
  // Hover frames and clicks of the navigation buttons' pictures and labels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreatePathSheet();
  void CreateProxySheet();
  void CreateNavButtons();
  void FormCreate();
  void FillInstallationList();
  void LoadUpdaterIni();
  void ShowProxyFields(const ProxyFields& fields);
  ProxyFields ProxyFieldsOnSheet() const;
  void RunPage();
  void ShowHoverFrame(QFrame* frame);
  // Without a run: the log's heading only, and nothing that claims an update.
  void WriteRunHeading(RunHost& host);

  SharedSettings settings_;
  bool running_ = false;
  int pageIndex_ = 0;
  bool shown_ = false;
  bool swallowRelease_ = false;  // the release that ends a double click on a button
};

}  // namespace plq
