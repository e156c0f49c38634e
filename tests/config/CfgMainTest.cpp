// The settings form on Qt's offscreen platform: profiles into the controls and
// back, new/copy/delete, dependent controls, language switch, remembered view.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "CfgMain.h"
#include "ConfigTestSupport.h"
#include "IniFile.h"
#include "QtPrompter.h"
#include "TabRows.h"
#include "SysUtils.h"
#include "uTransla.h"

namespace {

// Looks up a child of the form by object name and type W. A missing or wrongly typed child is
// recorded as a test failure that names it, and null is still returned to the caller.
template <class W = QWidget>
W* Find(QWidget* form, const char* name) {
  W* w = form->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Presses the named push button through click(), which emits clicked as a user's press would.
void Click(QWidget* form, const char* name) { Find<QPushButton>(form, name)->click(); }
// Row 0 of the list "l" is the general item; the profiles follow from row 1 in sorted order.
void Select(QWidget* form, int row) { Find<QListWidget>(form, "l")->setCurrentRow(row); }
QCheckBox* Check(QWidget* form, const char* name) { return Find<QCheckBox>(form, name); }

// Each test makes its form through Open, so the form in FrmMain is deleted here and FrmMain reset
// before the base fixture's own teardown runs.
class CfgMainTest : public ConfigTest {
protected:
  void TearDown() override {
    delete FrmMain;
    FrmMain = nullptr;
    ConfigTest::TearDown();
  }

  // The form as the program makes it; the test owns it through FrmMain.
  TFrmMain* Open() {
    // The previous form goes first, so a test that opens twice gets a new form that reads the
    // files again rather than the old form's state.
    delete FrmMain;
    FrmMain = new TFrmMain;
    return FrmMain;
  }

  // The form shown and active, with one profile "News" and list item Item
  // selected.
  TFrmMain* OpenShown(bool autoFunctions, int item) {
    // The profile file is removed, so each case of a loop starts with only "News": the general
    // item at row 0 and News at row 1.
    std::filesystem::remove(IniFile());
    WriteProfile("News", [&](TVQEinstellungen& p) { p.AutoFunctions = autoFunctions; });
    TFrmMain* form = Open();
    form->show();
    form->activateWindow();
    // Lets the show and the activation take effect, because the keyboard tests check where the
    // focus lands.
    QApplication::processEvents();
    Select(form, item);
    return form;
  }

  // The "missing" default tells an absent key apart from any stored value.
  std::string Specials(const char* key) const {
    return TIniFile(Path("Specials.ini")).ReadString("CfgMain", key, "missing");
  }
};

// ---------------------------------------------------------------------------

TEST_F(CfgMainTest, ProfilesGoThroughTheControlsUnchanged) {
  // Two profiles filled from different seeds. The whole file is kept as a snapshot so that any
  // value lost or changed on its way through the controls shows up as a byte difference.
  WriteProfile("Mails", [](TVQEinstellungen& p) { FillAllFields(p, 1); });
  WriteProfile("News", [](TVQEinstellungen& p) { FillAllFields(p, 2); });
  const std::string before = ReadFile(IniFile());

  TFrmMain* form = Open();
  // The general item plus Mails and News.
  ASSERT_EQ(Find<QListWidget>(form, "l")->count(), 3);
  // Each switch moves a profile into the controls and stores the one shown before, so both
  // profiles pass through the controls at least once before OK writes them.
  Select(form, 1);
  Select(form, 2);
  Select(form, 1);
  Click(form, "butOk");

  EXPECT_EQ(ReadFile(IniFile()), before);
}

TEST_F(CfgMainTest, ControlsShowTheProfile) {
  WriteProfile("News", [](TVQEinstellungen& p) { FillAllFields(p, 2); });
  TFrmMain* form = Open();
  // German is the language when none is set.
  EXPECT_EQ(Find<QListWidget>(form, "l")->item(1)->text(),
            QString::fromUtf8("Konfiguration \"News\""));
  Select(form, 1);

  EXPECT_TRUE(Check(form, "chkBackup")->isChecked());
  EXPECT_FALSE(Check(form, "chkAutoFunctions")->isChecked());
  EXPECT_EQ(EditOf(form, "txtMessagePath")->text(), "Groups\\Out2");
  EXPECT_EQ(EditOf(form, "txtDelAtBegin")->text(), QString::fromUtf8("Grüße2"));
  EXPECT_EQ(EditOf(form, "txtSafeReg1")->text(), "5");
  EXPECT_EQ(EditOf(form, "txtKillMID")->text(), "plim2,sort2");
  EXPECT_EQ(Find<QComboBox>(form, "cbCSBody")->currentText(), "iso-8859-15");
  EXPECT_EQ(Find<QComboBox>(form, "cbCSHeader")->currentText(), "us-ascii,utf-8");
  EXPECT_EQ(Find<QComboBox>(form, "cbDefAction")->currentIndex(), 1);
  EXPECT_EQ(Find<QComboBox>(form, "cbSaveAttReaction")->currentIndex(), 2);
  // -1: no entry of the combo box is current for the stored value.
  EXPECT_EQ(Find<QComboBox>(form, "cbDefaultEncoding")->currentIndex(), -1);
  EXPECT_EQ(Find<QComboBox>(form, "cbDateFormat")->currentIndex(), 0);  // GMT
  // The list is shown one entry per line; a single line break separates the two lines.
  EXPECT_EQ(Find<QPlainTextEdit>(form, "memKillHeaderlines")->toPlainText().count('\n'), 1);
}

TEST_F(CfgMainTest, EditedControlsReachTheFileOnOk) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  Check(form, "chkBackup")->setChecked(true);
  EditOf(form, "txtSafeReg1")->setText("abc");  // not a number: 0
  EditOf(form, "txtSafeReg2")->setText("12");
  EditOf(form, "txtDelAtBegin")->setText(QString::fromUtf8("»|"));
  // Traced against the expected result: "a,b,,A,c" is stored as {a, b, c}. The empty entry is
  // dropped, and "A" is dropped as a repeat of "a" regardless of case.
  EditOf(form, "txtKillMID")->setText("a,b,,A,c");
  // The trailing line break adds no empty entry.
  Find<QPlainTextEdit>(form, "memKillHeaderlines")->setPlainText("X-One\nX-Two\n");
  auto* body = Find<QComboBox>(form, "cbCSBody");
  body->setCurrentIndex(body->findText("utf-8"));
  // The first entry of the header charsets stands for none and is stored as an empty string.
  Find<QComboBox>(form, "cbCSHeader")->setCurrentIndex(0);
  // Index 0 is GMT, which is why GMT is expected to be true below.
  Find<QComboBox>(form, "cbDateFormat")->setCurrentIndex(0);
  Find<QComboBox>(form, "cbSetDate")->setCurrentIndex(1);
  Click(form, "butOk");

  auto p = ReadProfile("News");
  EXPECT_TRUE(p->MakeBak);
  EXPECT_EQ(p->SafeReg1, 0);
  EXPECT_EQ(p->SafeReg2, 12);
  EXPECT_EQ(p->DelAtBegin, FromUtf8("»|"));
  EXPECT_EQ(p->KillMessageIDBegins, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(p->DelXHeader, (std::vector<std::string>{"X-One", "X-Two"}));
  EXPECT_EQ(p->BodyCharsets, "utf-8");
  EXPECT_EQ(p->HeaderCharsets, "");
  EXPECT_TRUE(p->GMT);
  EXPECT_EQ(p->SetDateHeader, 1);
}

// Edits live in memory until OK. Selecting another profile stores the shown one's controls in
// memory. Selecting the shown one again reloads it from the stored values. Cancel writes neither.
TEST_F(CfgMainTest, SelectingAnotherItemStoresAndSelectingTheSameAgainDropsEdits) {
  WriteProfile("A", [](TVQEinstellungen&) {});
  WriteProfile("B", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  EditOf(form, "txtTestExt")->setText("aaa");
  Select(form, 2);
  EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "msg");
  EditOf(form, "txtTestExt")->setText("lost");
  // Called directly, because the current row does not change and no selection signal would fire.
  form->lClick();  // the shown profile clicked again
  EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "msg");
  Select(form, 1);
  // A's edit was kept in memory when B was selected.
  EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "aaa");
  Click(form, "butAbort");
  // Abbruch writes no profile.
  EXPECT_EQ(ReadProfile("A")->CheckFilesWithExtension, "msg");
}

