/*
 * Sets up what the configuration tests share: one offscreen Qt application, a prompter that
 * replays scripted answers, and a temporary program folder that holds profiles, Qt's settings and
 * the translation file. ConfigTest::SetUp first makes the application, then loads the charset
 * tables. It then points the program folder and Qt's user-scope settings at the temporary folder,
 * resets translation and installs the prompter; TearDown undoes the prompter and translation.
 * ReadProfile reads from the same ini file and section that WriteProfile writes. FillAllFields
 * changes the listed fields so that a write followed by a read shows which ones survive.
 */
#include "ConfigTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>

#include <cstdlib>

#include "CfgEdits.h"
#include "DAssiste.h"
#include "DCfgBQ.h"
#include "DCfgFN.h"
#include "DCfgOL_RF.h"
#include "DDefCharsets.h"
#include "DPGP.h"
#include "ProgramDir.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uTransla.h"

void EnsureTestApplication() {
  // These are static because QApplication keeps references to argc and argv, so they must outlive
  // this call.
  static int argc = 1;
  static char name[] = "test_config";
  static char* argv[] = {name, nullptr};
  // Only the first call makes the application; later tests reuse it, since a process holds only
  // one.
  if (QApplication::instance()) return;
  // The offscreen platform lets widgets be created and shown without a display, and it must be
  // chosen before the application is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's runtime folder stays in the test's own folder, not in TMPDIR.
  static TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  // The application is never deleted, so it lasts until the process ends and every later test
  // shares it.
  new QApplication(argc, argv);
}

// Each text is recorded before it is answered, so tests can count boxes even when they are
// answered by default.
int TScriptedPrompter::MessageBox(const std::string& text, const std::string& /*caption*/,
                                  unsigned flags) {
  boxes.push_back(text);
  // With no scripted answer left, the result is whatever DefaultButton picks from flags.
  if (answers.empty()) return DefaultButton(flags);
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

bool TScriptedPrompter::InputBox(const std::string& /*title*/, const std::string& prompt,
                                 std::string& value) {
  questions.push_back(prompt);
  // An empty queue acts as a cancel: value is left untouched and false comes back.
  if (inputs.empty()) return false;
  value = inputs.front();
  inputs.pop_front();
  return true;
}

void ConfigTest::SetUp() {
  EnsureTestApplication();
  LoadCharsetTables();
  SetProgramDir(dir_.Path() + "/");
  // Qt's own state (the file dialogs') stays in the test's folder.
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(dir_.Path()));
  DoneTranslation();
  // The prompter is installed last; from here on every box goes to prompter_.
  SetPrompter(&prompter_);
}

void ConfigTest::TearDown() {
  // This is removed before the fixture destroys prompter_, so no pointer to it is left installed.
  SetPrompter(nullptr);
  DoneTranslation();
}

// A new object reads the ini file and section that WriteProfile used, so the result shows only
// what was stored, not state left in memory.
std::unique_ptr<TVQEinstellungen> ConfigTest::ReadProfile(const std::string& name) const {
  auto p = std::make_unique<TVQEinstellungen>();
  p->IniFileName = IniFile();
  p->Section = name;
  p->Load(true);
  return p;
}

// Strings and numbers carry the variant. For example, variant 2 gives ConvertToSigDelimiter "--2"
// and MaxReferencesLength 902. Some fields take the same value for every variant.
void FillAllFields(TVQEinstellungen& p, int variant) {
  const std::string v = IntToStr(variant);
  // Flags are inverted rather than set, so each one differs from the value it started with,
  // whatever that was; filling twice restores them.
  for (bool* flag : {&p.CheckMIMEHeaders,
                     &p.CheckReplaceSubject8Bits,
                     &p.CheckQuotes,
                     &p.CheckQuotesAddSpaceBetweenQuoteAndText,
                     &p.CheckQuotesAddSpaceBetweenDifferentQuoteChars,
                     &p.CheckQuotesDoNotChangeAfterSigDelimiter,
                     &p.CheckSubjectKillWasAfterRe,
                     &p.AllowXHeader,
                     &p.AllowAnyHeader,
                     &p.DelDoubleRe,
                     &p.FoldingReferences,
                     &p.GMT,
                     &p.MakeBak,
                     &p.DeleteEmptyLines,
                     &p.BlankBeforeSig,
                     &p.BlankBeforeLines,
                     &p.HamsterheaderFirst,
                     &p.RecreateRCPT_To,
                     &p.SetLines,
                     &p.RecreateRCPT_To_Always,
                     &p.CheckFromReplyFormat,
                     &p.KillOEWordWraps,
                     &p.ConvertBoxQuotes,
                     &p.ConvertFootnotes,
                     &p.ConvertOneLiners,
                     &p.ConvertReFormats,
                     &p.RightTrimLines,
                     &p.MinBodyCharset,
                     &p.HTML2Text,
                     &p.ConvertBase64,
                     &p.Convert8Bit,
                     &p.ConvertQP,
                     &p.SaveAttachments,
                     &p.AutoFunctions})
    *flag = !*flag;
  p.ConvertToSigDelimiter = "--" + v;
  p.CheckQuotesAllowedQuoteChars = ">:" + v;
  p.CheckQuotesDoNotChangeBegin = "BEGIN" + v + "*";
  p.CheckQuotesDoNotChangeEnd = "END" + v + "*";
  p.ConvertToRe = "AW,Sv" + v;
  p.CheckFilesWithExtension = "eml" + v;
  p.DontChangeRenameToExtension = "test" + v;
  p.MessagePath = "Groups\\Out" + v;
  p.FilePath = "/srv/files" + v;
  p.HeaderDef = "script" + v + ".def";
  p.SigFile = "sig\x81" + v + ".txt";  // a byte without a character in windows-1252
  p.DelAtBegin = FromUtf8("Grüße") + v;
  p.SortHeader = "From,Subject," + v;
  p.BodyCharsets = "iso-8859-15";
  p.HeaderCharsets = "us-ascii,utf-8";  // a list no single entry stands for
  p.SaveHTMLAs = "/tmp/html" + v + "_*.html";
  p.SaveAttachmentsDir = "/tmp/att" + v;
  p.ActionIfAttExists = 2;
  p.EndAction = 3;
  p.KillMessageIDBegins = {"plim" + v, "sort" + v};
  // The second entry has no variant in it and also holds the 0x81 byte that SigFile uses.
  p.DelXHeader = {"X-Foo" + v, "X-Bar\x81"};
  p.MaxReferencesLength = 900 + variant;
  p.SetDateHeader = 2;
  p.SafeReg1 = 3 + variant;
  p.SafeReg2 = 4;
  p.DefaultEncoding = 7;  // beyond the list: shown as nothing, kept
  p.doDebugOutput = 5;
}

// Searches the form's descendants by object name. A plain QLineEdit is returned as it is; any
// other widget goes to PathEditField. An unknown name gives null.
QLineEdit* EditOf(QWidget* form, const char* name) {
  QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
  if (!w) return nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
  return PathEditField(w);
}

// Returns makers rather than widgets, so each caller builds fresh dialogs after choosing a
// language and owns them.
std::vector<TMakeWindow> SettingsDialogs() {
  return {
      [] { return std::make_unique<TDlgAssistent>(); },
      [] { return std::make_unique<TDlgCfgBQ>(); },
      [] { return std::make_unique<TDlgCfgFN>(); },
      [] { return std::make_unique<TDlgCfgOL_RF>(); },
      [] { return std::make_unique<TDlgDefCharsets>(); },
      [] { return std::make_unique<TDlgPGP>(); },
  };
}
