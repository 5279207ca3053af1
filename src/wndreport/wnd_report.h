#pragma once
// TWndReport: the window report component a form carries. While Active, four shortcuts work
// anywhere in the program: Shift+F9 the settings, Shift+F10 a report of the owner form,
// Shift+F11 of the active window, Shift+F12 the list of the focused control and its parents.
// A report is the window's picture (clipboard, JPEG) or a document that describes it.
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

#include "docwriter/document_builder.h"
#include "wndreport/rep_types.h"

class QWidget;

namespace plq {

using TDocInfo = DocInfo;

class TWndReport : public QObject {
  Q_OBJECT

 public:
  // The owner must be a window that carries no other TWndReport (EWndReport otherwise). The
  // new component serves the shortcuts; the four shortcut values are reset.
  explicit TWndReport(QObject* owner);
  // Removes the shortcut filter and forgets the served component.
  ~TWndReport() override;

  bool Active() const { return active_; }
  // On: the shortcuts work (one filter for the program); off: they are removed.
  void SetActive(bool active);

  bool AutoSave = false;
  TDocInfo DocInfo;
  TShortList ShortCut;
  TRepItems IncludeItems = AllRepItems();
  TFontList Fonts;
  QStringList Notes, Links;
  QString WorkDir;  // the program's folder + "WndDoc"
  TNameType FileNameType = WindowName;
  TRepType ReportType = WindowReport;

  // The author a new component names (a program sets its own).
  static inline std::string DefaultAuthor = "Kalvora";

  // The owner form.
  QWidget* Form() const;

  // The settings dialog, modal; nothing while a report or dialog is in progress.
  void ShowSettings();
  // The element list from `control` up to its window, modal.
  void ShowElementList(QWidget* control);
  // A report of `form`: nothing when busy or when the form is minimised.
  void MakeReport(QWidget* form);

  // The base name of the files of the report in progress (or the last one).
  const QString& DocName() const { return docName_; }
  // The document file the last report wrote.
  const QString& LastDocument() const { return lastDocument_; }
  // Where a document goes without automatic saving: one folder in the user's cache, reused.
  static QString ViewFolder();

  // Shows a written document to the user; false when nothing can show it. The default
  // starts the desktop's program for the file type, else LibreOffice (document_viewer.h).
  std::function<bool(const QString& file)> ShowDocument;

  // The component the shortcuts serve, and whether a report or dialog is in progress.
  static TWndReport* ActiveReport();
  static bool ReportBusy();
  // Runs the action of a shortcut value; true when the key is to be swallowed.
  static bool HandleShortCut(int value);

 private:
  QString DocumentFile() const;
  bool active_ = false;
  QString docName_, lastDocument_;
};

// The values the updater's window keeps for its component: its author, the fonts in pixel
// heights, all shortcuts and all items; the component is switched on.
void ConfigureUpdaterReport(TWndReport& report, const QString& author);

}  // namespace plq
