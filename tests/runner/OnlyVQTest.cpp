// The runner as the news server sees it: a program in a folder of its own,
// started with arguments, judged by its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "IniFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

class OnlyVQ : public ::testing::Test {
protected:
  TempDir dir;
  std::string exe;

  void SetUp() override {
    // The copy's own folder is its program directory.
    exe = InstallOnlyVQ(dir.Path());
  }

  // The registry record goes below the test folder.
  ProcessResult Run(const Args& args) {
    return RunProcess(exe, args, {"XDG_CONFIG_HOME=" + (dir / "config")}, dir.Path());
  }
  std::string Ini() const { return dir / "Tidelarn.ini"; }
  std::string IniText() const { return fs::exists(Ini()) ? ReadFile(Ini()) : std::string(); }
  void Profile(const std::string& name, const std::string& messagePath) {
    WriteFile(Ini(), IniText() + "[" + name + "]\r\nMessagePath=" + messagePath +
                         "\r\nFilePath=" + dir.Path() + "\r\n");
  }
  // A stand-in for the configuration program that notes its start. The note
  // appears whole (renamed into place): the test reads it once it exists.
  void FakeConfigProgram() {
    WriteFile(dir / "Tidelarn",
              "#!/bin/sh\nd=$(dirname \"$0\")\n"
              "echo \"started $#\" > \"$d/started.tmp\" && mv \"$d/started.tmp\" \"$d/started\"\n");
    chmod((dir / "Tidelarn").c_str(), 0755);
  }
  // The sibling runs detached: wait for its note (no limit on correctness, only
  // on how long a broken build may hang the suite).
  bool WaitForStart() {
    for (int i = 0; i < 600 && !fs::exists(dir / "started"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(dir / "started");
  }
};

}  // namespace

TEST_F(OnlyVQ, WithoutWorkStartsTheConfigurationProgram) {
  FakeConfigProgram();
  for (const Args& args : {Args{}, Args{"-x"}, Args{"/x", "News"}, Args{"?"}}) {
    fs::remove(dir / "started");
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WaitForStart()) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(ReadFile(dir / "started"), "started 0\n");
  }
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(OnlyVQ, AMissingConfigurationProgramIsReportedNotFailed) {
  ProcessResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.err, "Tidelarn")) << r.err;
}

TEST_F(OnlyVQ, WritesTheRegistryRecordWithItsOwnVersion) {
  FakeConfigProgram();
  ASSERT_EQ(Run({}).exitCode, 0);
  // The detached sibling is done with the test folder before it is removed.
  ASSERT_TRUE(WaitForStart());
  std::string record = dir / "config/Wex-Soft/Tidelarn/registry.ini";
  ASSERT_TRUE(fs::exists(record));
  TIniFile ini(record);
  EXPECT_EQ(ini.ReadString("HKEY_LOCAL_MACHINE\\Software\\Wex-Soft\\Tidelarn", "Version", ""),
            "4.2.1");
}

TEST_F(OnlyVQ, AQuestionMarkWithMoreIsAProfile) {
  ProcessResult r = Run({"?x"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "Unbekannter Abschnitt")) << r.err;
  // Nobody could answer: stderr says what was done.
  EXPECT_TRUE(Contains(r.err, "Ohne Anzeige beantwortet mit \"Ja\".")) << r.err;
  EXPECT_TRUE(TIniFile(Ini()).SectionExists("?x"));
}

