// The dialogs of the special settings files: what they show from the file,
// what their controls change, and what OK writes and Abbruch leaves.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include <filesystem>
#include <optional>

#include "CfgEdits.h"
#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "DCfgBQ.h"
#include "DCfgFN.h"
#include "DCfgOL_RF.h"
#include "DDefCharsets.h"
#include "DPGP.h"
#include "FormTexts.h"
#include "IniFile.h"
#include "SysUtils.h"
#include "uCharsets.h"
#include "uEinstellungen.h"

namespace fs = std::filesystem;

namespace {

// Converts each row's text back with InternalStr, so the tests compare against the program's own
// strings rather than QStrings.
std::vector<std::string> Items(const QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(InternalStr(list->item(i)->text()));
  return items;
}

// Shown as in its modal run, without the loop.
template <class D>
std::unique_ptr<D> Open() {
  // Load fills the controls from the settings files before show. The show matters because Qt
  // reports a child as visible only while its window is shown, so the isVisible checks below
  // depend on it. No modal loop runs, so each test drives the controls and calls Store itself.
  auto d = std::make_unique<D>();
  d->Load();
  d->show();
  return d;
}

// Read re-reads the file on every call and passes "<missing>" as the fallback, so an expected
// empty string cannot be met by that fallback.
class SettingsDialogsTest : public ConfigTest {
protected:
  std::string Read(const char* file, const char* section, const char* key) const {
    return TIniFile(Path(file)).ReadString(section, key, "<missing>");
  }
};

// ---------------------------------------------------------------------------
// Box quotes

TEST_F(SettingsDialogsTest, BoxQuoteTabsAndPreviewFollowTheEdits) {
  // Only the third style is in the file. The first tab shows the built-in "boxquote1:", and
  // BQType=2 later selects "Geschl. Kasten" on that tab.
  WriteFile(Path("BoxQuotes.ini"), "[BQ#3]\r\nBQStartLine=bq3:\r\nBQType=2\r\n");
  auto d = Open<TDlgCfgBQ>();
  EXPECT_EQ(d->tc->tabText(0), "boxquote1:");
  EXPECT_EQ(d->tc->tabText(2), "bq3:");
  // The original example reads start line, title, separator, two text lines, a note and the end
  // line "#".
  EXPECT_EQ(Items(d->lOrg),
            (std::vector<std::string>{"boxquote1:", "Titel", "-", "Und hier folgt dann",
                                      "der Text...", "(Titel ist optional!)", "#"}));
  // The drawn example: the framed text between an empty first and last line.
  std::vector<std::string> drawn = Items(d->lErg);
  // Five drawn lines: the top with the title, the framed text, and the bottom corner line.
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_TRUE(StartsStr(" ,", drawn[0])) << drawn[0];
  EXPECT_NE(drawn[0].find("Titel"), std::string::npos);
  EXPECT_TRUE(StartsStr("| ", drawn[1])) << drawn[1];
  EXPECT_NE(drawn[1].find("Und hier folgt dann"), std::string::npos);
  EXPECT_TRUE(StartsStr(" `", drawn[4])) << drawn[4];
  // Type 0: widths, no right-hand pieces.
  EXPECT_TRUE(d->txtBreiteO->isVisible());
  EXPECT_FALSE(d->txtRRand->isVisible());

  // Switching tabs loads that style: type 2 shows the right-hand edge and corners and hides the
  // bottom width.
  d->tc->setCurrentIndex(2);
  EXPECT_EQ(d->cbTyp->currentText(), "Geschl. Kasten");
  EXPECT_TRUE(d->txtRRand->isVisible());
  EXPECT_TRUE(d->txtObREck->isVisible());
  EXPECT_FALSE(d->txtBreiteU->isVisible());
  // With its start line empty, the tab caption falls back to its number, "#3".
  d->txtAnf->clear();
  EXPECT_EQ(d->tc->tabText(2), "#3");
  // Going back to type 0 brings the widths back and hides the right-hand corners again.
  d->cbTyp->setCurrentIndex(0);
  EXPECT_TRUE(d->labBreiteO->isVisible());
  EXPECT_FALSE(d->txtUntREck->isVisible());

  // For a file: one line of the original, no separator or end line.
  d->optDatei->setChecked(true);
  EXPECT_EQ(d->labAnf->text(), "Zeilenanfang:");
  EXPECT_FALSE(d->txtTr->isVisible());
  EXPECT_FALSE(d->labEnd->isVisible());
  // The single original line is the start text followed by the sample path, for example "F:" +
  // "c:\beispiel.ini".
  d->txtAnf->setText("F:");
  EXPECT_EQ(Items(d->lOrg), std::vector<std::string>{"F:c:\\beispiel.ini"});
  EXPECT_EQ(Items(d->lErg).size(), 6u);
}

TEST_F(SettingsDialogsTest, EveryTabKeepsItsEditsUntilOkWritesThemAll) {
  // Edits on tab 0 must survive the switch to tab 1 and back. Store then writes every style, down
  // to BQ#9 with its defaults.
  auto d = Open<TDlgCfgBQ>();
  d->txtAnf->setText("eins:");
  // A cleared piece falls back to the standard " ,". The written values are enclosed in "#", so a
  // leading blank survives as "# ,#".
  d->txtObLEck->clear();  // the standard piece
  d->txtUntREck->clear();
  d->txtBreiteO->clear();  // width 1
  d->tc->setCurrentIndex(1);
  // The "Fett" preset fills tab 1's pieces, stored as BQGraphics "==" and BQTopLeft "# /#".
  d->Button2Click();  // "Fett"
  EXPECT_EQ(d->txtOben->text(), "=");
  EXPECT_EQ(d->txtObREck->text(), "\\");
  d->txtTit->setText(" [@] ");
  d->tc->setCurrentIndex(0);
  EXPECT_EQ(d->txtAnf->text(), "eins:");
  EXPECT_EQ(d->txtObLEck->text(), " ,");
  d->Store();

  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQStartLine"), "eins:");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQTopLeft"), "# ,#");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQWidthTop"), "1");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#2", "BQGraphics"), "==");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#2", "BQTopLeft"), "# /#");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#2", "BQTitle"), "# [@] #");
  // The acute accent of the standard bottom right corner, without the blank
  // of the file's default.
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQBottomRight"), "#\xB4#");
  // BQ#3 was never edited, so it keeps the file's default with its trailing blank, unlike the
  // cleared BQ#1 above.
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#3", "BQBottomRight"), "#\xB4 #");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#9", "BQStartLine"), "boxquote9:");
}

