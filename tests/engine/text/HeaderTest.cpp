/*
 * Tests for the changed-flag string list, header-name helpers, loading of the header order file,
 * and THeader field lookup and editing. The header order is loaded once per process, so the tests
 * that read it from a chosen file run in child processes. Both fixtures clear Changed after
 * filling, so each test sees only the mark set by the call it checks.
 */
#include "uHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "ProgramDir.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uCharsets.h"

namespace {

// The local names come from the shipped file; the first use decides for the process.
void UseShippedHeaderOrder() {
  // InitHeaderOrder reads lHeader.txt from whatever ProgramDir names when it runs, so the
  // directory is swapped only around that call and then restored for later code.
  std::string saved = ProgramDir();
  SetProgramDir(std::string(TIDELARN_SOURCE_DIR) + "/data");
  InitHeaderOrder();
  SetProgramDir(saved);
}

class ChangedStringlist : public ::testing::Test {
protected:
  TChangedStringlist list;
  void Fill(std::initializer_list<const char*> lines) {
    for (const char* s : lines) list.Add(s);
    // Add sets the mark, so it is cleared here to leave only what the step under test does.
    list.Changed = false;
  }
};

class Header : public ::testing::Test {
protected:
  static void SetUpTestSuite() { LoadCharsetTables(); }
  // Members are built in declaration order, so charsets exists before header takes its address on
  // the next line.
  TCharsets charsets{"windows-1252", "us-ascii,iso-8859-1,utf-8"};
  THeader header{&charsets};
  void Fill(std::initializer_list<const char*> lines) {
    for (const char* s : lines) header.AddRaw(s);
    // AddRaw stores the line as given, without encoding it (see the last test).
    header.Changed = false;
  }
};

}  // namespace

// Clearing an empty list and adding no strings change nothing. Putting the same text, setting an
// object and Move(1, 1) do not mark the list. IndexOf finds "b" from "B", so it ignores case.
TEST_F(ChangedStringlist, OperationsThatChangeNothingLeaveTheMarkAlone) {
  list.Clear();
  list.AddStrings(std::vector<std::string>{});
  EXPECT_FALSE(list.Changed);
  Fill({"a", "b"});
  list.Put(0, "a");
  list.PutObject(1, 42);
  EXPECT_FALSE(list.Changed);
  EXPECT_EQ(list.GetObject(1), 42);
  EXPECT_EQ(list.IndexOf("B"), 1);
  list.Move(1, 1);
  EXPECT_FALSE(list.Changed);
}

TEST_F(ChangedStringlist, EveryChangingPrimitiveSetsTheMark) {
  // Each entry runs on its own list holding "a" and "b", so indexes 0 to 2 are valid. DeleteMarked
  // with {false, true} removes "b".
  const std::vector<std::pair<const char*, std::function<void(TChangedStringlist&)>>> changes = {
      {"Put", [](auto& l) { l.Put(0, "A"); }},
      {"Add", [](auto& l) { l.Add("c"); }},
      {"AddWithObject", [](auto& l) { l.AddWithObject("c", 7); }},
      {"AddStrings", [](auto& l) { l.AddStrings(std::vector<std::string>{"c"}); }},
      {"Insert", [](auto& l) { l.Insert(2, "c"); }},
      {"Delete", [](auto& l) { l.Delete(0); }},
      {"Exchange", [](auto& l) { l.Exchange(0, 1); }},
      {"Clear", [](auto& l) { l.Clear(); }},
      {"Assign", [](auto& l) { l.Assign(std::vector<std::string>{"x"}); }},
      {"SetAllText", [](auto& l) { l.SetAllText("x\r\ny"); }},
      {"SetValue", [](auto& l) { l.SetValue("k", "v"); }},
      {"Move", [](auto& l) { l.Move(0, 1); }},
      {"Reorder", [](auto& l) { l.Reorder({1, 0}); }},
      {"DeleteMarked", [](auto& l) { l.DeleteMarked({false, true}); }},
  };
  // A fresh list per change keeps one primitive's mark from hiding another's missing one.
  for (const auto& [name, change] : changes) {
    TChangedStringlist l;
    l.Add("a");
    l.Add("b");
    l.Changed = false;
    change(l);
    EXPECT_TRUE(l.Changed) << name;
  }
}

