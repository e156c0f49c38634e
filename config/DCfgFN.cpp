/*
 * Edits the footnote settings held in the global Footnotes. Load reads them through LoadFootnotes
 * into the edits, the check boxes and the position list. Store copies them back and writes them
 * with WriteFootNoteSettings; Execute calls it only after the modal run ends with OK, and OK
 * accepts only when RefuseUnwritableEdits lets the edits pass. The title edit and its two check
 * boxes all run txtTitelChange, which hides the title options while the title is blank. FormCreate
 * fills the position list, and it runs in the constructor, before Load selects a position by
 * index.
 */
#include "DCfgFN.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DlgTools.h"
#include "FormTexts.h"
#include "SysUtils.h"
#include "VCLUtils.h"
#include "uEinstellungen.h"
#include "uTransla.h"

namespace {

// Below this a wrap width makes no sense: the standard width is taken.
constexpr int32_t kMinWrapWidth = 50;
// Taken when the entered width is under kMinWrapWidth; e.g. an empty field reads as 0 and stores
// 72.
constexpr int32_t kStandardWrapWidth = 72;

// Makes a label through MakeLabel and turns its font bold; used for the two section headings.
QLabel* Heading(QWidget* parent, const char* name, const char* caption) {
  QLabel* label = MakeLabel(parent, name, caption);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TDlgCfgFN::TDlgCfgFN(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DlgFootnotes"));
  setWindowTitle(QUtf8("Einstellungen für Fußnoten"));

  QLabel* recognition = Heading(this, "Label1", "Erkennung:");
  txtAnfang = MakeEdit(this, "txtAnfang");
  txtEnde = MakeEdit(this, "txtEnde");
  txtCRLF = MakeEdit(this, "txtCRLF");
  QLabel* display = Heading(this, "Label4", "Anzeige:");
  txtBreite = MakeEdit(this, "txtBreite");
  // Fixed to the advance of five digits plus 12 pixels for frame and margin, so the field does not
  // stretch with the row.
  txtBreite->setFixedWidth(
      QFontMetrics(txtBreite->font()).horizontalAdvance(QStringLiteral("00000")) + 12);
  cbPosition = new QComboBox(this);
  cbPosition->setObjectName(QStringLiteral("cbPosition"));
  txtTitel = MakeEdit(this, "txtTitel");
  chkUnterstr = new QCheckBox(QUtf8("unterstreichen mit:"), this);
  chkUnterstr->setObjectName(QStringLiteral("chkUnterstr"));
  txtUnterstr = MakeEdit(this, "txtUnterstr", 1);
  // Fixed to two wide characters plus 12 pixels, enough room for one underline character.
  txtUnterstr->setFixedWidth(
      QFontMetrics(txtUnterstr->font()).horizontalAdvance(QStringLiteral("MM")) + 12);
  chkTitelLeerzeile = new QCheckBox(QUtf8("danach Leerzeile"), this);
  chkTitelLeerzeile->setObjectName(QStringLiteral("chkTitelLeerzeile"));
  Label5 = MakeLabel(this, "Label5",
                     "Hinweis: Zur praktischen Nutzung muß die Funktionalität noch mittels "
                     "\"Sonderfunktionen\" gezielt aktiviert werden!",
                     true);
  // The title's options keep their place while the title is empty.
  for (QWidget* w : std::initializer_list<QWidget*>{chkUnterstr, txtUnterstr, chkTitelLeerzeile}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }

  // Four columns of label, edit, label, edit; row 3 is an empty gap of 8 pixels between the two
  // sections, and columns 1 and 3 stretch alike, so both edits share the extra width.
  auto* grid = new QGridLayout;
  grid->addWidget(recognition, 0, 0, 1, 4);
  grid->addWidget(MakeLabel(this, "Label2", "Einleitung ="), 1, 0);
  grid->addWidget(txtAnfang, 1, 1);
  grid->addWidget(MakeLabel(this, "Label3", "Ende ="), 1, 2, Qt::AlignRight);
  grid->addWidget(txtEnde, 1, 3);
  grid->addWidget(
      MakeLabel(this, "Label6", "Platzhalter für Zeilenwechsel innerhalb der Fußnoten:"), 2, 0, 1,
      3);
  grid->addWidget(txtCRLF, 2, 3);
  grid->setRowMinimumHeight(3, 8);
  grid->addWidget(display, 4, 0, 1, 4);
  auto* wrap = new QHBoxLayout;
  QLabel* widthLabel = MakeLabel(this, "Label7", "Automatischer Umbruch   -   Zeilenbreite:");
  widthLabel->setBuddy(txtBreite);
  wrap->addWidget(widthLabel);
  wrap->addWidget(txtBreite);
  wrap->addStretch(1);
  grid->addLayout(wrap, 5, 0, 1, 4);
  grid->addWidget(MakeLabel(this, "Label8", "Position:"), 6, 0);
  grid->addWidget(cbPosition, 6, 1, 1, 3);
  grid->addWidget(MakeLabel(this, "Label9", "Fußnotenüberschrift:"), 7, 0);
  grid->addWidget(txtTitel, 7, 1, 1, 3);
  auto* titleOptions = new QHBoxLayout;
  titleOptions->addWidget(chkUnterstr);
  titleOptions->addWidget(txtUnterstr);
  titleOptions->addSpacing(12);
  titleOptions->addWidget(chkTitelLeerzeile);
  titleOptions->addStretch(1);
  grid->addLayout(titleOptions, 8, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  LayOutGridDialog(this, grid, Label5, butOk, butAbort);

  // All three title controls re-run txtTitelChange, so the options' visibility and the underline
  // field's enabled state follow every change.
  connect(txtTitel, &QLineEdit::textChanged, this, [this] { txtTitelChange(); });
  connect(chkUnterstr, &QCheckBox::toggled, this, [this] { txtTitelChange(); });
  connect(chkTitelLeerzeile, &QCheckBox::toggled, this, [this] { txtTitelChange(); });
  connect(butOk, &QPushButton::clicked, this, [this] { butOkClick(); });
  // Runs after all controls exist and before resize, so the size hint below measures the
  // translated captions and the filled position list.
  FormCreate();
  // At least 470 pixels wide; the height stays the size hint's, since the 0 never wins.
  resize(sizeHint().expandedTo(QSize(470, 0)));
}

TDlgCfgFN::~TDlgCfgFN() { FormDestroy(); }

void TDlgCfgFN::FormCreate() {
  // TranslateForm fills TranslationLines, which the position lookup below reads, so this call
  // comes first.
  TranslateForm(this, "DlgFootnotes", TranslationLines);
  // The check box in front of the underline field says what it holds.
  txtUnterstr->setAccessibleName(WithoutMnemonic(chkUnterstr->text()));
  // The position items come as one translated text split into lines; an item's index is what Store
  // keeps as Footnotes.Position.
  for (const std::string& item : SplitLines(LookupTranslation(
           TranslationLines, "PositionItems", "oberhalb der \"Lines\"^munterhalb der \"Lines\"")))
    cbPosition->addItem(QStr(item));
}

void TDlgCfgFN::FormDestroy() { TranslationLines.clear(); }

// The dialog lives on the stack for one modal run; after Abbruch, Store is skipped and nothing is
// written.
void TDlgCfgFN::Execute(QWidget* owner) {
  TDlgCfgFN dialog(owner);
  dialog.Load();
  if (dialog.exec() == QDialog::Accepted) dialog.Store();
}

void TDlgCfgFN::Load() {
  LoadFootnotes();
  ShowInternalText(txtAnfang, Footnotes.BeginMark);
  ShowInternalText(txtEnde, Footnotes.EndMark);
  ShowInternalText(txtCRLF, Footnotes.LineBreakMark);
  // A stored position past the last item selects nothing; e.g. 5 with two items gives -1, and
  // Store then keeps the 5.
  cbPosition->setCurrentIndex(Footnotes.Position < cbPosition->count() ? Footnotes.Position : -1);
  ShowInternalText(txtTitel, Footnotes.Title);
  ShowInternalText(txtBreite, IntToStr(Footnotes.WrapWidth));
  chkUnterstr->setChecked(Footnotes.Underline);
  ShowInternalText(txtUnterstr, Footnotes.UnderlineChar);
  chkTitelLeerzeile->setChecked(Footnotes.TitleEmptyLine);
  // Run once more so the options match the loaded values even where setChecked or the text changed
  // nothing and no signal fired.
  txtTitelChange();
}

void TDlgCfgFN::Store() {
  // The leading "0" lets an empty field parse: "" becomes "0", which is 0 and below 50, so 72 is
  // stored, while "80" becomes "080", which is 80.
  int32_t width = StrToInt("0" + TakeInternalText(txtBreite));
  Footnotes.BeginMark = TakeInternalText(txtAnfang);
  Footnotes.EndMark = TakeInternalText(txtEnde);
  Footnotes.LineBreakMark = TakeInternalText(txtCRLF);
  Footnotes.Title = TakeInternalText(txtTitel);
  Footnotes.WrapWidth = width < kMinWrapWidth ? kStandardWrapWidth : width;
  Footnotes.Underline = chkUnterstr->isChecked();
  Footnotes.UnderlineChar = UnderlineCharacter(TakeInternalText(txtUnterstr));
  Footnotes.TitleEmptyLine = chkTitelLeerzeile->isChecked();
  // Without an entry the stored position stays.
  if (cbPosition->currentIndex() >= 0) Footnotes.Position = uint8_t(cbPosition->currentIndex());
  WriteFootNoteSettings();
}

void TDlgCfgFN::butOkClick() {
  // While RefuseUnwritableEdits returns true, the dialog stays open; only otherwise does exec end
  // with Accepted.
  if (!RefuseUnwritableEdits(this)) accept();
}

void TDlgCfgFN::txtTitelChange() {
  // A title that cannot be stored as it stands still holds a character.
  std::string text;
  // E.g. a title of three spaces trims to empty and hides the options; the size policy set in the
  // constructor keeps their space.
  const bool title = !TakeWritableText(txtTitel, text) || !Trim(text).empty();
  chkUnterstr->setVisible(title);
  txtUnterstr->setVisible(title);
  chkTitelLeerzeile->setVisible(title);
  // The underline field follows its check box whether or not it is shown.
  txtUnterstr->setEnabled(chkUnterstr->isChecked());
}
