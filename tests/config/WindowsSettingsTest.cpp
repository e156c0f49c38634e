// Settings files brought from the Windows program (windows-1252 bytes) in the
// configuration program: shown as the text they are, edited values written
// back in the bytes they came in, characters without a place there refused
// before anything is written.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "CfgEdits.h"
#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "DCfgBQ.h"
#include "DCfgFN.h"
#include "DCfgOL_RF.h"
#include "DPGP.h"
#include "IniFile.h"
#include "QtPrompter.h"
#include "SysUtils.h"
#include "uEinstellungen.h"
#include "uTools.h"

namespace {

// Notes the text of every message box and closes it; answers input boxes
// from a queue (none left: cancelled), noting the text each one offered.
class TBoxAnswers : public QObject {
public:
  // Installed on the application, the filter sees the Show event of every widget, including boxes
  // opened inside a button's click; the destructor removes it, so later boxes do not reach a
  // destroyed object.
  TBoxAnswers() { qApp->installEventFilter(this); }
  ~TBoxAnswers() override { qApp->removeEventFilter(this); }

  // The texts in the order shown; the tests count them to tell a refused value (one box) from a
  // stored one (none).
  QStringList messages;
  // For a name asked for again, the second entry is the text typed the first time.
  QStringList offered;
  // Taken front first, one per input box; once empty, the next box is rejected like a cancel.
  std::deque<QString> answers;

protected:
  // Returning false in every case lets the Show event reach the box, so it opens and runs its own
  // loop as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
      messages << box->text();
      // The close is queued with a zero timeout, so it runs after the show has finished rather
      // than inside it.
      QTimer::singleShot(0, box, &QDialog::reject);
    } else if (auto* input = qobject_cast<QInputDialog*>(watched)) {
      offered << input->textValue();
      // With the input box as the timer's context, the answer is dropped if that box is destroyed
      // first.
      QTimer::singleShot(0, input, [this, input] {
        if (answers.empty()) return input->reject();
        input->setTextValue(answers.front());
        answers.pop_front();
        input->accept();
      });
    }
    return false;
  }
};

class WindowsSettingsTest : public ConfigTest {
protected:
  // FrmMain is the global form the second test creates; it is deleted and cleared here so no later
  // test finds it.
  void TearDown() override {
    delete FrmMain;
    FrmMain = nullptr;
    SetInternalCharset("windows-1252");  // the other tests' charset
    ConfigTest::TearDown();
  }
};

// Windows-1252 bytes, 0xFC being the ü of the shown text; a literal is split where the next letter
// is a hex digit, because \x would otherwise take it in, as in \xFCck.
const std::string kProfile = "Entw\xFC"
                             "rfe";
const std::string kRe = "AW,Antw,R\xFC"
                        "ckantwort";
const std::string kSig = "Signatur-\xE4.txt";
// Two bytes per umlaut; read as windows-1252 these show as "GrÃ¼ÃŸe", as one case expects.
const std::string kUtf8Value = "Gr\xC3\xBC\xC3\x9F"
                               "e";  // written on Linux
const std::string kPgp = "/opt/Schl\xFC"
                         "ssel/pgp";
const std::string kOneliner = "\xBBOL:";
const std::string kTitle = "Fu\xDFnoten:";

// A window with its edits, as the program opens and closes it.
struct TWindow {
  // Used only in the trace label.
  const char* name;
  // The file this window writes, compared byte for byte before and after.
  const char* file;
  // The caller owns the returned widget.
  std::function<QWidget*()> open;
  std::function<void(QWidget*)> ok;  // OK, and what the program does when accepted
};

// Load fills the edits from the settings read from the files, so they show the values under test.
template <class D>
QWidget* OpenDialog() {
  auto* d = new D;
  d->Load();
  return d;
}

// A refused value leaves the dialog open and not Accepted, so Store is skipped as the program
// skips it.
template <class D>
void DialogOk(QWidget* w) {
  auto* d = static_cast<D*>(w);
  d->butOk->click();
  if (d->result() == QDialog::Accepted) d->Store();
}