// ---------------------------------------------------------------------------
// Views and dependent controls

TEST_F(CfgMainTest, GeneralItemShowsTheButtonsAndNothingSelectedShowsNeither) {
  // Without a remembered position the general item is selected. Delete and copy stay disabled
  // because no profile is shown.
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  auto* pages = Find(form, "pg");
  auto* general = Find(form, "frAllgemein");
  EXPECT_EQ(Find<QListWidget>(form, "l")->currentRow(), 0);  // no remembered position
  EXPECT_TRUE(general->isVisibleTo(form));
  EXPECT_FALSE(pages->isVisibleTo(form));
  EXPECT_FALSE(Find(form, "butDel")->isEnabled());
  EXPECT_FALSE(Find(form, "butKopie")->isEnabled());

  Select(form, 1);
  EXPECT_TRUE(pages->isVisibleTo(form));
  EXPECT_FALSE(general->isVisibleTo(form));
  EXPECT_TRUE(Find(form, "butDel")->isEnabled());

  // A remembered position beyond the list.
  Click(form, "butAbort");
  // Position 7 is past the two rows and page 99 is past the nine pages. The list then has no
  // current row, neither view shows, and the pages fall back to the first.
  WriteFile(Path("Specials.ini"), "[CfgMain]\r\nPosition=7\r\nPage=99\r\n");
  form = Open();
  EXPECT_EQ(Find<QListWidget>(form, "l")->currentRow(), -1);
  EXPECT_FALSE(Find(form, "pg")->isVisibleTo(form));
  EXPECT_FALSE(Find(form, "frAllgemein")->isVisibleTo(form));
  EXPECT_EQ(Find<QTabWidget>(form, "pg")->currentIndex(), 0);
}

