/*
 * Tests the header-fixing routines: subject cleanups, References trimming, shortening and folding,
 * address normalizing and recipient extraction, the profile-driven FixHeaderLines, encoding
 * optimizing and decoding, field sorting, rebuilding of the envelope "!RCPT TO" lines, the
 * two-letter subject workaround, and taking header lines from a body. Free functions get direct
 * tests on strings. The fixture shares one charset set, one header and one settings object across
 * the checks of a test. Four tests compare a routine with a simple step-by-step model over
 * thousands of inputs from a seeded generator, so every failure can be reproduced.
 */
#include "uHeaderFix.h"

#include <gtest/gtest.h>

#include <random>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uArtikel.h"
#include "uEinstellungen.h"
#include "uHeader.h"
#include "uTools.h"

namespace {

// Fixture for the tests that work on a whole THeader; the settings object keeps its switches
// between rows, so each row sets every switch it relies on.
class HeaderFix : public ::testing::Test {
protected:
  // Loads the tables once for the fixture's suite; plain TESTs outside the fixture must load them
  // themselves, as EightBitCharactersOfANewThread does.
  static void SetUpTestSuite() { LoadCharsetTables(); }

  // Must stay declared before header, because header is built with its address and members are
  // initialized in declaration order. OptimizeEncodesOnlyEightBitLines relies on the order of the
  // second list, since it expects the first charset in it that fits.
  TCharsets charsets{"windows-1252", "us-ascii,iso-8859-1,utf-8"};
  THeader header{&charsets};
  TVQEinstellungen settings;

  // Clearing Changed after Assign lets each check see only what the call under test set.
  void SetHeader(const std::vector<std::string>& lines) {
    header.Assign(lines);
    header.Changed = false;
  }
};

// One input and its expected result; when after equals before, the routine must leave the text
// untouched.
struct Case {
  const char* before;
  const char* after;
};

}  // namespace

TEST(SubjectText, AnswerDesignators) {
  // "Re" itself is handled even though it is not in the list; list entries match in any case, as
  // "AW" matching "aw" in SubjectSwitchesFromTheProfile shows.
  const std::string list = "AW,Antwort,Re^2,Re^3,Re^4";
  // Any run of designators at the start, each followed directly by a colon and a blank, collapses
  // into one "Re: ". The run ends at the first word that is neither "Re" nor in the list.
  const Case cases[] = {
      {"AW: Re: Antwort: Hallo", "Re: Hallo"},
      {"AW: Re: Re^2: x", "Re: x"},
      {"RE: x", "Re: x"},
      {"Re: Re: Re: x", "Re: x"},
      {"Hallo", "Hallo"},
      {"Re, AW: x", "Re, AW: x"},    // a comma before the colon
      {"Re:x", "Re:x"},              // no blank after the colon
      {"Re [2]: x", "Re [2]: x"},    // other text before the colon
      {"Fwd: Re: x", "Fwd: Re: x"},  // not a designator: the scan stops
      {"Re: Fwd: x", "Re: Fwd: x"},
      {"re: ", "Re: "},
  };
  for (const Case& c : cases) {
    std::string t = c.before;
    RemoveAnswerDesignators(t, list);
    EXPECT_EQ(t, c.after) << c.before;
  }
  // The result reports whether a designator run was found, not whether the text changed.
  std::string t = "Re: x";
  EXPECT_TRUE(RemoveAnswerDesignators(t, list));  // applied, though nothing changed
  t = "Antwort: x";
  EXPECT_FALSE(RemoveAnswerDesignators(t, "AW"));  // only the profile's list counts
  EXPECT_EQ(t, "Antwort: x");
}

TEST(SubjectText, WasRemainderAfterAnswer) {
  // The "(was: ...)" tail is cut only when the subject starts with an answer designator and the
  // whole subject ends with ")"; "WAS" matches in any case.
  const Case cases[] = {
      {"Re: new topic (was: old topic)", "Re: new topic"},
      {"RE: neu (WAS: alt)", "RE: neu"},
      {"neu (was: alt)", "neu (was: alt)"},              // not an answer
      {"Re: neu (was: alt) oder?", "Re: neu (was: alt) oder?"},  // does not end with ")"
      {"Re: (x)", "Re: (x)"},
  };
  for (const Case& c : cases) {
    std::string t = c.before;
    KillWasAfterRe(t);
    EXPECT_EQ(t, c.after) << c.before;
  }
}

TEST(SubjectText, EightBitCharactersOfANewThread) {
  // A plain TEST gets no SetUpTestSuite, so it loads the tables itself.
  LoadCharsetTables();
  // Expected: in a new subject, eight-bit letters are spelled out in ASCII. Text inside "(was:
  // ...)" keeps its bytes. Answers and cancel subjects stay as they are.
  const Case cases[] = {
      {"Gr\xf6\xdf" "e (was: Ma\xdf" "e)", "Groesse (was: Ma\xdf" "e)"},
      {"\xc4rger", "Aerger"},
      {"re: \xc4rger", "re: \xc4rger"},
      {"Cancel \xc4rger", "Cancel \xc4rger"},
      {"cmsg cancel <\xe4@x>", "cmsg cancel <\xe4@x>"},
  };
  for (const Case& c : cases) {
    std::string t = c.before;
    ReplaceSubject8Bits(t);
    EXPECT_EQ(t, c.after) << c.before;
  }
}