TEST_F(ChangedStringlist, TextAndNameValueAccess) {
  // CRLF, LF and CR all split lines, and a trailing break adds no empty line, giving 4. GetAllText
  // writes CRLF after every line, the last included.
  list.SetAllText("one\r\ntwo\nthree\rfour\r\n");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.GetAllText(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  list.SetValue("Key", "1");
  // Names match in any case, so this replaces the "Key" line instead of adding a sixth, and the
  // line is rewritten with the new spelling.
  list.SetValue("KEY", "2");
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetValue("key"), "2");
  EXPECT_EQ(list.Get(4), "KEY=2");  // the name as written last
  // An empty value removes the line rather than storing "key=".
  list.SetValue("key", "");
  EXPECT_EQ(list.IndexOfName("key"), -1);
  // Move takes "one" out of the front and inserts it at index 3, the end of the four remaining
  // lines.
  list.Move(0, 3);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"two", "three", "four", "one"}));
}

TEST_F(ChangedStringlist, IndexErrorsAreExceptions) {
  Fill({"a"});
  EXPECT_THROW(list.Get(1), EStringListError);
  EXPECT_THROW(list.Get(-1), EStringListError);
  EXPECT_THROW(list.Put(3, "x"), EStringListError);
  EXPECT_THROW(list.Delete(1), EStringListError);
  EXPECT_THROW(list.Insert(2, "x"), EStringListError);
  EXPECT_THROW(list.Exchange(0, 1), EStringListError);
  // Insert accepts an index equal to Count as an append, while index 2 on a one-line list throws.
  list.Insert(1, "end");
  EXPECT_EQ(list.Get(1), "end");
}

// The name is trimmed, a trailing colon is dropped, and ": " is appended. A blank name throws
// Exception, and its message is built through FromUtf8 because it is compared in the internal
// charset.
TEST(HeaderNames, FieldPrefix) {
  EXPECT_EQ(HeaderFieldPrefix("Subject"), "Subject: ");
  EXPECT_EQ(HeaderFieldPrefix(" Subject: "), "Subject: ");
  try {
    HeaderFieldPrefix("  ");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), FromUtf8("Übergebener Headername ist leer!"));
  }
}

// A failed split leaves name and value untouched. An empty line, a folded continuation, an empty
// name or a line with no ':' or '=' all fail.
TEST(HeaderNames, SplitHeaderLine) {
  std::string name = "old", value = "old";
  EXPECT_FALSE(SplitHeaderLine("", name, value));
  EXPECT_FALSE(SplitHeaderLine(" folded: line", name, value));
  EXPECT_FALSE(SplitHeaderLine(":value", name, value));
  EXPECT_FALSE(SplitHeaderLine("no separator", name, value));
  EXPECT_EQ(name, "old");
  ASSERT_TRUE(SplitHeaderLine("Subject:value", name, value));
  EXPECT_EQ(name, "Subject");
  EXPECT_EQ(value, "value");
  // Only the first character after the colon is dropped, so a second blank stays in the value.
  // Blanks before the colon are trimmed from the name.
  ASSERT_TRUE(SplitHeaderLine("Subject:  two", name, value));
  EXPECT_EQ(value, " two");
  ASSERT_TRUE(SplitHeaderLine("X-Name \t: v", name, value));
  EXPECT_EQ(name, "X-Name");
  ASSERT_TRUE(SplitHeaderLine("var=some value", name, value));
  EXPECT_EQ(name, "var");
  EXPECT_EQ(value, "some value");
  ASSERT_TRUE(SplitHeaderLine("a=b: c", name, value));  // the colon wins
  EXPECT_EQ(name, "a=b");
}