// Nine pages. Page 3 is current when the automatic functions are turned off, so the check below
// proves the form moves to a page that stays visible.
TEST_F(CfgMainTest, AutomaticFunctionsHideSixPagesWhoseValuesAreStillSaved) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  auto* pg = Find<QTabWidget>(form, "pg");
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(pg->isTabVisible(i)) << i;
  pg->setCurrentIndex(3);
  Check(form, "chkAutoFunctions")->setChecked(false);
  EXPECT_TRUE(pg->isTabVisible(pg->currentIndex())) << pg->currentIndex();
  // Only pages 0, 1 and 5 stay visible: six of the nine are hidden.
  const bool expected[] = {true, true, false, false, false, true, false, false, false};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pg->isTabVisible(i), expected[i]) << i;
  EXPECT_FALSE(Check(form, "chkMinBodyCharset")->isEnabled());

  // The edit made with the automatic functions off still reaches the file.
  EditOf(form, "txtDelAtBegin")->setText("|");
  Click(form, "butOk");
  auto p = ReadProfile("News");
  EXPECT_FALSE(p->AutoFunctions);
  EXPECT_EQ(p->DelAtBegin, "|");
}

TEST_F(CfgMainTest, DefaultEncodingDisablesItsOwnConversion) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  auto* encoding = Find<QComboBox>(form, "cbDefaultEncoding");
  // One letter per conversion check box, or '-' when it is disabled. For example, "-QB" means only
  // the 8-bit conversion is disabled.
  auto enabled = [&] {
    return std::string(Check(form, "chkConvert8Bit")->isEnabled() ? "8" : "-") +
           (Check(form, "chkConvertQP")->isEnabled() ? "Q" : "-") +
           (Check(form, "chkConvertBase64")->isEnabled() ? "B" : "-");
  };
  // The default encoding stored in a new profile disables the 8-bit conversion.
  EXPECT_EQ(enabled(), "-QB");
  Check(form, "chkConvertQP")->setChecked(true);
  // Index 1 disables the quoted-printable conversion instead. Its checked state is kept, not
  // cleared.
  encoding->setCurrentIndex(1);
  EXPECT_EQ(enabled(), "8-B");
  EXPECT_TRUE(Check(form, "chkConvertQP")->isChecked());
  // At index 3 no conversion is disabled.
  encoding->setCurrentIndex(3);
  EXPECT_EQ(enabled(), "8QB");
}

// ---------------------------------------------------------------------------
// New, copy, delete

TEST_F(CfgMainTest, NewProfileBeforeOrAfterTheShownOneKeepsTheControlsOnIt) {
  // Only M exists. "A" sorts before M and moves it to row 2; "N" then sorts to row 3 right after
  // it.
  WriteProfile("M", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  EditOf(form, "txtTestExt")->setText("mmm");
  prompter_.inputs = {"A", "N"};
  Click(form, "butNeu");  // sorts before M
  Click(form, "butNeu");  // sorts directly after M
  auto* l = Find<QListWidget>(form, "l");
  ASSERT_EQ(l->count(), 4);
  // Inserting rows leaves no current row, while ShownIndex follows M to its new row so the
  // controls still belong to M.
  EXPECT_EQ(l->currentRow(), -1);
  EXPECT_EQ(form->ShownIndex, 2);
  EXPECT_EQ(prompter_.questions.at(0), FromUtf8("Wie soll der Abschnitt heißen?"));
  // Written at once, with the defaults.
  EXPECT_TRUE(TIniFile(IniFile()).SectionExists("A"));
  // New profiles carry the default test extension "msg".
  EXPECT_EQ(ReadProfile("N")->CheckFilesWithExtension, "msg");

  // Selecting the general item stores M's edit in memory; OK then writes it.
  Select(form, 0);
  Click(form, "butOk");
  EXPECT_EQ(ReadProfile("M")->CheckFilesWithExtension, "mmm");
  EXPECT_EQ(ReadProfile("A")->CheckFilesWithExtension, "msg");
  EXPECT_EQ(ReadProfile("N")->CheckFilesWithExtension, "msg");
}

// The copy is taken from the stored values of seed 1 ("eml1"), not from the edited controls.
// "Copy" sorts before "News", so News moves to row 2 and its controls keep the edit.
TEST_F(CfgMainTest, CopyTakesTheValuesFromBeforeTheEdits) {
  WriteProfile("News", [](TVQEinstellungen& p) { FillAllFields(p, 1); });
  TFrmMain* form = Open();
  Select(form, 1);
  EditOf(form, "txtTestExt")->setText("edited");
  prompter_.inputs = {"Copy"};
  Click(form, "butKopie");
  auto copy = ReadProfile("Copy");
  auto original = ReadProfile("News");
  EXPECT_EQ(copy->CheckFilesWithExtension, "eml1");
  EXPECT_EQ(copy->SigFile, original->SigFile);
  EXPECT_EQ(copy->DelXHeader, original->DelXHeader);
  EXPECT_EQ(form->ShownIndex, 2);  // "Copy" sorts before "News"
  EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "edited");
}

