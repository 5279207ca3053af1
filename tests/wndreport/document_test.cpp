// The document of a window, read back by independent readers: python-docx for styles, fonts,
// tables, properties and page setup; LibreOffice for the text a user sees.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#include "docx_reader.h"
#include "support/temp_dir.h"
#include "test_forms.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

using test::FirstRun;
using test::FormParts;
using test::Paragraph;
using test::ReadDocx;
using test::Texts;

// Flattens one table row by row, so the expected lists in the cases read left to right and then
// down. In a table of three columns, index 3 is the first cell of the second row. A table index
// past the end gives an empty list, because QJsonArray::at returns an undefined value there.
QStringList CellTexts(const QJsonObject& doc, int table) {
  QStringList cells;
  for (const QJsonValue& row : doc["tables"].toArray().at(table)["cells"].toArray())
    for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
  return cells;
}

// The pattern is anchored at the start and wants a number and a space, so "ábra 2 Első" counts
// while a paragraph that merely mentions the word does not.
int Captions(const QStringList& texts) {
  return int(texts.filter(QRegularExpression("^ábra \\d+ ")).size());
}

// One row of the table below: the controls put on the form, the items and notes handed to the
// report, and the check that runs on the JSON once the checks common to every document are done.
// The name becomes part of the test's name.
struct DocCase {
  const char* name;
  FormParts parts;
  TRepItems items;
  QStringList notes;
  std::function<void(const QJsonObject&)> check;
};

// Uses each enumerator as the position to switch on in a set that starts empty, so naming an item
// twice changes nothing.
TRepItems Items(std::initializer_list<TRepItem> list) {
  TRepItems items;
  for (TRepItem i : list) items.set(i);
  return items;
}