// bad gives the 1-based position of the first rejected character: the 'ü' of "Grüße" is 3, the
// blank in "Two words" is 4. It is 0 for a valid name. ':' and bytes 0x7F and 0x80 pass. After the
// shipped order is loaded, the envelope names pass despite their blank, in any case.
TEST(HeaderNames, Validity) {
  UseShippedHeaderOrder();
  int bad = -1;
  EXPECT_TRUE(IsValidHeaderName("X-Mailer", bad));
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(IsValidHeaderName("", bad));
  EXPECT_TRUE(IsValidHeaderName("A:b\x7F\x80", bad));
  EXPECT_FALSE(IsValidHeaderName(FromUtf8("Grüße"), bad));
  EXPECT_EQ(bad, 3);
  EXPECT_FALSE(IsValidHeaderName("Two words", bad));
  EXPECT_EQ(bad, 4);
  EXPECT_TRUE(IsValidHeaderName("!MAIL FROM", bad));
  EXPECT_TRUE(IsValidHeaderName("!rcpt to", bad));
}

TEST(HeaderOrderFile, ShippedFileHoldsTheEnvelopeNames) {
  UseShippedHeaderOrder();
  std::vector<std::string> shipped =
      SplitLines(ReadFile(std::string(TIDELARN_SOURCE_DIR) + "/data/lHeader.txt"));
  EXPECT_EQ(shipped, (std::vector<std::string>{"!MAIL FROM", "!RCPT TO"}));
  EXPECT_EQ(HeaderOrder(), shipped);
  // The lookup ignores case and gives -1 for a name the order lacks.
  EXPECT_EQ(HeaderOrderIndexOf("!rcpt TO"), 1);
  EXPECT_EQ(HeaderOrderIndexOf("Subject"), -1);
}

// Loading happens once per process, so each case runs in a fresh child.
int LoadIn(const char* fileText, std::vector<std::string> expected, const char* expectedFile) {
  // Passing nullptr writes no file. The return value becomes the child's exit code, which is 0
  // only when both the loaded list and the file's text after loading match.
  TempDir dir;
  if (fileText) WriteFile(dir / "lHeader.txt", fileText);
  SetProgramDir(dir.Path());
  bool ok = HeaderOrder() == expected && ReadFile(dir / "lHeader.txt") == expectedFile;
  return ok ? 0 : 1;
}

TEST(HeaderOrderFile, MissingOrEmptyFileGetsTheDefaults) {
  // The threadsafe style re-runs the test binary for each child, so every child starts with no
  // header order loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::string> defaults{"!MAIL FROM", "!RCPT TO"};
  EXPECT_EXIT(std::exit(LoadIn(nullptr, defaults, "!MAIL FROM\r\n!RCPT TO\r\n")),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(LoadIn("", defaults, "!MAIL FROM\r\n!RCPT TO\r\n")),
              ::testing::ExitedWithCode(0), "");
  // A file that already has content is read as it is and left unchanged, LF breaks included.
  EXPECT_EXIT(std::exit(LoadIn("X-Local\nX-Other\n", {"X-Local", "X-Other"}, "X-Local\nX-Other\n")),
              ::testing::ExitedWithCode(0), "");
}

// The write fails only when the buffered text is flushed at close (a full
// disk): one error, the defaults kept, the stream closed once.
int LoadOntoFullDisk() {
  TempDir dir;
  // Writes through this link fail once data is flushed, which makes saving the default file fail.
  std::filesystem::create_symlink("/dev/full", dir / "lHeader.txt");
  SetProgramDir(dir.Path());
  try {
    HeaderOrder();
    // Exit code 2 marks a first load that did not throw.
    return 2;
  } catch (const EInOutError&) {
  }
  // The second call must return the defaults without throwing again.
  return HeaderOrder() == std::vector<std::string>{"!MAIL FROM", "!RCPT TO"} ? 0 : 1;
}