// "news" repeats "News" in other case and is refused without a message box.
TEST_F(CfgMainTest, NewWithAKnownOrUnusableNameChangesNothing) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  const std::string before = ReadFile(IniFile());
  prompter_.inputs = {"news"};
  Click(form, "butNeu");
  EXPECT_TRUE(prompter_.boxes.empty());
  Click(form, "butNeu");  // cancelled
  // A name with a leading blank is refused with one message. The list, the profile count and the
  // file all stay as before.
  prompter_.inputs = {" Blank"};
  Click(form, "butNeu");  // the file cannot hold it: refused with a message
  EXPECT_EQ(prompter_.boxes.size(), 1u);
  EXPECT_EQ(Find<QListWidget>(form, "l")->count(), 2);
  EXPECT_EQ(form->Profiles.Count(), 1);
  EXPECT_EQ(ReadFile(IniFile()), before);
}

// Stored Windows folders are left as they are. Only a new profile gets /tmp, and "Original_*.html"
// inside it for the HTML file.
TEST_F(CfgMainTest, NewProfilesGetTheLinuxFoldersAndStoredFoldersStay) {
  WriteFile(IniFile(), "[Old]\r\nSaveAttachmentsDir=c:\\temp\r\nSaveHTMLAs=c:\\temp\\O_*.html\r\n");
  TFrmMain* form = Open();
  prompter_.inputs = {"New"};
  Click(form, "butNeu");
  EXPECT_EQ(TIniFile(IniFile()).ReadString("New", "SaveAttachmentsDir", ""), "/tmp");
  // Row 1 is New because it sorts before Old. Selecting Old at row 2 afterwards stores New in
  // memory before OK writes it.
  Select(form, 1);
  EXPECT_EQ(EditOf(form, "txtSaveHTMLAs")->text(), "/tmp/Original_*.html");
  EXPECT_EQ(EditOf(form, "txtSaveAttDir")->text(), "/tmp");
  Select(form, 2);
  Click(form, "butOk");
  TIniFile ini(IniFile());
  EXPECT_EQ(ini.ReadString("New", "SaveHTMLAs", ""), "/tmp/Original_*.html");
  EXPECT_EQ(ini.ReadString("New", "SaveAttachmentsDir", ""), "/tmp");
  EXPECT_EQ(ini.ReadString("Old", "SaveHTMLAs", ""), "c:\\temp\\O_*.html");
  EXPECT_EQ(ini.ReadString("Old", "SaveAttachmentsDir", ""), "c:\\temp");
}

// "No" keeps the section. "Yes" erases it from the file at once, without waiting for OK.
TEST_F(CfgMainTest, DeleteErasesTheSectionAtOnceAfterYes) {
  WriteProfile("Mails", [](TVQEinstellungen&) {});
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 2);
  prompter_.answers = {id::No};
  Click(form, "butDel");
  EXPECT_TRUE(TIniFile(IniFile()).SectionExists("News"));

  prompter_.answers = {id::Yes};
  Click(form, "butDel");
  EXPECT_FALSE(TIniFile(IniFile()).SectionExists("News"));
  EXPECT_TRUE(TIniFile(IniFile()).SectionExists("Mails"));
  // With News gone, the shown index falls back to 0 and the list keeps the general item and Mails.
  EXPECT_EQ(form->ShownIndex, 0);
  EXPECT_EQ(Find<QListWidget>(form, "l")->count(), 2);
  // Both boxes so far are the two questions.
  EXPECT_EQ(prompter_.boxes.size(), 2u);
  Click(form, "butDel");  // nothing shown any more: no question
  EXPECT_EQ(prompter_.boxes.size(), 2u);
  // The controls still hold the erased profile; OK does not bring it back.
  Select(form, 1);
  Click(form, "butOk");
  EXPECT_FALSE(TIniFile(IniFile()).SectionExists("News"));
}

// ---------------------------------------------------------------------------
// Files the form reads

TEST_F(CfgMainTest, AProfileThatCannotBeReadIsLeftOutAndLeftAlone) {
  // "abc" cannot be read as a number. The section is reported in one box naming "[Bad]", left out
  // of the list, and its lines survive OK unchanged. This is unlike "abc" typed into a control,
  // which is stored as 0.
  WriteProfile("Good", [](TVQEinstellungen&) {});
  std::string text = ReadFile(IniFile()) + "[Bad]\r\nSafeReg1=abc\r\nSigFile=keep me\r\n";
  WriteFile(IniFile(), text);
  TFrmMain* form = Open();
  ASSERT_EQ(prompter_.boxes.size(), 1u);
  EXPECT_NE(prompter_.boxes[0].find("[Bad]"), std::string::npos);
  EXPECT_EQ(Find<QListWidget>(form, "l")->count(), 2);
  Click(form, "butOk");
  EXPECT_EQ(TIniFile(IniFile()).ReadString("Bad", "SigFile", ""), "keep me");
  EXPECT_EQ(TIniFile(IniFile()).ReadString("Bad", "SafeReg1", ""), "abc");
}