TEST(ReferencesText, MessageIdBeginsAreCutFromTheLastId) {
  // Only the last ID on the line is checked. The begins are tried case-sensitively, so in
  // "<Xid-c@d>" the "ID-" entry fails and "X" is cut.
  const std::vector<std::string> begins = {"ID-", "X"};
  EXPECT_EQ(KillMessageIDBegin("References: <a@b> <ID-c@d>", begins), "References: <a@b> <c@d>");
  EXPECT_EQ(KillMessageIDBegin("References: <ID-a@b> <c@d>", begins), "References: <ID-a@b> <c@d>");
  EXPECT_EQ(KillMessageIDBegin("References: <Xid-c@d>", begins), "References: <id-c@d>");
  EXPECT_EQ(KillMessageIDBegin("References: <id-c@d>", begins), "References: <id-c@d>");  // case-sensitive
  EXPECT_EQ(KillMessageIDBegin("References: none", begins), "References: none");
  // A lone "<" without a closing ">" is no ID and comes back unchanged.
  EXPECT_EQ(KillMessageIDBegin("<", begins), "<");
}

TEST(ReferencesText, ShorteningKeepsTheFirstAndTheLastThree) {
  const std::string six = "References: <1@a> <2@a> <3@a> <4@a> <5@a> <6@a>";  // IDs: 6 * 5 + 5 = 35
  EXPECT_EQ(ShortenReferences(six, 35), six);
  // The six 5-character IDs total 35 > 34, so <2@a> goes (5 + 1): 29 <= 34, and shortening stops.
  EXPECT_EQ(ShortenReferences(six, 34), "References: <1@a> <3@a> <4@a> <5@a> <6@a>");
  EXPECT_EQ(ShortenReferences(six, 29), "References: <1@a> <3@a> <4@a> <5@a> <6@a>");
  // With 28, after <2@a> goes, 29 is still too long, so <3@a> goes too, giving 23. At most count -
  // 4 = 2 IDs are dropped, which is why a limit of 1 gives the same line.
  EXPECT_EQ(ShortenReferences(six, 28), "References: <1@a> <4@a> <5@a> <6@a>");
  EXPECT_EQ(ShortenReferences(six, 1), "References: <1@a> <4@a> <5@a> <6@a>");
  // A limit of zero or below switches shortening off.
  EXPECT_EQ(ShortenReferences(six, 0), six);
  EXPECT_EQ(ShortenReferences(six, -5), six);
  const std::string four = "References: <" + std::string(300, 'x') + "@a> <2@a> <3@a> <4@a>";
  // Four IDs or fewer are never shortened, however long the line is.
  EXPECT_EQ(ShortenReferences(four, 10), four);
  // A folded line comes back on one line, with single blanks.
  EXPECT_EQ(ShortenReferences("References: <1@a>\r\n <2@a>\t<3@a> <4@a> <5@a>", 20),
            "References: <1@a> <3@a> <4@a> <5@a>");
  // An unclosed ID ends the collection.
  EXPECT_EQ(ShortenReferences("References: <1@a> <2@a> <3@a> <4@a> <5@a> <6", 20),
            "References: <1@a> <3@a> <4@a> <5@a>");
}

namespace {

// The two References corrections the plain way, id by id and fold by fold, to
// hold the single pass against on many small lines.
std::string ShortenReferencesPlainly(const std::string& line, int32_t maxLength) {
  // Same rules as ShortenReferences: a limit <= 0 disables it, four IDs are the floor, and the IDs
  // between the first and the last three are dropped.
  if (maxLength <= 0) return line;
  std::vector<std::string> ids;
  // Starting at -1 makes the total count the IDs plus one blank between each pair: six IDs of 5
  // give -1 + 6 * 6 = 35.
  int64_t total = -1;
  for (size_t from = 0;;) {
    const size_t open = line.find('<', from);
    const size_t close = open == std::string::npos ? open : line.find('>', open + 1);
    // Collection ends at the first "<" without a closing ">" or when no "<" is left; text between
    // IDs is not counted.
    if (close == std::string::npos) break;
    ids.push_back(line.substr(open, close - open + 1));
    total += int64_t(ids.back().size()) + 1;
    from = close + 1;
  }
  if (ids.size() <= 4 || total <= maxLength) return line;
  // n limits the removals to count - 4. Always erasing index 1 removes the oldest middle ID, so
  // the first and the last three survive.
  for (size_t n = ids.size() - 4; n > 0 && total > maxLength; --n) {
    total -= int64_t(ids[1].size()) + 1;
    ids.erase(ids.begin() + 1);
  }
  // The first 12 characters form the prefix, and the kept IDs are joined with single blanks, so
  // the original gaps, TABs and line folds are not kept.
  std::string result = line.substr(0, 12);
  for (size_t i = 0; i < ids.size(); ++i) result += (i ? " " : "") + ids[i];
  return result;
}

// Folding model: while the rest exceeds 76 characters, it breaks before an ID and continues on a
// new line that starts with a blank.
std::string FoldReferencesPlainly(const std::string& line) {
  // A line that already holds CRLF counts as folded; this is what makes a second fold a no-op.
  if (line.find("\r\n") != std::string::npos) return line;
  std::string s = line, r;
  while (s.size() > 76) {
    const size_t firstClose = s.find('>');
    // firstOpen is the start of the second ID; without one, the rest cannot be split and stays
    // long.
    const size_t firstOpen = firstClose == std::string::npos ? firstClose : s.find('<', firstClose + 1);
    if (firstOpen == std::string::npos) break;
    // If the second ID starts at index <= 76, the break goes before the last "<" within the first
    // 77 characters. That "<" lies at or after the second ID, so each pass shortens s. Otherwise
    // the first ID alone is too long and the break goes right before the second ID.
    const size_t cut = firstOpen <= 76 ? s.rfind('<', 76) : firstOpen;
    // Blanks before the break are dropped and the continuation gets exactly one leading blank, so
    // no part ends in a blank.
    r += TrimRight(s.substr(0, cut)) + "\r\n";
    s = " " + TrimRight(s.substr(cut));
  }
  return r + s;
}

}  // namespace

