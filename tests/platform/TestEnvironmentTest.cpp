// The tests run in an environment of their own, whoever starts them: a
// developer's shell with settings, messages and a desktop of their own, an
// odd umask and a TMPDIR full of surprises reach neither the tests nor the
// programs they start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What a developer's shell may hold. "@" stands for a folder of the
// developer's own.
struct CallerVariable {
  const char* name;
  const char* value;
};
const CallerVariable kCallers[] = {
    {"TIDELARN_HOME", "@"},   {"TIDELARN_NEWSSERVER", "@"},     {"TIDELARN_TEST_ANSWER", "6"},
    {"XDG_CONFIG_HOME", "@"}, {"XDG_RUNTIME_DIR", "@"},         {"XDG_DATA_HOME", "@"},
    {"HOME", "@"},            {"GNUPGHOME", "@"},               {"DISPLAY", ":0"},
    {"LANG", "de_DE.UTF-8"},  {"WAYLAND_DISPLAY", "wayland-0"}, {"LC_ALL", "de_DE.UTF-8"},
    {"LC_TIME", "de_DE.UTF-8"},
};
// Set for the test binary started below, which then checks what it got.
const char* const kProbe = "TESTENV_PROBE";

}  // namespace

TEST(TestEnvironment, TheCallersSettingsUmaskAndTmpdirDoNotReachTheTests) {
  if (const char* developer = std::getenv(kProbe)) {
    // The started binary: none of the caller's variables, a home of the
    // run's own below TMPDIR, umask 022, folders named as the programs name
    // them, and a plain one for script texts.
    for (const CallerVariable& v : kCallers) {
      const char* value = std::getenv(v.name);
      if (std::string(v.name) != "HOME") {
        EXPECT_TRUE(value == nullptr) << v.name << "=" << (value ? value : "");
        continue;
      }
      ASSERT_NE(value, nullptr);
      EXPECT_NE(std::string(value), developer);
      struct stat st {};
      EXPECT_TRUE(stat(value, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) << value;
      const std::string tmp = fs::canonical(std::getenv("TMPDIR")).string();
      EXPECT_TRUE(fs::canonical(value).string().starts_with(tmp + "/")) << value;
    }
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mask, 022u);
    TempDir dir;
    EXPECT_EQ(dir.Path(), fs::canonical(dir.Path()).string());
    PlainDir plain;
    EXPECT_EQ(plain.Path().find_first_of("\"'$`\\"), std::string::npos) << plain.Path();
    return;
  }
  // A TMPDIR through a link, ending in a slash, whose real folder holds a
  // blank, quotes and "$".
  TempDir base;
  const std::string real = base / "q x'y\"z$HOME", developer = base / "developer";
  fs::create_directories(real);
  fs::create_directories(developer);
  fs::create_symlink(real, base / "link");
  std::vector<std::string> env = {"TMPDIR=" + (base / "link/"),
                                  std::string(kProbe) + "=" + developer};
  for (const CallerVariable& v : kCallers)
    env.push_back(std::string(v.name) + "=" + (std::string(v.value) == "@" ? developer : v.value));
  const mode_t old = umask(077);
  const std::string self = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const ProcessResult r = RunProcess(fs::read_symlink("/proc/self/exe"),
                                     {"--gtest_filter=TestEnvironment." + self}, env);
  umask(old);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_empty(real)) << "left behind in TMPDIR";
}