TEST_F(WindowsSettingsTest, EditedValuesKeepTheirEncodingOrAreRefused) {
  const TWindow mainForm{"settings form", "Tidelarn.ini",
                         [] {
                           auto* form = new TFrmMain;
                           // Row 1 is the profile written by the case, checked below as
                           // "Konfiguration \"Entwürfe\"".
                           form->findChild<QListWidget*>("l")->setCurrentRow(1);
                           return form;
                         },
                         [](QWidget* w) { w->findChild<QPushButton*>("butOk")->click(); }};
  const TWindow pgp{"PGP dialog", "Specials.ini", OpenDialog<TDlgPGP>, DialogOk<TDlgPGP>};
  const TWindow oneliner{"one-liner dialog", "Specials.ini", OpenDialog<TDlgCfgOL_RF>,
                         DialogOk<TDlgCfgOL_RF>};
  const TWindow footnotes{"footnote dialog", "Footnote.ini", OpenDialog<TDlgCfgFN>,
                          DialogOk<TDlgCfgFN>};
  struct Case {
    const char* internal;
    const TWindow* window;
    const char* field;
    std::string value;   // as in the file
    QString shown;       // as the edit shows it
    const char* typed;   // appended (UTF-8)
    std::string stored;  // the value written; empty: refused
  };
  const QString re = QString::fromUtf8("AW,Antw,Rückantwort");
  const QString pgpShown = QString::fromUtf8("/opt/Schlüssel/pgp");
  // Worked cases: a value that came as windows-1252 bytes takes "€" as 0x80 and refuses "ő"; a
  // valid UTF-8 value takes "ő" as C5 91 under utf-8, but under windows-1252 the same bytes show
  // garbled and "ő" is refused; under iso-8859-1, "€" is refused.
  const Case cases[] = {
      {"utf-8", &mainForm, "txtRes", kRe, re, "", kRe},
      {"utf-8", &mainForm, "txtRes", kRe, re, ",WG", kRe + ",WG"},
      {"utf-8", &mainForm, "txtRes", kRe, re, "ß", kRe + "\xDF"},
      {"utf-8", &mainForm, "txtRes", kRe, re, "€", kRe + "\x80"},
      {"utf-8", &mainForm, "txtRes", kRe, re, "ő", ""},
      {"utf-8", &mainForm, "txtSigFile", kSig, QString::fromUtf8("Signatur-ä.txt"), "ü",
       kSig + "\xFC"},
      {"utf-8", &mainForm, "txtDelAtBegin", kUtf8Value, QString::fromUtf8("Grüße"), "ő",
       kUtf8Value + "\xC5\x91"},
      {"utf-8", &pgp, "txtExe", kPgp, pgpShown, "ä", kPgp + "\xE4"},
      {"utf-8", &pgp, "txtExe", kPgp, pgpShown, "ő", ""},
      {"utf-8", &oneliner, "txtAnfangOL", kOneliner, QString::fromUtf8("»OL:"), "€",
       kOneliner + "\x80"},
      {"utf-8", &footnotes, "txtTitel", kTitle, QString::fromUtf8("Fußnoten:"), "ä",
       kTitle + "\xE4"},
      {"utf-8", &footnotes, "txtTitel", kTitle, QString::fromUtf8("Fußnoten:"), "ő", ""},
      {"windows-1252", &mainForm, "txtRes", kRe, re, "", kRe},
      {"windows-1252", &mainForm, "txtRes", kRe, re, "€", kRe + "\x80"},
      {"windows-1252", &mainForm, "txtRes", kRe, re, "ő", ""},
      {"windows-1252", &mainForm, "txtDelAtBegin", kUtf8Value, QString::fromUtf8("GrÃ¼ÃŸe"), "ő",
       ""},
      {"windows-1252", &pgp, "txtExe", kPgp, pgpShown, "ß", kPgp + "\xDF"},
      {"iso-8859-1", &mainForm, "txtRes", kRe, re, "ß", kRe + "\xDF"},
      {"iso-8859-1", &mainForm, "txtRes", kRe, re, "€", ""},
      {"iso-8859-1", &oneliner, "txtAnfangOL", kOneliner, QString::fromUtf8("»OL:"), "€", ""},
      {"iso-8859-1", &footnotes, "txtTitel", kTitle, QString::fromUtf8("Fußnoten:"), "€", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.internal) + ", " + c.window->name + ", " + c.field + " + " +
                 c.typed);
    // Each case starts from freshly written files, so an earlier case's write cannot leak into the
    // next.
    SetInternalCharset(c.internal);
    std::filesystem::remove(IniFile());
    std::filesystem::remove(Path("Specials.ini"));
    WriteProfile(kProfile, [](TVQEinstellungen& p) {
      p.ConvertToRe = kRe;
      p.SigFile = kSig;
      p.DelAtBegin = kUtf8Value;
    });
    // The case's internal charset is also recorded in Specials.ini.
    WriteFile(Path("Specials.ini"), "[Oneliner]\r\nBegin=" + kOneliner + "\r\n[PGP]\r\nexe=" +
                                        kPgp + "\r\n[Charsets]\r\nInternal=" + c.internal +
                                        "\r\n");
    WriteFile(Path("Footnote.ini"), "[Footnotes]\r\nFNTitle=" + kTitle + "\r\n");
    // Every key there, as the dialogs write them.
    LoadSpecials();
    WriteExtraSettings();
    LoadFootnotes();
    WriteFootNoteSettings();
    // Taken after the rewrite above, so the expected text differs from it only in the edited
    // value.
    const std::string before = ReadFile(Path(c.window->file));

    // Declared before the window, so its filter outlives the window and catches every box the
    // window opens.
    TBoxAnswers boxes;
    std::unique_ptr<QWidget> window(c.window->open());
    window->show();
    // Null for the three dialogs; only the settings form holds profiles.
    auto* form = qobject_cast<TFrmMain*>(window.get());
    if (form) {
      EXPECT_EQ(window->findChild<QListWidget*>("l")->item(1)->text(),
                QString::fromUtf8("Konfiguration \"Entwürfe\""));
    }
    QLineEdit* edit = EditOf(window.get(), c.field);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), c.shown);
    edit->setText(edit->text() + QString::fromUtf8(c.typed));
    c.window->ok(window.get());

    std::string expected = before;
    // Locating "=value\r\n" finds the key's line; replacing from at + 1 skips the '=', e.g. kRe
    // becomes kRe + "\x80" for "€".
    const size_t at = expected.find("=" + c.value + "\r\n");
    ASSERT_NE(at, std::string::npos);
    if (!c.stored.empty()) {
      expected.replace(at + 1, c.value.size(), c.stored);
      EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.join('\n').toStdString();
      EXPECT_FALSE(window->isVisible());
    } else {
      // Said, with the value and the character; the window stays, the field
      // has the focus, and nothing is stored.
      ASSERT_EQ(boxes.messages.size(), 1);
      EXPECT_TRUE(boxes.messages[0].contains(c.shown + QString::fromUtf8(c.typed)))
          << boxes.messages[0].toStdString();
      EXPECT_TRUE(boxes.messages[0].contains("\"" + QString::fromUtf8(c.typed) + "\""));
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->focusWidget(), edit);
      if (form) {
        // After a refusal, the in-memory profile still holds the three values from the file.
        const TVQEinstellungen& p = form->Profiles.Object(0);
        EXPECT_EQ(p.ConvertToRe + p.SigFile + p.DelAtBegin, kRe + kSig + kUtf8Value);
      } else {
        EXPECT_EQ(Specials.PGPExe + Specials.OnelinerBegin + Footnotes.Title,
                  kPgp + kOneliner + kTitle);
      }
    }
    // Checked in both branches, so a refusal must leave the file's bytes as they were.
    EXPECT_EQ(ReadFile(Path(c.window->file)), expected);
  }
}

