/*
 * Builds and runs the library's message dialog. KovaDialogForm fills a dialog request and, when
 * widgets exist, constructs a TKOVADialog and lets Prepare set its text, option box, height, kind
 * and buttons. It then hands the form to AskDialog and reads the option box back. Prepare lays out
 * buttons from right to left through placeButton, which moves the shared buttonCursor_ leftwards,
 * and finally narrows the title so it ends before the leftmost button. Each button's Tag holds its
 * modal result, which the click handlers and the Esc and Enter keys pass on to done.
 */
#include "KovaDlg3T.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "ButtonPictures.h"
#include "Components.h"
#include "KovaDlg3TForm.h"
#include "PathResolver.h"
#include "WidgetText.h"
#include "cvControls.h"
#include "cvIO.h"
#include "oCVText.h"

namespace quarnel {
namespace {

// The form is always 612 pixels wide; only its height changes, through setDialogHeight.
constexpr int kWidth = 612;
constexpr int kHeight = 170;
constexpr int kButtonTop = 10;
constexpr int kText2Top = 58;
constexpr int kPictureSize = 96;
// Buttons line up from the right edge of the button row, this far apart. They
// show their caption under their picture, so they are as wide as the caption
// needs, never narrower than kButtonMinWidth.
constexpr int kButtonRowRight = 597;
constexpr int kButtonGap = 2;
constexpr int kButtonHeight = 42;
constexpr int kButtonMinWidth = 56;
constexpr int kButtonCaptionPixels = 11;
constexpr int kTitleLeft = 161;

// Takes the picture from the desktop icon theme and falls back to the style's standard icon when
// the theme lacks that name.
QIcon ThemedIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

TImage* MakePicture(QWidget* parent, const char* name, const char* themeName,
                    QStyle::StandardPixmap fallback) {
  auto* img = new TImage(parent);
  img->setObjectName(QString::fromLatin1(name));
  // Placed at the bottom left: y = 170 - 96 - 7 = 67 at the default height. Prepare moves it again
  // once the height is final.
  img->setGeometry(5, kHeight - kPictureSize - 7, kPictureSize, kPictureSize);
  QPixmap picture = ThemedIcon(themeName, fallback).pixmap(kPictureSize, kPictureSize);
  // A style without large pictures gives a small one: draw it to scale.
  if (!picture.isNull() && picture.width() < kPictureSize)
    picture = picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  img->setPixmap(picture);
  img->hide();
  return img;
}

TAdvGlowButton* MakeButton(QWidget* parent, const char* name) {
  auto* b = new TAdvGlowButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  QFont caption = b->font();
  caption.setPixelSize(kButtonCaptionPixels);
  b->setFont(caption);
  // Starts in the rightmost slot, x = 597 - 2 - 56 = 539; placeButton moves each shown button to
  // its real place.
  b->setGeometry(kButtonRowRight - kButtonGap - kButtonMinWidth, kButtonTop, kButtonMinWidth, kButtonHeight);
  b->setShowCaption(true);
  b->hide();
  return b;
}

// As wide as its caption needs.
void FitToCaption(TAdvGlowButton* b) {
  // Text advance plus a 12-pixel margin. A caption 30 pixels wide needs 42, so the button stays at
  // 56; a caption 70 pixels wide makes it 82.
  const int needed = b->fontMetrics().horizontalAdvance(b->text()) + 12;
  b->resize(qMax(kButtonMinWidth, needed), kButtonHeight);
}

// Only the exact set counts. Abort, Retry and Ignore together with OK is not this case, so only OK
// is placed.
bool IsExactlyAbortRetryIgnore(TMsgDlgButtons set) { return set == MsgButtons({mbAbort, mbRetry, mbIgnore}); }

}  // namespace

const char* TKOVADialog::RemoteSupportProgram() { return "KovaFernwartung"; }

// Gives the name of a language constant, which CVTextConst looks up. Prepare and KovaDialogForm
// use the same lookup, so the dialog title and the request caption agree.
const char* TKOVADialog::TitleConstant(int AType) {
  switch (AType) {
    case mtWarning:
      return "warning";
    case mtError:
      return "error";
    case mtInformation:
      return "info";
    case mtConfirmation:
      return "question";
    case mtCustom:
      return "Custom";
    default:
      return "";
  }
}

// For example {mbAbort, mbRetry} contains none of the listed buttons and is not the exact triple,
// so it becomes {mbOK}. {mbAbort, mbRetry, mbIgnore} is kept as it is.
TMsgDlgButtons TKOVADialog::ShownButtons(TMsgDlgButtons AButtons) {
  const bool shows = HasButton(AButtons, mbCancel) || HasButton(AButtons, mbNo) ||
                     HasButton(AButtons, mbOK) || HasButton(AButtons, mbYes) ||
                     IsExactlyAbortRetryIgnore(AButtons);
  return shows ? AButtons : MsgButtons({mbOK});
}

// The Qt parent is always null; the owner below only lends its stay-on-top flag and its native
// window.
TKOVADialog::TKOVADialog(QWidget* aOwner) : TForm(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("KOVADialog"));
  setPosition(poScreenCenter);
  setFixedSize(kWidth, kHeight);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  pnl1 = new TPanel(this);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setColor(Qt::white);
  Panel5 = new TPanel(pnl1);
  Panel5->setObjectName(QStringLiteral("Panel5"));
  Panel5->setColor(QColor(0x99, 0x99, 0x99));

