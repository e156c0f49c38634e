/*
 * Tests how translations load from the program directory's .dat file for the language named in
 * Specials.ini, how Translate and TranslateFmt fall back to the caller's default text, how
 * CollectFormTexts gathers a form's texts, and how languages are listed and switched. Translation
 * state is cached between calls, so the fixture calls DoneTranslation around every test and Use
 * calls it after writing the files, making the next lookup reload. kDat holds an English and a
 * French section with lines for case handling, duplicate keys, blank lines and a windows-1252
 * byte.
 */
#include "uTransla.h"

#include <gtest/gtest.h>

#include "ProgramDir.h"
#include "SysUtils.h"
#include "uTools.h"
#include "TestSupport.h"

using Lines = std::vector<std::string>;

namespace {

// windows-1252, as the translators' files are written.
const std::string kDat =
    "; Tidelarn translations\r\n"
    "[English]\r\n"
    "Runtime/interpretenumeric.error=Error in numeric expression: %s\r\n"
    "Runtime/Two.Lines=first^msecond^Mthird\r\n"
    "Runtime/Count=%d of %d\r\n"
    "Runtime/TooMany=%s and %s\r\n"
    "Runtime/Euro=Price in \x80 for %s\r\n"
    "\r\n"
    "MainForm.caption=Settings\r\n"
    "MainForm.butok.caption=OK^mnow\r\n"
    "MainForm.butok.hint=Saves\r\n"
    "MainForm.butok.caption=second wins not\r\n"
    "MainForm.butCancel.caption=not found by butcancel\r\n"
    "mainform.labx.caption=wrong prefix\r\n"
    "MainFormX.laby.caption=other form\r\n"
    "MainForm/AskSave=Save changes?\r\n"
    "  [Francais]  \r\n"
    "Runtime/InterpreteNumeric.Error=Erreur: %s\r\n"
    "MainForm.caption=Reglages\r\n"
    "[Leer]\n";

class Translation : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = ProgramDir();
    SetProgramDir(dir_.Path());
    DoneTranslation();
  }
  void TearDown() override {
    DoneTranslation();
    SetProgramDir(saved_);
  }
  // An empty language or dat leaves that file as it is.
  void Use(const std::string& language, const std::string& dat = kDat) {
    if (!language.empty()) WriteFile(dir_ / "Specials.ini", "[General]\r\nLanguage=" + language + "\r\n");
    if (!dat.empty()) WriteFile(dir_ / "Tidelarn.dat", dat);
    DoneTranslation();
  }
  TempDir dir_;
  std::string saved_;
};

}  // namespace

TEST_F(Translation, WithoutFileTheDefaultsAreUsed) {
  // Without a file the default is still processed: ^m becomes CRLF and the UTF-8 source text is
  // converted to the windows-1252 internal charset.
  EXPECT_EQ(Translate("Some.Id", "Grüße^mzurück"), "Gr\xFC\xDF" "e\r\nzur\xFC" "ck");
  EXPECT_EQ(TranslateFmt("Some.Id", "%d von %s", {int64_t(3), std::string("vier")}), "3 von vier");
  std::vector<std::string> items;
  // ListLanguages returns the index of the current language; Deutsch is always first.
  EXPECT_EQ(ListLanguages(items), 0);
  EXPECT_EQ(items, Lines{"Deutsch"});
  Lines formLines{"stale"};
  TFormTexts texts = CollectFormTexts("MainForm", formLines);
  EXPECT_FALSE(texts.caption);
  EXPECT_TRUE(texts.components.empty());
  // The stale line is cleared even when there is nothing to collect.
  EXPECT_TRUE(formLines.empty());
}

TEST_F(Translation, GermanOrUnknownLanguageKeepsDefaults) {
  // Lowercase "english" does not select the [English] section.
  for (const char* language : {"Deutsch", "Klingon", "english"}) {
    Use(language);
    EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler: %s"), "Fehler: %s") << language;
  }
}

TEST_F(Translation, RuntimeIdsIgnoreCase) {
  Use("English");
  EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler"), "Error in numeric expression: %s");
  // Only a lowercase ^m becomes CRLF; ^M stays as it is.
  EXPECT_EQ(Translate("Two.Lines", "x"), "first\r\nsecond^Mthird");
  EXPECT_EQ(Translate("Missing", "fehlt^m"), "fehlt\r\n");
  // Bytes of the file are windows-1252, like the internal charset here.
  EXPECT_EQ(TranslateFmt("Euro", "Preis in € für %s", {std::string("x")}), "Price in \x80 for x");
}

TEST_F(Translation, FileTextsArriveInTheInternalCharset) {
  // Use comes after the switch so the loaded texts are converted to UTF-8; the charset is reset
  // before the checks so a failure cannot leave utf-8 for later tests.
  LoadCharsetTables();
  SetInternalCharset("utf-8");
  Use("English");
  std::string euro = Translate("Euro", "x");
  std::string umlaut = Translate("Missing", "ä");
  SetInternalCharset("windows-1252");
  EXPECT_EQ(euro, "Price in \xE2\x82\xAC for %s");
  EXPECT_EQ(umlaut, "\xC3\xA4");
}

TEST_F(Translation, SectionHeadsAndBlankLines) {
  Use("Francais");  // its head stands between blanks
  EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler"), "Erreur: %s");
  // The French section lacks Count and the default is used, not the English text.
  EXPECT_EQ(Translate("Count", "%d von %d"), "%d von %d");  // only in [English]
  Use("English");
  EXPECT_EQ(Translate("Count", "x"), "%d of %d");  // after a blank line
  Lines formLines;
  EXPECT_EQ(CollectFormTexts("MainForm", formLines).caption, "Settings");  // not Reglages
}