// A profile or a box-quote style keeps its place in the window while one of
// its edits cannot be stored; a new profile's name that reads as a shown one
// adds nothing.
TEST_F(WindowsSettingsTest, ShownProfilesAndStylesStayTheirOwn) {
  SetInternalCharset("utf-8");
  WriteProfile(kProfile, [](TVQEinstellungen& p) { p.ConvertToRe = kRe; });
  WriteProfile("News", [](TVQEinstellungen&) {});
  // 0xAB is the « shown in the tab.
  WriteFile(Path("BoxQuotes.ini"), "[BQ#1]\r\nBQStartLine=\xAB" "box:\r\n");
  const std::string profiles = ReadFile(IniFile());
  TBoxAnswers boxes;

  auto* form = FrmMain = new TFrmMain;
  form->show();
  auto* list = form->findChild<QListWidget*>("l");
  // Both names match the existing profile when only ASCII letters are folded, so neither click
  // adds a row or changes the file.
  prompter_.inputs = {"Entwürfe", "ENTWüRFE"};  // as section names, ASCII case aside
  form->findChild<QPushButton*>("butNeu")->click();
  form->findChild<QPushButton*>("butNeu")->click();
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(ReadFile(IniFile()), profiles);
  list->setCurrentRow(1);
  // "ő" cannot be stored in the windows-1252 bytes the value came in, so leaving the row is
  // refused: one box, the row and text kept, the profile untouched.
  EditOf(form, "txtRes")->setText(EditOf(form, "txtRes")->text() + QString::fromUtf8("ő"));
  list->setCurrentRow(2);
  EXPECT_EQ(boxes.messages.size(), 1);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(form->ShownIndex, 1);
  EXPECT_EQ(EditOf(form, "txtRes")->text(), QString::fromUtf8("AW,Antw,Rückantwortő"));
  EXPECT_EQ(form->Profiles.Object(0).ConvertToRe, kRe);
  // A storable value lets the switch go through; it is kept in memory as windows-1252 bytes, and
  // the file is still unchanged.
  EditOf(form, "txtRes")->setText(QString::fromUtf8("AW,Rückantwort"));
  list->setCurrentRow(2);
  EXPECT_EQ(form->ShownIndex, 2);
  EXPECT_EQ(form->Profiles.Object(0).ConvertToRe, "AW,R\xFC" "ckantwort");
  EXPECT_EQ(ReadFile(IniFile()), profiles);  // stored on OK only

  TDlgCfgBQ d;
  d.Load();
  d.show();
  EXPECT_EQ(d.tc->tabText(0), QString::fromUtf8("«box:"));
  d.txtAnf->setText(QString::fromUtf8("«box ő:"));
  // The tabs keep the same rule: leaving a style whose edit cannot be stored is refused and the
  // start line is kept.
  d.tc->setCurrentIndex(1);
  EXPECT_EQ(boxes.messages.size(), 2);
  EXPECT_EQ(d.tc->currentIndex(), 0);
  EXPECT_EQ(d.txtAnf->text(), QString::fromUtf8("«box ő:"));
  EXPECT_EQ(d.Styles[0].StartLine, "\xAB" "box:");
  d.txtAnf->setText(QString::fromUtf8("«box ä:"));
  d.tc->setCurrentIndex(1);
  EXPECT_EQ(d.tc->currentIndex(), 1);
  // OK writes the stored style; the count staying at 2 shows no new box was raised.
  DialogOk<TDlgCfgBQ>(&d);
  EXPECT_EQ(TIniFile(Path("BoxQuotes.ini")).ReadString("BQ#1", "BQStartLine", ""),
            "\xAB" "box \xE4:");
  EXPECT_EQ(boxes.messages.size(), 2);
}