TEST(ReferencesText, ShorteningAndFoldingAgreeWithThePlainWay) {
  // Lines of many shapes: ids of any length, blanks and TABs between them and
  // at the end, text that is no id, an unclosed id, a line of one id.
  std::mt19937 random(7);
  // An empty gap glues IDs together, and " x " puts text that is no ID between them.
  const char* const gaps[] = {" ", "  ", "\t", " \t ", "", " x "};
  for (int round = 0; round < 3000; ++round) {
    std::string line = "References:";
    // From 0 to 39 IDs, so the inputs include lines with none, with one, and with four or fewer,
    // which are never shortened.
    const int ids = int(random() % 40);
    for (int i = 0; i < ids; ++i) {
      line += gaps[random() % 6];
      // IDs are 1 to 20 characters long, or up to 90 in about one draw of four, so some IDs are
      // longer than a folded line.
      line += "<" + std::string(1 + random() % (random() % 4 == 0 ? 90 : 20), char('a' + i % 26)) + "@h>";
    }
    if (random() % 5 == 0) line += " <open";
    if (random() % 5 == 0) line += "  \t";
    // The range -20..379 covers disabled limits, limits that cut to four IDs, and limits that
    // never apply.
    const int32_t maxLength = int32_t(random() % 400) - 20;
    SCOPED_TRACE(line + " / " + std::to_string(maxLength));
    EXPECT_EQ(ShortenReferences(line, maxLength), ShortenReferencesPlainly(line, maxLength));
    EXPECT_EQ(FoldReferences(line), FoldReferencesPlainly(line));
    // Folding is also checked on lines rebuilt with single blanks, which differ in shape from the
    // raw ones.
    const std::string shortened = ShortenReferences(line, maxLength);
    EXPECT_EQ(FoldReferences(shortened), FoldReferencesPlainly(shortened));
  }
}