// With no profile file, OK creates none.
TEST_F(CfgMainTest, WithoutAProfileFileOnlyTheGeneralItemIsListed) {
  TFrmMain* form = Open();
  EXPECT_EQ(Find<QListWidget>(form, "l")->count(), 1);
  EXPECT_EQ(Find<QListWidget>(form, "l")->item(0)->text(), "Allgemeines");
  EXPECT_EQ(form->windowTitle(), "Tidelarn V4.2.8 konfigurieren");
  Click(form, "butOk");
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

// The window has no default or cancel button: a stray Enter or Esc, wherever
// it lands, neither saves nor closes; the controls and the dialogs keep theirs.
TEST_F(CfgMainTest, EnterAndEscNeitherSaveNorEndTheWindow) {
  // asked: whether the key leads to a question from the prompter.
  struct Case {
    const char* focus;  // nullptr: the window itself
    int key;
    bool asked;
  };
  const Case cases[] = {
      {nullptr, Qt::Key_Escape, false},
      {nullptr, Qt::Key_Return, false},
      {"txtTestExt", Qt::Key_Escape, false},
      {"txtTestExt", Qt::Key_Return, false},
      {"txtTestExt", Qt::Key_Enter, false},
      {"txtSafeReg1", Qt::Key_Return, false},
      {"l", Qt::Key_Escape, false},
      {"l", Qt::Key_Return, false},
      {"cbDefaultEncoding", Qt::Key_Escape, false},  // a list that had not opened
      {"cbDefaultEncoding", Qt::Key_Enter, false},
      {"chkBackup", Qt::Key_Return, false},
      {"memKillHeaderlines", Qt::Key_Return, false},  // a new line
      {"butNeu", Qt::Key_Return, true},               // the focused button's own
  };
  // Each case gets a fresh profile file and form and a cleared question list, so one case cannot
  // affect the next.
  for (const Case& c : cases) {
    std::filesystem::remove(IniFile());
    WriteProfile("News", [](TVQEinstellungen&) {});
    const std::string before = ReadFile(IniFile());
    prompter_.questions.clear();
    TFrmMain* form = Open();
    form->show();
    Select(form, 1);
    EditOf(form, "txtTestExt")->setText("typed");
    QWidget* target = c.focus ? Find(form, c.focus) : form;
    target->setFocus();
    // A keypad Enter arrives with the keypad modifier, a Return without it.
    QKeyEvent press(QEvent::KeyPress, c.key,
                    c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    const std::string where = std::string(c.focus ? c.focus : "window") + ", " +
                              (c.key == Qt::Key_Escape ? "Esc" : c.key == Qt::Key_Enter ? "Enter" : "Return");
    EXPECT_TRUE(form->isVisible()) << where;
    EXPECT_EQ(ReadFile(IniFile()), before) << where;
    EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "typed") << where;
    // Only Return on the focused New button presses it and asks for a name.
    EXPECT_EQ(prompter_.questions.size(), c.asked ? 1u : 0u) << where;
  }

  // In a dialog of the window Esc still cancels and Enter confirms.
  TFrmMain* form = Open();
  form->show();
  for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
    bool shown = false;
    QTimer::singleShot(0, [&shown, key] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
          shown = true;
          auto* edit = d->findChild<QLineEdit*>(QStringLiteral("txtAnfang"));
          edit->setText(QStringLiteral("typed"));
          edit->setFocus();
          QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
          QApplication::sendEvent(edit, &press);
          // Closes a dialog the key left open, so Click can return and the check runs.
          if (d->isVisible()) d->reject();  // the key did nothing: end the test's wait
        }
    });
    Click(form, "Button3");
    ASSERT_TRUE(shown);
    const std::string value = TIniFile(Path("Footnote.ini")).ReadString("Footnotes", "FNBegin", "none");
    // The typed text reaches Footnote.ini only when Return confirmed the dialog.
    EXPECT_EQ(value == "typed", key == Qt::Key_Return) << key << " " << value;
  }
  EXPECT_TRUE(form->isVisible());
}

TEST_F(CfgMainTest, ThePagesAreReachedByKeyboardFromAnyField) {
  // The enum values index the key and modifier arrays below, so their orders must match.
  enum TKey { CtrlTab, CtrlShiftTab, Right, Left, ShiftTab };
  struct Case {
    const char* focus;  // nullptr: the tab rows
    int page;           // shown before the key
    TKey key;
    bool autoFunctions;
    int expected;  // the page shown after it; -1: the focus is on the tab rows
  };
  // Traces: page 8 with Ctrl+Tab wraps to 0, and Ctrl+Shift+Tab from 0 wraps to 8. With the
  // automatic functions off, pages 2 to 4 are hidden, so Ctrl+Tab goes from 1 straight to 5 and
  // back. On the tab rows the arrows move between pages; Left from 0 wraps to 8.
  const Case cases[] = {
      {"cbDefaultEncoding", 2, CtrlTab, true, 3},  // a drop-down list searched for it
      {"cbSaveAttReaction", 2, CtrlShiftTab, true, 1},
      {"memKillHeaderlines", 4, CtrlTab, true, 5},
      {"txtTestExt", 0, CtrlTab, true, 1},
      {"chkBlankBeforeLines", 8, CtrlTab, true, 0},  // round the end
      {"chkAutoFunctions", 0, CtrlShiftTab, true, 8},
      {"cbCSHeader", 1, CtrlTab, false, 5},  // past the hidden pages
      {"txtKillMID", 5, CtrlShiftTab, false, 1},
      {nullptr, 3, Right, true, 4},
      {nullptr, 0, Left, true, 8},
      {nullptr, 1, Right, false, 5},
      {"chkAutoFunctions", 0, ShiftTab, true, -1},  // the rows take the focus
  };
  for (const Case& c : cases) {
    TFrmMain* form = OpenShown(c.autoFunctions, 1);
    auto* pg = Find<QTabWidget>(form, "pg");
    TTabRows* rows = form->findChild<TTabRows*>();
    ASSERT_NE(rows, nullptr);
    pg->setCurrentIndex(c.page);
    QWidget* target = c.focus ? Find(form, c.focus) : rows;
    target->setFocus();
    const std::string where = std::string(c.focus ? c.focus : "tab rows") + " on page " +
                              std::to_string(c.page) + ", key " + std::to_string(c.key);
    // Makes sure the key is sent where the focus really is.
    ASSERT_EQ(QApplication::focusWidget(), target) << where;
    const int keys[] = {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Right, Qt::Key_Left,
                        Qt::Key_Backtab};
    const Qt::KeyboardModifiers modifiers[] = {Qt::ControlModifier,
                                               Qt::ControlModifier | Qt::ShiftModifier,
                                               Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier};
    // Only Ctrl+Tab carries the tab character as its text, as a keyboard sends it.
    QKeyEvent press(QEvent::KeyPress, keys[c.key], modifiers[c.key],
                    c.key == CtrlTab ? QStringLiteral("\t") : QString());
    QApplication::sendEvent(target, &press);
    if (c.expected < 0) {
      EXPECT_EQ(QApplication::focusWidget(), rows) << where;
      EXPECT_EQ(pg->currentIndex(), c.page) << where;
    } else {
      EXPECT_EQ(pg->currentIndex(), c.expected) << where;
    }
  }
}