TEST_F(OnlyVQ, ThreeArgumentsAreThreeProfiles) {
  ProcessResult r = Run({"Type:News", "Filename:x", "y"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  TIniFile ini(Ini());
  EXPECT_EQ(ini.ReadSections(), (Args{"Type:News", "Filename:x", "y"}));
}

TEST_F(OnlyVQ, TheRunnerReceivesNoHandover) {
  ProcessResult r = Run({"#ShowError#", "file"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TIniFile(Ini()).ReadSections(), (Args{"#ShowError#", "file"}));
}

TEST_F(OnlyVQ, ACompletedRunWithoutScriptEndsWithZero) {
  fs::create_directory(dir / "msgs");
  WriteFile(dir / "msgs/a.msg", "Subject: x\r\n\r\nText\r\n");
  Profile("News", dir.Path() + "/msgs");
  ProcessResult r = Run({"News"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(OnlyVQ, AMissingWorkDirectoryFailsWithOneAndStopsTheRun) {
  Profile("Bad", dir.Path() + "/nowhere");
  ProcessResult r = Run({"Bad", "Second"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "Anwendungsfehler")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Das Arbeitsverzeichnis \"" + dir.Path() + "/nowhere")) << r.err;
  EXPECT_TRUE(Contains(r.err, "\" existiert nicht!")) << r.err;
  EXPECT_FALSE(TIniFile(Ini()).SectionExists("Second"));
  EXPECT_FALSE(Contains(r.err, "Unbekannter Abschnitt")) << r.err;
  EXPECT_FALSE(Contains(r.err, "Ohne Anzeige")) << r.err;  // an OK box asks nothing
}

TEST_F(OnlyVQ, AProfileNameThatWouldBreakTheIniFileFails) {
  Profile("News", dir.Path());
  const std::string before = IniText();
  for (const char* name : {"a]b", "News]\nMessagePath=/etc", "x\ry"}) {
    ProcessResult r = Run({name});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_TRUE(Contains(r.err, "Anwendungsfehler")) << r.err;
    EXPECT_EQ(IniText(), before) << name;
  }
}

// A settings file that cannot be read is a failure, never an empty file that
// the run then fills with one profile's defaults.
TEST_F(OnlyVQ, AnUnreadableIniFileFailsAndStaysAsItWas) {
  fs::create_directory(dir / "msgs");
  Profile("Other", dir / "msgs");
  const std::string before = IniText();
  for (bool folder : {true, false}) {
    if (folder) {
      fs::rename(Ini(), dir / "kept.ini");
      fs::create_directory(Ini());
    } else {
      if (geteuid() == 0) continue;  // root reads it whatever its mode
      chmod(Ini().c_str(), 0200);
    }
    ProcessResult r = Run({"News"});
    EXPECT_EQ(r.exitCode, 1) << folder;
    EXPECT_TRUE(Contains(r.err, "Anwendungsfehler")) << r.err;
    EXPECT_FALSE(Contains(r.err, "Unbekannter Abschnitt")) << r.err;
    if (folder) {
      EXPECT_TRUE(fs::is_directory(Ini()));
      fs::remove(Ini());
      fs::rename(dir / "kept.ini", Ini());
    } else {
      struct stat st {};
      stat(Ini().c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0200u);
      chmod(Ini().c_str(), 0600);
      EXPECT_EQ(IniText(), before);
    }
  }
}

TEST_F(OnlyVQ, RefusesToRunWithoutTheCharsetTables) {
  fs::remove(dir / "charsets.dat");
  fs::create_directory(dir / "work");
  Profile("News", dir / "work");
  ProcessResult r = Run({"News"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "\"Charsets.dat\" nicht vorhanden")) << r.err;
}

// A profile name typed in UTF-8 finds the section the Windows program wrote in
// windows-1252, unless a section of its own bytes holds the profile; the run
// reads and writes that section and adds none. Each row: the internal
// charset, the sections in file order (the first is the one that should be
// run, "" where the name is unknown), the arguments ("@" stands for the
// message file), and what stderr must say.
TEST_F(OnlyVQ, AUtf8ProfileNameFindsItsWindowsSection) {
  struct Row {
    const char* internal;
    Args sections;
    Args args;
    const char* said;
  };
  const std::string cp = "Entw\xFC" "rfe", utf = "Entwürfe";
  const std::vector<Row> rows = {
      {"", {utf, "Gesendet"}, {utf}, ""},
      {"", {cp, "Gesendet"}, {utf}, ""},
      {"", {"ENTW\xFCRFE"}, {"entwürfe"}, ""},
      {"", {utf, cp}, {utf}, ""},
      {"", {cp}, {"Type:" + utf, "Filename:@"}, ""},
      {"windows-1252", {cp, "Gesendet"}, {utf}, ""},
      // The other section is not read: the message stays as it is.
      {"", {"", "Gesendet", cp + "x"}, {utf}, "Der Abschnitt \"Entwürfe\", welcher"},
      {"windows-1252", {"", "Gesendet"}, {utf}, "Der Abschnitt \"Entwürfe\", welcher"},
      // A UTF-8 name is no windows-1252 one, whatever it reads as there.
      {"", {"", utf}, {"EntwÃ¼rfe"}, "Der Abschnitt \"EntwÃ¼rfe\", welcher"},
  };
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "other");
  const std::string message = "Subject: x\r\n\r\n>>x\r\n";
  WriteFile(dir / "header.def", "Sub main\r\nEnd Sub\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.internal) + " " + row.args[0]);
    WriteFile(dir / "Specials.ini", std::string("[Charsets]\r\nInternal=") + row.internal + "\r\n");
    std::string ini;
    for (size_t i = 0; i < row.sections.size(); ++i) {
      if (row.sections[i].empty()) continue;
      ini += "[" + row.sections[i] + "]\r\nMessagePath=" + dir.Path() +
             (i == 0 ? "/out/" : "/other/") + "\r\nFilePath=" + dir.Path() + "/\r\nSetLines=0\r\n";
    }
    WriteFile(Ini(), ini);
    WriteFile(dir / "out/a.msg", message);
    WriteFile(dir / "other/a.msg", message);
    Args args = row.args;
    for (std::string& a : args)
      if (a.ends_with("@")) a.replace(a.size() - 1, 1, dir / "out/a.msg");
    ProcessResult r = RunProcess(
        exe, args,
        {"TIDELARN_HOME=" + dir.Path(), "TIDELARN_NEWSSERVER=" + dir.Path(), "HOME=" + dir.Path(),
         "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_RUNTIME_DIR=" + dir.Path(), "DISPLAY=",
         "WAYLAND_DISPLAY=", "TIDELARN_TEST_ANSWER=", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC0"},
        dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "other/a.msg"), message);
    const std::string after = IniText();
    if (*row.said) {
      EXPECT_TRUE(Contains(r.err, row.said)) << r.err;
      EXPECT_EQ(ReadFile(dir / "out/a.msg"), message);
      // Yes, the answer without a display, adds the section as named.
      EXPECT_TRUE(after.starts_with(ini));
      EXPECT_TRUE(Contains(after.substr(ini.size()), "[" + row.args[0] + "]\r\n"));
      continue;
    }
    EXPECT_FALSE(Contains(r.err, "Unbekannter Abschnitt")) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/a.msg"), "Subject: x\r\n\r\n>> x\r\n") << r.err;
    // Only keys written back, all within the profile's section.
    const size_t end = ini.find("\r\n[");
    const size_t split = end == std::string::npos ? ini.size() : end + 2;
    ASSERT_GT(after.size(), ini.size());
    EXPECT_TRUE(after.starts_with(ini.substr(0, split)));
    EXPECT_TRUE(after.ends_with(ini.substr(split)));
    const std::string added = after.substr(split, after.size() - ini.size());
    EXPECT_FALSE(Contains(added, "[")) << added;
    EXPECT_TRUE(Contains(added, "\r\nCheckQuotes=1\r\n")) << added;
  }
}