// A name typed into the input box (a new profile, a copy) that the internal
// charset cannot hold is asked for again, the typed text offered.
TEST_F(WindowsSettingsTest, AnInputBoxAsksAgainForWhatTheCharsetLacks) {
  TQtPrompter prompter;
  struct Case {
    const char* internal;
    const char* typed;
    std::string value;  // empty: asked again, then cancelled
  };
  const Case cases[] = {
      {"iso-8859-1", "Entwürfe", kProfile},
      {"iso-8859-1", "Entwürfe €", ""},
      {"windows-1252", "Entwürfe €", kProfile + " \x80"},
      {"windows-1252", "Entwő", ""},
      {"utf-8", "Entwő", "Entw\xC5\x91"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.internal) + " " + c.typed);
    SetInternalCharset(c.internal);
    TBoxAnswers boxes;
    // Only one answer: a refused name brings the box back with the typed text, and that second box
    // is cancelled, leaving value at "x".
    boxes.answers = {QString::fromUtf8(c.typed)};
    std::string value = "x";
    // True only when accepted; on cancel the value is left as passed.
    const bool answered = prompter.InputBox("Neuen Abschnitt erzeugen", "Name?", value);
    EXPECT_EQ(answered, !c.value.empty());
    EXPECT_EQ(value, c.value.empty() ? "x" : c.value);
    if (c.value.empty()) {
      EXPECT_EQ(boxes.messages.size(), 1);
      EXPECT_EQ(boxes.offered, QStringList({"x", QString::fromUtf8(c.typed)}));
    } else {
      EXPECT_TRUE(boxes.messages.empty());
    }
  }
}

}  // namespace