// Tab from OK round the window: every control that takes the focus by Tab,
// the tab rows and the shown page's fields among them, once each and back to
// OK; Shift+Tab the same way backwards.
TEST_F(CfgMainTest, TabAndShiftTabGoRoundTheWholeWindow) {
  struct Case {
    int item;  // of the list: 0 the general buttons, 1 the profile
    int page;
    bool autoFunctions;
  };
  // The general item; two views with few pages; then each of the nine pages with all pages
  // visible. That makes twelve cases.
  std::vector<Case> cases = {{0, 0, true}, {1, 1, false}, {1, 5, false}};
  for (int page = 0; page < 9; ++page) cases.push_back({1, page, true});
  // Sends the key to the focused widget and records each new focus until the focus comes back to
  // the start. The 200-step cap ends a walk that never returns. The result begins with the
  // starting widget.
  auto walk = [](int key, Qt::KeyboardModifiers modifiers) {
    std::vector<QWidget*> order{QApplication::focusWidget()};
    for (int step = 0; step < 200; ++step) {
      // With its text, as a keyboard sends it: a memo would type it.
      QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("\t"));
      QApplication::sendEvent(order.back(), &press);
      if (QApplication::focusWidget() == order.front()) break;
      order.push_back(QApplication::focusWidget());
    }
    return order;
  };
  for (const Case& c : cases) {
    TFrmMain* form = OpenShown(c.autoFunctions, c.item);
    Find<QTabWidget>(form, "pg")->setCurrentIndex(c.page);
    Find(form, "butOk")->setFocus();
    const std::string where = "item " + std::to_string(c.item) + ", page " +
                              std::to_string(c.page) + (c.autoFunctions ? "" : ", few pages");
    ASSERT_EQ(QApplication::focusWidget(), Find(form, "butOk")) << where;

    std::vector<QWidget*> forward = walk(Qt::Key_Tab, Qt::NoModifier);
    std::vector<QWidget*> reachable;
    // Widgets that Tab should reach: visible, enabled, taking Tab focus, and without a focus
    // proxy, whose target is counted instead.
    for (QWidget* w : form->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
        reachable.push_back(w);
    // Compared as sorted pointer sets. A widget reached twice or never makes the two differ.
    std::vector<QWidget*> sorted = forward;
    std::sort(sorted.begin(), sorted.end());
    std::sort(reachable.begin(), reachable.end());
    EXPECT_EQ(sorted, reachable) << where << ": Tab ended at "
                                 << forward.back()->objectName().toStdString();
    const bool rowsReached =
        std::find(forward.begin(), forward.end(), form->findChild<TTabRows*>()) != forward.end();
    // The tab rows are part of the round only when a profile's pages are shown.
    EXPECT_EQ(rowsReached, c.item > 0) << where;

    std::vector<QWidget*> backward = walk(Qt::Key_Backtab, Qt::ShiftModifier);
    // The walk backwards starts at OK as well. Reversing everything after the start must give the
    // forward order.
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(backward, forward) << where;
  }
}

// Closing through the close box stores the row and the page as well as OK or Cancel do.
TEST_F(CfgMainTest, SelectedItemAndPageAreRememberedOnEveryClose) {
  WriteProfile("Mails", [](TVQEinstellungen&) {});
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 2);
  Find<QTabWidget>(form, "pg")->setCurrentIndex(4);
  form->close();  // the window's close box
  EXPECT_EQ(Specials("Position"), "2");
  EXPECT_EQ(Specials("Page"), "4");

  form = Open();
  EXPECT_EQ(Find<QListWidget>(form, "l")->currentRow(), 2);
  EXPECT_EQ(form->ShownIndex, 2);
  EXPECT_EQ(Find<QTabWidget>(form, "pg")->currentIndex(), 4);
  // No current row is stored as -1.
  Find<QListWidget>(form, "l")->setCurrentRow(-1);
  Click(form, "butAbort");
  EXPECT_EQ(Specials("Position"), "-1");
}