  imgWarnung = MakePicture(Panel5, "imgWarnung", "dialog-warning", QStyle::SP_MessageBoxWarning);
  imgFehler = MakePicture(Panel5, "imgFehler", "dialog-error", QStyle::SP_MessageBoxCritical);
  imgInfo = MakePicture(Panel5, "imgInfo", "dialog-information", QStyle::SP_MessageBoxInformation);
  imgFrage = MakePicture(Panel5, "imgFrage", "dialog-question", QStyle::SP_MessageBoxQuestion);

  Text1 = new TLabel(Panel5);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setGeometry(kTitleLeft, 19, 435 - kTitleLeft - 4, 27);
  QFont titleFont = Text1->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(20);
  Text1->setFont(titleFont);

  Text2 = new TRichEdit(Panel5);
  Text2->setObjectName(QStringLiteral("Text2"));
  Text2->setGeometry(160, kText2Top, 435, 92);
  Text2->setReadOnly(true);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont textFont = Text2->font();
  textFont.setPixelSize(13);
  Text2->setFont(textFont);

  Yes = MakeButton(Panel5, "Yes");
  No = MakeButton(Panel5, "No");
  Beenden = MakeButton(Panel5, "Beenden");
  Yes->setCaption(QStringLiteral("Ja"));
  No->setCaption(QStringLiteral("Nein"));
  Beenden->setCaption(QStringLiteral("Beenden"));
  Yes->setButtonIcon(ButtonPicture(TButtonPicture::Ok));
  No->setButtonIcon(ButtonPicture(TButtonPicture::No));
  Beenden->setButtonIcon(ButtonPicture(TButtonPicture::Stop));

  chk_Option = new TCheckBox(Panel5);
  chk_Option->setObjectName(QStringLiteral("chk_Option"));
  SetTextColor(chk_Option, Qt::white);
  chk_Option->hide();

  btnTeamviewer = MakeButton(Panel5, "btnTeamviewer");
  btnTeamviewer->setHint(QStringLiteral("Teamviewer starten"));
  btnTeamviewer->setButtonIcon(ButtonPicture(TButtonPicture::RemoteSupport));

