/*
 * A dialog that edits the box-quote styles, one tab per style, and previews each style as a quote
 * and the box drawn from it. Load copies BoxQuotes into the working copy Styles. Every change to
 * an edit, the type list or the mode buttons runs Preview, which writes the controls into the
 * style of the current tab and redraws the example. Store, which runs only after OK, copies Styles
 * back and writes the settings. Tables of member pointers drive creating, connecting, showing and
 * reading the edits, so a row added to a table is handled in all four places.
 */
#include "DCfgBQ.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <span>

#include "DlgTools.h"
#include "FormTexts.h"
#include "SysUtils.h"
#include "uTools.h"
#include "uTransla.h"

namespace {

// ---------------------------------------------------------------------------
// The edits of a style, each with its label and the field it edits: a text,
// or a line width (at least 1, an empty edit is 0).

struct TEditRow {
  // Each row sets exactly one of text and width; ShowStyle and Preview test text first and
  // otherwise use width.
  QLabel* TDlgCfgBQ::*label;
  const char* labelName;
  const char* caption;
  QLineEdit* TDlgCfgBQ::*edit;
  const char* editName;
  std::string TBoxQuote::*text = nullptr;
  int32_t TBoxQuote::*width = nullptr;
};

// How the box is recognized.
const TEditRow kLines[] = {
    {&TDlgCfgBQ::labAnf, "labAnf", "Anfangszeile:", &TDlgCfgBQ::txtAnf, "txtAnf",
     &TBoxQuote::StartLine},
    {&TDlgCfgBQ::labTr, "labTr", "Trenner Titel/Text:", &TDlgCfgBQ::txtTr, "txtTr",
     &TBoxQuote::SepLine},
    {&TDlgCfgBQ::labEnd, "labEnd", "Endzeile:", &TDlgCfgBQ::txtEnd, "txtEnd", &TBoxQuote::EndLine},
};

// The look, under the frame.
const TEditRow kTitle[] = {
    {&TDlgCfgBQ::Label5, "Label5", "Titelumrandung (@=Titel):", &TDlgCfgBQ::txtTit, "txtTit",
     &TBoxQuote::Title},
};
// Width edits are made with a maximum length of 2 (see CreateLook) and are read through TakeWidth.
const TEditRow kWidths[] = {
    {&TDlgCfgBQ::labBreiteO, "labBreiteO", "Zeilenbreite oben:", &TDlgCfgBQ::txtBreiteO,
     "txtBreiteO", nullptr, &TBoxQuote::WidthTop},
    {&TDlgCfgBQ::labBreiteU, "labBreiteU", "unten:", &TDlgCfgBQ::txtBreiteU, "txtBreiteU", nullptr,
     &TBoxQuote::WidthDown},
};

// Lets ConnectHandlers, ShowStyle and Preview walk all three edit tables in one nested loop.
const std::span<const TEditRow> kEditTables[] = {kLines, kTitle, kWidths};

// The pieces of the frame in reading order: the edit, its place in the frame,
// the field and what an empty edit stands for (UTF-8; the bottom right corner
// is the acute accent alone).
struct TPieceRow {
  QLineEdit* TDlgCfgBQ::*edit;
  const char* name;
  // Place in the 3x3 frame grid; the middle cell (1, 1) stays empty.
  int row, column;
  std::string TBoxQuote::*field;
  // Written into the field by TakePiece when the edit is empty and by Button1Click as the preset.
  const char* standard;
};
const TPieceRow kPieces[] = {
    {&TDlgCfgBQ::txtObLEck, "txtObLEck", 0, 0, &TBoxQuote::TopLeft, " ,"},
    {&TDlgCfgBQ::txtOben, "txtOben", 0, 1, &TBoxQuote::Top, "-"},
    {&TDlgCfgBQ::txtObREck, "txtObREck", 0, 2, &TBoxQuote::TopRight, "."},
    {&TDlgCfgBQ::txtLRand, "txtLRand", 1, 0, &TBoxQuote::Left, "| "},
    {&TDlgCfgBQ::txtRRand, "txtRRand", 1, 2, &TBoxQuote::Right, " |"},
    {&TDlgCfgBQ::txtUntLEck, "txtUntLEck", 2, 0, &TBoxQuote::BottomLeft, " `"},
    {&TDlgCfgBQ::txtUnten, "txtUnten", 2, 1, &TBoxQuote::Bottom, "-"},
    {&TDlgCfgBQ::txtUntREck, "txtUntREck", 2, 2, &TBoxQuote::BottomRight, "´"},
};

// The label and edit of a row, in Parent.
void MakeEditRow(TDlgCfgBQ* dialog, QWidget* parent, const TEditRow& row, int maxLength = 0) {
  // Stores the new widgets through the member pointers, so the dialog fields are set only after
  // this call.
  dialog->*row.label = MakeLabel(parent, row.labelName, row.caption);
  dialog->*row.edit = MakeEdit(parent, row.editName, maxLength);
  (dialog->*row.label)->setBuddy(dialog->*row.edit);
}

// The edits follow the typing; a text that cannot be stored leaves the field
// as it was (OK and the tabs refuse it).
void TakePiece(const QLineEdit* edit, const char* standardUtf8, std::string& field) {
  std::string text;
  // An empty edit stores the standard piece rather than an empty string, so for example a cleared
  // top edit still stores "-".
  if (TakeWritableText(edit, text)) field = text.empty() ? FromUtf8(standardUtf8) : text;
}

// A width: the number the edit holds, at least 1 (an empty edit is 0).
void TakeWidth(const QLineEdit* edit, int32_t& field) {
  std::string text;
  if (!TakeWritableText(edit, text)) return;
  // The leading "0" makes an empty edit read as "0"; for example "12" becomes "012", that is 12,
  // while an empty edit gives 0 and is then raised to 1.
  int32_t width = StrToInt("0" + text);
  field = width < 1 ? 1 : width;
}

// Preview hides and shows widgets while the user types; keeping their space stops the layout from
// shifting each time.
void KeepSpaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

void ShowLines(QListWidget* list, const std::vector<std::string>& lines) {
  list->clear();
  for (const std::string& line : lines) list->addItem(QStr(line));
}

// A text for a tab, where "&" would mark a shortcut.
QString TabText(const std::string& internal) {
  // For example a start line "A&B" shows as "A&&B", so the tab shows a literal ampersand.
  return QStr(internal).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

// The widgets are built before ConnectHandlers runs, because it connects every edit in the tables;
// FormCreate fills the type list only after the connections exist.
TDlgCfgBQ::TDlgCfgBQ(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DlgBoxquotes"));
  setWindowTitle(QUtf8("Einstellungen für \"Box-Quotes\""));

  tc = new QTabBar(this);
  tc->setObjectName(QStringLiteral("tc"));
  tc->setExpanding(false);
  for (int n = 1; n <= BoxQuoteStyles; ++n) tc->addTab(QStringLiteral("Def. %1").arg(n));
  auto* page = new QFrame(this);
  page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

  Label1 = MakeLabel(page, "Label1",
                     "Hinweis: Box-Quotes müssen gezielt aktiviert werden! (Konfiguration "
                     "\"Sonderfunktionen\")",
                     true);
  CreateRecognition(page);
  CreateLook(page);
  CreatePreview(page);
  // Preview hides these two boxes when the style is not Valid; their space stays reserved.
  for (QWidget* w : std::initializer_list<QWidget*>{gbOptik, gbPreview}) KeepSpaceWhenHidden(w);

  auto* groups = new QHBoxLayout;
  groups->addWidget(GroupBox1, 2);
  groups->addWidget(gbOptik, 3);
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->addWidget(Label1);
  pageColumn->addLayout(groups);
  pageColumn->addWidget(gbPreview, 1);

  // The tabs sit on the page.
  auto* body = new QVBoxLayout;
  body->setSpacing(0);
  body->addWidget(tc);
  body->addWidget(page, 1);
  // The tab bar has no spacing to the page below it, so it reads as sitting on the frame.
  LayOutGridDialog(this, body, nullptr, butOk, butAbort, true);

  ConnectHandlers();
  FormCreate();
}

void TDlgCfgBQ::CreateRecognition(QWidget* page) {
  GroupBox1 = new QGroupBox(QUtf8(" Erkennung: "), page);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  optText = new QRadioButton(QUtf8("für zitierten Text"), GroupBox1);
  optText->setObjectName(QStringLiteral("optText"));
  optDatei = new QRadioButton(QUtf8("für Datei"), GroupBox1);
  optDatei->setObjectName(QStringLiteral("optDatei"));
  // Hiding these four in file mode leaves their rows empty rather than collapsing the group.
  for (const TEditRow& row : kLines) MakeEditRow(this, GroupBox1, row);
  for (QWidget* w : std::initializer_list<QWidget*>{labTr, txtTr, labEnd, txtEnd})
    KeepSpaceWhenHidden(w);

  auto* recognition = new QGridLayout(GroupBox1);
  recognition->addWidget(optText, 0, 0, 1, 2);
  recognition->addWidget(optDatei, 1, 0, 1, 2);
  int line = 2;
  for (const TEditRow& row : kLines) {
    QLineEdit* edit = this->*row.edit;
    // Each recognition edit is at least 14 'x' characters wide.
    edit->setMinimumWidth(QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('x')) * 14);
    recognition->addWidget(this->*row.label, line, 0);
    recognition->addWidget(edit, line++, 1);
  }
  recognition->setRowStretch(line, 1);
  recognition->setColumnStretch(1, 1);
}

void TDlgCfgBQ::CreateLook(QWidget* page) {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  gbOptik = new QGroupBox(QUtf8("Optik: "), page);
  gbOptik->setObjectName(QStringLiteral("gbOptik"));
  Label6 = MakeLabel(gbOptik, "Label6", "Grundtyp:");
  cbTyp = new QComboBox(gbOptik);
  cbTyp->setObjectName(QStringLiteral("cbTyp"));
  auto* frame = new QGridLayout;
  frame->setHorizontalSpacing(4);
  for (const TPieceRow& piece : kPieces) {
    QLineEdit* edit = this->*piece.edit = MakeEdit(gbOptik, piece.name);
    edit->setFont(fixed);
    // Each frame edit is five 'M' wide plus 12 pixels, in the fixed font the box is drawn in.
    edit->setFixedWidth(QFontMetrics(fixed).horizontalAdvance(QLatin1Char('M')) * 5 + 12);
    KeepSpaceWhenHidden(edit);
    frame->addWidget(edit, piece.row, piece.column);
  }
  for (const TEditRow& row : kTitle) MakeEditRow(this, gbOptik, row);
  txtTit->setFont(fixed);
  auto* widths = new QHBoxLayout;
  for (const TEditRow& row : kWidths) {
    MakeEditRow(this, gbOptik, row, 2);
    QLineEdit* edit = this->*row.edit;
    edit->setFixedWidth(QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("000")) + 12);
    KeepSpaceWhenHidden(this->*row.label);
    KeepSpaceWhenHidden(edit);
    // An 8 pixel gap goes before every width row except the first.
    if (&row != kWidths) widths->addSpacing(8);
    widths->addWidget(this->*row.label);
    widths->addWidget(edit);
  }
  widths->addStretch(1);
  Button1 = MakeButton(gbOptik, "Button1", "Std.");
  Button2 = MakeButton(gbOptik, "Button2", "Fett");