// Page 3 is hidden when the automatic functions are off, so the form opens on page 0.
TEST_F(CfgMainTest, ARememberedPageThatTheProfileHidesOpensTheFirstPage) {
  WriteProfile("News", [](TVQEinstellungen& p) { p.AutoFunctions = false; });
  WriteFile(Path("Specials.ini"), "[CfgMain]\r\nPosition=1\r\nPage=3\r\n");
  TFrmMain* form = Open();
  EXPECT_EQ(Find<QTabWidget>(form, "pg")->currentIndex(), 0);
}

TEST_F(CfgMainTest, AViewThatCannotBeRememberedIsReportedAndTheFormStillCloses) {
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  form->show();
  // A directory in place of Specials.ini makes storing the view fail. The failure is reported in
  // one box and the form still closes.
  std::filesystem::create_directory(Path("Specials.ini"));
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(prompter_.boxes.size(), 1u);
}

// ---------------------------------------------------------------------------
// Language

TEST_F(CfgMainTest, LanguageSwitchMakesANewFormInTheNewLanguage) {
  // "MainForm.caption" is read by nobody. "MainForm.butOk.caption" is never found because lookups
  // use lower-case names. The empty [Francais] section makes the third entry of the language list.
  WriteFile(Path("Tidelarn.dat"),
            "[English]\r\n"
            "MainForm.caption=Ignored: the form sets its own\r\n"
            "MainForm/Caption=Configure Tidelarn V%s\r\n"
            "MainForm/General=General\r\n"
            "MainForm/Configuration XXX=Profile \"%s\"\r\n"
            "MainForm.butok.caption=&Fine\r\n"
            "MainForm.butabort.caption=Cancel\r\n"
            "MainForm.tsheader2.caption=Headers 2\r\n"
            "MainForm.butOk.caption=not found: names are lower case\r\n"
            "Runtime/NoDesktopOpener.Error=No opener for \"%s\"\r\n"
            "[Francais]\r\n");
  WriteProfile("News", [](TVQEinstellungen&) {});
  // Help without a desktop opener answers with a runtime message.
  WriteFile(Path("Tidelarn.htm"), "<html></html>");
  // PATH holds only an empty folder, so no opener is found and help answers with the runtime
  // message.
  std::filesystem::create_directory(Path("bin"));
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", Path("bin").c_str(), 1);
  TFrmMain* first = Open();
  // The first help click happens in German and leaves box 0.
  Click(first, "Button1");
  auto* lang = Find<QComboBox>(first, "cbLang");
  ASSERT_EQ(lang->count(), 3);
  EXPECT_EQ(lang->currentText(), "Deutsch");
  Select(first, 1);
  Find<QTabWidget>(first, "pg")->setCurrentIndex(3);
  EditOf(first, "txtTestExt")->setText("dropped");
  ApplyQtLanguage();
  // Only printed on failure, to show whether Qt's German texts were loaded at all.
  const bool germanQt = QCoreApplication::translate("QPlatformTheme", "Cancel") == "Abbrechen";

  // Choosing English makes the program put a new form in FrmMain. TearDown then deletes that new
  // form.
  lang->setCurrentIndex(1);
  ASSERT_NE(FrmMain, first);
  // The old form is deleted through a deferred delete, which runs only when those posted events
  // are processed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old form goes

  TFrmMain* form = FrmMain;
  EXPECT_EQ(form->windowTitle(), "Configure Tidelarn V4.2.8");
  EXPECT_EQ(Find<QPushButton>(form, "butOk")->text(), "&Fine");
  EXPECT_EQ(Find<QPushButton>(form, "butAbort")->text(), "Cancel");
  EXPECT_EQ(Find<QTabWidget>(form, "pg")->tabText(4), "Headers 2");
  auto* l = Find<QListWidget>(form, "l");
  EXPECT_EQ(l->item(0)->text(), "General");
  EXPECT_EQ(l->item(1)->text(), "Profile \"News\"");
  EXPECT_EQ(Find<QComboBox>(form, "cbLang")->currentText(), "English");
  // The view is kept, the unsaved edit is not.
  EXPECT_EQ(l->currentRow(), 1);
  EXPECT_EQ(Find<QTabWidget>(form, "pg")->currentIndex(), 3);
  // The new form reads the stored profile again, so the typed edit is dropped.
  EXPECT_EQ(EditOf(form, "txtTestExt")->text(), "msg");
  EXPECT_EQ(TIniFile(Path("Specials.ini")).ReadString("General", "Language", ""), "English");
  // Qt's own buttons switch too.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel") << germanQt;
  // So do the program's messages.
  Click(form, "Button1");
  // PATH is restored before the assertions, since a failed ASSERT would leave the test early with
  // it still changed.
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(prompter_.boxes.size(), 2u);
  // The earlier box stays in German, and the new one is in English and carries the help file's
  // path.
  EXPECT_EQ(prompter_.boxes[0].substr(0, 25), "Es wurde kein Programm zu");
  EXPECT_EQ(prompter_.boxes[1], "No opener for \"" + Path("Tidelarn.htm") + "\"");
}

