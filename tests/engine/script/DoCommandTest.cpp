// The Do and HamsterApp commands run in scripts: their effects land in files
// (INI and text files, copies, arguments that started programs record), in
// the message, in the news-server folder and in the boxes shown; errors are
// collected from the error display, which lets the run go on after each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>

#include "IniFile.h"
#include "NewsServer.h"
#include "ProgramDir.h"
#include "Prompter.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uArtikel.h"
#include "uCopyIf.h"
#include "uEinstellungen.h"
#include "uHamster.h"
#include "uTools.h"
#include "uDriver.h"
#include "uVQSkript.h"
#include "uVQSkriptDo.h"
#include "uVarList.h"

namespace fs = std::filesystem;

namespace {

// Records each message box as a tuple of text, caption and flags and each error text, in the order
// they arrive. It shows nothing, so a script runs to its end without any user action.
class TRecordingPrompter : public TPrompter {
public:
  // Always answers Ok, so a command that waits for its box returns at once.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    boxes.emplace_back(text, caption, flags);
    return id::Ok;
  }
  // Reports the box as accepted and leaves the value as it was.
  bool InputBox(const std::string&, const std::string&, std::string&) override { return true; }
  // Every error lets the run go on with the next line.
  int ShowErrorOrDebug(TErrorDisplay& display) override {
    // The message is stored converted by ToUtf8, so tests can compare it with the German literals
    // written in this file.
    errors.push_back(ToUtf8(display.errorMsg));
    return ErrorChoice::Continue;
  }

  // Neither list is ever cleared. Within one test they accumulate over every Run call, which is
  // why counts and indexes keep growing from one Run to the next. Each test gets a fresh fixture,
  // so the lists start empty.
  std::vector<std::tuple<std::string, std::string, unsigned>> boxes;
  std::vector<std::string> errors;
};

// An environment variable set for the life of the object.
class TScopedEnv {
public:
  // Notes whether the variable existed and what it held before overwriting it. The final argument
  // 1 replaces any existing value.
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts the environment back as it was: the old value if there was one, otherwise no variable at
  // all.
  ~TScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name passed in must outlive the object. The string literals
  // used in the tests do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A multipart/mixed article with two text/plain parts, "one" and "two", separated by boundary b,
// with CRLF line ends. SetUp loads it, so the part commands have exactly two parts to choose from.
const char* const kTwoParts =
    "From: a@example.org\r\n"
    "Subject: Test\r\n"
    "Newsgroups: de.test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "one\r\n"
    "--b\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "two\r\n"
    "--b--\r\n";

class DoCommand : public ::testing::Test {
protected:
  // Sets the program folder and the prompter before any script exists, so bare file names and
  // reported errors land in this test's own folder and lists.
  void SetUp() override {
    SetDriverHost(TDriverHost::ConfigProgram);  // the titles carry Tidelarn's version
    LoadCharsetTables();
    // The trailing slash matters: a bare name such as "bare.ini" is resolved inside this folder.
    SetProgramDir(dir.Path() + "/");
    SetPrompter(&prompter);
    settings.FilePath = dir.Path() + "/";
    settings.HeaderDef = "header.def";
    // The second constructor argument is empty here. The charset test later replaces the article
    // and passes a charset list there.
    article = std::make_unique<TArtikel>(InternalCharsetName(), "", "");
    article->LoadFromString(kTwoParts);
    // Program() writes its shell scripts into this folder.
    fs::create_directory(bin);
  }
  // Returns the global host to Runner and detaches the prompter, so the next test starts from the
  // plain state. The script is destroyed before the prompter is cleared.
  void TearDown() override {
    SetDriverHost(TDriverHost::Runner);
    script.reset();
    SetPrompter(nullptr);
  }