  auto* presets = new QVBoxLayout;
  presets->addWidget(Button1);
  presets->addWidget(Button2);
  presets->addStretch(1);
  auto* frameRow = new QHBoxLayout;
  frameRow->addLayout(frame);
  frameRow->addStretch(1);
  frameRow->addLayout(presets);
  auto* look = new QGridLayout(gbOptik);
  look->addWidget(Label6, 0, 0);
  look->addWidget(cbTyp, 0, 1);
  look->addLayout(frameRow, 1, 0, 1, 2);
  look->addWidget(Label5, 2, 0);
  look->addWidget(txtTit, 2, 1);
  look->addLayout(widths, 3, 0, 1, 2);
  look->setColumnStretch(1, 1);
}

void TDlgCfgBQ::CreatePreview(QWidget* page) {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  gbPreview = new QGroupBox(QUtf8("Beispiel:"), page);
  gbPreview->setObjectName(QStringLiteral("gbPreview"));
  lOrg = new QListWidget(gbPreview);
  lOrg->setObjectName(QStringLiteral("lOrg"));
  Label11 = MakeLabel(gbPreview, "Label11", "wird zu:");
  lErg = new QListWidget(gbPreview);
  lErg->setObjectName(QStringLiteral("lErg"));
  for (QListWidget* list : {lOrg, lErg}) {
    list->setFont(fixed);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // Both lists show at least nine lines of the fixed font.
    list->setMinimumHeight(QFontMetrics(fixed).lineSpacing() * 9);
  }
  auto* example = new QHBoxLayout(gbPreview);
  example->addWidget(lOrg, 1);
  example->addWidget(Label11);
  example->addWidget(lErg, 1);
}

