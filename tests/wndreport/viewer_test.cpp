// Which program shows a finished document, on machines made of the programs on PATH: the
// desktop's handler for .docx, a LibreOffice that opens windows, or nothing. Nothing is ever
// started: PLQ_LAUNCH_RECORD takes the command line instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "test_forms.h"
#include "widgets/vq_dlg_box.h"
#include "wndreport/document_viewer.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

// A machine of its own: `bin` is all of PATH; programs are small scripts.
class Machine {
 public:
  Machine() {
    fs::create_directories(dir_ / "bin");
    env_.Set("PATH", dir_ / "bin");
  }
  void Script(const std::string& path, const std::string& body) {
    const fs::path file = dir_ / path;
    fs::create_directories(file.parent_path());
    test::WriteFile(file, "#!/bin/sh\n" + body + "\n");
    chmod(file.c_str(), 0755);
  }
  // xdg-open, and xdg-mime answering `handler` for .docx files.
  void Desktop(const std::string& handler) {
    Script("bin/xdg-open", "exit 0");
    Script("bin/xdg-mime", "echo '" + handler + "'");
  }
  // LibreOffice in its own program folder, linked from bin/ as Debian does; `windowed`: with a
  // window-system plug-in beside it.
  void LibreOffice(bool windowed) {
    Script("lo/program/soffice", "exit 0");
    if (windowed) test::WriteFile(dir_ / "lo/program/libvclplug_genlo.so", "");
    fs::create_symlink(dir_ / "lo/program/soffice", dir_ / "bin/soffice");
  }
  std::string Path(const std::string& rel) const { return dir_ / rel; }
  test::EnvironmentScope& Env() { return env_; }

 private:
  test::TempDir dir_;
  test::EnvironmentScope env_;
};

struct ViewerCase {
  const char* name;
  std::function<void(Machine&)> setup;
  const char* program;  // below the machine's folder; "" for no viewer
  QStringList arguments;
};

void PrintTo(const ViewerCase& c, std::ostream* os) {
  *os << c.name;
}

const QString kFile = "/tmp/WndDoc/mainForm.docx";

const ViewerCase kCases[] = {
    {"NothingToShowIt", [](Machine&) {}, "", {}},
    {"OnlyALibreOfficeWithoutWindows", [](Machine& m) { m.LibreOffice(false); }, "", {}},
    {"AWindowedLibreOffice",
     [](Machine& m) { m.LibreOffice(true); },
     "bin/soffice",
     {"--nologo", "--writer", kFile}},
    {"TheDesktopsHandler",
     [](Machine& m) {
       m.Desktop("libreoffice-writer.desktop");
       m.LibreOffice(true);
     },
     "bin/xdg-open",
     {kFile}},
    {"ADesktopWithoutAHandlerFallsBackToLibreOffice",
     [](Machine& m) {
       m.Desktop("");
       m.LibreOffice(true);
     },
     "bin/soffice",
     {"--nologo", "--writer", kFile}},
    {"ADesktopWithoutAHandlerAndNoWindowedLibreOffice",
     [](Machine& m) {
       m.Desktop("");
       m.LibreOffice(false);
     },
     "",
     {}},
};

class Viewer : public testing::TestWithParam<ViewerCase> {};

TEST_P(Viewer, IsTheFirstProgramThatCanShowTheDocument) {
  Machine machine;
  GetParam().setup(machine);
  const std::optional<ViewerCommand> viewer = ViewerFor(kFile);
  if (std::string(GetParam().program).empty()) {
    EXPECT_FALSE(viewer.has_value()) << viewer->program.toStdString();
    return;
  }
  ASSERT_TRUE(viewer.has_value());
  EXPECT_EQ(viewer->program.toStdString(), machine.Path(GetParam().program));
  EXPECT_EQ(viewer->arguments, GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(Machines, Viewer, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// This machine's own LibreOffice, where it is the "-nogui" build, opens no window: it is not
// offered (it would run unseen and never end).
TEST(ViewerHere, TheInstalledLibreOfficeWithoutWindowsIsNotOffered) {
  const QDir program("/usr/lib/libreoffice/program");
  if (!program.exists("soffice") || !program.entryList({"libvclplug_*"}, QDir::Files).isEmpty())
    GTEST_SKIP() << "no LibreOffice without windows here";
  test::EnvironmentScope env;
  env.Set("PATH", "/usr/bin:/bin");
  const std::optional<ViewerCommand> viewer = ViewerFor(kFile);
  if (viewer) {
    EXPECT_NE(viewer->program, "/usr/bin/soffice");
  }
}

// The report as a user makes it, with the component's own way of showing its document.
class ShownReport : public testing::Test {
 protected:
  void SetUp() override {
    form_ = test::OpenTestForm({.pushButtons = true});
    ASSERT_TRUE(form_);
    report_ = new TWndReport(form_.get());
    report_->AutoSave = true;
    report_->WorkDir = QString::fromStdString(out_ / "docs");
    report_->IncludeItems = TRepItems();
    machine_.Env().Set("PLQ_LAUNCH_RECORD", out_ / "launched.txt");
  }
  void TearDown() override { TvqDlgBox::SetShowHook({}); }
  QString Launched() {
    QFile file(QString::fromStdString(out_ / "launched.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  Machine machine_;
  test::TempDir out_;
  std::unique_ptr<test::TestForm> form_;
  TWndReport* report_ = nullptr;
};

TEST_F(ShownReport, GoesToTheWindowedLibreOfficeWithoutAWord) {
  machine_.LibreOffice(true);
  const int boxes = TvqDlgBox::CallCount();
  report_->MakeReport(form_.get());
  const std::string file = out_ / "docs/Adatok.docx";
  EXPECT_EQ(Launched().toStdString(),
            machine_.Path("bin/soffice") + " --nologo --writer " + file + "\n");
  EXPECT_EQ(TvqDlgBox::CallCount(), boxes);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ShownReport, WithNothingToShowItTheBoxNamesTheWrittenFile) {
  machine_.LibreOffice(false);
  TvqDlgBox::SetNextAnswer(mrOk);
  const int boxes = TvqDlgBox::CallCount();
  report_->MakeReport(form_.get());
  ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
  const DlgBoxCall call = TvqDlgBox::LastCall();
  const std::string file = out_ / "docs/Adatok.docx";
  EXPECT_EQ(call.text, "A dokumentum elkészült, de nincs program, amely megjelenítené:\r\n" + file);
  EXPECT_EQ(call.kind, dkWarning);
  EXPECT_EQ(call.buttons, std::vector<std::uint8_t>{mrOk});
  EXPECT_NE(call.details.find("LibreOffice"), std::string::npos);
  EXPECT_TRUE(fs::exists(file));  // written, only not shown
  EXPECT_EQ(Launched(), "");
}

}  // namespace
}  // namespace plq