TEST_F(SettingsDialogsTest, AnInvalidStyleShowsItsLookOnlyAfterItWasSaved) {
  // An empty separator line makes style 1 invalid, which hides both the look and the preview
  // group.
  WriteFile(Path("BoxQuotes.ini"), "[BQ#1]\r\nBQSepLine=\r\n");
  auto d = Open<TDlgCfgBQ>();
  EXPECT_FALSE(d->gbOptik->isVisible());
  EXPECT_FALSE(d->gbPreview->isVisible());
  // A valid separator typed in does not reveal them; only a reopen after Store does.
  d->txtTr->setText("--");
  EXPECT_FALSE(d->gbOptik->isVisible());
  d->Store();
  d = Open<TDlgCfgBQ>();
  EXPECT_TRUE(d->gbOptik->isVisible());
  EXPECT_TRUE(d->gbPreview->isVisible());
}

TEST_F(SettingsDialogsTest, AWidthThatIsNoNumberIsReportedAndStopsThePreview) {
  auto d = Open<TDlgCfgBQ>();
  d->txtObLEck->setText("<<");
  d->txtBreiteO->setText("x");
  // Typing "x" raises exactly one message box, whose text contains "0x".
  ASSERT_EQ(prompter_.boxes.size(), 1u);
  EXPECT_NE(prompter_.boxes[0].find("0x"), std::string::npos) << prompter_.boxes[0];
  d->txtAnf->setText("neu:");   // stored before the widths, so it still counts
  d->txtObLEck->setText(">>");  // after them: never stored
  // Store keeps what was set before the bad width ("neu:", "<<") and drops the later ">>".
  d->Store();
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQStartLine"), "neu:");
  EXPECT_EQ(Read("BoxQuotes.ini", "BQ#1", "BQTopLeft"), "#<<#");
}