TEST(ReferencesText, FoldingBreaksBeforeAnIdAtColumn77) {
  std::string line = "References:";
  // Each added ID is 26 characters, so the line is 11 + 12 * 26 = 323 characters.
  for (int i = 0; i < 12; ++i) line += " <" + std::string(10, char('a' + i)) + "@host.example>";
  ASSERT_GT(line.size(), 200u);
  const std::string folded = FoldReferences(line);
  const std::vector<std::string> parts = SplitLines(folded);
  ASSERT_GT(parts.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Each part fits in 76 columns, each continuation starts with the blank before an ID, and no
    // part ends in a blank. Joining the parts gives back the input, so folding only inserts line
    // breaks before existing blanks.
    EXPECT_LE(parts[i].size(), 76u) << parts[i];
    if (i > 0) {
      EXPECT_TRUE(StartsStr(" <", parts[i])) << parts[i];
    }
    EXPECT_FALSE(EndsStr(" ", parts[i]));
    joined += parts[i];
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(FoldReferences(folded), folded);  // folded once only
  EXPECT_EQ(FoldReferences("References: <a@b>"), "References: <a@b>");
  // An ID longer than a line stays whole.
  const std::string longId = "<" + std::string(100, 'x') + "@y>";
  // <a@b> fits, so the break goes before the long ID. That ID is too long itself, so the next
  // break goes right after it, before <c@d>.
  EXPECT_EQ(FoldReferences("References: <a@b> " + longId + " <c@d>"),
            "References: <a@b>\r\n " + longId + "\r\n <c@d>");
  // A single ID has no second ID to break before, so it is never split.
  EXPECT_EQ(FoldReferences("References: " + longId), "References: " + longId);
}

TEST(Addresses, OneAddressIsWrittenAsNameAndAddress) {
  // A bare address gets angle brackets, and a parenthesized comment becomes the display name.
  // Quotes are dropped unless the name holds a comma or a period, as in "Meier, Hans" and "H.
  // Meier".
  const Case cases[] = {
      {"a@b.example", "<a@b.example>"},
      {"<a@b.example>", "<a@b.example>"},
      {"a@b.example (Hans Meier)", "Hans Meier <a@b.example>"},
      {"Hans Meier <a@b.example>", "Hans Meier <a@b.example>"},
      {"\"Hans Meier\" <a@b.example>", "Hans Meier <a@b.example>"},
      {"a@b.example (Meier, Hans)", "\"Meier, Hans\" <a@b.example>"},
      {"a@b.example (H. Meier)", "\"H. Meier\" <a@b.example>"},
      {"\"Meier, Hans\" <a@b.example>", "\"Meier, Hans\" <a@b.example>"},
  };
  for (const Case& c : cases) {
    std::string result;
    EXPECT_TRUE(NormalizeSingleAddress(c.before, result)) << c.before;
    EXPECT_EQ(result, c.after) << c.before;
  }
}

TEST(Addresses, ListsAndOddFormsAreLeftAlone) {
  for (const char* value : {"a@b.example, c@d.example", "Hans <a@b.example>, Eva <c@d.example>",
                            "Meier, Hans <a@b.example>", "group: a@b.example;", "undisclosed-recipients:;",
                            "no address", "", "a@b@c", "<a@b.example", "\"open <a@b.example>",
                            "Hans <a@b.example> (x)", "a b@c.example", "Hans <x> <a@b.example>",
                            "a@b.example (unclosed", "@b.example", "a@"}) {
    // The sentinel shows that a rejected value leaves the result string untouched.
    std::string result = "unchanged";
    EXPECT_FALSE(NormalizeSingleAddress(value, result)) << value;
    EXPECT_EQ(result, "unchanged");
  }
}

TEST(Addresses, ExtractRecipients) {
  std::vector<std::string> out;
  // Each address comes out in angle brackets with its case kept. A comma inside quotes does not
  // split, and "nobody" has no address and adds nothing.
  ExtractRecipients("\"Meier, Hans\" <a@b.example>, c@d.example (C), Eva <E@F.example>, nobody", out);
  EXPECT_EQ(out, (std::vector<std::string>{"<a@b.example>", "<c@d.example>", "<E@F.example>"}));
  out.clear();
  ExtractRecipients("\"open <a@b.example>, c@d.example", out);  // an unclosed quote loses only itself
  EXPECT_EQ(out, (std::vector<std::string>{"<a@b.example>", "<c@d.example>"}));
  out.clear();
  // The function appends to out, which is why the test clears it between calls; empty input and
  // bare commas add nothing.
  ExtractRecipients("", out);
  ExtractRecipients(",,,", out);
  EXPECT_TRUE(out.empty());
}

TEST_F(HeaderFix, SubjectSwitchesFromTheProfile) {
  // The designator list that DelDoubleRe uses in FixHeaderLines.
  settings.ConvertToRe = "AW,Antwort";
  struct Row {
    bool delDoubleRe, killWas, replace8;
    const char* before;
    const char* after;
  } rows[] = {
      {false, false, false, "Subject: AW: Re: x (was: y)", "Subject: AW: Re: x (was: y)"},
      {true, false, false, "Subject: AW: Re: x (was: y)", "Subject: Re: x (was: y)"},
      {true, true, false, "Subject: AW: Re: x (was: y)", "Subject: Re: x"},
      {false, true, false, "Subject: AW: x (was: y)", "Subject: AW: x (was: y)"},
      {false, false, true, "Subject: \xc4rger (was: \xe4)", "Subject: Aerger (was: =?iso-8859-1?Q?=E4)?="},
      {false, false, true, "Subject: =?iso-8859-1?Q?=C4rger?=", "Subject: Aerger"},
      {true, false, false, "SUBJECT: aw: x", "SUBJECT: Re: x"},
  };
  // The rows show the order of steps: designators are folded before the was-cut, so with
  // DelDoubleRe off, "AW:" is no answer and the tail stays. An encoded subject is decoded before
  // eight-bit letters are spelled out. The field name matches in any case and keeps its spelling.
  for (const Row& r : rows) {
    settings.DelDoubleRe = r.delDoubleRe;
    settings.CheckSubjectKillWasAfterRe = r.killWas;
    settings.CheckReplaceSubject8Bits = r.replace8;
    SetHeader({"From: a@b.example", r.before, "X-Other: AW: y"});
    const bool changed = FixHeaderLines(header, settings, charsets);
    EXPECT_EQ(header.Get(1), r.after) << r.before;
    // The result is true exactly when the line text changed, and Changed mirrors it.
    EXPECT_EQ(changed, std::string(r.before) != r.after) << r.before;
    EXPECT_EQ(header.Changed, changed) << r.before;
    EXPECT_EQ(header.Get(0), "From: a@b.example");
    // Only the Subject line is touched; the "AW:" in X-Other stays.
    EXPECT_EQ(header.Get(2), "X-Other: AW: y");
  }
}

TEST_F(HeaderFix, ReferencesSwitchesFromTheProfile) {
  // With limit 25: 5 * 5 + 7 + 5 = 37, dropping <2@a> gives 31, dropping <3@a> gives 25, so four
  // IDs remain. With "ID-" cut first, the same two IDs go, since 35 becomes 29 and then 23.
  const std::string refs = "References: <1@a> <2@a> <3@a> <4@a> <5@a> <ID-6@a>";
  struct Row {
    std::vector<std::string> kill;
    int32_t max;
    bool fold;
    std::string after;
  } rows[] = {
      {{}, 0, false, refs},
      {{"ID-"}, 0, false, "References: <1@a> <2@a> <3@a> <4@a> <5@a> <6@a>"},
      {{}, 25, false, "References: <1@a> <4@a> <5@a> <ID-6@a>"},
      {{"ID-"}, 25, false, "References: <1@a> <4@a> <5@a> <6@a>"},
      {{}, 0, true, refs},
  };
  for (const Row& r : rows) {
    settings.KillMessageIDBegins = r.kill;
    settings.MaxReferencesLength = r.max;
    settings.FoldingReferences = r.fold;
    SetHeader({"Subject: x", refs});
    EXPECT_EQ(FixHeaderLines(header, settings, charsets), r.after != refs);
    EXPECT_EQ(header.Get(1), r.after);
  }
  // FoldingReferences is still true from the last row, so the long line below gets folded.
  settings.KillMessageIDBegins.clear();
  settings.MaxReferencesLength = 0;
  std::string longRefs = "References:";
  // Eight IDs of 35 characters each make 11 + 280 = 291 characters, well over one line.
  for (int i = 0; i < 8; ++i) longRefs += " <" + std::string(20, char('a' + i)) + "@example.org>";
  SetHeader({longRefs});
  EXPECT_TRUE(FixHeaderLines(header, settings, charsets));
  EXPECT_EQ(header.Count(), 1);  // folded inside the line
  EXPECT_NE(header.Get(0).find("\r\n <"), std::string::npos);
  // The line now holds CRLF, so folding skips it and nothing changes.
  EXPECT_FALSE(FixHeaderLines(header, settings, charsets));  // a second run leaves it
}

TEST_F(HeaderFix, FromAndReplyToForm) {
  // Only From and Reply-To are reformatted, and a From holding a list is left alone.
  settings.CheckFromReplyFormat = true;
  SetHeader({"From: a@b.example (Hans M\xfcller)", "Reply-To: x@y.example",
             "To: a@b.example (Hans)", "Cc: c@d.example, e@f.example",
             "From: c@d.example, e@f.example"});
  EXPECT_TRUE(FixHeaderLines(header, settings, charsets));
  EXPECT_EQ(header.GetFieldAt(0, false), "Hans M\xfcller <a@b.example>");
  // The value read back holds the eight-bit name, while the stored line carries it as an
  // iso-8859-1 encoded word.
  EXPECT_NE(header.Get(0).find("=?iso-8859-1?Q?"), std::string::npos);
  EXPECT_EQ(header.Get(1), "Reply-To: <x@y.example>");
  EXPECT_EQ(header.Get(2), "To: a@b.example (Hans)");  // only From and Reply-To
  EXPECT_EQ(header.Get(4), "From: c@d.example, e@f.example");  // a list keeps every recipient
  settings.CheckFromReplyFormat = false;
  SetHeader({"From: a@b.example"});
  EXPECT_FALSE(FixHeaderLines(header, settings, charsets));
}

TEST_F(HeaderFix, OptimizeEncodesOnlyEightBitLines) {
  SetHeader({"Subject: Gr\xfc\xdf" "e", "X-Plain: abc", "Comments: =?utf-8?Q?=C3=A4?="});
  // An eight-bit line is encoded and a plain line stays. An existing encoded word is recoded with
  // the first fitting charset of the list, even though it was UTF-8.
  EXPECT_TRUE(OptimizeHeaderEncoding(header, charsets));
  EXPECT_EQ(header.Get(0), "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=");
  EXPECT_EQ(header.Get(1), "X-Plain: abc");
  EXPECT_EQ(header.Get(2), "Comments: =?iso-8859-1?Q?=E4?=");  // the first fitting charset
  header.Changed = false;
  // A second pass finds nothing to recode, so it reports no change and leaves Changed false.
  EXPECT_FALSE(OptimizeHeaderEncoding(header, charsets));
  EXPECT_FALSE(header.Changed);
}

TEST_F(HeaderFix, SortHeaderPutsNamedFieldsFirstInListOrder) {
  SetHeader({"Subject: s", "!RCPT TO: <a@b>", "From: f", "!MAIL FROM: <m@b>", "!RCPT TO: <c@d>"});
  // Envelope names starting with "!" are listed like any field name. Several fields of one name
  // keep their header order, and unlisted fields follow in their old order.
  EXPECT_TRUE(SortHeaderFields(header, "!MAIL FROM, !RCPT TO"));
  EXPECT_EQ(header.Lines(), (std::vector<std::string>{"!MAIL FROM: <m@b>", "!RCPT TO: <a@b>",
                                                      "!RCPT TO: <c@d>", "Subject: s", "From: f"}));
  header.Changed = false;
  EXPECT_FALSE(SortHeaderFields(header, "!MAIL FROM, !RCPT TO"));  // already in order
  EXPECT_FALSE(header.Changed);
  // Empty items and names no field has give no change.
  EXPECT_FALSE(SortHeaderFields(header, " , Missing,,"));
  // Names in the list match fields in any case.
  EXPECT_TRUE(SortHeaderFields(header, "from,subject"));
  EXPECT_EQ(header.Get(0), "From: f");
  EXPECT_EQ(header.Get(1), "Subject: s");
  EXPECT_TRUE(header.Changed);
}

TEST_F(HeaderFix, SortHeaderAgreesWithThePlainWay) {
  // The plain way: lines before the first field stay first; each field takes
  // the lines after it that are no field; the fields of each listed name in
  // list order, each in header order; the rest after them in header order.
  const char* const pool[] = {"From: a", "Subject: s", "To: t", "X-A: 1", "X-A: 1", "Newsgroups: n",
                              " folded", "\tfolded", "From x", "to: lower", "Subject:tight",
                              "!RCPT TO: <r@x>", "X-B: 2"};
  const std::vector<std::string> names = {"From", "Subject", "Newsgroups", "To", "!RCPT TO"};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines;
    // Headers of 0 to 13 lines, drawn with repeats from the pool.
    for (int i = int(random() % 14); i > 0; --i) lines.push_back(pool[random() % 13]);
    std::string list;
    // One to four names, each followed by a comma, so the last item is empty and a name may appear
    // twice.
    for (int i = int(random() % 4); i >= 0; --i) list += names[random() % names.size()] + ",";
    auto isField = [](const std::string& l) {
      return !l.empty() && l[0] != ' ' && l[0] != '\t' && l.find(':') != std::string::npos;
    };
    // groups[0] holds the lines before the first field. Every other group is a field plus the
    // following lines that are no field, so folded lines and "From x" move with the field before
    // them.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string& l : lines) {
      if (isField(l)) groups.emplace_back();
      groups.back().push_back(l);
    }
    std::vector<std::string> expected = groups[0];
    std::vector<bool> taken(groups.size(), false);
    std::string rest = list, item;
    for (bool more = true; more;) {
      CutFirstItem(rest, more, item);
      if (item.empty()) continue;
      for (size_t g = 1; g < groups.size(); ++g)
        if (!taken[g] && StartsText(item + ": ", groups[g][0])) {
          taken[g] = true;
          expected.insert(expected.end(), groups[g].begin(), groups[g].end());
        }
    }
    for (size_t g = 1; g < groups.size(); ++g)
      if (!taken[g]) expected.insert(expected.end(), groups[g].begin(), groups[g].end());
    SetHeader(lines);
    SCOPED_TRACE(JoinLines(lines, "|") + " / " + list);
    EXPECT_EQ(SortHeaderFields(header, list), expected != lines);
    EXPECT_EQ(header.Lines(), expected);
    EXPECT_EQ(header.Changed, expected != lines);
  }
}