  // Runs Text as the script of a profile, or as Copyif.def of CopyIf.
  void Run(const std::string& text, TCopyIfRun* copyIf = nullptr) {
    // The previous script is destroyed before the new one is built, so at most one script object
    // exists at a time.
    script.reset();
    script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
    // Both links are set before the script is loaded. CopyIf stays null for ordinary profile
    // scripts.
    script->Hamster = &hamster;
    script->CopyIf = copyIf;
    // The text goes into the file the script names itself, is loaded from there and then run.
    // Errors reach the prompter and do not stop the run.
    WriteFile(script->GetScriptFileName(), text);
    script->LoadScript(true);
    script->RunSubMain();
  }
  // A shell script in the bin folder.
  std::string Program(const std::string& name, const std::string& body) {
    // Writes a shebang shell script and marks it 0755, so it can be executed directly. Returns the
    // full path.
    std::string path = bin + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // Waits for a file that a program started without waiting writes.
  std::string AwaitFile(const std::string& path) {
    // Polls every 10 ms up to 2000 times, about 20 seconds at most, then pauses a further 20 ms
    // before reading. The programs write a .tmp file and rename it, so the file appears only once
    // it is complete.
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A timeout yields a visible "<never written>" value instead of a failed read.
    return fs::exists(path) ? ReadFile(path) : "<never written>";
  }
  // Returns an empty string when fewer errors were recorded, so failure messages and Has() still
  // work past the end.
  std::string Error(size_t i) const { return i < prompter.errors.size() ? prompter.errors[i] : ""; }
  // Adds double quotes without escaping anything, so the paths passed here must not contain
  // quotes.
  std::string Q(const std::string& s) const { return "\"" + s + "\""; }

  PlainDir dir;  // the scripts name its files between quotes
  // Members are initialized in declaration order, so dir already exists when this path is built.
  // SetUp creates the folder.
  std::string bin = dir / "bin";
  TRecordingPrompter prompter;
  TVQEinstellungen settings;
  std::unique_ptr<TArtikel> article;
  // Given to every script through Run and to TCopyIfRun in the group-target test.
  THamsterSession hamster;
  std::unique_ptr<TVQSkript> script;
};

// A substring check, used where only part of a longer error message is asserted.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// An out-of-range part number is ignored without any message. A missing number or an unknown word
// after Select is an error.
TEST_F(DoCommand, SelectPartOnlyWithinThePartCount) {
  Run("Do Select Part 2\r\n");
  EXPECT_EQ(article->CurrentPartNumber(), 2);
  // 0, 3 (only two parts exist) and a number far beyond int all leave part 2 selected. No error is
  // recorded.
  Run("Do Select Part 0\r\nDo Select Part 3\r\nDo Select Part 99999999999\r\n");
  EXPECT_EQ(article->CurrentPartNumber(), 2);
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);
  // The number is an expression and its fraction is dropped: 1 + 0.5 = 1.5 selects part 1.
  Run("Do Select Part 1 + 0.5\r\n");
  EXPECT_EQ(article->CurrentPartNumber(), 1);

  // Each broken line reports once and the run moves on, so both errors are counted.
  Run("Do Select Part\r\nDo Select Body 1\r\n");
  ASSERT_EQ(prompter.errors.size(), 2u);
  EXPECT_TRUE(Has(Error(0), "Nummer des gewünschten Mimeparts"));
  EXPECT_TRUE(Has(Error(1), "Unbekannter \"Do Select\"-Befehl \"Body 1\""));
}

TEST_F(DoCommand, ShowInfoWaitsForTheBox) {
  Run("Do Show Info \"Hallo\"\r\nDo Show Info \"Text\", \"Titel\"\r\n");
  ASSERT_EQ(prompter.boxes.size(), 2u);
  // With one argument the caption is the program title for the current driver host, and the flags
  // are Ok plus the information icon. A second argument replaces the caption.
  EXPECT_EQ(prompter.boxes[0], std::make_tuple(std::string("Hallo"), std::string("Tidelarn V4.2.8"),
                                               unsigned(mb::Ok | mb::IconInformation)));
  EXPECT_EQ(std::get<1>(prompter.boxes[1]), "Titel");
  SetDriverHost(TDriverHost::Runner);  // the runner shows its own version
  Run("Do Show Info \"Hallo\"\r\n");
  ASSERT_EQ(prompter.boxes.size(), 3u);
  EXPECT_EQ(std::get<1>(prompter.boxes[2]), "Tidelarn V4.2.1");

  // A missing text, a dangling comma and an unknown Show word each report an error and show no
  // box, so the count stays at 3.
  Run("Do Show Info\r\nDo Show Info \"a\",\r\nDo Show Warning \"a\"\r\n");
  ASSERT_EQ(prompter.errors.size(), 3u);
  EXPECT_TRUE(Has(Error(0), "Falsche \"Do Show Info\"-Syntax"));
  EXPECT_TRUE(Has(Error(1), "Falsche \"Do Show Info\"-Syntax"));
  EXPECT_TRUE(Has(Error(2), "Unbekannter \"Do Show\"-Befehl \"Warning \"a\"\""));
  EXPECT_EQ(prompter.boxes.size(), 3u);
}

TEST_F(DoCommand, WriteIniStrGoesThroughTheIniFile) {
  WriteFile(dir / "my.ini", "; comment\r\n[S]\r\nKey=old\r\nOther=1\r\n");
  // The first line matches section and key regardless of case, and its value is a concatenated
  // expression. The second line has an unterminated string. The third lacks the value.
  Run("Do Write IniStr " + Q(dir / "my.ini") + ", \"s\", \"KEY\", \"new\" + \" value\"\r\n"
      "Do Write IniStr \"bare.ini\", \"A\", \"B\", \"line1\r\n"
      "Do Write IniStr \"bare.ini\", \"A\", \"B\"\r\n");
  // Only the value changes. The comment line, the original case of section and key, the other key
  // and the CRLF ends all stay.
  EXPECT_EQ(ReadFile(dir / "my.ini"), "; comment\r\n[S]\r\nKey=new value\r\nOther=1\r\n");
  // A bare name is a file of the program folder; the broken line wrote nothing.
  EXPECT_FALSE(fs::exists(dir / "bare.ini"));
  // Error 0 comes from the unterminated string. Error 1 is the syntax message for the missing
  // value.
  ASSERT_EQ(prompter.errors.size(), 2u);
  EXPECT_TRUE(Has(Error(1), "Do Write IniStr Datei, Abschnitt, Key, Wert"));

  // With all four arguments, the bare name creates the file in the program folder.
  Run("Do Write IniStr \"bare.ini\", \"A\", \"B\", \"C\"\r\n");
  EXPECT_EQ(TIniFile(dir / "bare.ini").ReadString("A", "B", ""), "C");
}

TEST_F(DoCommand, WriteFailuresAreReportedAndTheRunGoesOn) {
  // A section name containing ']' is refused, and a text file in a missing folder cannot be
  // written. A header line follows both.
  Run("Do Write IniStr " + Q(dir / "my.ini") + ", \"bad]name\", \"k\", \"v\"\r\n"
      "Do Write Textfile " + Q(dir / "no/such/folder.txt") + ", \"x\"\r\n"
      "X-After: reached\r\n");
  // Each failure goes through the error display. The refused section leaves my.ini uncreated.
  EXPECT_EQ(prompter.errors.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "my.ini"));
  // The header line after the failures was applied, so the run went on.
  EXPECT_EQ(article->Header.GetField("X-After", false), "reached");
}

