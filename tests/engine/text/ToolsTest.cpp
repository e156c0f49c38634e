/*
 * Exercises the text and file helpers of uTools: the internal charset and the hooks that count
 * characters by it, UTF-8 length, copy, ord and pos, pattern filling, starting programs, temporary
 * and uniquely named files, error exceptions, address parsing and building, and small list and
 * command-line parsers. The internal charset and the program directory are process-wide state.
 * InProgramDir points the program directory at a fresh temp folder, so Specials.ini and temp files
 * land there, while Utf8Internal switches the charset to UTF-8. Both put the charset back to
 * windows-1252 in TearDown, so a test that changes it belongs under one of them. The
 * SaveToUniqueFile tests cover naming, links and folders, permissions, and the protected names a
 * TSaveNames keeps across a run.
 */
#include "uTools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "ProgramDir.h"
#include "TestSupport.h"

using Lines = std::vector<std::string>;

namespace {

// Runs a test with a program directory of its own and restores the old one.
class InProgramDir : public ::testing::Test {
protected:
  // The charset tables are loaded first because InitInternalCharset and SetInternalCharset resolve
  // names through them; the old program directory is saved before it is replaced so TearDown can
  // put it back.
  void SetUp() override {
    LoadCharsetTables();
    saved_ = ProgramDir();
    SetProgramDir(dir_.Path());
  }
  // Restores what later tests compare bytes against: the previous program directory and
  // windows-1252 as the internal charset.
  void TearDown() override {
    SetProgramDir(saved_);
    SetInternalCharset("windows-1252");
  }
  TempDir dir_;
  std::string saved_;
};

class Utf8Internal : public ::testing::Test {
protected:
  void SetUp() override {
    LoadCharsetTables();
    SetInternalCharset("utf-8");
  }
  void TearDown() override { SetInternalCharset("windows-1252"); }
};

// Characters of two, three and four UTF-8 bytes, so tests can build strings whose byte length
// differs from their character count.
const std::string kAe = "\xC3\xA4";            // ä
const std::string kEuro = "\xE2\x82\xAC";      // €
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600

// Writes a shell script with a shebang and marks it executable (0755) so RunAndWait can start it;
// returns the path so the call can be used inline.
std::string WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// Sorted because directory_iterator gives no fixed order; comparing the whole listing also proves
// that no extra or temporary file was left behind.
Lines ListDir(const std::string& dir) {
  Lines names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(InProgramDir, InternalCharsetComesFromSpecialsIni) {
  InitInternalCharset();
  EXPECT_EQ(InternalCharsetName(), "utf-8");  // the system's own encoding
  EXPECT_TRUE(InternalCharsetIsUtf8());
  // An empty Internal= value is treated like an absent one.
  WriteFile(dir_ / "Specials.ini", "[Charsets]\r\nInternal=\r\n");
  InitInternalCharset();
  EXPECT_EQ(InternalCharsetName(), "utf-8");
  WriteFile(dir_ / "Specials.ini", "[Charsets]\r\nInternal=windows-1252\r\n");
  InitInternalCharset();
  EXPECT_EQ(InternalCharsetName(), "windows-1252");
  EXPECT_FALSE(InternalCharsetIsUtf8());

  WriteFile(dir_ / "Specials.ini", "[Charsets]\r\nInternal=utf-8\r\n");
  InitInternalCharset();
  EXPECT_TRUE(InternalCharsetIsUtf8());
  // Under utf-8, Length counts characters: the two bytes of ä plus b give 2.
  EXPECT_EQ(hooks::Length(kAe + "b"), 2);
  EXPECT_EQ(FromUtf8("ä"), kAe);  // texts of the source arrive unchanged

  // The tables know the name in any case; the hooks follow them.
  WriteFile(dir_ / "Specials.ini", "[Charsets]\r\nInternal=UTF-8\r\n");
  InitInternalCharset();
  EXPECT_EQ(InternalCharsetName(), "utf-8");
  EXPECT_EQ(hooks::Length(kAe + "b"), 2);

  // An unknown name falls back to windows-1252, where ä plus b are three one-byte characters and
  // FromUtf8 turns ä into the single byte E4.
  WriteFile(dir_ / "Specials.ini", "[Charsets]\r\nInternal=no-such-charset\r\n");
  InitInternalCharset();
  EXPECT_EQ(InternalCharsetName(), "windows-1252");
  EXPECT_EQ(hooks::Length(kAe + "b"), 3);
  EXPECT_EQ(FromUtf8("ä"), "\xE4");
}

// Under UTF-8 the hooks work on character positions: Copy(umlauts, 2, 1) is the two-byte ö, Ord
// decodes € to its code point 8364, and Pos finds ü as character 3.
TEST_F(Utf8Internal, HooksCountCharacters) {
  std::string umlauts = kAe + "\xC3\xB6\xC3\xBC";  // äöü
  EXPECT_EQ(hooks::Length(umlauts), 3);
  EXPECT_EQ(hooks::Copy(umlauts, 2, 1), "\xC3\xB6");
  EXPECT_EQ(hooks::Ord(kEuro), 8364);
  EXPECT_EQ(hooks::Pos("\xC3\xBC", umlauts), 3);

  // A single-byte charset makes the same six bytes six characters: Copy takes the second byte A4,
  // Ord returns the first byte C3, and Pos gives byte position 5.
  SetInternalCharset("iso-8859-1");
  EXPECT_EQ(hooks::Length(umlauts), 6);
  EXPECT_EQ(hooks::Copy(umlauts, 2, 1), "\xA4");
  EXPECT_EQ(hooks::Ord(umlauts), 0xC3);
  EXPECT_EQ(hooks::Pos("\xC3\xBC", umlauts), 5);
}

TEST(Utf8, Length) {
  EXPECT_EQ(Utf8Length(""), 0);
  // One character each, whatever its width of one to four bytes.
  EXPECT_EQ(Utf8Length("a" + kAe + kEuro + kEmoji), 4);
  EXPECT_EQ(Utf8Length(std::string("ab\0cd", 5)), 2);  // stops at NUL
  EXPECT_EQ(Utf8Length("a" + kEuro.substr(0, 2)), 1);  // cut sequence not counted
  EXPECT_EQ(Utf8Length("\x80\x80"), 1);               // stray continuation: 2 bytes
  // A lone FF byte begins no sequence and is not counted.
  EXPECT_EQ(Utf8Length("\xFF"), 0);
}

// Utf8Copy takes a 1-based character start and a character count over s = a, ä, €, z (four
// characters, seven bytes); a count past the end is clipped, start 0 acts like 1, and a start past
// the end or a count of zero or less give an empty result.
TEST(Utf8, Copy) {
  std::string s = "a" + kAe + kEuro + "z";
  EXPECT_EQ(Utf8Copy(s, 2, 2), kAe + kEuro);
  EXPECT_EQ(Utf8Copy(s, 3, 99), kEuro + "z");
  EXPECT_EQ(Utf8Copy(s, 0, 2), "a" + kAe);
  EXPECT_EQ(Utf8Copy(s, 4, 1), "z");
  EXPECT_EQ(Utf8Copy(s, 5, 1), "");
  EXPECT_EQ(Utf8Copy(s, 1, 0), "");
  EXPECT_EQ(Utf8Copy(s, 1, -3), "");
  EXPECT_EQ(Utf8Copy("", 1, 1), "");
  // The NUL ends the string as it does in Utf8Length, so from character 2 only "b" is left.
  EXPECT_EQ(Utf8Copy(std::string("ab\0cd", 5), 2, 5), "b");
  // A cut trailing sequence is dropped, so only "a" exists and start 2 finds nothing.
  EXPECT_EQ(Utf8Copy("a" + kEuro.substr(0, 2), 1, 5), "a");
  EXPECT_EQ(Utf8Copy("a" + kEuro.substr(0, 2), 2, 1), "");
  // Maximal start and count must not wrap into a valid range.
  EXPECT_EQ(Utf8Copy("x", INT64_MAX, INT64_MAX), "");
}

// Utf8Ord decodes only the first character and only up to three bytes: ä is E4 and € is 8364,
// while a four-byte emoji, a lone continuation byte and a cut or malformed sequence yield 0.
TEST(Utf8, Ord) {
  EXPECT_EQ(Utf8Ord(""), 0);
  EXPECT_EQ(Utf8Ord("A"), 65);
  EXPECT_EQ(Utf8Ord(kAe), 0xE4);
  EXPECT_EQ(Utf8Ord(kEuro), 8364);
  EXPECT_EQ(Utf8Ord(kEmoji), 0);
  EXPECT_EQ(Utf8Ord("\x80"), 0);
  EXPECT_EQ(Utf8Ord("\xC3"), 0);      // cut by the end
  EXPECT_EQ(Utf8Ord("\xC3" "A"), 0);  // continuation below 128
  // ByteOrd reads the first byte as unsigned, so FF gives 255 and an empty string gives 0.
  EXPECT_EQ(ByteOrd(""), 0);
  EXPECT_EQ(ByteOrd("\xFF"), 255);
}

// Utf8Pos returns the 1-based character position of the first match, or 0 when absent or when the
// needle is empty; in s, "ab" starts at character 3 although it starts at byte 6.
TEST(Utf8, Pos) {
  std::string s = kAe + kEuro + "ab";
  EXPECT_EQ(Utf8Pos("ab", s), 3);
  EXPECT_EQ(Utf8Pos(kAe, s), 1);
  EXPECT_EQ(Utf8Pos("q", s), 0);
  EXPECT_EQ(Utf8Pos("", s), 0);
  EXPECT_EQ(Utf8Pos("b", "ab"), 2);
}

// The pattern repeats until exactly n characters are reached, cutting the last repeat; an empty
// pattern or n of zero or less gives an empty string.
TEST(Tools, FillPattern) {
  EXPECT_EQ(FillPattern("-=", 5), "-=-=-");
  EXPECT_EQ(FillPattern("-=", 4), "-=-=");
  EXPECT_EQ(FillPattern("abc", 2), "ab");
  EXPECT_EQ(FillPattern("", 5), "");
  EXPECT_EQ(FillPattern("-", 0), "");
  EXPECT_EQ(FillPattern("-", -7), "");
}

TEST_F(Utf8Internal, FillPatternCountsCharacters) {
  // The count is in characters, so three characters of ä- make ä-ä, five bytes.
  EXPECT_EQ(FillPattern(kAe + "-", 3), kAe + "-" + kAe);
}

TEST(RunAndWait, PassesQuotedParametersInTheProgramsFolder) {
  TempDir dir;
  // The script writes each argument in brackets to args and its working directory to where,
  // showing how the parameter string was split and where the program ran.
  std::string script = WriteScript(dir / "echoargs",
                                   "for a in \"$@\"; do printf '[%s]' \"$a\"; done > args\npwd > where\n");
  // The parameter string follows Windows rules: double quotes group words, a doubled quote inside
  // quotes is a literal quote, and backslashes stay as written.
  ASSERT_TRUE(RunAndWait(script, R"(one "two words" "a ""quoted"" word" C:\path\)"));
  EXPECT_EQ(ReadFile(dir / "args"), R"([one][two words][a "quoted" word][C:\path\])");
  // The program runs in its own folder, not in the test's working directory.
  EXPECT_EQ(ReadFile(dir / "where"), dir.Path() + "\n");

  // An empty parameter string passes no arguments, so the loop writes nothing.
  ASSERT_TRUE(RunAndWait(script, ""));
  EXPECT_EQ(ReadFile(dir / "args"), "");
}

TEST(RunAndWait, RelativeNamesAndFailures) {
  TempDir dir;
  mkdir((dir / "bin").c_str(), 0755);
  WriteScript(dir / "bin/fails", "echo ran > ran\nexit 3\n");
  std::filesystem::path cwd = std::filesystem::current_path();
  // The relative name resolves against dir; the old working directory is restored right after the
  // call so nothing later depends on it.
  std::filesystem::current_path(dir.Path());
  // A backslash in a relative name works as a path separator.
  bool started = RunAndWait("bin\\fails", "");
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(started);  // a non-zero exit is still a start
  // The file appears in bin, the script's own folder.
  EXPECT_EQ(ReadFile(dir / "bin/ran"), "ran\n");

  // A missing file, an empty name and a file that is not executable all report that nothing
  // started.
  EXPECT_FALSE(RunAndWait(dir / "missing", "x"));
  EXPECT_FALSE(RunAndWait("", ""));
  WriteFile(dir / "document.txt", "not a program");
  EXPECT_FALSE(RunAndWait(dir / "document.txt", ""));
  EXPECT_TRUE(RunAndWait("true", ""));  // found on PATH
}

// Each call gives a new name in the program directory with the VQ- prefix and creates the file
// empty.
TEST_F(InProgramDir, MakeTempFileName) {
  std::string a = MakeTempFileName();
  std::string b = MakeTempFileName();
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFilePath(a), ProgramDir());
  EXPECT_EQ(ExtractFileName(a).substr(0, 3), "VQ-");
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(ReadFile(a), "");
}

// RaiseWin32Error throws EWin32Error with the code; for a non-zero code the message starts with a
// fixed prefix holding the number and a literal '#10' marker, and the greater length shows that
// more text follows it.
TEST(Win32Error, MessagesAndCode) {
  try {
    RaiseWin32Error(ENOENT);
  } catch (const EWin32Error& e) {
    EXPECT_EQ(e.ErrorCode, uint32_t(ENOENT));
    EXPECT_EQ(e.Message().rfind("Win32-Fehler. Code: 2.'#10'", 0), 0u);
    EXPECT_GT(e.Message().size(), std::string("Win32-Fehler. Code: 2.'#10'").size());
  }
  try {
    // Code 0 gives one fixed generic message and nothing more.
    RaiseWin32Error(0);
  } catch (const EWin32Error& e) {
    EXPECT_EQ(e.ErrorCode, 0u);
    EXPECT_EQ(e.Message(), "Eine Win32-API-Funktion ist fehlgeschlagen");
  }
}

TEST(SaveToUniqueFile, NumbersTheStar) {
  TempDir dir;
  std::string name;
  // The star becomes the first unused number from 1; the content is written there and the full
  // path is returned in name.
  SaveToUniqueFile(dir.Path(), "Copy_*.html", "one", name, 0);
  EXPECT_EQ(name, dir / "Copy_1.html");
  SaveToUniqueFile(dir.Path(), "Copy_*.html", "two", name, 0);
  EXPECT_EQ(name, dir / "Copy_2.html");
  EXPECT_EQ(ReadFile(dir / "Copy_1.html"), "one");
  EXPECT_EQ(ReadFile(dir / "Copy_2.html"), "two");
  // Only the last star is the number's place.
  SaveToUniqueFile(dir.Path(), "a*b*.txt", "x", name, 0);
  // The earlier star became an underscore.
  EXPECT_EQ(name, dir / "a_b1.txt");
}

// The last argument chooses what happens to an existing name: 0 keeps the file and returns an
// empty name, 1 overwrites it, 2 writes beside it with [n] before the extension.
TEST(SaveToUniqueFile, ExistingFileByMode) {
  TempDir dir;
  std::string name;
  // A trailing slash on the folder does not double the separator in the returned path.
  SaveToUniqueFile(dir.Path() + "/", "part.txt", "first", name, 0);
  EXPECT_EQ(name, dir / "part.txt");
  SaveToUniqueFile(dir.Path(), "part.txt", "kept?", name, 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(ReadFile(dir / "part.txt"), "first");
  SaveToUniqueFile(dir.Path(), "part.txt", "beside", name, 2);
  EXPECT_EQ(name, dir / "part[1].txt");
  SaveToUniqueFile(dir.Path(), "part.txt", "beside again", name, 2);
  EXPECT_EQ(name, dir / "part[2].txt");
  // The content is written as given, with its embedded NUL, all 8 bytes.
  SaveToUniqueFile(dir.Path(), "part.txt", std::string("new\0text", 8), name, 1);
  EXPECT_EQ(name, dir / "part.txt");
  EXPECT_EQ(ReadFile(dir / "part.txt"), std::string("new\0text", 8));
  EXPECT_EQ(ListDir(dir.Path()), (Lines{"part.txt", "part[1].txt", "part[2].txt"}));
}

TEST(SaveToUniqueFile, HostileNames) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  std::string name;
  // An empty name, "." and ".." all become AutoSave_, and mode 2 numbers the repeats [1] and [2].
  for (const char* hostile : {"", ".", ".."}) {
    SaveToUniqueFile(dir / "sub", hostile, "x", name, 2);
    EXPECT_EQ(ExtractFileName(name).substr(0, 9), "AutoSave_");
  }
  EXPECT_EQ(ListDir(dir / "sub"), (Lines{"AutoSave_", "AutoSave_[1]", "AutoSave_[2]"}));

  // Slashes become underscores so the file stays inside the folder, while the dots remain.
  SaveToUniqueFile(dir / "sub", "../../etc/passwd", "x", name, 1);
  EXPECT_EQ(name, dir / "sub/.._.._etc_passwd");
  SaveToUniqueFile(dir / "sub", std::string("a\0b\r\n\x1B\x7F<>?\\|:\"c", 15), "x", name, 1);
  EXPECT_EQ(name, dir / ("sub/a_b" + std::string(11, '_') + "c"));

  // Long names are cut to 200 bytes and keep their extension.
  SaveToUniqueFile(dir.Path(), std::string(300, 'n') + ".pdf", "x", name, 1);
  // 196 n plus ".pdf" make 200.
  EXPECT_EQ(ExtractFileName(name), std::string(196, 'n') + ".pdf");
  // When the extension alone is too long, the whole name is still cut to 200 bytes.
  SaveToUniqueFile(dir.Path(), "x." + std::string(300, 'e'), "x", name, 1);
  EXPECT_EQ(ExtractFileName(name).size(), 200u);
}

TEST(SaveToUniqueFile, NeverFollowsALink) {
  TempDir dir;
  WriteFile(dir / "target", "precious");
  // att.txt links to a real file and att_1.txt dangles; even with mode 1 (overwrite) neither may
  // be written through.
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "att.txt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "att_1.txt").c_str()), 0);
  std::string name;
  SaveToUniqueFile(dir.Path(), "att.txt", "evil", name, 1);
  // The link's name counts as taken, so the data goes beside it.
  EXPECT_EQ(name, dir / "att[1].txt");
  SaveToUniqueFile(dir.Path(), "att_*.txt", "evil", name, 1);
  // The dangling link occupies number 1, so the pattern goes on to 2.
  EXPECT_EQ(name, dir / "att_2.txt");
  EXPECT_EQ(ReadFile(dir / "target"), "precious");
  EXPECT_FALSE(FileExists(dir / "nowhere"));

  // An existing folder of that name is no file to overwrite either.
  mkdir((dir / "folder").c_str(), 0755);
  SaveToUniqueFile(dir.Path(), "folder", "x", name, 1);
  EXPECT_EQ(name, dir / "folder[1]");
}

// Creates a.txt with mode 0, overwrites it with mode 1 and adds a[1].txt with mode 2, in a plain
// folder and then in a sticky world-writable one.
TEST(SaveToUniqueFile, PrivateInASharedFolderAndNoTemporaryStays) {
  TempDir dir;
  // A fixed umask makes the expected 0644 independent of the environment.
  const mode_t old = umask(022);
  std::string name;
  for (mode_t folderMode : {0755, 01777}) {
    chmod(dir.Path().c_str(), folderMode);
    for (uint8_t mode : {0, 1, 2}) {
      SaveToUniqueFile(dir.Path(), "a.txt", "x", name, mode);
      struct stat st {};
      stat(name.empty() ? (dir / "a.txt").c_str() : name.c_str(), &st);
      // In the sticky shared folder the file is private, 0600, instead of following the umask.
      EXPECT_EQ(st.st_mode & 0777, folderMode == 0755 ? 0644u : 0600u) << name;
    }
    // Exactly these two files, so no temporary file remains after any mode.
    EXPECT_EQ(ListDir(dir.Path()), (Lines{"a.txt", "a[1].txt"}));
    // Removed so the next folder mode starts with fresh files and new permissions.
    unlink((dir / "a.txt").c_str());
    unlink((dir / "a[1].txt").c_str());
  }
  umask(old);
}

TEST(SaveToUniqueFile, ProtectedNamesGetTheNumberedForm) {
  TempDir dir;
  for (const char* folder : {"prog", "box", "other", "att"}) mkdir((dir / folder).c_str(), 0755);
  WriteFile(dir / "prog/existing.txt", "theirs");
  WriteFile(dir / "box/m.msg", "message");
  WriteFile(dir / "box/queued.msg", "queued");
  WriteFile(dir / "box/done.msg", "corrected");
  WriteFile(dir / "box/done.bak", "original");
  WriteFile(dir / "other/script.def", "script");
  // alias is a hard link to script.def, so protecting that file must also catch it under another
  // name.
  ASSERT_EQ(link((dir / "other/script.def").c_str(), (dir / "att/alias").c_str()), 0);
  // Protections: every name in prog, two single files, every .msg in box, and for each .msg in box
  // its .bak and .tst companions whether present or not; names compare without regard to case.
  TSaveNames names;
  names.Program.ProtectFolder(dir / "prog");
  names.Program.ProtectFile(dir / "other/script.def");
  names.Message.ProtectFile(dir / "box/m.msg");
  names.Message.ProtectFile(dir / "box/m.bak");
  names.Message.ProtectExtension(dir / "box", "msg");
  names.Message.ProtectCompanion(dir / "box", "msg", "bak");
  names.Message.ProtectCompanion(dir / "box", "msg", "tst");
  // written is the expected file name in the folder, or empty when nothing was saved; refused
  // requires stderr to name the refused path in quotes.
  struct Case {
    const char* folder;
    const char* name;
    uint8_t mode;
    const char* written;  // in Folder
    bool refused;         // stderr names the refused name
  } cases[] = {
      {"prog", "Tidelarn.ini", 0, "Tidelarn[1].ini", true},  // a name the programs keep, absent
      {"prog", "existing.txt", 1, "existing[1].txt", true},
      {"prog", "new.txt", 1, "new.txt", false},
      {"box", "M.MSG", 1, "M.MSG[1]", true},
      {"box", "queued.msg", 2, "queued.msg[1]", true},
      {"box", "queued.msg", 0, "", false},  // an existing file stays, and nothing is saved
      {"box", "m.bak", 1, "m[1].bak", true},
      {"box", "m.bak", 0, "m[2].bak", true},  // protected while absent, whatever the mode
      {"box", "Copy_*.msg", 2, "Copy_.msg[1]", true},
      {"box", "note.txt", 1, "note.txt", false},
      // The backup and test file of another message in the folder, made or to come.
      {"box", "done.bak", 1, "done[1].bak", true},
      {"box", "queued.BAK", 2, "queued[1].BAK", true},
      {"box", "queued.tst", 1, "queued[1].tst", true},
      {"box", "gone.bak", 1, "gone.bak", false},
      {"other", "SCRIPT.DEF", 1, "SCRIPT[1].DEF", true},
      {"att", "alias", 1, "alias[1]", true},  // the script under another name
      {"att", "free.txt", 1, "free.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    std::string name;
    // Stderr is captured per case so each refusal message can be checked on its own.
    testing::internal::CaptureStderr();
    SaveToUniqueFile(dir / c.folder, c.name, "attachment", name, c.mode, &names);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string folder = dir / c.folder;
    EXPECT_EQ(name, *c.written ? folder + "/" + c.written : "");
    std::string refused = c.name;  // a pattern's "*" is gone with its number
    std::erase(refused, '*');
    // The refused path must be the first quoted text, right after the first quote; when nothing is
    // refused it must not appear before a quote at all.
    EXPECT_EQ(err.find(folder + "/" + refused + "\""), c.refused ? err.find('"') + 1 : std::string::npos) << err;
    // Why: a message's name, or a file the programs read.
    if (c.refused) {
      EXPECT_NE(err.find(std::string(c.folder) == "box" ? "Nachricht" : "liest"), std::string::npos) << err;
    }
  }
  // None of the protected files changed, and no companion was created by a refused save.
  EXPECT_EQ(ReadFile(dir / "prog/existing.txt"), "theirs");
  EXPECT_EQ(ReadFile(dir / "box/m.msg"), "message");
  EXPECT_EQ(ReadFile(dir / "box/queued.msg"), "queued");
  EXPECT_EQ(ReadFile(dir / "box/done.bak"), "original");
  EXPECT_FALSE(FileExists(dir / "box/queued.bak"));
  EXPECT_EQ(ReadFile(dir / "other/script.def"), "script");
  EXPECT_FALSE(FileExists(dir / "box/m.bak"));
}

TEST(SaveToUniqueFile, NumberedNamesGoOnWhereTheRunLeftOff) {
  TempDir dir;
  TSaveNames names;
  std::string name;
  // With a TSaveNames, mode 2 keeps counting from the run's last number: a.txt, a[1].txt,
  // a[2].txt.
  for (int i = 0; i < 3; ++i) SaveToUniqueFile(dir.Path(), "a.txt", "x", name, 2, &names);
  EXPECT_EQ(name, dir / "a[2].txt");
  WriteFile(dir / "a[3].txt", "on disk");  // still skipped
  SaveToUniqueFile(dir.Path(), "a.txt", "x", name, 2, &names);
  EXPECT_EQ(name, dir / "a[4].txt");
  // The run does not look at the numbers it gave again.
  unlink((dir / "a[1].txt").c_str());
  SaveToUniqueFile(dir.Path(), "a.txt", "x", name, 2, &names);
  EXPECT_EQ(name, dir / "a[5].txt");
  // A star pattern also keeps counting: c_1 is removed, yet the next call gives c_2.
  SaveToUniqueFile(dir.Path(), "c_*.html", "x", name, 2, &names);
  unlink((dir / "c_1.html").c_str());
  SaveToUniqueFile(dir.Path(), "c_*.html", "x", name, 2, &names);
  EXPECT_EQ(name, dir / "c_2.html");
  // Each form and folder counts for itself.
  SaveToUniqueFile(dir.Path(), "b.txt", "x", name, 2, &names);
  SaveToUniqueFile(dir.Path(), "b.txt", "x", name, 2, &names);
  EXPECT_EQ(name, dir / "b[1].txt");
}

TEST(SaveToUniqueFile, FileSystemErrorsRaise) {
  std::string name;
  // A missing folder raises EInOutError and leaves name empty.
  EXPECT_THROW(SaveToUniqueFile("/nonexistent-folder", "a.txt", "x", name, 1), EInOutError);
  EXPECT_EQ(name, "");
}

// Outer blanks are trimmed, and the short name is the first word of the name, or the part after
// the comma in a "last, first" form.
TEST(Address, Parse) {
  std::string name, shortName, address;
  ParseAddress("  Max Muster <max@example.org> ", name, shortName, address);
  EXPECT_EQ(name, "Max Muster");
  EXPECT_EQ(shortName, "Max");
  EXPECT_EQ(address, "max@example.org");

  ParseAddress("max@example.org (Muster, Max)", name, shortName, address);
  EXPECT_EQ(name, "Muster, Max");
  EXPECT_EQ(shortName, "Max");
  EXPECT_EQ(address, "max@example.org");

  ParseAddress("\"Muster, Max\" <max@example.org>", name, shortName, address);
  EXPECT_EQ(name, "Muster, Max");
  EXPECT_EQ(shortName, "Max");

  // Without a name the address stands in for name and short name.
  ParseAddress("<max@example.org>", name, shortName, address);
  EXPECT_EQ(name, "max@example.org");
  EXPECT_EQ(shortName, "max@example.org");
  EXPECT_EQ(address, "max@example.org");

  ParseAddress("Max <MAX@EXAMPLE.ORG>", name, shortName, address);
  EXPECT_EQ(name, "Max");
  EXPECT_EQ(shortName, "MAX@EXAMPLE.ORG");  // one word: no short name of its own

  // Text without brackets is taken whole as address and as name.
  ParseAddress("just text", name, shortName, address);
  EXPECT_EQ(address, "just text");
  EXPECT_EQ(name, "just text");

  ParseAddress("", name, shortName, address);
  EXPECT_EQ(name + shortName + address, "");
}

// A lone quote or empty quotes count as no name, so the address is used instead.
TEST(Address, SingleQuoteAsName) {
  std::string name, shortName, address;
  ParseAddress("\" <a@b.c>", name, shortName, address);
  EXPECT_EQ(address, "a@b.c");
  EXPECT_EQ(name, "a@b.c");
  ParseAddress("a@b.c (\")", name, shortName, address);
  EXPECT_EQ(address, "a@b.c");
  EXPECT_EQ(name, "a@b.c");
  ParseAddress("\"\" <a@b.c>", name, shortName, address);
  EXPECT_EQ(name, "a@b.c");
}

// Names with a comma or an inner quote are quoted, with inner quotes escaped by backslashes and
// escaped quotes kept; a quoted single word loses its quotes; a name equal to the address or empty
// gives only the bracketed address, which is not bracketed twice.
TEST(Address, Build) {
  EXPECT_EQ(BuildAddress("Max Muster", "max@example.org"), "Max Muster <max@example.org>");
  EXPECT_EQ(BuildAddress("Muster, Max", "m@x"), "\"Muster, Max\" <m@x>");
  EXPECT_EQ(BuildAddress("\"Max M.\"", "m@x"), "\"Max M.\" <m@x>");
  EXPECT_EQ(BuildAddress("\"Max\"", "m@x"), "Max <m@x>");
  EXPECT_EQ(BuildAddress("Say \"hi\"", "m@x"), "\"Say \\\"hi\\\"\" <m@x>");
  EXPECT_EQ(BuildAddress("a\\\"b", "m@x"), "\"a\\\"b\" <m@x>");
  EXPECT_EQ(BuildAddress("m@x", "m@x"), "<m@x>");
  EXPECT_EQ(BuildAddress("", "<m@x>"), "<m@x>");
  // An empty address still leaves the trailing blank after the name.
  EXPECT_EQ(BuildAddress("Max", ""), "Max ");
  EXPECT_EQ(BuildAddress("\"", "m@x"), "\"\\\"\" <m@x>");

  // What BuildAddress writes, ParseAddress reads back.
  std::string name, shortName, address;
  ParseAddress(BuildAddress("Muster, Max", "m@x.de"), name, shortName, address);
  EXPECT_EQ(name, "Muster, Max");
  EXPECT_EQ(address, "m@x.de");
}

// CutFirstItem removes the first comma-separated item, trimmed, from list; more tells whether
// another item follows, and the rest keeps no outer blanks.
TEST(Tools, CutFirstItem) {
  std::string list = " a , b,c ";
  bool more;
  std::string item;
  CutFirstItem(list, more, item);
  EXPECT_TRUE(more);
  EXPECT_EQ(item, "a");
  EXPECT_EQ(list, "b,c");
  // The second call takes b, the third takes c, sets more to false and empties list.
  CutFirstItem(list, more, item);
  CutFirstItem(list, more, item);
  EXPECT_FALSE(more);
  EXPECT_EQ(item, "c");
  EXPECT_EQ(list, "");
}

TEST(Tools, PickSignature) {
  // Blocks are split by "--" or "-- " lines; blank and whitespace-only lines are dropped from the
  // result.
  const Lines blocks{"A1", "A2", "--", "B1", "", "-- ", "C1", "  "};
  Lines lines = blocks;
  PickSignature(lines, 2);
  EXPECT_EQ(lines, (Lines{"B1"}));
  lines = blocks;
  PickSignature(lines, 1);
  EXPECT_EQ(lines, (Lines{"A1", "A2"}));
  lines = blocks;
  PickSignature(lines, 3);
  EXPECT_EQ(lines, (Lines{"C1"}));
  lines = blocks;
  // Block 4 does not exist, so nothing is left.
  PickSignature(lines, 4);
  EXPECT_EQ(lines, Lines{});
  lines = {};
  PickSignature(lines, 1);
  EXPECT_EQ(lines, Lines{});

  // At random: always one whole block, and over many picks every block.
  std::set<Lines> seen;
  // Index 0 picks a block at random; 200 tries make missing one of three blocks practically
  // impossible, so the set shows each pick is a whole block and every block is reachable.
  for (int i = 0; i < 200; ++i) {
    lines = blocks;
    PickSignature(lines, 0);
    seen.insert(lines);
  }
  EXPECT_EQ(seen, (std::set<Lines>{{"A1", "A2"}, {"B1"}, {"C1"}}));
}

// Leading blanks are skipped and a name of letters, digits, - and _ is taken; the rest keeps its
// leading blank.
TEST(Tools, TakeLeadingName) {
  std::string s = "  my-Var_2 = 5";
  std::string name;
  EXPECT_TRUE(TakeLeadingName(s, name));
  EXPECT_EQ(name, "my-Var_2");
  EXPECT_EQ(s, " = 5");
  s = "  =x ";
  // When no name starts the text, false is returned and s is trimmed on both sides.
  EXPECT_FALSE(TakeLeadingName(s, name));
  EXPECT_EQ(s, "=x");
  s = "";
  EXPECT_FALSE(TakeLeadingName(s, name));
}

// Finds a whole word, ignoring case, outside quotes; with true the line is cut to the text after
// the word.
TEST(Tools, FindCommandLineWord) {
  std::string line = "Do Run(prog) and wait";
  EXPECT_TRUE(FindCommandLineWord(line, "run", false));
  EXPECT_TRUE(FindCommandLineWord(line, "PROG", false));
  // "an" is only part of "and", not a whole word.
  EXPECT_FALSE(FindCommandLineWord(line, "an", false));
  EXPECT_TRUE(FindCommandLineWord(line, "and", true));
  EXPECT_EQ(line, " wait");

  line = "x \"and\" 'AND' y";
  EXPECT_FALSE(FindCommandLineWord(line, "and", false));  // quoted text keeps its case and quotes
  EXPECT_FALSE(FindCommandLineWord(line, "AND", false));
  line = "a \"b c\"d";
  EXPECT_TRUE(FindCommandLineWord(line, "d", true));  // the closing quote counts as a blank
  EXPECT_EQ(line, "");
  // Brackets separate words as well, and the cut keeps the closing bracket.
  line = "[wait]";
  EXPECT_TRUE(FindCommandLineWord(line, "wait", true));
  EXPECT_EQ(line, "]");
}

// All trailing CRLF pairs go except one when nothing else would remain, and a lone LF is not
// stripped; Sign gives -1, 0 or 1 by the sign of its argument.
TEST(Tools, StripTrailingCRLFAndSign) {
  EXPECT_EQ(StripTrailingCRLF("x\r\n\r\n\r\n"), "x");
  EXPECT_EQ(StripTrailingCRLF("\r\n"), "\r\n");
  EXPECT_EQ(StripTrailingCRLF("\r\n\r\n"), "\r\n");
  EXPECT_EQ(StripTrailingCRLF("x\n"), "x\n");
  EXPECT_EQ(Sign(-0.5), -1);
  EXPECT_EQ(Sign(0.0), 0);
  EXPECT_EQ(Sign(3), 1);
}