TEST_F(HeaderFix, EnvelopeRecipientsUnchangedWhenTheyMatch) {
  // Envelope and field recipients match in any case and in any order, and the brackets do not
  // matter.
  SetHeader({"!MAIL FROM: <me@x>", "!RCPT TO: <C@D>", "!RCPT TO: <a@b>", "To: a@b", "Cc: Eva <c@d>"});
  EXPECT_FALSE(RecreateRcptToLines(header, false));
  EXPECT_FALSE(header.Changed);
}

TEST_F(HeaderFix, EnvelopeRecipientsRebuiltInFieldOrder) {
  SetHeader({"!MAIL FROM: <me@x>", "!RCPT TO: <a@b>", "!RCPT TO: <extra@x>", "To: a@b",
             "Cc: c@d", "Subject: s"});
  // The new lines follow "!MAIL FROM": first the field recipients in field order, then the old
  // envelope recipient no field names.
  EXPECT_TRUE(RecreateRcptToLines(header, false));
  EXPECT_EQ(header.Lines(),
            (std::vector<std::string>{"!MAIL FROM: <me@x>", "!RCPT TO: <a@b>", "!RCPT TO: <c@d>",
                                      "!RCPT TO: <extra@x>", "To: a@b", "Cc: c@d", "Subject: s"}));
}