TEST_F(SettingsDialogsTest, AbbruchWritesNothing) {
  // Queued before Execute, so it fires inside the modal loop: it finds the visible box-quote
  // dialog, changes an edit and clicks Abbruch.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TDlgCfgBQ*>(w); d && d->isVisible()) {
        d->txtAnf->setText("changed");
        d->butAbort->click();
      }
  });
  TDlgCfgBQ::Execute();
  // Neither the file nor the in-memory BoxQuotes take the edit.
  EXPECT_FALSE(fs::exists(Path("BoxQuotes.ini")));
  EXPECT_EQ(BoxQuotes[0].StartLine, "boxquote1:");
}

// ---------------------------------------------------------------------------
// Footnotes

TEST_F(SettingsDialogsTest, FootnoteTitleOptionsFollowTheTitle) {
  // An empty title hides the underline options. FNPos=0 selects the first of the two positions.
  WriteFile(Path("Footnote.ini"), "[Footnotes]\r\nFNTitle=\r\nFNUnderline=0\r\nFNPos=0\r\n");
  auto d = Open<TDlgCfgFN>();
  EXPECT_EQ(d->cbPosition->count(), 2);
  EXPECT_EQ(d->cbPosition->currentText(), "oberhalb der \"Lines\"");
  EXPECT_EQ(d->txtAnfang->text(), "(FN:");
  EXPECT_FALSE(d->chkUnterstr->isVisible());
  EXPECT_FALSE(d->chkTitelLeerzeile->isVisible());
  // A title of blanks still counts as empty.
  d->txtTitel->setText("  ");
  EXPECT_FALSE(d->txtUnterstr->isVisible());
  d->txtTitel->setText("Anmerkungen:");
  EXPECT_TRUE(d->chkUnterstr->isVisible());
  EXPECT_TRUE(d->txtUnterstr->isVisible());
  // The underline edit shows with the title but stays disabled until its check box is ticked.
  EXPECT_FALSE(d->txtUnterstr->isEnabled());
  d->chkUnterstr->setChecked(true);
  EXPECT_TRUE(d->txtUnterstr->isEnabled());
}