// TranslateFmt checks the translated pattern against the argument count and types; on a mismatch
// it returns the pattern prefixed with "#FmtE#" instead of formatting it.
TEST_F(Translation, FormatMismatchesFallBack) {
  Use("English");
  EXPECT_EQ(TranslateFmt("Count", "%d von %d", {int64_t(1), int64_t(2)}), "1 of 2");
  EXPECT_EQ(TranslateFmt("TooMany", "%s", {std::string("a")}), "#FmtE# %s and %s");
  EXPECT_EQ(TranslateFmt("Count", "%d von %d", {std::string("a"), int64_t(2)}), "#FmtE# %d of %d");
  EXPECT_EQ(TranslateFmt("InterpreteNumeric.Error", "%s", {}), "#FmtE# Error in numeric expression: %s");
  // A lone % at the end is a bad pattern.
  EXPECT_EQ(TranslateFmt("X", "100%", {}), "#FmtE# 100%");
  // Widths, precision, left alignment, uppercase hex and %% are handled; 2.25 with one decimal
  // gives 2.2.
  EXPECT_EQ(TranslateFmt("X", "%5.1f|%-4d|%x|%%", {2.25, int64_t(7), int64_t(255)}), "  2.2|7   |FF|%");
  std::string wide = Format("%.99f", {1e300});
  // The precision is capped at 18, while all 301 integer digits of 1e300 are kept.
  EXPECT_EQ(wide.size(), 301u + 1u + 18u);  // digits, point, 18 decimals
  EXPECT_EQ(wide.substr(0, 2), "10");
}

TEST_F(Translation, FormTexts) {
  Use("English");
  Lines formLines;
  TFormTexts texts = CollectFormTexts("MainForm", formLines);
  EXPECT_EQ(texts.caption, "Settings");
  ASSERT_NE(texts.Component("butOk"), nullptr);
  EXPECT_EQ(texts.Component("butOk")->caption, "OK\r\nnow");  // the first line of a key wins
  EXPECT_EQ(texts.Component("BUTOK")->hint, "Saves");
  // Keys are case-sensitive: a component written in capitals in the file is
  // not found, nor is a line with a prefix in another case.
  EXPECT_EQ(texts.Component("butCancel"), nullptr);
  EXPECT_EQ(texts.Component("labx"), nullptr);
  EXPECT_EQ(texts.Component("laby"), nullptr);
  // The form's slash keys remain with the form prefix removed.
  EXPECT_EQ(formLines, Lines{"AskSave=Save changes?"});
  // LookupTranslation matches keys regardless of case and returns the default when none matches.
  EXPECT_EQ(LookupTranslation(formLines, "asksave", "Speichern?"), "Save changes?");
  EXPECT_EQ(LookupTranslation(formLines, "Other", "Andere?"), "Andere?");
}

TEST_F(Translation, CollectSectionAndTakeValue) {
  Use("English");
  std::vector<std::string> source = SplitLines(kDat), dots, slashes{"old"};
  // Only the chosen language's section is read: the five dotted keys with the exact prefix go to
  // dots, and slash keys replace the old contents of slashes.
  CollectSection(source, &dots, slashes, "MainForm");
  EXPECT_EQ(slashes, Lines{"AskSave=Save changes?"});
  ASSERT_EQ(dots.size(), 5u);
  std::string value;
  // TakeValue removes each matched line, so duplicates come out in file order and a third attempt
  // fails; matching is case-sensitive.
  EXPECT_TRUE(TakeValue(dots, "MainForm.butok.caption", value));
  EXPECT_EQ(value, "OK\r\nnow");
  EXPECT_TRUE(TakeValue(dots, "MainForm.butok.caption", value));
  EXPECT_EQ(value, "second wins not");
  EXPECT_FALSE(TakeValue(dots, "MainForm.butok.caption", value));
  EXPECT_FALSE(TakeValue(dots, "mainform.caption", value));
  EXPECT_EQ(dots.size(), 3u);
}

TEST_F(Translation, ListAndSetLanguage) {
  Use("Francais");
  std::vector<std::string> items;
  // French is index 2 after Deutsch and the file's sections in order, including the empty [Leer].
  EXPECT_EQ(ListLanguages(items), 2);
  EXPECT_EQ(items, (Lines{"Deutsch", "English", "Francais", "Leer"}));

  // Messages and forms follow a new choice at once.
  EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler"), "Erreur: %s");
  // SetLanguage stores the choice in Specials.ini and reloads at once.
  SetLanguage("English");
  EXPECT_NE(ReadFile(dir_ / "Specials.ini").find("Language=English"), std::string::npos);
  EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler"), "Error in numeric expression: %s");
  Lines formLines;
  EXPECT_EQ(CollectFormTexts("MainForm", formLines).caption, "Settings");
  EXPECT_EQ(ListLanguages(items), 1);

  DoneTranslation();  // a new start reads the stored choice
  EXPECT_EQ(Translate("InterpreteNumeric.Error", "Fehler"), "Error in numeric expression: %s");

  Use("Klingon");
  EXPECT_EQ(ListLanguages(items), 0);
  EXPECT_EQ(items[0], "Deutsch");
  EXPECT_NE(ReadFile(dir_ / "Specials.ini").find("Klingon"), std::string::npos);  // only memory changes
}