TEST_F(DoCommand, WriteTextfileReplacesTheFileWithItsLines) {
  WriteFile(dir / "out.txt", "a much longer old content\n");
  chmod((dir / "out.txt").c_str(), 0600);
  // Chr(10) splits the string into two lines.
  Run("Var %t% : String = \"eins\"\r\n"
      "Do Write Textfile " + Q(dir / "out.txt") + ", %t% + Chr(10) + \"zwei\"\r\n");
  // Each line, the last included, ends with CRLF. The longer old content leaves no tail behind.
  EXPECT_EQ(ReadFile(dir / "out.txt"), "eins\r\nzwei\r\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.txt").c_str(), &st), 0);
  // The file keeps its 0600 permission bits after being rewritten.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Run("Do Write Textfile " + Q(dir / "empty.txt") + ", \"\"\r\n");
  // An empty string gives an empty file, not a lone CRLF.
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "");

  Run("Do Write Textfile " + Q(dir / "x.txt") + "\r\n"
      "Do Write Textfile " + Q(dir / "x.txt") + ", \"a\" junk\r\n"
      "Do Write Binary \"x\"\r\n");
  // A missing string and trailing junk both give the syntax message. Neither creates x.txt.
  ASSERT_EQ(prompter.errors.size(), 3u);
  EXPECT_TRUE(Has(Error(0), "Do Write Textfile Datei, String"));
  EXPECT_TRUE(Has(Error(1), "Do Write Textfile Datei, String"));
  EXPECT_TRUE(Has(Error(2), "Unbekannter \"Do Write\"-Befehl \"Binary \"x\"\""));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
}

TEST_F(DoCommand, CopyFileOverwritesOnlyWhenAsked) {
  WriteFile(dir / "src", "new");
  WriteFile(dir / "keep", "old");
  WriteFile(dir / "replace", "old");
  // The third argument is a boolean expression. false keeps an existing target, 1 = 1 overwrites,
  // and a missing target is created whatever the flag says.
  Run("Do Copy " + Q(dir / "src") + ", " + Q(dir / "keep") + ", false\r\n"
      "Do Copy " + Q(dir / "src") + ", " + Q(dir / "replace") + ", 1 = 1\r\n"
      "Do Copy " + Q(dir / "src") + ", " + Q(dir / "fresh") + ", false\r\n"
      // A missing source is not reported.
      "Do Copy " + Q(dir / "missing") + ", " + Q(dir / "gone") + ", true\r\n");
  EXPECT_EQ(ReadFile(dir / "keep"), "old");
  EXPECT_EQ(ReadFile(dir / "replace"), "new");
  EXPECT_EQ(ReadFile(dir / "fresh"), "new");
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(prompter.errors.empty());

  // Leaving out the overwrite flag is an error, so nothing is copied to t.
  Run("Do Copy " + Q(dir / "src") + ", " + Q(dir / "t") + "\r\n"
      "Do Copy " + Q(dir / "src") + ", " + Q(dir / "t") + ", true extra\r\n"
      "Do Copy file\r\n");
  ASSERT_EQ(prompter.errors.size(), 3u);
  EXPECT_TRUE(Has(Error(0), "Do Copy Quelldatei, Zieldatei, ggf. Überschreiben?"));
  EXPECT_TRUE(Has(Error(1), "Do Copy Quelldatei, Zieldatei"));
  EXPECT_TRUE(Has(Error(2), "Unbekannter \"Do Copy\"-Befehl \"file\""));
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST_F(DoCommand, ExecAndWaitPassesAnArgumentVector) {
  std::string prog = Program("run.sh", "printf '%s|' \"$@\" > args.txt\n");
  // The single-quoted script string holds a, "b c", $HOME;rm and a blank. It is split at blanks
  // outside double quotes into three arguments, each passed literally.
  Run("Do Exec and wait " + Q(prog) + ", 'a \"b c\" $HOME;rm' , Max\r\n");
  // The program ran in its own folder, and no shell saw the parameters.
  EXPECT_EQ(ReadFile(bin + "/args.txt"), "a|b c|$HOME;rm|");
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);

  // Without parameters the program gets no arguments. printf then prints its format once, giving
  // "|".
  Run("Do Run and wait " + Q(prog) + "\r\n");
  EXPECT_EQ(ReadFile(bin + "/args.txt"), "|");

  // Errors in turn: words after the program name, an unknown mode Maximize, a missing program, and
  // an unquoted name.
  Run("Do Exec " + Q(prog) + " and wait\r\n"
      "Do Exec and wait " + Q(prog) + ", \"x\", Maximize\r\n"
      "Do Exec and wait " + Q(dir / "missing") + ", \"p\"\r\n"
      "Do Exec and wait unquoted\r\n");
  ASSERT_EQ(prompter.errors.size(), 4u);
  EXPECT_TRUE(Has(Error(0), "Do Exec Programm/Dokument [, Parameter [, Aufrufmodus]]"));
  EXPECT_TRUE(Has(Error(1), "Do Exec Programm/Dokument"));
  // The message names the program and its parameters joined by one blank.
  EXPECT_EQ(Error(2), "Fehler beim Ausführen von \"" + dir / "missing" + " p\"");
  EXPECT_TRUE(Has(Error(3), "Do Exec Programm/Dokument"));
  // args.txt still holds the output of the parameterless run, so none of the failing lines started
  // the program.
  EXPECT_EQ(ReadFile(bin + "/args.txt"), "|");
}