TEST_F(SettingsDialogsTest, FootnoteOkCorrectsWidthAndUnderlineOrFailsOnANonNumber) {
  auto d = Open<TDlgCfgFN>();
  d->txtBreite->setText("30");
  d->txtUnterstr->clear();
  d->cbPosition->setCurrentIndex(0);
  d->txtAnfang->setText("[[");
  d->Store();
  // Store corrects the width: 30 is written as 72, and a cleared underline character becomes "=".
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNWordWrapAfter"), "72");
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNUnderlineWith"), "=");
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNPos"), "0");
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNBegin"), "[[");

  d = Open<TDlgCfgFN>();
  EXPECT_EQ(d->txtAnfang->text(), "[[");
  // 60 and "-" are written unchanged.
  d->txtBreite->setText("60");
  d->txtUnterstr->setText("-");
  d->Store();
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNWordWrapAfter"), "60");
  EXPECT_EQ(Read("Footnote.ini", "Footnotes", "FNUnderlineWith"), "-");

  const std::string before = ReadFile(Path("Footnote.ini"));
  d = Open<TDlgCfgFN>();
  d->txtBreite->setText("7x");
  d->txtAnfang->setText("changed");
  // A width that is no number makes Store throw EConvertError before anything is written. Both the
  // file and Footnotes.BeginMark keep their earlier values.
  EXPECT_THROW(d->Store(), EConvertError);
  EXPECT_EQ(ReadFile(Path("Footnote.ini")), before);
  EXPECT_EQ(Footnotes.BeginMark, "[[");
}

// ---------------------------------------------------------------------------
// One-liner and reformat markers

TEST_F(SettingsDialogsTest, OnelinerOkNeedsAllFourMarkers) {
  auto d = Open<TDlgCfgOL_RF>();
  EXPECT_EQ(d->txtAnfangOL->text(), "OL:");
  EXPECT_EQ(d->txtEndeRF->text(), "#");
  // Both end markers are empty. OK checks the one-liner before the reformat marker and focuses the
  // first empty one.
  d->txtEndeRF->clear();
  d->txtEndeOL->clear();
  d->butOk->click();
  EXPECT_EQ(d->focusWidget(), d->txtEndeOL);
  // A refused OK keeps the dialog open and shows no message box.
  EXPECT_TRUE(d->isVisible());
  d->txtEndeOL->setText("!");
  d->butOk->click();
  EXPECT_EQ(d->focusWidget(), d->txtEndeRF);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(prompter_.boxes.empty());
  d->txtEndeRF->setText("?");
  d->butOk->click();
  // With all four markers set, OK accepts. Store writes the [Oneliner] and [Reformat] sections of
  // Specials.ini.
  EXPECT_EQ(d->result(), QDialog::Accepted);
  d->Store();
  EXPECT_EQ(Read("Specials.ini", "Oneliner", "End"), "!");
  EXPECT_EQ(Read("Specials.ini", "Reformat", "End"), "?");
  EXPECT_EQ(Read("Specials.ini", "Reformat", "Begin"), "RF:");
}

// ---------------------------------------------------------------------------
// Default charsets

TEST_F(SettingsDialogsTest, CharsetsShowTheTableAndAPresetOutsideTheListBecomesTheFirst) {
  // An unknown internal name falls back to the first charset, and a body default that is no preset
  // shows as the first entry of Sets.
  WriteFile(Path("Specials.ini"),
            "[Charsets]\r\nInternal=nonsense\r\nDefBody=not,a,preset\r\nDefHeader=\r\n");
  auto d = Open<TDlgDefCharsets>();
  const TCSInfos& charsets = GetCSInfos();
  ASSERT_EQ(d->cbCSIntern->count(), charsets.Count());
  const TCSInfo* first = charsets.Items(0);
  // Each entry reads "MimeName (Description)". Store, however, writes the plain Name, as checked
  // below.
  EXPECT_EQ(InternalStr(d->cbCSIntern->itemText(0)),
            first->MimeName + " (" + first->Description + ")");
  EXPECT_EQ(d->cbCSIntern->currentIndex(), 0);
  ASSERT_FALSE(charsets.Sets.empty());
  EXPECT_EQ(d->cbCSBody->count(), int(charsets.Sets.size()));
  EXPECT_EQ(InternalStr(d->cbCSBody->currentText()), charsets.Sets[0]);

  const int utf8 = charsets.IndexOf("utf-8");
  d->cbCSIntern->setCurrentIndex(utf8);
  d->cbCSHeader->setCurrentIndex(int(charsets.Sets.size()) - 1);
  d->Store();
  EXPECT_EQ(Read("Specials.ini", "Charsets", "Internal"), charsets.Items(utf8)->Name);
  EXPECT_EQ(Read("Specials.ini", "Charsets", "DefBody"), charsets.Sets[0]);
  EXPECT_EQ(Read("Specials.ini", "Charsets", "DefHeader"), charsets.Sets.back());

  // Reopening selects the stored entries again.
  d = Open<TDlgDefCharsets>();
  EXPECT_EQ(d->cbCSIntern->currentIndex(), utf8);
  EXPECT_EQ(d->cbCSHeader->currentIndex(), int(charsets.Sets.size()) - 1);
}

// Without a name the dialog shows UTF-8, the charset in force, and neither it
// nor another dialog of Specials.ini writes the default down as a name.
TEST_F(SettingsDialogsTest, TheDefaultInternalCharsetStaysUnnamed) {
  const int utf8 = GetCSInfos().IndexOf("utf-8");
  // Storing the PGP dialog, which also writes Specials.ini, must leave Internal empty.
  auto pgp = Open<TDlgPGP>();
  pgp->Store();
  EXPECT_EQ(Read("Specials.ini", "Charsets", "Internal"), "");
  auto d = Open<TDlgDefCharsets>();
  // With no name, the UTF-8 entry is selected, yet storing it unchanged still writes an empty
  // value.
  EXPECT_EQ(d->cbCSIntern->currentIndex(), utf8);
  d->Store();
  EXPECT_EQ(Read("Specials.ini", "Charsets", "Internal"), "");
  d = Open<TDlgDefCharsets>();
  // Only another choice, here index 0, is written by its Name.
  d->cbCSIntern->setCurrentIndex(0);
  d->Store();
  EXPECT_EQ(Read("Specials.ini", "Charsets", "Internal"), GetCSInfos().Items(0)->Name);
}

// ---------------------------------------------------------------------------
// PGP

TEST_F(SettingsDialogsTest, PgpSettingsRoundTrip) {
  auto d = Open<TDlgPGP>();
  EXPECT_EQ(d->txtH1->text(), "Subject,Date,From,Newsgroups,Followup-To");
  EXPECT_EQ(d->txtPars->text(), "-sat %1 -o %2 -u \"IDName\" -z\"Passphrase\"");
  // PathEditField reaches the line edit inside the path control.
  PathEditField(d->txtExe)->setText("/usr/local/bin/pgp");
  d->txtH2->setText("Message-ID");
  d->Store();
  EXPECT_EQ(Read("Specials.ini", "PGP", "exe"), "/usr/local/bin/pgp");
  EXPECT_EQ(Read("Specials.ini", "PGP", "sigheaders2"), "Message-ID");
  EXPECT_EQ(Read("Specials.ini", "PGP", "sigpars"), "-sat %1 -o %2 -u \"IDName\" -z\"Passphrase\"");
}

// OK and Abbruch sit alike in every dialog: apart, and off the right edge.
TEST_F(SettingsDialogsTest, EveryDialogSetsOkAndAbbruchAlike) {
  // Each dialog is compared with the first: OK and Abbruch on the same top, more than one pixel
  // apart, and the same gap and right margin.
  std::unique_ptr<QDialog> dialogs[] = {Open<TDlgCfgFN>(), Open<TDlgCfgOL_RF>(),
                                        Open<TDlgDefCharsets>(), Open<TDlgPGP>(),
                                        Open<TDlgCfgBQ>()};
  std::optional<std::pair<int, int>> first;
  for (const auto& d : dialogs) {
    const QRect ok = d->findChild<QPushButton*>(QStringLiteral("butOk"))->geometry();
    const QRect abort = d->findChild<QPushButton*>(QStringLiteral("butAbort"))->geometry();
    const std::pair<int, int> gapAndMargin{abort.left() - ok.right(), d->width() - abort.right()};
    EXPECT_EQ(ok.top(), abort.top()) << d->objectName().toStdString();
    EXPECT_GT(gapAndMargin.first, 1) << d->objectName().toStdString();
    if (!first) first = gapAndMargin;
    EXPECT_EQ(gapAndMargin, *first) << d->objectName().toStdString();
  }
}

// ---------------------------------------------------------------------------
// The settings form's buttons open the dialogs.

TEST_F(SettingsDialogsTest, TheSettingsFormOpensEachDialog) {
  // The form is also placed in FrmMain for the dialogs it opens, and that is reset after the
  // delete.
  auto* form = new TFrmMain;
  FrmMain = form;
  for (const char* button : {"Button3", "Button4", "Button5", "Button6", "butPGP"}) {
    QString shown;
    // Queued before each click, so it runs inside the dialog's modal loop. It records the shown
    // dialog's name and rejects it, and an empty name means no dialog opened.
    QTimer::singleShot(0, [&shown] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
          shown = d->objectName();
          d->reject();
        }
    });
    form->findChild<QPushButton*>(button)->click();
    EXPECT_FALSE(shown.isEmpty()) << button;
  }
  delete FrmMain;
  FrmMain = nullptr;
  // Opening the dialogs must raise no message box.
  EXPECT_TRUE(prompter_.boxes.empty());
}

}  // namespace