TEST_F(HeaderFix, EnvelopeRecipientsWithoutDuplicatesAndWithoutBcc) {
  // Envelope lines before "!MAIL FROM", a recipient named twice in the
  // fields and twice in the envelope, and two Bcc lines.
  SetHeader({"!RCPT TO: <a@b>", "!RCPT TO: <A@B>", "!MAIL FROM: <me@x>", "To: a@b, A@B",
             "Bcc: hidden@x", "Cc: c@d", "BCC: other@x"});
  // Envelope lines before "!MAIL FROM" are removed, and the new ones go after it. a@b and A@B
  // count once. Bcc addresses stay as recipients while every Bcc line, in any case, is removed.
  EXPECT_TRUE(RecreateRcptToLines(header, false));
  EXPECT_EQ(header.Lines(),
            (std::vector<std::string>{"!MAIL FROM: <me@x>", "!RCPT TO: <a@b>", "!RCPT TO: <c@d>",
                                      "!RCPT TO: <hidden@x>", "!RCPT TO: <other@x>", "To: a@b, A@B",
                                      "Cc: c@d"}));
  // Matching lists still lose their Bcc line.
  SetHeader({"!MAIL FROM: <me@x>", "!RCPT TO: <a@b>", "To: a@b", "Bcc: a@b"});
  EXPECT_TRUE(RecreateRcptToLines(header, false));
  EXPECT_EQ(header.Lines(), (std::vector<std::string>{"!MAIL FROM: <me@x>", "!RCPT TO: <a@b>", "To: a@b"}));
}