  connect(Yes, &QToolButton::clicked, this, [this] { YesClick(); });
  connect(No, &QToolButton::clicked, this, [this] { NoClick(); });
  connect(Beenden, &QToolButton::clicked, this, [this] { BeendenClick(); });
  connect(btnTeamviewer, &QToolButton::clicked, this, [this] { btnTeamviewerClick(); });

  if (aOwner) {
    QWidget* ownerWindow = aOwner->window();
    // Copies the owner's stay-on-top flag so the dialog cannot fall behind it.
    if (ownerWindow->windowFlags() & Qt::WindowStaysOnTopHint) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QWindow* ownerHandle = ownerWindow->windowHandle()) {
      // Forces a native window so that windowHandle exists for the transient-parent link. An owner
      // without a native window gets no link.
      createWinId();
      if (windowHandle()) windowHandle()->setTransientParent(ownerHandle);
    }
  }
  // Lays out the panels for the default height. FormCreate must follow the construction of every
  // control, because it applies the language texts to them.
  setDialogHeight(kHeight);
  FormCreate();
}

// Both panels fill the whole form, and the option box sits 30 pixels above the bottom: at height
// 170 it is at y 140.
void TKOVADialog::setDialogHeight(int height) {
  setFixedSize(kWidth, height);
  pnl1->setGeometry(0, 0, kWidth, height);
  Panel5->setGeometry(0, 0, kWidth, height);
  chk_Option->setGeometry(160, height - 30, 435, 20);
}

void TKOVADialog::Prepare(const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
                          const std::string& pOptText, bool pOptVar, int cHeight) {
  // Resets the cursor to the right edge of the button row, so each call lays out the buttons from
  // scratch.
  buttonCursor_ = kButtonRowRight;
  Text2->clear();
  Text2->setPlainText(ToDisplayText(xp2));
  SetBackGround(this);

  const bool withOption = !pOptText.empty();
  chk_Option->setVisible(withOption);
  if (withOption) {
    chk_Option->setCaption(ToQString(pOptText));
    chk_Option->setChecked(pOptVar);
  }

  int h = height();
  // More than four displayed lines add half the text box height: 170 + 92 / 2 = 216. A positive
  // cHeight overrides both values.
  if (Text2->displayLineCount() > 4) h += Text2->height() / 2;
  if (cHeight > 0) h = cHeight;
  setDialogHeight(h);
  // The text box reaches down to the option box. At height 216 with an option it is 216 - 58 - 38
  // = 120 pixels tall; without one it is 139.
  Text2->resize(Text2->width(), Panel5->height() - kText2Top - (withOption ? 38 : 19));

  TImage* picture = nullptr;
  QColor titleColor;
  // Each kind picks a title colour and a picture. mtCustom gets a white title and no picture, and
  // mtError also shows the remote-support button. Any other value leaves the colour invalid, so no
  // title is set and there is no beep.
  switch (AType) {
    case mtWarning:
      titleColor = QColor(252, 193, 0);
      picture = imgWarnung;
      break;
    case mtError:
      titleColor = QColor(246, 0, 0);
      picture = imgFehler;
      btnTeamviewer->show();
      break;
    case mtInformation:
      titleColor = QColor(181, 16, 71);
      picture = imgInfo;
      break;
    case mtConfirmation:
      titleColor = QColor(24, 134, 255);
      picture = imgFrage;
      break;
    case mtCustom:
      titleColor = QColor(255, 255, 255);
      break;
    default:
      break;
  }
  if (titleColor.isValid()) {
    Text1->setCaption(ToQString(CVTextConst(TitleConstant(AType))));
    SetTextColor(Text1, titleColor);
    QApplication::beep();
  }
  if (picture) {
    // Re-placed for the height that setDialogHeight has just set.
    picture->move(5, height() - picture->height() - 7);
    picture->show();
  }

  // All three are hidden first; placeButton shows only the ones this message uses.
  Yes->hide();
  No->hide();
  Beenden->hide();

  // Each button shows the picture of what it does, so No, Cancel and Ignore
  // (all on the button No) never look alike.
  const TMsgDlgButtons set = ShownButtons(AButtons);
  // The first placeButton call lands rightmost. Yes/No/Cancel gives Beenden (Cancel), then No,
  // then Yes on the left. OK/Cancel puts Cancel on No at the right and OK on Yes to its left.
  const bool cancel = HasButton(set, mbCancel), no = HasButton(set, mbNo);
  if (cancel && no) placeButton(Beenden, mrCancel, "DlgBtnAbort", TButtonPicture::Stop);
  if (cancel && !no) placeButton(No, mrCancel, "DlgBtnAbort", TButtonPicture::Stop);
  if (no) placeButton(No, mrNo, "DlgBtnNo", TButtonPicture::No);
  if (HasButton(set, mbOK)) placeButton(Yes, mrOk, "DlgBtnOK", TButtonPicture::Ok);
  if (HasButton(set, mbYes)) placeButton(Yes, mrYes, "DlgBtnYes", TButtonPicture::Ok);
  // Ignore goes on No, rightmost, then Retry on Yes, then Abort on Beenden, leftmost.
  if (IsExactlyAbortRetryIgnore(set)) {
    placeButton(No, mrIgnore, "DlgBtnIgnore", TButtonPicture::Ignore);
    placeButton(Yes, mrRetry, "DlgBtnRetry", TButtonPicture::Retry);
    placeButton(Beenden, mrAbort, "DlgBtnAbort", TButtonPicture::Stop);
  }
  // The remote-support button stands left of the others, and the title keeps
  // clear of all of them.
  if (btnTeamviewer->isVisibleTo(this)) {
    // Goes left of the last placed button, and the cursor moves to its left edge.
    btnTeamviewer->setCaption(ToQString(CVTextConst("DlgBtnRemote")));
    FitToCaption(btnTeamviewer);
    btnTeamviewer->move(buttonCursor_ - kButtonGap - btnTeamviewer->width(), kButtonTop);
    buttonCursor_ = btnTeamviewer->x();
  }
  // The title ends 4 pixels before the leftmost button and is clamped at 0. With the cursor at
  // 481: 481 - 4 - 161 = 316.
  Text1->resize(qMax(0, buttonCursor_ - 4 - kTitleLeft), Text1->height());
}