TEST_F(DoCommand, ExecWithoutWaitStartsTheProgramDetached) {
  std::string prog =
      Program("start.sh", "printf '%s|' \"$@\" > started.tmp\nmv started.tmp started\n");
  // The run does not wait for the program. "one two" becomes two arguments.
  Run("Do Exec " + Q(prog) + ", \"one two\", ShowMinNoActive\r\n"
      "Do Exec " + Q(dir / "nothing") + ", \"x\"\r\n");
  // The program renames its .tmp file when finished, so AwaitFile reads complete content.
  EXPECT_EQ(AwaitFile(bin + "/started"), "one|two|");
  ASSERT_EQ(prompter.errors.size(), 1u);
  // A missing program is reported even though the run does not wait. The message names the program
  // and its parameter.
  EXPECT_EQ(Error(0), "Fehler #2 beim Aufruf von \"" + dir / "nothing" + " x\"");
}

TEST_F(DoCommand, OpenAndPrintHandDocumentsToTheDesktop) {
  // Shell scripts named xdg-open and lp each write their first argument to a file through a .tmp
  // rename.
  Program("xdg-open", "printf '%s' \"$1\" > " + ShellQuote(dir / "opened.tmp") + "\nmv " +
                          ShellQuote(dir / "opened.tmp") + " " + ShellQuote(dir / "opened") + "\n");
  Program("lp", "printf '%s' \"$1\" > " + ShellQuote(dir / "printed.tmp") + "\nmv " +
                    ShellQuote(dir / "printed.tmp") + " " + ShellQuote(dir / "printed") + "\n");
  // bin comes first, so these scripts are found before any system tools. The destructor restores
  // PATH at the end of the test.
  TScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  WriteFile(dir / "doc.txt", "text");
  // The opened file holds only the document path: the parameter "ignored" never reaches xdg-open.
  Run("Do Open " + Q(dir / "doc.txt") + ", \"ignored\"\r\n");
  EXPECT_EQ(AwaitFile(dir / "opened"), dir / "doc.txt");
  Run("Do Print " + Q(dir / "doc.txt") + "\r\n");
  EXPECT_EQ(AwaitFile(dir / "printed"), dir / "doc.txt");
  EXPECT_TRUE(prompter.errors.empty());

  // A missing document and a document in a missing folder are reported with different numbers. A
  // missing document name and an extra word each give a syntax error.
  Run("Do Open " + Q(dir / "missing.txt") + ", \"p\"\r\n"
      "Do Print " + Q(dir / "nofolder/x.txt") + "\r\n"
      "Do Open\r\n"
      "Do Print " + Q(dir / "doc.txt") + ", \"a\" \"b\"\r\n");
  ASSERT_EQ(prompter.errors.size(), 4u);
  EXPECT_EQ(Error(0), "Fehler #2 beim Aufruf von \"" + dir / "missing.txt" + " p\"");
  EXPECT_EQ(Error(1), "Fehler #3 beim Aufruf von \"" + dir / "nofolder/x.txt" + "\"");
  EXPECT_TRUE(Has(Error(2), "Do Open Dokument [, Parameter]"));
  EXPECT_TRUE(Has(Error(3), "Do Print Dokument [, Parameter]"));
}

