/*
 * Connects a run to the main form: its log, progress bar, wait cursor and message boxes.
 * SetGaugeRange stores the limits that SetGaugePosition later uses for scaling, so the range has
 * to be set first.
 */
#include "gui/gui_run_host.h"

#include <QApplication>
#include <QProgressBar>
#include <algorithm>

#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "widgets/vq_dlg_box.h"

namespace plq {

namespace {

// The bar's own range when the run's does not fit into an int.
constexpr std::int64_t kBarSteps = 1'000'000;

}  // namespace

GuiRunHost::GuiRunHost(TmainForm& form) : form_(form) {}

GuiRunHost::~GuiRunHost() {
  // Override cursors form a stack in Qt, so each one still pushed needs its own restore, even when
  // a run ends early.
  for (; busy_ > 0; --busy_) QApplication::restoreOverrideCursor();
}

LogDocument& GuiRunHost::Log() {
  return form_.logScreen->Document();
}

void GuiRunHost::SetGaugeRange(std::int64_t min, std::int64_t max) {
  min_ = min;
  // Keeps the upper limit from falling below the lower one, which std::clamp requires.
  max_ = std::max(min, max);
  QProgressBar* bar = form_.Gauge;
  if (max_ - min_ <= kBarSteps)
    bar->setRange(0, static_cast<int>(max_ - min_));
  else
    bar->setRange(0, static_cast<int>(kBarSteps));
}

// Positions outside the range are clamped. With a span of 5,000,000,000, an offset of
// 1,250,000,000 becomes step 250,000 of 1,000,000.
void GuiRunHost::SetGaugePosition(std::int64_t position) {
  QProgressBar* bar = form_.Gauge;
  std::int64_t offset = std::clamp(position, min_, max_) - min_;
  std::int64_t span = max_ - min_;
  if (span > kBarSteps)  // 128-bit product: offsets of many gigabytes times the steps
    offset = static_cast<std::int64_t>(static_cast<__int128>(offset) * kBarSteps / span);
  bar->setValue(static_cast<int>(offset));
}

void GuiRunHost::ProcessEvents() {
  // Handlers can run inside this call, before it returns to the run.
  QApplication::processEvents();
}

void GuiRunHost::SetBusy(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_;
  } else if (busy_ > 0) {
    QApplication::restoreOverrideCursor();
    --busy_;
  }
}

void GuiRunHost::ShowError(const std::string& message, const std::string& details) {
  ErrorMsgEx(message, details, false);
}

std::optional<bool> GuiRunHost::AskToGoOn(const std::string& text, const std::string& details) {
  constexpr std::uint8_t kWarning = 3, kCentred = 2, kIgnore = 5, kCancel = 2;
  return DlgBoxEx(kWarning, kCentred, text, details, {kIgnore, kCancel}, kCancel, false) ==
         kIgnore;
}

}  // namespace plq