// Stores the result in Tag for the click handlers and fits the width to the caption. It then
// places the button left of the cursor, which becomes the button's left edge. Two 56-wide buttons
// land at x 539, then at 539 - 2 - 56 = 481.
void TKOVADialog::placeButton(TAdvGlowButton* button, int result, const char* captionConstant,
                              TButtonPicture picture) {
  button->show();
  button->Tag = result;
  button->setCaption(ToQString(CVTextConst(captionConstant)));
  button->setButtonIcon(ButtonPicture(picture));
  FitToCaption(button);
  button->move(buttonCursor_ - kButtonGap - button->width(), kButtonTop);
  buttonCursor_ = button->x();
}

void TKOVADialog::FormCreate() {
  bFirstTime = true;
  CVTextControls(this);
}

// Called from showEvent on every show; bFirstTime limits the focus move to the first one.
void TKOVADialog::FormPaint() {
  if (!bFirstTime) return;
  bFirstTime = false;
  // No button holds the focus at first, so Enter and Esc follow the dialog's rules.
  pnl1->setFocus();
}

// Ends the modal run with the result that placeButton stored in the button.
void TKOVADialog::YesClick() { done(Yes->Tag); }
void TKOVADialog::NoClick() { done(No->Tag); }
void TKOVADialog::BeendenClick() { done(Beenden->Tag); }