void TDlgCfgBQ::ConnectHandlers() {
  // One handler is shared by every control that changes the style; it goes through Guarded like
  // the other handlers.
  auto preview = [this] { Guarded([this] { Preview(); }); };
  for (std::span<const TEditRow> rows : kEditTables)
    for (const TEditRow& row : rows)
      connect(this->*row.edit, &QLineEdit::textChanged, this, preview);
  for (const TPieceRow& piece : kPieces)
    connect(this->*piece.edit, &QLineEdit::textChanged, this, preview);
  connect(cbTyp, &QComboBox::currentIndexChanged, this, preview);
  connect(optText, &QRadioButton::toggled, this, preview);
  connect(tc, &QTabBar::currentChanged, this, [this] { Guarded([this] { tcChange(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  // Unlike the other handlers, the OK button's handler is not wrapped in Guarded.
  connect(butOk, &QPushButton::clicked, this, [this] { butOkClick(); });
}

void TDlgCfgBQ::FitTabs() {
  // Every tab stays in sight.
  const int wanted = tc->sizeHint().width() + 2 * layout()->contentsMargins().left();
  if (width() < wanted) resize(wanted, height());
}

TDlgCfgBQ::~TDlgCfgBQ() { FormDestroy(); }

void TDlgCfgBQ::FormCreate() {
  TranslateForm(this, "DlgBoxquotes", TranslationLines);
  // Adding the first item would move the index from -1 to 0 and fire preview before Load has shown
  // a style.
  QSignalBlocker quiet(cbTyp);  // the style is not loaded yet
  for (const std::string& item :
       SplitLines(Text("TypeItems", "Einfache Klammer^mOffener Kasten^mGeschl. Kasten")))
    cbTyp->addItem(QStr(item));
}

// Drops the translations loaded for this form.
void TDlgCfgBQ::FormDestroy() { TranslationLines.clear(); }

// Looks the id up in this form's translations and falls back to the given German text.
std::string TDlgCfgBQ::Text(const char* id, const char* germanDefault) const {
  return LookupTranslation(TranslationLines, id, germanDefault);
}

// Runs modally on a local dialog; on cancel Styles is discarded and BoxQuotes is left as Load
// found it.
void TDlgCfgBQ::Execute(QWidget* owner) {
  TDlgCfgBQ dialog(owner);
  dialog.Load();
  if (dialog.exec() == QDialog::Accepted) dialog.Store();
}

void TDlgCfgBQ::Load() {
  // Styles is a working copy, so edits change nothing global until Store.
  LoadBoxQuotes();
  Styles = BoxQuotes;
  for (int i = 0; i < BoxQuoteStyles; ++i) SetTabCaption(i);
  ShowStyle();
  // Runs after the captions are set, because long start lines widen the tab bar.
  FitTabs();
}

void TDlgCfgBQ::Store() {
  BoxQuotes = Styles;
  WriteBoxQuoteSettings();
}

TBoxQuote& TDlgCfgBQ::Current() {
  int i = tc->currentIndex();
  // With no current tab (index -1) or an index out of range, style 0 is used.
  return Styles[size_t(i >= 0 && i < BoxQuoteStyles ? i : 0)];
}

void TDlgCfgBQ::SetTabCaption(int index) {
  const std::string& start = Styles[size_t(index)].StartLine;
  // For example, tab index 2 with an empty start line shows "#3".
  tc->setTabText(index, start.empty() ? QStringLiteral("#%1").arg(index + 1) : TabText(start));
}

void TDlgCfgBQ::ShowStyle() {
  // ShowInternalText fires textChanged for each edit; with Filled false, those Preview calls
  // return at once and do not write half-shown values into the style.
  Filled = false;
  // Records which style the edits now hold, so that tcChange can tell a real switch from a repeat.
  shownStyle_ = tc->currentIndex();
  const TBoxQuote& r = Current();
  // A type the list does not offer shows no entry.
  cbTyp->setCurrentIndex(r.BoxType < cbTyp->count() ? r.BoxType : -1);
  optDatei->setChecked(r.FromFlag);
  optText->setChecked(!r.FromFlag);
  for (std::span<const TEditRow> rows : kEditTables)
    for (const TEditRow& row : rows)
      ShowInternalText(this->*row.edit, row.text ? r.*row.text : IntToStr(r.*row.width));
  for (const TPieceRow& piece : kPieces) ShowInternalText(this->*piece.edit, r.*piece.field);
  Filled = true;
  Preview();
}

void TDlgCfgBQ::Preview() {
  // Skips the calls made while ShowStyle is still filling the edits.
  if (!Filled) return;
  TBoxQuote& r = Current();

  // Every change writes the whole form back into the current style, so Styles always matches what
  // is shown.
  r.FromFlag = optDatei->isChecked();
  // Without an entry the stored type stays.
  if (cbTyp->currentIndex() >= 0) r.BoxType = uint8_t(cbTyp->currentIndex());
  for (std::span<const TEditRow> rows : kEditTables)
    for (const TEditRow& row : rows) {
      if (row.text)
        TakeWritableText(this->*row.edit, r.*row.text);
      else
        TakeWidth(this->*row.edit, r.*row.width);
    }
  for (const TPieceRow& piece : kPieces)
    TakePiece(this->*piece.edit, piece.standard, r.*piece.field);

  labAnf->setText(QStr(r.FromFlag ? Text("BeginOfLine", "Zeilenanfang:")
                                  : Text("First Line", "Anfangszeile:")));
  // File mode uses only the start line, so the separator and end line are hidden.
  for (QWidget* w : std::initializer_list<QWidget*>{labTr, txtTr, labEnd, txtEnd})
    w->setVisible(!r.FromFlag);
  gbOptik->setVisible(r.Valid);
  gbPreview->setVisible(r.Valid);
  // The width edits show only for type 0 and the right-side pieces only for type 2; for example,
  // type 1 hides all five.
  for (QWidget* w : std::initializer_list<QWidget*>{labBreiteO, txtBreiteO, labBreiteU, txtBreiteU})
    w->setVisible(r.BoxType == 0);
  for (QWidget* w : std::initializer_list<QWidget*>{txtObREck, txtUntREck, txtRRand})
    w->setVisible(r.BoxType == 2);

  std::string title;
  std::vector<std::string> text;
  // In file mode the original shows a single line made of the start line followed directly by the
  // title.
  if (r.FromFlag) {
    title = Text("FileExample.Title", "c:\\beispiel.ini");
    text =
        SplitLines(Text("FileExample.Text",
                        "[Setup]^mPfad=C:\\Beispiel^mUsername=Testuser^mLetzterZugriff=20001212"));
    ShowLines(lOrg, {r.StartLine + title});
  } else {
    title = Text("TextExample.Title", "Titel");
    text = SplitLines(
        Text("TextExample.Text", "Und hier folgt dann^mder Text...^m(Titel ist optional!)"));
    std::vector<std::string> original{r.StartLine, title, r.SepLine};
    original.insert(original.end(), text.begin(), text.end());
    original.push_back(r.EndLine);
    ShowLines(lOrg, original);
  }
  // An empty line goes before and after the text; lErg then shows text as it stands after
  // DrawBoxQuote.
  text.insert(text.begin(), std::string());
  text.emplace_back();
  DrawBoxQuote(title, r, text);
  ShowLines(lErg, text);

  // Keeps the tab caption in step with a start line being typed.
  SetTabCaption(tc->currentIndex());
}

void TDlgCfgBQ::Button1Click() {
  TBoxQuote& r = Current();
  // Resets only the frame pieces; ShowStyle then reloads the edits from the style, which also
  // redraws the preview.
  for (const TPieceRow& piece : kPieces) r.*piece.field = FromUtf8(piece.standard);
  ShowStyle();
}

// Puts in a fixed set of frame pieces, then reloads the edits from the style the same way as
// Button1Click.
void TDlgCfgBQ::Button2Click() {
  TBoxQuote& r = Current();
  r.TopLeft = " /";
  r.TopRight = "\\";
  r.BottomLeft = " \\";
  r.BottomRight = "/";
  r.Left = "| ";
  r.Right = " |";
  r.Top = r.Bottom = "=";
  ShowStyle();
}

// The tab bar has already moved to the new tab, while the edits still hold the old style.
void TDlgCfgBQ::tcChange() {
  const int wanted = tc->currentIndex();
  if (wanted != shownStyle_) {
    // The style keeps its tab while one of its edits cannot be stored.
    QSignalBlocker quiet(tc);
    // With signals blocked, switching back lets RefuseUnwritableEdits check the edits against the
    // tab they belong to; a refusal leaves that tab selected.
    tc->setCurrentIndex(shownStyle_);
    if (RefuseUnwritableEdits(this)) return;
    tc->setCurrentIndex(wanted);
  }
  // Also runs when the index did not change, which reloads the same style.
  ShowStyle();
}

void TDlgCfgBQ::butOkClick() {
  // The dialog closes only when no edit holds a text that cannot be stored.
  if (!RefuseUnwritableEdits(this)) accept();
}