TEST_F(DoCommand, PlayWaveUsesTheFirstPlayerOnThePath) {
  Program("aplay", "printf '%s' \"$1\" > " + ShellQuote(dir / "played") + "\n");
  // PATH holds only bin, so only players placed there can be found.
  TScopedEnv path("PATH", bin);
  WriteFile(dir / "ding.wav", "RIFF");
  Run("Do Play Wave " + Q(dir / "ding.wav") + " and wait\r\n");
  EXPECT_EQ(ReadFile(dir / "played"), dir / "ding.wav");
  EXPECT_TRUE(prompter.errors.empty());

  // A player that fails, and a file that is missing, are both reported.
  Program("pw-play", "exit 1\n");
  // Errors in turn: the failing player, a missing file (reported even without waiting), words
  // after "and wait", no file name, and Midi.
  Run("Do Play Wave " + Q(dir / "ding.wav") + " and wait\r\n"
      "Do Play Wave " + Q(dir / "none.wav") + "\r\n"
      "Do Play Wave " + Q(dir / "ding.wav") + " and wait now\r\n"
      "Do Play Wave\r\n"
      "Do Play Midi \"x\"\r\n");
  ASSERT_EQ(prompter.errors.size(), 5u);
  EXPECT_EQ(Error(0), "Fehler beim Abspielen der Wave-Datei \"" + dir / "ding.wav" + "\"");
  EXPECT_EQ(Error(1), "Fehler beim Abspielen der Wave-Datei \"" + dir / "none.wav" + "\"");
  EXPECT_TRUE(Has(Error(2), "Do Play Wave <Dateiname> [ and wait ]"));
  EXPECT_TRUE(Has(Error(3), "Do Play Wave <Dateiname> [ and wait ]"));
  EXPECT_EQ(Error(4), "Nach \"Do Play\" ist zur Zeit nur \"Wave\" erlaubt.");
}

TEST_F(DoCommand, ConvertAndOptimizeWords) {
  // Eight lines, eight errors in order. "to 8" lacks "Bit", 9bit is no encoding, "to" is missing,
  // PDF is no target, and BoxQuotes has no number and then two. The last two words are unknown.
  Run("Do Convert Header to 8\r\n"
      "Do Convert Encoding to 9bit\r\n"
      "Do Convert Encoding 8bit\r\n"
      "Do Convert HTML to PDF\r\n"
      "Do Convert BoxQuotes\r\n"
      "Do Convert BoxQuotes 2 3\r\n"
      "Do Convert Everything\r\n"
      "Do Optimize Everything\r\n");
  ASSERT_EQ(prompter.errors.size(), 8u);
  EXPECT_EQ(Error(0), "Nach \"Do Convert Header\" kann nur \"to 8 Bit\" folgen");
  EXPECT_TRUE(Has(Error(1), "Nach \"Do Convert Encoding\" kann nur \"to Encodingtyp\" folgen"));
  EXPECT_TRUE(Has(Error(2), "Nach \"Do Convert Encoding\""));
  EXPECT_EQ(Error(3), "Nach \"Do Convert HTML\" kann zur Zeit nur \" to Text\" folgen");
  EXPECT_TRUE(Has(Error(4), "Boxquote-Definitions-Nr"));
  EXPECT_TRUE(Has(Error(5), "Boxquote-Definitions-Nr"));
  EXPECT_TRUE(Has(Error(6), "Zur Zeit sind nur die Konvertierungsbefehle"));
  EXPECT_TRUE(Has(Error(7), "Zur Zeit sind nur die Optimierungsbefehle"));
}

TEST_F(DoCommand, ConvertHeaderWordsDecodeTheHeader) {
  // The Subject is an encoded word in iso-8859-1. It is reloaded before the second run, so both
  // commands start from the encoded form.
  article->LoadFromString("Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n\r\nText\r\n");
  Run("Do Convert Header to 8 Bit\r\n");
  EXPECT_TRUE(prompter.errors.empty());
  // After decoding, the Subject is held in the internal charset. It is compared with the UTF-8
  // literal converted by FromUtf8.
  EXPECT_EQ(article->Header.GetField("Subject", true), FromUtf8("Grüße"));
  article->LoadFromString("Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n\r\nText\r\n");
  Run("Do Convert QPHeader\r\n");
  EXPECT_EQ(article->Header.GetField("Subject", true), FromUtf8("Grüße"));
}

TEST_F(DoCommand, OptimizeBodyCharsetsPickTheFirstFittingCharset) {
  // The second argument is the charset list the optimizer chooses from, in order.
  article = std::make_unique<TArtikel>(InternalCharsetName(), "us-ascii,iso-8859-1,utf-8", "");
  const std::string part = "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  // Both parts are labelled utf-8. The first holds only ASCII text, the second non-ASCII UTF-8
  // text.
  article->LoadFromString("Subject: x\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" +
                          part + "plain\r\n" + part + "Gr\xC3\xBC\xC3\x9F\x65\r\n--b--\r\n");
  auto charset = [&](int i) { return article->Parts.Items(i)->GetMIMEInfo().Charset; };
  // The singular form changes only the selected part 2, to iso-8859-1, the first listed charset
  // that can hold its text. Part 1 keeps utf-8.
  Run("Do Select Part 2\r\nDo Optimize BodyCharset\r\n");
  EXPECT_EQ(charset(0), "utf-8");
  EXPECT_EQ(charset(1), "iso-8859-1");
  // The plural form covers every part. Part 1 is pure ASCII, so it gets us-ascii, the first entry.
  Run("Do Optimize BodyCharsets\r\n");
  EXPECT_EQ(charset(0), "us-ascii");
  EXPECT_TRUE(prompter.errors.empty());
}