// ---------------------------------------------------------------------------
// Editor and help

class CfgMainOpenTest : public CfgMainTest {
protected:
  // A script named xdg-open that appends its first argument to the file "opened". It is made
  // executable and put first on PATH; TearDown restores the saved PATH.
  void SetUp() override {
    CfgMainTest::SetUp();
    // A stand-in for the desktop's opener that notes what it was given.
    std::filesystem::create_directory(Path("bin"));
    WriteFile(Path("bin/xdg-open"),
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + ShellQuote(Path("opened")) + "\n");
    std::filesystem::permissions(Path("bin/xdg-open"), std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (Path("bin") + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    CfgMainTest::TearDown();
  }
  // The opener runs detached; wait for its note.
  std::string Opened(size_t lines) {
    // Polls up to 500 times at 20 ms, about ten seconds in all, for at least the given number of
    // lines. After that it returns whatever the file holds.
    for (int i = 0; i < 500; ++i) {
      std::string text = ReadFile(Path("opened"));
      if (SplitLines(text).size() >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ReadFile(Path("opened"));
  }
  std::string savedPath_;
};

TEST_F(CfgMainOpenTest, ScriptAndSignatureOpenInTheProfilesFolder) {
  std::filesystem::create_directory(Path("files"));
  WriteProfile("News", [&](TVQEinstellungen& p) {
    // The opened paths below still join the folder and the file name with a separator.
    p.FilePath = Path("files");  // no trailing separator
    p.HeaderDef = "my.def";
    p.SigFile = "sigs.txt";
  });
  TFrmMain* form = Open();
  Select(form, 1);
  // Each opener runs detached, so wait for its note before the next click.
  Click(form, "butHeaderDefEdit");
  // The missing script file is created empty before it is opened, while the missing signature
  // below is opened without being created.
  EXPECT_TRUE(std::filesystem::exists(Path("files/my.def")));  // made empty
  Opened(1);
  Click(form, "butSigFileEdit");
  EXPECT_EQ(Opened(2), Path("files/my.def") + "\n" + Path("files/sigs.txt") + "\n");
  EXPECT_FALSE(std::filesystem::exists(Path("files/sigs.txt")));

  // An empty signature name opens nothing: the next note is the third line, "abs.txt".
  EditOf(form, "txtSigFile")->setText("");
  Click(form, "butSigFileEdit");
  EditOf(form, "txtFilePath")->setText("");
  // An absolute signature path is used as it stands, even with File-Path empty.
  EditOf(form, "txtSigFile")->setText(QString::fromStdString(Path("abs.txt")));
  Click(form, "butSigFileEdit");
  Opened(3);
  Click(form, "butHeaderDefEdit");  // empty File-Path: the program folder
  EXPECT_EQ(Opened(4), Path("files/my.def") + "\n" + Path("files/sigs.txt") + "\n" +
                           Path("abs.txt") + "\n" + Path("my.def") + "\n");
}

TEST_F(CfgMainOpenTest, HelpPageMissingIsSaidAndPresentIsOpened) {
  TFrmMain* form = Open();
  Click(form, "Button1");
  ASSERT_EQ(prompter_.boxes.size(), 1u);
  // The missing help page is reported in German, and nothing is opened.
  EXPECT_EQ(prompter_.boxes[0], "Sorry, Tidelarn.htm ist leider nicht vorhanden...");
  WriteFile(Path("Tidelarn.htm"), "<html></html>");
  Click(form, "Button1");
  // Once the page exists it is opened with no further box.
  EXPECT_EQ(Opened(1), Path("Tidelarn.htm") + "\n");
  EXPECT_EQ(prompter_.boxes.size(), 1u);
}

TEST_F(CfgMainOpenTest, WithoutAnOpenerHelpAndEditSaySo) {
  // A PATH that holds no xdg-open at all.
  std::filesystem::remove(Path("bin/xdg-open"));
  setenv("PATH", Path("bin").c_str(), 1);
  WriteFile(Path("Tidelarn.htm"), "<html></html>");
  WriteProfile("News", [](TVQEinstellungen&) {});
  TFrmMain* form = Open();
  Select(form, 1);
  Click(form, "Button1");
  // With no script file set in the profile, editing names "Header.def" in the program folder.
  Click(form, "butHeaderDefEdit");
  ASSERT_EQ(prompter_.boxes.size(), 2u);
  // Each of the two files must appear, quoted, in some box that names xdg-open.
  for (const std::string& file : {Path("Tidelarn.htm"), Path("Header.def")})
    EXPECT_NE(std::find_if(prompter_.boxes.begin(), prompter_.boxes.end(),
                           [&](const std::string& box) {
                             return box.find("xdg-open") != std::string::npos &&
                                    box.find("\"" + file + "\"") != std::string::npos;
                           }),
              prompter_.boxes.end())
        << file;
  // No opener ran, so no note file was written.
  EXPECT_FALSE(std::filesystem::exists(Path("opened")));
}

}  // namespace