TEST_F(HeaderFix, EnvelopeRecipientsOfANewsMessage) {
  SetHeader({"From: f@x", "To: a@b", "Bcc: c@d"});
  // Without "!MAIL FROM" and "!RCPT TO" nothing happens unless the second argument forces it. When
  // forced, the lines go after the first header line.
  EXPECT_FALSE(RecreateRcptToLines(header, false));
  EXPECT_FALSE(header.Changed);
  EXPECT_TRUE(RecreateRcptToLines(header, true));
  EXPECT_EQ(header.Lines(),
            (std::vector<std::string>{"From: f@x", "!RCPT TO: <a@b>", "!RCPT TO: <c@d>", "To: a@b"}));
  SetHeader({});
  // An empty header gives nothing to insert, even when forced.
  EXPECT_FALSE(RecreateRcptToLines(header, true));
}

TEST_F(HeaderFix, EnvelopeRecipientsAgreeWithThePlainWay) {
  // The plain way: duplicates dropped by a search of the kept ones, each
  // named recipient searched among the old ones, lines deleted and inserted
  // one by one.
  auto same = [](std::string a, std::string b) {
    for (std::string* s : {&a, &b})
      if (s->size() >= 2 && s->front() == '<' && s->back() == '>') *s = s->substr(1, s->size() - 2);
    return SameText(a, b);
  };
  // Keeps the first of each group of equal addresses and reports whether any were dropped.
  auto unique = [&](std::vector<std::string>& list) {
    std::vector<std::string> kept;
    for (const std::string& s : list)
      if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return same(k, s); }))
        kept.push_back(s);
    const bool removed = kept.size() != list.size();
    list = kept;
    return removed;
  };
  auto isRcpt = [](const std::string& l) { return StartsText("!RCPT TO:", l); };
  const char* const pool[] = {"!MAIL FROM: <m@x>", "!RCPT TO: <a@b>", "!RCPT TO: <A@B>", "!rcpt to: c@d",
                              "!RCPT TO: <e@f>", "To: a@b", "To: \"Eva, E\" <c@d>, x@y", "CC: A@b, <e@f>",
                              "BCC: g@h", "Bcc: \"q\"<a@b>", "Subject: s", "To: nobody", "cc: \"open <z@z>"};
  std::mt19937 random(13);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines;
    for (int i = int(random() % 10); i > 0; --i) lines.push_back(pool[random() % 13]);
    // The forcing argument is true in about half the rounds.
    const bool always = random() % 2;
    SetHeader(lines);
    SCOPED_TRACE(JoinLines(lines, "|"));
    bool expectChanged = false;
    std::vector<std::string> expected = lines;
    // The check runs when forced, or when the header holds both envelope fields.
    if (always || (header.HasField("!MAIL FROM") && header.HasField("!RCPT TO"))) {
      std::vector<std::string> old, fresh;
      for (const std::string& l : lines)
        if (isRcpt(l)) old.push_back(Trim(l.substr(l.find(':') + 1)));
      // The model gathers field recipients kind by kind, To then CC then BCC, each kind in header
      // order.
      for (const char* field : {"To", "CC", "BCC"})
        for (int i = 0; i < header.Count(); ++i)
          if (StartsText(std::string(field) + ": ", header.Get(i)))
            ExtractRecipients(header.GetFieldAt(i, true), fresh);
      // Duplicate envelope lines alone already force a rebuild.
      bool differ = unique(old);
      unique(fresh);
      std::vector<std::string> remaining = old;
      // Each field address uses up one matching old address; an address with no match marks the
      // lists as different.
      for (const std::string& address : fresh) {
        auto it = std::find_if(remaining.begin(), remaining.end(), [&](const std::string& r) { return same(r, address); });
        if (it != remaining.end())
          remaining.erase(it);
        else
          differ = true;
      }
      // The lines are rebuilt when a field address is new or an old one is left unnamed.
      if (differ || !remaining.empty()) {
        std::erase_if(expected, isRcpt);
        int at = 0;
        while (at < int(expected.size()) && !StartsText("!MAIL FROM: ", expected[size_t(at)])) ++at;
        // The lines go after "!MAIL FROM". Without it they go at position 1, or at 0 in an empty
        // header.
        at = at == int(expected.size()) ? std::min(1, at) : at + 1;
        fresh.insert(fresh.end(), remaining.begin(), remaining.end());
        // Inserting from the back at one fixed position leaves the lines in list order.
        for (size_t k = fresh.size(); k-- > 0;) expected.insert(expected.begin() + at, "!RCPT TO: " + fresh[k]);
        expectChanged = true;
      }
      // Bcc lines go whenever the check runs, even without a rebuild, and their removal counts as
      // a change.
      expectChanged |= std::erase_if(expected, [](const std::string& l) { return StartsText("BCC: ", l); }) > 0;
    }
    EXPECT_EQ(RecreateRcptToLines(header, always), expectChanged);
    EXPECT_EQ(header.Lines(), expected);
    EXPECT_EQ(header.Changed, expectChanged);
  }
}