TEST_F(DoCommand, SavePartSyntax) {
  Run("Do Save Part \"a.bin\", " + Q(dir.Path()) + ", Nothing\r\n"
      "Do Save Part \"a.bin\", " + Q(dir.Path()) + ", Keep\r\n"
      "Do Save \"a.bin\"\r\n"
      "Do Save Part a.bin\r\n"
      "Do Save Part \"a.bin\", " + Q(dir.Path()) + ", Rename more\r\n");
  // One error per line, in order. The unquoted file name already fails as a string expression,
  // before the command's own syntax is checked.
  ASSERT_EQ(prompter.errors.size(), 5u);
  EXPECT_TRUE(Has(Error(0), "Do Save Part <Dateiname>, <Pfad>, ( Nothing | Overwrite | Rename )"));
  EXPECT_TRUE(Has(Error(1), "Do Save Part <Dateiname>"));
  EXPECT_TRUE(Has(Error(2), "Do Save Part <Dateiname>"));
  EXPECT_EQ(Error(3), "Unzulässiger String-Ausdruck \"a.bin\"!");
  EXPECT_TRUE(Has(Error(4), "Do Save Part <Dateiname>"));
}

TEST_F(DoCommand, ReplaceSyntax) {
  // Errors in turn: no type word, no search text, no "with", an unknown target, no number after
  // from, and a number after to that is not accepted.
  Run("Do Replace \"a\" with \"b\"\r\n"
      "Do Replace all with \"b\"\r\n"
      "Do Replace all \"a\" \"b\"\r\n"
      "Do Replace all \"a\" with \"b\" in Nowhere\r\n"
      "Do Replace all \"a\" with \"b\" from\r\n"
      "Do Replace all \"a\" with \"b\" to 3000000000\r\n"
      // An empty search text does nothing.
      "Do Replace first \"\" with \"b\" in Sig from 1 to 2\r\n");
  // Seven lines but six errors: the line with an empty search text neither acts nor reports.
  ASSERT_EQ(prompter.errors.size(), 6u);
  EXPECT_TRUE(Has(Error(0), "Unbekannter \"Do Replace\"-Typ"));
  EXPECT_TRUE(Has(Error(1), "muß noch \"<Suchausdruck> with <Ersatz>\" kommen"));
  EXPECT_TRUE(Has(Error(2), "muß noch \"with <Ersatz>\" kommen"));
  EXPECT_TRUE(Has(Error(3), "oder ein Variablenname kommen."));
  EXPECT_EQ(Error(4), "Keine gültige Zahl nach \"from\" im \"Do Replace\"-Befehl.");
  EXPECT_EQ(Error(5), "Keine gültige Zahl nach \"to\" im \"Do Replace\"-Befehl.");
}

TEST_F(DoCommand, UnknownWordsAfterDoAndHamsterApp) {
  Run("Do Something else\r\n"
      "Do Sort Lines\r\n"
      "Do Repair Everything\r\n"
      "HamsterApp Stop\r\n"
      "HamsterApp hs2command\r\n"
      "HamsterApp hs2 \"a\" \"b\"\r\n"
      "Do Touch\r\n"
      "Do Def Counter\r\n"
      "Do Inc Counter\r\n"
      "Do Copy to Groups\r\n"
      "Do move to Group\r\n");
  // One error per line. HamsterApp hs2command with no string and with two strings gives the same
  // message. Def and Inc Counter need a name, and both group commands need a group name.
  ASSERT_EQ(prompter.errors.size(), 11u);
  EXPECT_EQ(Error(0),
            "Unbekannter Do-Befehl \"Something else\" (z.Z. nur \"Include\", \"Exec\", \"Open\", "
            "\"Print\", \"Sort Header\" und \"Replace\" erlaubt)");
  EXPECT_TRUE(Has(Error(1), "\"Do Sort\"-Befehl \"Lines\""));
  EXPECT_TRUE(Has(Error(2), "\"Do Repair\"-Befehl \"Everything\""));
  EXPECT_EQ(Error(3), "Unbekannter HamsterApp-Befehl \"Stop\"");
  EXPECT_EQ(Error(4), "Korrekte Syntax: HamsterApp hs2command <String-Ausdruck>");
  EXPECT_EQ(Error(5), Error(4));
  EXPECT_TRUE(Has(Error(6), "Korrekte Syntax: \"Do Touch <Gruppenauswahl>\""));
  EXPECT_EQ(Error(7), "Nach \"Do Def[ine] Counter\" muss noch der Name des Zählers kommen.");
  EXPECT_EQ(Error(8), "Nach \"Do Inc Counter\" muss noch der Name des Zählers kommen.");
  EXPECT_TRUE(Has(Error(9), "Nach \"Do Copy to group(s)\" muss noch der Gruppenname"));
  EXPECT_TRUE(Has(Error(10), "Nach \"Do Copy to group\" muss noch der Gruppenname"));
}