const DocCase kCases[] = {
    {"NoItemsGiveOnlyTheHeading",
     {.pageControls = 2, .menuBar = true, .popups = true, .pushButtons = true},
     TRepItems(),
     {},
     [](const QJsonObject& doc) {
       // Texts leaves out blank paragraphs, so this exact list shows that no other visible text
       // was written. The blank closing paragraph has to be looked up in the raw array.
       EXPECT_EQ(Texts(doc), (QStringList{"Adatok: 2024/1", "Leírás:"}));
       // The heading, the description line and the empty paragraph after them.
       const QJsonArray paragraphs = doc["paragraphs"].toArray();
       // Guards the last() calls below. A failed ASSERT in these lambdas leaves only the lambda.
       ASSERT_GE(paragraphs.size(), 3);
       EXPECT_EQ(paragraphs.last()["text"].toString(), "");
       EXPECT_EQ(paragraphs.last()["before"].toDouble(), 6);
       // The form does have page controls, a menu bar, pop-ups and buttons, so empty counts here
       // show that the chosen items decide the content, not what the form holds.
       EXPECT_EQ(doc["tables"].toArray().size(), 0);
       EXPECT_EQ(doc["pictures"].toInt(), 0);
       const QJsonObject heading = Paragraph(doc, "Adatok: 2024/1");
       EXPECT_EQ(heading["style"].toString(), "Heading 1");
       EXPECT_EQ(heading["before"].toDouble(), 6);
       EXPECT_EQ(heading["after"].toDouble(), 3);
       EXPECT_EQ(FirstRun(heading)["font"].toString(), "Arial");
       EXPECT_EQ(FirstRun(heading)["size"].toDouble(), 12);
       EXPECT_TRUE(FirstRun(heading)["bold"].toBool());
       EXPECT_EQ(FirstRun(heading)["color"].toString(), "000080");
       const QJsonObject description = Paragraph(doc, "Leírás:");
       EXPECT_EQ(description["style"].toString(), "Normal");
       EXPECT_TRUE(FirstRun(description)["italic"].toBool());
       EXPECT_EQ(FirstRun(description)["size"].toDouble(), 10);
     }},
    {"NoPageControlGivesNoTabPages",
     {.pushButtons = true},
     AllRepItems(),
     {},
     [](const QJsonObject& doc) {
       const QStringList texts = Texts(doc);
       // All items are asked for, yet the form has no page control, so no second caption may
       // appear.
       EXPECT_EQ(Captions(texts), 1);  // the window's own picture
       EXPECT_EQ(Paragraph(doc, "ábra 1 Adatok: 2024/1")["centred"].toBool(), true);
       EXPECT_FALSE(texts.contains("Alnyilvántartások:"));
       EXPECT_TRUE(texts.contains("Nyomógombok:"));
       // Three cells to a row: the picture, whose text reads as empty, then the caption, then the
       // hint. The second button has no hint, so its third cell is empty too.
       EXPECT_EQ(CellTexts(doc, 0), (QStringList{"", "Ok", "Az adatok mentése", "", "Mégsem", ""}));
       const QJsonArray pictures = doc["tables"].toArray().at(0)["pictures"].toArray();
       // Picture counts are indexed by row and then column; both buttons must have exactly one
       // picture in the first column.
       EXPECT_EQ(pictures[0].toArray().at(0).toInt(), 1);
       EXPECT_EQ(pictures[1].toArray().at(0).toInt(), 1);
       // Picture column: the widest picture (80 px) + 24; caption column measured + 24.
       const QJsonArray widths = doc["tables"].toArray().at(0)["widths"].toArray().at(0).toArray();
       EXPECT_NEAR(widths[0].toDouble(), 80 + 24, 0.5);
       // The width of the caption depends on the font in use, so only the added 24 can be relied
       // on as a lower bound.
       EXPECT_GT(widths[1].toDouble(), 24);
       // The columns together fill the text area: 210 mm is about 595.3 points, less 108 for the
       // two side margins leaves about 487.3, checked to within 2 points.
       EXPECT_NEAR(widths[0].toDouble() + widths[1].toDouble() + widths[2].toDouble(),
                   (210 / 25.4 * 72) - 108, 2);
       EXPECT_TRUE(texts.contains("Megjegyzések:"));
       EXPECT_TRUE(texts.contains("Lásd még:"));
     }},
    {"OnePageControlGivesItsPagesButNoSubRegisters",
     {.pageControls = 1},
     Items({riScreenShot, riTabSheets}),
     {},
     [](const QJsonObject& doc) {
       const QStringList texts = Texts(doc);
       // One caption for the window and one for each of the two pages.
       EXPECT_EQ(Captions(texts), 3);
       EXPECT_TRUE(texts.contains("ábra 2 Első"));
       EXPECT_TRUE(texts.contains("ábra 3 Második"));
       // The labels of each page follow its picture.
       EXPECT_LT(texts.indexOf("ábra 2 Első"), texts.indexOf("Első lap szövege"));
       EXPECT_LT(texts.indexOf("Első lap szövege"), texts.indexOf("ábra 3 Második"));
       EXPECT_TRUE(texts.contains("Második lap szövege"));
       EXPECT_FALSE(texts.contains("Alnyilvántartások:"));
       EXPECT_EQ(doc["pictures"].toInt(), 3);
     }},
    {"TwoPageControlsListTheFirstOnesPages",
     {.pageControls = 2},
     Items({riTabSheets}),
     {},
     [](const QJsonObject& doc) {
       const QStringList texts = Texts(doc);
       // The pictures are of the last page control, the list of the first.
       EXPECT_TRUE(texts.contains("ábra 1 Harmadik"));
       // Numbering counts the pictures actually written: without riScreenShot the first page gets
       // number 1, where the case above starts its pages at 2.
       EXPECT_TRUE(texts.contains("ábra 2 Negyedik"));
       const int list = int(texts.indexOf("Alnyilvántartások:"));
       // indexOf gives -1 when the title is missing, and a slice taken from there would compare
       // unrelated paragraphs.
       ASSERT_GE(list, 0);
       EXPECT_EQ(texts.mid(list, 3), (QStringList{"Alnyilvántartások:", "Első", "Második"}));
       EXPECT_TRUE(FirstRun(Paragraph(doc, "Alnyilvántartások:"))["underline"].toBool());
     }},
    {"MenuRowsTakeTheirLevelsFontAndStars",
     {.menuBar = true},
     Items({riMenus}),
     {},
     [](const QJsonObject& doc) {
       EXPECT_TRUE(Texts(doc).contains("Menütérkép:"));
       ASSERT_EQ(doc["tables"].toArray().size(), 1);
       // Cells come in pairs, name and hint. The stars before a name give its depth: none for "
       // Fájl (10)", which keeps the leading space, one for its direct entries, three for "***
       // Negyedik (0)". The last row drops back to one star after the deepest entry.
       EXPECT_EQ(CellTexts(doc, 0),
                 (QStringList{" Fájl (10)", "", "* Új (11)", "Hosszú leírás", "* Mentés (0)",
                              "Ment|", "* Több (0)", "", "** Még több (0)", "", "*** Negyedik (0)",
                              "Legmélyebb sor", "* Rejtett alatt (0)", ""}));
       const QJsonArray runs = doc["tables"].toArray().at(0)["runs"].toArray();
       // Looks up the first run of a cell, which carries the font that the checks below compare.
       auto run = [&](int row, int col) {
         return runs[row].toArray().at(col).toArray().at(0).toObject();
       };
       EXPECT_EQ(run(0, 0)["size"].toDouble(), 12);
       EXPECT_TRUE(run(0, 0)["bold"].toBool());
       EXPECT_EQ(run(1, 0)["size"].toDouble(), 10);
       EXPECT_FALSE(run(1, 0)["bold"].toBool());
       EXPECT_FALSE(run(1, 0)["italic"].toBool());
       // Row 5 is "*** Negyedik (0)", three levels down: size 6 and italic, against 12 bold at the
       // top and 10 plain one level down.
       EXPECT_EQ(run(5, 0)["size"].toDouble(), 6);
       EXPECT_TRUE(run(5, 0)["italic"].toBool());
       EXPECT_FALSE(run(5, 0)["bold"].toBool());
       EXPECT_TRUE(run(1, 1)["italic"].toBool());  // hints in MenuHintFont
       const QJsonArray widths = doc["tables"].toArray().at(0)["widths"].toArray().at(0).toArray();
       EXPECT_NEAR(widths[0].toDouble() + widths[1].toDouble(), (210 / 25.4 * 72) - 108, 2);
     }},
    {"APopUpOfStaticTextsAddsNothing",
     {.popups = true},
     Items({riPopUp}),
     {},
     [](const QJsonObject& doc) {
       const QStringList texts = Texts(doc);
       EXPECT_TRUE(texts.contains("pmLista:"));
       EXPECT_FALSE(texts.contains("pmStatic:"));
       // A single table, since the second pop-up must leave neither a title nor an empty table
       // behind.
       ASSERT_EQ(doc["tables"].toArray().size(), 1);
       // Pop-up rows follow the same pattern as the menu bar: the entry under "Export" gets one
       // star.
       EXPECT_EQ(CellTexts(doc, 0), (QStringList{" Másolás (0)", "A kijelölt sor másolása",
                                                 " Export (0)", "", "* Excel (0)", ""}));
     }},
    {"NotesAreTypedLineByLine",
     {},
     Items({riNotes, riLinks}),
     {"Első sor", "Második sor", "Harmadik sor"},
     [](const QJsonObject& doc) {
       const QStringList texts = Texts(doc);
       const int notes = int(texts.indexOf("Megjegyzések:"));
       ASSERT_GE(notes, 0);
       // The three notes form one paragraph, with line breaks that read back as "\n". value()
       // gives an empty string past the end, so a title with nothing after it fails the comparison
       // instead of reading out of range.
       EXPECT_EQ(texts.value(notes + 1), "Első sor\nMásodik sor\nHarmadik sor");
       const QJsonObject text = Paragraph(doc, "Első sor\nMásodik sor\nHarmadik sor");
       EXPECT_EQ(text["before"].toDouble(), 6);
       EXPECT_EQ(text["after"].toDouble(), 3);
       EXPECT_EQ(FirstRun(text)["size"].toDouble(), 10);
       EXPECT_FALSE(FirstRun(text)["bold"].toBool());
       const QJsonObject title = Paragraph(doc, "Megjegyzések:");
       EXPECT_EQ(FirstRun(title)["color"].toString(), "000080");
       EXPECT_EQ(title["before"].toDouble(), 12);
       // The links section comes even without links.
       EXPECT_EQ(texts.last(), "Lásd még:");
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DocCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const DocCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowDocument : public testing::TestWithParam<DocCase> {};

// Builds the form of the case, writes its document to a temporary folder, reads it back as JSON,
// checks what holds for every document and then hands the JSON to the check of the case.
TEST_P(WindowDocument, ReadsBackAsBuilt) {
  const DocCase& c = GetParam();
  auto form = test::OpenTestForm(c.parts);
  ASSERT_TRUE(form);
  test::TempDir out;
  auto* report = new TWndReport(form.get());
  report->Fonts.SetUpdaterFormValues();
  report->AutoSave = true;
  // The test does not create "docs" itself, so the report has to.
  report->WorkDir = QString::fromStdString(out / "docs");
  report->IncludeItems = c.items;
  report->Notes = c.notes;
  report->DocInfo = {"Cím", "Tárgy", "Szerző", "Felelős", "qDox", "Window Report v2.0"};
  QStringList shown;
  // Stands in for the viewer. Returning true tells the report that the file was shown; on false it
  // opens a message box, which would block here.
  report->ShowDocument = [&](const QString& file) {
    shown << file;
    return true;
  };
  report->MakeReport(form.get());
  // Comparing the whole list also catches a document shown twice, and makes shown[0] valid below.
  ASSERT_EQ(shown, QStringList{QString::fromStdString(out / "docs/Adatok.docx")});
  const QJsonObject doc = ReadDocx(shown[0]);
  // ReadDocx has already recorded the reason by now; stopping here spares a long run of failures
  // about missing fields.
  ASSERT_FALSE(doc.isEmpty());
  // Every document: A4 portrait, its margins, its properties, the styles' font.
  EXPECT_NEAR(doc["page"]["width"].toDouble(), 210, 1);
  EXPECT_NEAR(doc["page"]["height"].toDouble(), 297, 1);
  // The margins are in points, while the page size above is in millimetres. Left and right
  // together make the 108 that the column width checks subtract.
  EXPECT_EQ(doc["page"]["left"].toDouble(), 54);
  EXPECT_EQ(doc["page"]["right"].toDouble(), 54);
  EXPECT_EQ(doc["page"]["top"].toDouble(), 72);
  EXPECT_EQ(doc["page"]["bottom"].toDouble(), 72);
  EXPECT_EQ(doc["core"]["title"].toString(), "Cím");
  EXPECT_EQ(doc["core"]["subject"].toString(), "Tárgy");
  EXPECT_EQ(doc["core"]["author"].toString(), "Szerző");
  EXPECT_EQ(doc["core"]["manager"].toString(), "Felelős");
  EXPECT_EQ(doc["core"]["keywords"].toString(), "qDox");
  EXPECT_EQ(doc["core"]["comments"].toString(), "Window Report v2.0");
  EXPECT_EQ(doc["styles"]["Normal"].toString(), "MS Sans Serif");
  EXPECT_EQ(doc["styles"]["Caption"].toString(), "MS Sans Serif");
  c.check(doc);
}

// The generator puts the case name in place of an index, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, WindowDocument, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves the items and fonts of the report at their defaults and fills the form with every kind of
// control used here, so one document has to show all sections.
TEST(WindowDocumentText, LibreOfficeReadsTheWizardsDocument) {
  auto form = test::OpenTestForm({.pageControls = 2,
                                  .menuBar = true,
                                  .popups = true,
                                  .toolBar = true,
                                  .speedButtons = true,
                                  .pushButtons = true});
  ASSERT_TRUE(form);
  test::TempDir out;
  auto* report = new TWndReport(form.get());
  report->AutoSave = true;
  report->WorkDir = QString::fromStdString(out / "docs");
  report->ShowDocument = [](const QString&) { return true; };
  report->MakeReport(form.get());
  QProcess soffice;
  // A profile of its own keeps the conversion apart from an office already running for the user,
  // which would otherwise take over the request, and from that user's settings.
  soffice.start(
      "soffice",
      {"-env:UserInstallation=file://" + QString::fromStdString(out / "profile"), "--headless",
       "--convert-to", "txt:Text", "--outdir", QString::fromStdString(out / "txt"),
       QString::fromStdString(out / "docs/Adatok.docx")});
  // Allows three minutes, as the new profile has to be set up first. The result is also false when
  // the program cannot be started.
  ASSERT_TRUE(soffice.waitForFinished(180000));
  QFile txt(QString::fromStdString(out / "txt/Adatok.txt"));
  // A conversion that fails shows up here as a missing text file, so the program's error output is
  // added to the message.
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly)) << soffice.readAllStandardError().toStdString();
  const QString text = QString::fromUtf8(txt.readAll());
  // Checks presence only, not order. The literals are decoded as UTF-8 to match the text read from
  // the file.
  for (const char* expected :
       {"Adatok: 2024/1", "Leírás:", "ábra 1 Adatok: 2024/1", "ábra 2 Harmadik",
        "Alnyilvántartások:", "Menütérkép:", "Hosszú leírás", "pmLista:", "Eszközsor:",
        "Új rekord felvétele", "Gyorsbillentyűk:", "Kapcsolódó nyilvántartások beállításai",
        "Nyomógombok:", "Az adatok mentése", "Megjegyzések:", "Lásd még:"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

}  // namespace
}  // namespace plq