TEST_F(HeaderFix, ConvertHeaderTo8BitOnce) {
  SetHeader({"Subject: =?iso-8859-1?Q?Gr=FC=DFe?=", "X-Plain: abc", "From: =?iso-8859-1?Q?J=F6rg?= <j@x>"});
  // Encoded words are decoded in place, and a marker line naming the converted fields is appended.
  EXPECT_TRUE(ConvertHeaderLinesTo8Bit(header, charsets));
  EXPECT_EQ(header.Lines(),
            (std::vector<std::string>{"Subject: Gr\xfc\xdf" "e", "X-Plain: abc", "From: J\xf6rg <j@x>",
                                      "X-CopyIf-Converted-Headers: From, Subject"}));
  header.Changed = false;
  // Nothing is left to decode, so a second call reports no change.
  EXPECT_FALSE(ConvertHeaderLinesTo8Bit(header, charsets));
  EXPECT_FALSE(header.Changed);
  SetHeader({"X-Plain: abc"});
  // With nothing decoded, no marker line is added.
  EXPECT_FALSE(ConvertHeaderLinesTo8Bit(header, charsets));
  EXPECT_EQ(header.Count(), 1);
}

TEST_F(HeaderFix, OEKillFalseReBug) {
  const Case cases[] = {
      {"Subject: AW: Hallo", "Subject: XX: AW: Hallo"},
      {"Subject: Ab: x", "Subject: XX: Ab: x"},
      {"Subject: Re: x", "Subject: Re: x"},
      {"Subject: Info: x", "Subject: Info: x"},  // colon at position 5
      {"Subject: A1: x", "Subject: A1: x"},
      {"Subject: Hallo", "Subject: Hallo"},
  };
  for (const Case& c : cases) {
    SetHeader({c.before});
    const bool fixed = FixOEKillFalseReSubject(header, charsets);
    EXPECT_EQ(header.Get(0), c.after);
    EXPECT_EQ(fixed, std::string(c.before) != c.after);
    EXPECT_EQ(header.HasField("X-CopyIf-OE-KillFalseRe-Bug"), fixed);
  }
  SetHeader({"Subject: AW: x", "References: <a@b>"});
  // A References line or an empty subject turns the fix off.
  EXPECT_FALSE(FixOEKillFalseReSubject(header, charsets));
  SetHeader({"Subject: "});
  EXPECT_FALSE(FixOEKillFalseReSubject(header, charsets));
}

TEST_F(HeaderFix, BodyHeaderLines) {
  // One list is reused and cleared for each row.
  THeader hlist(&charsets);
  struct Row {
    bool allowX, allowAny;
    std::vector<std::string> body, bodyAfter, taken;
  } rows[] = {
      {true, false, {"X-No-Archive: yes", "", "Text"}, {"Text"}, {"X-No-Archive: yes"}},
      {false, false, {"X-No-Archive: yes", "", "Text"}, {"X-No-Archive: yes", "", "Text"}, {}},
      {false, true, {"@Followup-To: poster", "X-A: b", "Text"}, {"X-A: b", "Text"}, {"Followup-To: poster"}},
      {true, true, {"@Followup-To: poster", "X-A: b", "", "", "Text"}, {"Text"}, {"Followup-To: poster", "X-A: b"}},
      {true, false, {"x-lower: no", "Text"}, {"x-lower: no", "Text"}, {}},
      {true, false, {"X-Broken", "Text"}, {"X-Broken", "Text"}, {}},
      {true, false, {"", "  ", "Text"}, {"Text"}, {}},  // leading empty lines always go
      {true, false, {"", ""}, {""}, {}},
      {true, false, {"X-Only: one"}, {}, {"X-Only: one"}},
      // A name no field can have stays text.
      {true, false, {"X-F\xC3\xB6\xC3\xB6: bar", "Text"}, {"X-F\xC3\xB6\xC3\xB6: bar", "Text"}, {}},
      {true, true, {"@Wer ist da: ich", "Text"}, {"@Wer ist da: ich", "Text"}, {}},
  };
  // Header lines are taken from the start of the body: "X-" lines only with the first switch, with
  // the prefix case-sensitive; "@" lines, with the "@" dropped, only with the second switch.
  // Taking stops at the first line that is not allowed, and empty lines after a taken block are
  // removed. A line without a colon, or with a name no field can have, stays text.
  for (const Row& r : rows) {
    // The body gets no charset set.
    TCharsetStringlist body(nullptr);
    body.Assign(r.body);
    hlist.Clear();
    TakeHeadersFromBody(body, r.allowX, r.allowAny, hlist);
    EXPECT_EQ(body.Lines(), r.bodyAfter) << r.body[0];
    EXPECT_EQ(hlist.Lines(), r.taken) << r.body[0];
  }
}
