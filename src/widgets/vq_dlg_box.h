#pragma once
// The program's own modal message box (TvqDlgBox) and the functions that fill, size and
// show it and return the code of the button that closed it.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace plq {

// Button result codes; a caller lists the codes of the buttons it wants.
enum DlgResult : std::uint8_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
};

// Kinds: the picture (and caption) of the box.
enum DlgKind : std::uint8_t {
  dkError = 1,
  dkInfo = 2,
  dkWarning = 3,
  dkQuestion = 4,
  dkDialing = 5,  // the dialing animation, caption "Tárcsázás..."
};

// Text alignment in the box.
enum DlgAlign : std::uint8_t { daLeft = 0, daRight = 1, daCenter = 2 };

// Shows the box modally; returns the result code of the button that closed it.
// ";" and CR LF in text break its lines; details fold out below the buttons.
std::uint8_t DlgBoxEx(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
                      const std::string& details, const std::vector<std::uint8_t>& buttons,
                      std::uint8_t defaultButton, bool showDetails);
// DlgBoxEx without details.
std::uint8_t DlgBox(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
                    const std::vector<std::uint8_t>& buttons, std::uint8_t defaultButton);
// The error box: stop sign, centred text, one "&Ok" button.
std::uint8_t ErrorMsg(const std::string& text);
// The error box with fold-out details.
std::uint8_t ErrorMsgEx(const std::string& text, const std::string& details, bool showDetails);

// What one call of DlgBoxEx was asked to show (for tests through the seam below).
struct DlgBoxCall {
  std::uint8_t kind = 0, alignment = 0;
  std::string text, details;
  std::vector<std::uint8_t> buttons;  // the codes of the buttons shown, left to right
  std::uint8_t defaultButton = 0;
  bool showDetails = false;
};

class TvqDlgBox : public QDialog {
  Q_OBJECT

 public:
  explicit TvqDlgBox(QWidget* parent = nullptr);

  // Fills, sizes and places everything for one call (steps of DlgBoxEx before showing).
  void Prepare(std::uint8_t kind, std::uint8_t alignment, const std::string& text,
               const std::string& details, const std::vector<std::uint8_t>& buttons,
               std::uint8_t defaultButton, bool showDetails);

  // The push button that returns this code (1..8); nullptr for any other code.
  QPushButton* Button(std::uint8_t code) const;
  // The codes of the buttons shown, left to right.
  std::vector<std::uint8_t> ShownButtons() const;

  // Test seam: the next DlgBoxEx closes at once with this code instead of waiting for a
  // user (one box per call; the box is still built and sized).
  static void SetNextAnswer(std::uint8_t code);
  // Test seam: called with every box once it is shown (and before the next answer
  // closes it); a test may inspect it or press its keys. Empty to remove.
  static void SetShowHook(std::function<void(TvqDlgBox&)> hook);
  // The last box shown, and how many boxes were shown since the program started.
  static DlgBoxCall LastCall();
  static int CallCount();

  QLabel* dlgText;
  QPlainTextEdit* Memo;
  QLabel* Image;
  QLabel *icoErr, *icoInf, *icoQst, *icoAcc;
  QPushButton *Btn8, *Btn7, *Btn6, *Btn5, *Btn4, *Btn3, *Btn2, *Btn1;
  QPushButton* btnDetails;
  QLabel* AniDial;

 public slots:
  // Folds the details out (75 pixels taller) or in.
  void btnDetailsClick();

 protected:
  void showEvent(QShowEvent* e) override;
  // Escape (and closing the window) presses the first shown cancel button.
  void reject() override;

 private:
  void StepAnimation();

  QTimer* aniTimer_;
  int aniFrame_ = 0;
};

}  // namespace plq