TEST(HeaderOrderFile, AFailedCloseIsOneErrorAndKeepsTheDefaults) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LoadOntoFullDisk()), ::testing::ExitedWithCode(0), "");
}

TEST_F(Header, FieldLookupNeedsTheBlankAfterTheColon) {
  Fill({"To-Be: x", "TO: upper", "To:tight", "Subject: first", "Subject: second"});
  // The lookup ignores case and needs ": " after the name. "To:tight" lacks the blank, so "to"
  // finds "TO: upper" at 1, and "To-B" does not match "To-Be: x".
  EXPECT_EQ(header.IndexOfField("to"), 1);
  EXPECT_EQ(header.IndexOfField("To:"), 1);
  EXPECT_EQ(header.IndexOfField("Cc"), -1);
  EXPECT_EQ(header.IndexOfField(" \tto-be: "), 0);  // trimmed, and its own colon counts
  EXPECT_EQ(header.IndexOfField("To-B"), -1);
  EXPECT_TRUE(header.HasField("subject"));
  EXPECT_EQ(header.GetField("Subject", true), "first");
  EXPECT_EQ(header.GetField("Cc", true), "");
  EXPECT_EQ(header.FieldNameAt(2), "");
  EXPECT_EQ(header.FieldNameAt(0), "To-Be");
  // GetFieldAt skips the colon and the next character whatever that character is, so "To:tight"
  // gives "ight".
  EXPECT_EQ(header.GetFieldAt(2, true), "ight");  // the character after the colon is always skipped
  EXPECT_THROW(header.GetFieldAt(5, true), EStringListError);
  EXPECT_THROW(header.IndexOfField(""), Exception);
  EXPECT_THROW(header.IndexOfField(" \t"), Exception);
}

// The loose lookups accept no blank or any run of blanks and tabs after the colon, but
// "Content-Types" still does not match "Content-Type".
TEST_F(Header, StructureLookupsTakeAnyBlanksAfterTheColon) {
  Fill({"Content-Types: x", "content-type:text/plain", "Content-Type: second", "X:\t y", "Y:"});
  EXPECT_EQ(header.IndexOfFieldLoosely("Content-Type"), 1);
  EXPECT_EQ(header.IndexOfField("Content-Type"), 2);  // the script's rule stays
  EXPECT_EQ(header.GetFieldLoosely("Content-Type:"), "text/plain");
  EXPECT_EQ(header.GetFieldLoosely("x"), "y");
  EXPECT_EQ(header.GetFieldLoosely("Y"), "");
  EXPECT_TRUE(header.HasFieldLoosely("Y"));
  EXPECT_FALSE(header.HasFieldLoosely("Z"));
  // A field that holds the value already keeps its bytes.
  EXPECT_FALSE(header.SetFieldLoosely("Content-Type", "text/plain"));
  EXPECT_FALSE(header.SetFieldLoosely("X", "y"));
  EXPECT_FALSE(header.Changed);
  // A changed value is written back under the name as given. An empty value deletes the line, as
  // with "X", and an absent field is appended at the end.
  EXPECT_TRUE(header.SetFieldLoosely("Content-Type", "text/html"));
  EXPECT_TRUE(header.SetFieldLoosely("X", ""));
  EXPECT_TRUE(header.SetFieldLoosely("MIME-Version", "1.0"));
  EXPECT_EQ(header.Lines(), (std::vector<std::string>{"Content-Types: x", "Content-Type: text/html",
                                                      "Content-Type: second", "Y:", "MIME-Version: 1.0"}));
  EXPECT_THROW(header.IndexOfFieldLoosely(" "), Exception);
}