TEST_F(DoCommand, SortHeaderAndGroupTargets) {
  TCopyIfRun copyIf(hamster);
  // Sort Header moves the named fields to the front in the given order. The group list is trimmed
  // and its empty entries are dropped.
  Run("Do Sort Header Subject, From\r\n"
      "Do Copy to Groups \"de.a, DE.TEST,de.b,\"\r\n",
      &copyIf);
  ASSERT_GE(article->Header.Count(), 2);
  EXPECT_EQ(article->Header.FieldNameAt(0), "Subject");
  EXPECT_EQ(article->Header.FieldNameAt(1), "From");
  // Before an article of its own the targets are empty; known names are not added twice.
  EXPECT_EQ(copyIf.TargetGroups, "de.a,DE.TEST,de.b");
  // move replaces the whole list with de.x. The following copy adds only de.y, because de.X
  // matches the known de.x regardless of case.
  Run("Do move to Groups \"de.x\"\r\nDo Copy to Group \"de.X,de.y\"\r\n", &copyIf);
  EXPECT_EQ(copyIf.TargetGroups, "de.x,de.y");
  EXPECT_TRUE(copyIf.TargetChanged);
  EXPECT_TRUE(prompter.errors.empty());
}

TEST_F(DoCommand, NewsServerCommands) {
  std::string server = dir / "server";
  fs::create_directories(server + "/Groups/de.test");
  fs::create_directories(server + "/Groups/de.misc");
  fs::create_directories(server + "/Groups/at.test");
  // Three group folders exist. Only the two whose names start with "de." match the Touch pattern
  // used below.
  WriteFile(server + "/Groups/groups.lst", "de.test\nat.test\nde.misc\n");
  // The script finds the server folder through this variable for the rest of the test.
  TScopedEnv env("TIDELARN_NEWSSERVER", server);
  // Not running yet: the failure leaves the script as an exception, past the
  // error display, and ends the run.
  for (const char* line : {"HamsterApp hs2command \"first\"", "Do Touch \"^de\\.\""}) {
    // ENewsServerError leaves Run itself, so the header line after the command is never reached
    // and nothing is shown.
    EXPECT_THROW(Run(std::string(line) + "\r\nX-After: yes\r\n"), ENewsServerError) << line;
    EXPECT_TRUE(prompter.errors.empty()) << line;
    EXPECT_EQ(article->Header.GetField("X-After", false), "") << line;
  }
  EXPECT_FALSE(fs::exists(server + "/hs2.queue"));

  // With an empty Hamster.ini in place, the same commands now reach the server folder.
  WriteFile(server + "/Hamster.ini", "");
  Run("HamsterApp hs2command \"news.pull\"\r\n"
      "HamsterApp HS2 \"a\" + \"b\"\r\n"
      "Do Touch \"^de\\.\"\r\n");
  EXPECT_TRUE(prompter.errors.empty());
  // Each hs2command appends its evaluated string and a newline to the queue, in script order, so
  // "a" + "b" arrives as ab.
  EXPECT_EQ(ReadFile(server + "/hs2.queue"), "news.pull\nab\n");
  // Only the presence of a LastClientRead value is checked, not its content.
  EXPECT_NE(TIniFile(server + "/Groups/de.test/data.ini").ReadString("Info", "LastClientRead", ""),
            "");
  EXPECT_NE(TIniFile(server + "/Groups/de.misc/data.ini").ReadString("Info", "LastClientRead", ""),
            "");
  // at.test does not match the pattern and gets no data.ini.
  EXPECT_FALSE(fs::exists(server + "/Groups/at.test/data.ini"));

  // A broken expression is the script's own error: shown, and the run goes on.
  Run("Do Touch \"(\"\r\nX-Bad: reached\r\n");
  EXPECT_EQ(prompter.errors.size(), 1u);
  EXPECT_EQ(article->Header.GetField("X-Bad", false), "reached");
}

TEST_F(DoCommand, DeniedEffectsLeaveOnlyTheSyntaxCheck) {
  std::string prog = Program("run.sh", "touch ran\n");
  WriteFile(dir / "src", "x");
  // A hook returning false denies every effect, while each line is still parsed.
  SetScriptEffectsHook([] { return false; });
  Run("Do Write Textfile " + Q(dir / "t.txt") + ", \"x\"\r\n"
      "Do Write IniStr \"i.ini\", \"a\", \"b\", \"c\"\r\n"
      "Do Copy " + Q(dir / "src") + ", " + Q(dir / "dst") + ", true\r\n"
      "Do Exec and wait " + Q(prog) + "\r\n"
      "Do Exec " + Q(prog) + ", \"x\", Nowhere\r\n");
  // The hook is cleared right after the run, before any ASSERT can end the test early, so later
  // tests run with effects allowed.
  SetScriptEffectsHook(nullptr);
  EXPECT_FALSE(fs::exists(dir / "t.txt"));
  EXPECT_FALSE(fs::exists(dir / "i.ini"));
  EXPECT_FALSE(fs::exists(dir / "dst"));
  EXPECT_FALSE(fs::exists(bin + "/ran"));
  // The only error is the unknown mode Nowhere: syntax checking continues while effects are
  // denied.
  ASSERT_EQ(prompter.errors.size(), 1u);
  EXPECT_TRUE(Has(Error(0), "Do Exec Programm/Dokument"));
}