void TKOVADialog::btnTeamviewerClick() {
  // Started by its absolute path, never through a shell. A program that is not
  // there (or cannot be run) is told, so the button never seems to do nothing.
  // Nothing may escape into the event loop.
  try {
    // The path is the program folder plus the file name. access with X_OK requires that the file
    // exists and may be run, and WinExec32 must return 1; otherwise the user gets the message.
    const std::string program = ExecutablePath() + RemoteSupportProgram();
    if (::access(FileSystemPath(program).c_str(), X_OK) == 0 &&
        WinExec32(std::vector<std::string>{program}, 5) == 1)
      return;
    ShowPlainMessage("Die Fernwartung kann nicht gestartet werden: das Fernwartungsprogramm \"" + program +
                     "\" ist nicht installiert.");
  } catch (const std::exception&) {
  }
}

void TKOVADialog::HilfeClick() {
  try {
    // Passes HilfeTopic as the context argument; any standard exception is swallowed.
    WinExec32(std::vector<std::string>{"HTMLHELP", "/context=" + std::to_string(HilfeTopic)}, 5);
  } catch (const std::exception&) {
  }
}

// Closing the window gives Cancel whatever buttons are shown.
void TKOVADialog::reject() { done(mrCancel); }

void TKOVADialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Esc presses No, which may carry No, Cancel or Ignore, and otherwise Beenden. Keys other than
  // Esc and Enter go to TForm.
  if (key == Qt::Key_Escape) {
    if (No->isVisibleTo(this))
      No->click();
    else if (Beenden->isVisibleTo(this))
      Beenden->click();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A button the user has moved the focus to is the one Enter presses, as
    // its focus frame shows; otherwise Yes, else the remote-support button.
    auto* focused = qobject_cast<TAdvGlowButton*>(focusWidget());
    if (focused && focused->isVisibleTo(this))
      focused->click();
    else if (Yes->isVisibleTo(this))
      Yes->click();
    else if (btnTeamviewer->isVisibleTo(this))
      btnTeamviewer->click();
    return;
  }
  TForm::keyPressEvent(event);
}

void TKOVADialog::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormPaint();
}

int KovaDialogForm(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
                   const std::string& pOptText, bool& pOptVar, int cHeight) {
  TDialogRequest request;
  request.dialog = "KOVADialog";
  request.kind = AType;
  request.caption = CVTextConst(TKOVADialog::TitleConstant(AType));
  request.text = xp2;
  request.buttons = TKOVADialog::ShownButtons(AButtons);
  request.owner = aForm;
  request.fallbackResult = mrCancel;
  // Without widgets the request alone is answered and pOptVar is left unchanged.
  if (!WidgetsAvailable()) return AskDialog(request);

  // The unique_ptr frees the dialog when the function returns.
  auto dialog = std::make_unique<TKOVADialog>(aForm);
  dialog->Prepare(xp2, AType, AButtons, pOptText, pOptVar, cHeight);
  request.form = dialog.get();

  // Without an owner the main window stays disabled while the dialog shows and
  // is enabled afterwards, also when the answer ends by an exception.
  QPointer<QWidget> mainForm = aForm ? nullptr : ApplicationMainForm();
  if (mainForm && mainForm->isEnabled()) mainForm->setEnabled(false);
  struct EnableAfterwards {
    QPointer<QWidget>& form;
    ~EnableAfterwards() {
      if (form && !form->isEnabled()) form->setEnabled(true);
    }
  } enableAfterwards{mainForm};

  const int result = AskDialog(request);
  // The dialog is still alive here, so its check box holds the user's final choice.
  pOptVar = dialog->chk_Option->isChecked();
  return result;
}

int KovaDialog(QWidget* aForm, const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons,
               int cHeight) {
  bool opt = false;
  // An empty option text keeps the option box hidden, and the written-back value is thrown away.
  return KovaDialogForm(aForm, xp2, AType, AButtons, std::string(), opt, cHeight);
}

int KovaDialog(const std::string& xp2, TMsgDlgType AType, TMsgDlgButtons AButtons, int cHeight) {
  return KovaDialog(nullptr, xp2, AType, AButtons, cHeight);
}

}  // namespace quarnel