TEST_F(Header, SetFieldReplacesInPlaceAppendsAndDeletes) {
  Fill({"From: a@b.example", "Subject: one", "Subject: two"});
  // An equal value returns false and leaves the mark alone.
  EXPECT_FALSE(header.SetField("Subject", "one"));
  EXPECT_FALSE(header.Changed);
  EXPECT_TRUE(header.SetField("subject", "new"));
  EXPECT_EQ(header.Get(1), "subject: new");
  EXPECT_TRUE(header.SetField("Lines", "3"));
  EXPECT_EQ(header.Get(3), "Lines: 3");
  // An empty value deletes only the first matching line, so "Subject: two" stays.
  EXPECT_TRUE(header.SetField("Subject", ""));
  EXPECT_EQ(header.Lines(),
            (std::vector<std::string>{"From: a@b.example", "Subject: two", "Lines: 3"}));
  header.Changed = false;
  EXPECT_FALSE(header.SetField("Cc", ""));
  EXPECT_FALSE(header.Changed);
  EXPECT_THROW(header.SetField(" ", "x"), Exception);
}

TEST_F(Header, SetFieldsAgreesWithSetFieldOneByOne) {
  // Fields set, replaced by the same or another value, deleted and set
  // again, under names in any case and with a colon, 8-bit values, lines
  // that only look like fields.
  const char* const lines[] = {"From: a@b", "Subject: one", "subject: two", "X-A: 1", "X-A:: odd",
                               "X-A:tight", " folded: no", "To: c@d"};
  // 14 sets, indexed by random() % 14.
  const std::pair<const char*, const char*> sets[] = {
      {"Subject", "one"}, {"subject", "new"}, {"Subject", ""}, {"X-A", ""}, {"X-A", "2"}, {"x-a:", "3"},
      {"Lines", "3"},     {"Lines", ""},      {"To", "c@d"},   {"To", "\xe4"}, {"X-A:", ""}, {"New", "n"},
      {"X-A: ", "4"},     {"folded", "x"}};
  // A fixed seed keeps the 3000 rounds the same on every run.
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> before;
    for (int i = int(random() % 8); i > 0; --i) before.push_back(lines[random() % 8]);
    std::vector<std::pair<std::string, std::string>> fields;
    for (int i = int(random() % 8); i > 0; --i) fields.emplace_back(sets[random() % 14]);
    // Now and then a name with a colon inside, which goes one by one.
    if (random() % 10 == 0) fields.emplace_back("X-A: b", "5");
    THeader expected(&charsets);
    expected.Assign(before);
    expected.Changed = false;
    bool expectChanged = false;
    // The expected header applies each set in turn. SetFields must return the OR of these results
    // and end with the same lines and mark.
    for (const auto& [name, value] : fields) expectChanged |= expected.SetField(name, value);
    header.Assign(before);
    header.Changed = false;
    SCOPED_TRACE(JoinLines(before, "|"));
    EXPECT_EQ(header.SetFields(fields), expectChanged);
    EXPECT_EQ(header.Lines(), expected.Lines());
    EXPECT_EQ(header.Changed, expected.Changed);
  }
}

TEST_F(Header, ValuesAreStoredEncodedAndReadDecoded) {
  const std::string subject = FromUtf8("Grüße aus Köln");
  // SetField stores the value through header encoding with the fixture's charsets. GetField with
  // false decodes it back, and with true returns the stored bytes.
  EXPECT_TRUE(header.SetField("Subject", subject));
  EXPECT_EQ(header.Get(0), "Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=");
  EXPECT_EQ(header.GetField("Subject", false), subject);
  EXPECT_EQ(header.GetField("Subject", true), "=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=");
  EXPECT_FALSE(header.SetField("Subject", subject));  // encodes to the stored line

  // Add encodes the line like SetField, while AddRaw and Insert store it unencoded.
  header.Add(FromUtf8("X-Note: Müll"));
  EXPECT_EQ(header.Get(1), "X-Note: =?iso-8859-1?Q?M=FCll?=");
  header.AddRaw(FromUtf8("X-Raw: Müll"));
  EXPECT_EQ(header.Get(2), FromUtf8("X-Raw: Müll"));
  header.Insert(0, FromUtf8("X-Ins: Müll"));
  EXPECT_EQ(header.Get(0), FromUtf8("X-Ins: Müll"));
}