TEST_F(DoCommand, ReplaceRunsOnItsTarget) {
  // Without "in", Replace works on the selected part's body, here part 1, "one". The search text
  // is a regular expression.
  Run("Var %v% : String = \"a-a-a\"\r\n"
      "Do Replace all \"o\" with \"0\"\r\n"
      "Do Replace last \"a\" with \"b\" in %v%\r\n"
      "Do Select Part 2\r\n"
      "Do Replace first \"[tw]\" with \"\" in Body from 1 to 1\r\n");
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);
  // Part 1 had one "o", so "all" turns "one" into "0ne".
  EXPECT_EQ(article->Parts.Items(0)->Body().GetInternalLine(0), "0ne");
  EXPECT_EQ(article->Parts.Items(1)->Body().GetInternalLine(0), "wo");
  // %v% is looked up under the upper-case name V. "last" replaced only the final a of "a-a-a".
  EXPECT_EQ(script->Variables->Find("V")->AsString(), "a-a-b");
}

TEST_F(DoCommand, ConvertEncodingWordsSetTheTransferEncoding) {
  auto encoding = [&](int i) { return article->Parts.Items(i)->GetMIMEInfo().Encoding; };
  // The encoding names are accepted in several spellings. Each change applies only to the selected
  // part.
  Run("Do Convert Encoding to quoted-printable\r\n"
      "Do Select Part 2\r\n"
      "Do Convert Encoding to Base64\r\n");
  EXPECT_EQ(encoding(0), meQuotedPrintable);
  EXPECT_EQ(encoding(1), meBase64);
  // QPBody changes only a quoted-printable part.
  Run("Do Convert QPBody\r\nDo Select Part 1\r\nDo Convert QPBody\r\n");
  EXPECT_EQ(encoding(1), meBase64);
  EXPECT_EQ(encoding(0), me8Bit);
  // Part 1 is still selected from the previous run, so "7 Bit" applies to it before part 2 is
  // selected.
  Run("Do Convert Encoding to 7 Bit\r\nDo Select Part 2\r\nDo Convert Encoding to 8-bit\r\n");
  EXPECT_EQ(encoding(0), me7Bit);
  EXPECT_EQ(encoding(1), me8Bit);
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);
}

TEST_F(DoCommand, ConvertHtmlToTextMakesAPlainPart) {
  // The * in the pattern is replaced by a number: the first saved original becomes
  // Original_1.html.
  settings.SaveHTMLAs = dir / "Original_*.html";
  article->LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
      "--b\r\nContent-Type: text/html\r\n\r\n"
      "<html><body><p>Hallo <b>Welt</b></p></body></html>\r\n--b--\r\n");
  Run("Do Select Part 2\r\nDo Convert HTML to Text\r\n");
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);
  EXPECT_EQ(article->Parts.Items(1)->GetMIMEInfo().ContentClass, ccTextPlain);
  // The converted part is text/plain, and the bold text appears between asterisks.
  EXPECT_TRUE(Has(article->Parts.Items(1)->Body().GetInternalText(), "Hallo *Welt*"))
      << article->GetText();
  EXPECT_TRUE(fs::exists(dir / "Original_1.html"));
}

TEST_F(DoCommand, SavePartWritesTheDecodedPart) {
  article->LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
      "\r\nSGFsbG8=\r\n--b--\r\n");
  fs::create_directory(dir / "att");
  settings.SaveAttachmentsDir = dir / "att";
  WriteFile(dir / "att/kept.bin", "old");
  settings.ActionIfAttExists = 0;  // keep an existing file
  Run("Do Select Part 2\r\n"
      "Do Save Part \"kept.bin\", " + Q(dir / "att") + "\r\n");
  // The refused save leaves the file's content as it was, and the part stays base64 encoded.
  EXPECT_EQ(ReadFile(dir / "att/kept.bin"), "old");
  EXPECT_EQ(article->Parts.Items(1)->GetMIMEInfo().Encoding, meBase64);
  // Without folder and mode: the profile's.
  settings.ActionIfAttExists = 1;
  Run("Do Select Part 2\r\nDo Save Part \"kept.bin\"\r\n");
  EXPECT_TRUE(prompter.errors.empty()) << Error(0);
  // The file receives the part's decoded bytes, and the part's body is replaced by a note with a
  // file URL.
  EXPECT_EQ(ReadFile(dir / "att/kept.bin"), "Hallo");
  EXPECT_TRUE(Has(article->Parts.Items(1)->Body().GetInternalText(),
                  "Saved as <file://localhost" + dir / "att/kept.bin" + ">"));
}
