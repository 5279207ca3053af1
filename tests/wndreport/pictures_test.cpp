// Every page of a page control pictured at the control's page size, and controls a report
// meets in odd shapes (no width, no height, hidden, rich text, very long texts): the report
// completes and python-docx reads the document back.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "docx_reader.h"
#include "gui/main_form.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"
#include "test_forms.h"
#include "wizard_fixture.h"
#include "wndreport/wnd_items.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

using test::Paragraph;
using test::PicturesOf;
using test::ReadDocx;
using test::Texts;

// Makes the report of `form` with `items` into a folder of the test's own; the document read
// back, or an empty object when none was shown.
QJsonObject ReportOf(QWidget& form, TRepItems items, const test::TempDir& out) {
  auto* report = new TWndReport(&form);
  report->Fonts.SetUpdaterFormValues();
  report->AutoSave = true;
  report->WorkDir = QString::fromStdString(out / "docs");
  report->IncludeItems = items;
  QString shown;
  report->ShowDocument = [&](const QString& file) {
    shown = file;
    return true;
  };
  report->MakeReport(&form);
  delete report;
  if (shown.isEmpty()) return {};
  return ReadDocx(shown);
}

TRepItems Items(std::initializer_list<TRepItem> list) {
  TRepItems items;
  for (TRepItem i : list) items.set(i);
  return items;
}

struct PageCase {
  const char* name;
  int pageControls;  // the pictures are of the last one
  QStringList titles;
};

class PagePictures : public testing::TestWithParam<PageCase> {};

TEST_P(PagePictures, EveryPageHasTheControlsPageSizeShownBeforeOrNot) {
  auto form = test::OpenTestForm({.pageControls = GetParam().pageControls});
  ASSERT_TRUE(form);
  QWidget* control = GetParam().pageControls == 1 ? static_cast<QWidget*>(form->pages1)
                                                  : static_cast<QWidget*>(form->pages2);
  // The page on view has the size the control gives every page.
  const QSize pageSize = PagesOf(control).first()->size();
  ASSERT_EQ(PageSize(control), pageSize);
  ASSERT_FALSE(PagesOf(control).last()->isVisible());  // never shown
  test::TempDir out;
  const QJsonObject doc = ReportOf(*form, Items({riTabSheets}), out);
  ASSERT_FALSE(doc.isEmpty());
  for (const QString& title : GetParam().titles)
    EXPECT_EQ(PicturesOf(doc, title), QList<QSize>{pageSize}) << title.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Controls, PagePictures,
                         testing::Values(PageCase{"TabWidget", 1, {"Első", "Második"}},
                                         PageCase{"StackedWidget", 2, {"Harmadik", "Negyedik"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real program's window on a real X server: Shift+F10 on the first page, before the user
// has seen any other page, and again on the path page (scripts/window-report's tool).
TEST(PagePicturesOnScreen, TheWizardsPagesHaveThePageControlsSizeOnEachPage) {
  test::XvfbServer xvfb;
  test::TempDir out;
  const test::CommandResult run =
      test::RunCommand({"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb.Display(),
                        "XDG_RUNTIME_DIR=" + (out / "run"),
                        test::BuiltProgram("tests/wndreport/plq_window_report"), out / "report"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* file : {"page0.docx", "mainForm.docx"}) {
    const QJsonObject doc = ReadDocx(QString::fromStdString(out / "report/" + file));
    ASSERT_FALSE(doc.isEmpty()) << file;
    for (const char* page : {"Sheet0", "Sheet1", "Sheet2"})
      EXPECT_EQ(PicturesOf(doc, page), QList<QSize>{QSize(486, 200)}) << file << " " << page;
  }
}

// Shift+F10 on the first page: the proxy page has never been shown, and has no background of
// its own, so the screen shows the window's picture through it. Its picture in the document
// shows the same, not the palette's grey.
TEST(PagePictureBackground, APageNeverShownLooksAsTheScreenShowsIt) {
  test::WizardMachine machine;
  auto form = machine.OpenWizard();
  ASSERT_TRUE(form);
  ASSERT_FALSE(form->Sheet2->isVisible());
  test::TempDir out;
  TWndReport& report = *form->WndReport;
  report.AutoSave = true;
  report.WorkDir = QString::fromStdString(out / "docs");
  report.IncludeItems = Items({riTabSheets});
  QString shown;
  report.ShowDocument = [&](const QString& file) {
    shown = file;
    return true;
  };
  report.MakeReport(form.get());
  ASSERT_FALSE(shown.isEmpty());
  const QJsonObject doc = ReadDocx(shown);
  const QImage pictured = test::PictureOf(shown, doc, "Sheet2");
  ASSERT_EQ(pictured.size(), QSize(486, 200));
  // The proxy page as the user opens it, as the window shows it.
  form->GotoPage(1);
  form->btnProxy->click();
  ASSERT_TRUE(form->Sheet2->isVisible());
  const QImage screen = form->grab(form->PageControl->geometry()).toImage();
  // Points where the page itself draws nothing: right of the fields, above the button.
  for (const QPoint at : {QPoint(350, 40), QPoint(300, 150), QPoint(470, 20), QPoint(200, 185)}) {
    const QColor expected = screen.pixelColor(at);
    EXPECT_NE(expected, QColor(171, 171, 171)) << at.x() << "," << at.y();
    EXPECT_EQ(pictured.pixelColor(at).name().toStdString(), expected.name().toStdString())
        << at.x() << "," << at.y();
  }
}

struct OddControl {
  const char* name;
  std::function<void(test::TestForm&)> add;
  std::function<void(const QJsonObject&)> check;
};

QWidget* Shown(QWidget* w) {
  w->show();
  return w;
}

// A page holding one label, as a form's pages hold their labels.
QWidget* PageWithLabel(const QString& text) {
  auto* page = new QWidget;
  (new QLabel(text, page))->setGeometry(10, 10, 240, 60);
  return page;
}

const QString kLong =
    QString("Nagyon hosszú felirat, amely sehogy sem fér el egy sorban ").repeated(6);

const OddControl kOddControls[] = {
    {"ZeroWidthPushButton",
     [](test::TestForm& f) { Shown(new QPushButton("Nulla", &f))->setGeometry(10, 300, 0, 25); },
     [](const QJsonObject& doc) {
       // Left out: only the two buttons a user can see are listed.
       EXPECT_EQ(doc["tables"].toArray().at(0)["cells"].toArray().size(), 2);
     }},
    {"ZeroHeightToolButton",
     [](test::TestForm& f) {
       auto* b = new QToolButton(&f);
       b->setText("Lapos");
       b->setGeometry(10, 300, 40, 0);
       b->show();
     },
     [](const QJsonObject& doc) { EXPECT_FALSE(Texts(doc).contains("Gyorsbillentyűk:")); }},
    {"ZeroSizedPageControl",
     [](test::TestForm& f) {
       auto* tabs = new QTabWidget(&f);
       tabs->addTab(PageWithLabel("Üres lap szövege"), "Üres");
       tabs->setGeometry(10, 300, 0, 0);
       tabs->show();
     },
     [](const QJsonObject& doc) {
       // No picture and no caption; its label is still described.
       EXPECT_FALSE(Texts(doc).filter("Üres").contains("ábra 2 Üres"));
       EXPECT_TRUE(Texts(doc).contains("Üres lap szövege"));
     }},
    {"HiddenControls",
     [](test::TestForm& f) {
       (new QPushButton("Rejtett gomb", &f))->hide();
       auto* tabs = new QTabWidget(&f);
       tabs->addTab(new QLabel("Rejtett lap"), "Rejtett");
       tabs->hide();
     },
     [](const QJsonObject& doc) {
       EXPECT_FALSE(Texts(doc).join('\n').contains("Rejtett"));
       EXPECT_EQ(doc["tables"].toArray().at(0)["cells"].toArray().size(), 2);
     }},
    {"RichTextLabel",
     [](test::TestForm& f) {
       auto* tabs = new QTabWidget(&f);
       tabs->setGeometry(280, 60, 260, 200);
       tabs->addTab(PageWithLabel("<b>Félkövér</b> &amp; <i>dőlt</i><br>második sor"), "Formázott");
       tabs->show();
     },
     [](const QJsonObject& doc) {
       const QJsonObject p = Paragraph(doc, "Félkövér & dőlt\nmásodik sor");
       const QJsonArray runs = p["runs"].toArray();
       ASSERT_GE(runs.size(), 3);
       EXPECT_EQ(runs[0]["text"].toString(), "Félkövér");
       EXPECT_TRUE(runs[0]["bold"].toBool());
       EXPECT_FALSE(runs[1]["bold"].toBool());
       EXPECT_EQ(runs[2]["text"].toString(), "dőlt");
       EXPECT_TRUE(runs[2]["italic"].toBool());
     }},
    {"VeryLongTexts",
     [](test::TestForm& f) {
       auto* bar = new QMenuBar(&f);
       bar->addMenu(kLong)->addAction(kLong)->setStatusTip("Rövid súgó");
       bar->show();
       Shown(new QPushButton(kLong, &f))->setGeometry(10, 300, 540, 25);
       auto* tabs = new QTabWidget(&f);
       tabs->setGeometry(280, 60, 260, 200);
       tabs->addTab(PageWithLabel(kLong), kLong);
       tabs->show();
     },
     [](const QJsonObject& doc) {
       // Every table stays within the text width (A4 less both margins).
       const double textWidth = 210 / 25.4 * 72 - 108;
       for (const QJsonValue& table : doc["tables"].toArray()) {
         double sum = 0;
         for (const QJsonValue& w : table["widths"].toArray().at(0).toArray()) {
           EXPECT_GT(w.toDouble(), 20);
           sum += w.toDouble();
         }
         EXPECT_NEAR(sum, textWidth, 2);
       }
       EXPECT_TRUE(Texts(doc).contains(kLong));
     }},
};

void PrintTo(const OddControl& c, std::ostream* os) {
  *os << c.name;
}

class OddControls : public testing::TestWithParam<OddControl> {};

TEST_P(OddControls, TheReportCompletesAndReadsBack) {
  auto form = test::OpenTestForm({.pushButtons = true});
  ASSERT_TRUE(form);
  GetParam().add(*form);
  test::TempDir out;
  const QJsonObject doc = ReportOf(*form, AllRepItems(), out);
  ASSERT_FALSE(doc.isEmpty());
  EXPECT_TRUE(Texts(doc).contains("Nyomógombok:"));
  EXPECT_EQ(Texts(doc).last(), "Lásd még:");  // the last section was written
  GetParam().check(doc);
}

INSTANTIATE_TEST_SUITE_P(Controls, OddControls, testing::ValuesIn(kOddControls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plq
