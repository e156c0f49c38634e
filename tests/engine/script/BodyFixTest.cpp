/*
 * Tests the body-correction routines on plain line lists. These cover quote-prefix normalisation
 * by CheckBodyLines under the quote options, removal of empty trailing lines and trailing blanks,
 * and the repair of quote lines broken by wrapping and of begin lines with a doubled blank. The
 * helpers load lines into a list with no charset and Changed cleared, then run one routine. Each
 * routine's return value is checked both against the Changed flag and against a real difference in
 * the lines.
 */
#include "uBodyFix.h"

#include <gtest/gtest.h>

#include <random>

#include "SysUtils.h"
#include "uArtikel.h"
#include "uTools.h"

namespace {

// One input line and the line expected after the routine under test; a row whose two lines match
// asserts that the routine leaves it alone.
struct Case {
  const char* before;
  const char* after;
};

// Runs CheckBodyLines on a fresh list and checks that its result agrees with the Changed flag and
// with a real difference in the lines, so a report of change without one, or the reverse, fails in
// every test using this helper.
std::vector<std::string> Corrected(const std::vector<std::string>& lines, const TQuoteOptions& options) {
  TCharsetStringlist body(nullptr);
  body.Assign(lines);
  // Cleared after Assign so that Changed afterwards reflects only what the correction did.
  body.Changed = false;
  const bool changed = CheckBodyLines(body, options);
  EXPECT_EQ(changed, body.Changed);
  EXPECT_EQ(changed, body.Lines() != lines);
  return body.Lines();
}

// Single-line shortcut; with no options given, the defaults apply.
std::string One(const std::string& line, const TQuoteOptions& options = {}) {
  return Corrected({line}, options)[0];
}

// A plain list (no charset) holding Lines, marked unchanged.
struct TList : TCharsetStringlist {
  // Same preparation as in Corrected, for routines that take the list directly and are checked by
  // the caller.
  explicit TList(const std::vector<std::string>& lines) : TCharsetStringlist(nullptr) {
    Assign(lines);
    Changed = false;
  }
};

}  // namespace

// Under the defaults, quote characters separated by single blanks are merged ("> > >text" gives
// ">>> text"), one blank goes before the text, and different quote characters get blanks between
// them ("|>text" gives "| > text"); extra indentation after the prefix is kept, and a bare prefix
// loses its trailing blank.
TEST(QuoteLine, PrefixesWithTheDefaults) {
  const Case cases[] = {
      {">>text", ">> text"},
      {"> text", "> text"},
      {">  indented", ">  indented"},
      {"> > >text", ">>> text"},
      {"|>text", "| > text"},
      {">|>x", "> | > x"},
      {">>>", ">>>"},
      {"> > ", ">>"},
      {">", ">"},
      {"text > x", "text > x"},
      {"", ""},
      {">\ttab", "> \ttab"},
      {"> >  deep", ">>  deep"},
  };
  // The input is streamed into the failure message so that a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(One(c.before), c.after) << c.before;
}

// Each row changes the defaults: with CheckQuotes off nothing changes, without the text blank the
// prefix is only merged, and without the different-character blank "|>text" only gains the text
// blank. A character missing from AllowedQuoteChars ends the prefix, so under ">" the line
// "|>text" is not quoted, and an empty set leaves every line alone.
TEST(QuoteLine, SwitchesFromTheProfile) {
  struct Row {
    bool check, spaceText, spaceDiff;
    const char* allowed;
    const char* before;
    const char* after;
  } rows[] = {
      {false, true, true, ">|", ">>text", ">>text"},
      {true, false, true, ">|", ">>text", ">>text"},
      {true, false, true, ">|", "> > text", ">>text"},
      {true, false, true, ">|", ">  indented", ">  indented"},
      {true, true, false, ">|", "|>text", "|> text"},
      {true, true, true, ">", "|>text", "|>text"},
      {true, true, true, ">:", ":>text", ": > text"},
      {true, true, true, "", ">text", ">text"},
  };
  for (const Row& r : rows) {
    TQuoteOptions o;
    o.CheckQuotes = r.check;
    o.AddSpaceBetweenQuoteAndText = r.spaceText;
    o.AddSpaceBetweenDifferentQuoteChars = r.spaceDiff;
    o.AllowedQuoteChars = r.allowed;
    EXPECT_EQ(One(r.before, o), r.after) << r.before << " allowed " << r.allowed;
  }
}

TEST(QuoteLine, ContinuationLinesFollowTheirQuoteLine) {
  // The quote line moves its text one column to the right; the indented line
  // after it follows, an unindented one does not.
  EXPECT_EQ(Corrected({">>text", "  more", "  again"}, {}),
            (std::vector<std::string>{">> text", "   more", "  again"}));
  // Merging "> > >" into ">>> " shortens the prefix by one column (five to four), so the
  // continuation line drops from six leading blanks to five.
  EXPECT_EQ(Corrected({"> > >text", "      more"}, {}),
            (std::vector<std::string>{">>> text", "     more"}));
  // An empty line ends the continuation, so the indented line after it keeps its blanks.
  EXPECT_EQ(Corrected({">>text", "", "  more"}, {}),
            (std::vector<std::string>{">> text", "", "  more"}));
  // A plain unindented line ends it as well.
  EXPECT_EQ(Corrected({">>text", "plain", "  more"}, {}),
            (std::vector<std::string>{">> text", "plain", "  more"}));
  // A kept indentation after a moved line keeps its text column.
  EXPECT_EQ(Corrected({">>text", ">>   more"}, {}),
            (std::vector<std::string>{">> text", ">>    more"}));
}

// Lines from the signed-message begin marker through the signature end marker are left alone,
// including the signature begin line inside; correction resumes after the end marker, as the last
// line shows.
TEST(QuoteLine, ProtectedRegions) {
  const std::vector<std::string> body = {
      ">>a", "-----BEGIN PGP SIGNED MESSAGE-----", ">>b", "-----BEGIN PGP SIGNATURE-----",
      ">>c", "-----END PGP SIGNATURE-----", ">>d"};
  EXPECT_EQ(Corrected(body, {}),
            (std::vector<std::string>{">> a", "-----BEGIN PGP SIGNED MESSAGE-----", ">>b",
                                      "-----BEGIN PGP SIGNATURE-----", ">>c",
                                      "-----END PGP SIGNATURE-----", ">> d"}));
  // The END line is corrected like any other line; the BEGIN line is not.
  TQuoteOptions o;
  // The markers are regular expressions; ">>end" ending the region under "^>>END" shows they match
  // without regard to case, and the lowercase default begin below shows the same.
  o.DoNotChangeBegin = "^>>begin";
  o.DoNotChangeEnd = "^>>END";
  EXPECT_EQ(Corrected({">>begin", ">>x", ">>end"}, o),
            (std::vector<std::string>{">>begin", ">>x", ">> end"}));
  // An unclosed region protects the rest.
  EXPECT_EQ(Corrected({"-----begin pgp", ">>x", ">>y"}, {}),
            (std::vector<std::string>{"-----begin pgp", ">>x", ">>y"}));
  // An invalid pattern makes CheckBodyLines throw EPerlRe instead of ignoring the pattern.
  o.DoNotChangeBegin = "(";
  EXPECT_THROW(Corrected({"x"}, o), EPerlRe);
  EXPECT_EQ(Corrected({"", ""}, o), (std::vector<std::string>{"", ""}));  // met only on text
}

// DelAtBegin strips exactly that text from the start of a line even with the quote check off: "|x"
// lacks the blank and "a | b" has it elsewhere, so both stay.
TEST(QuoteLine, DelAtBeginWorksWithoutTheQuoteCheck) {
  TQuoteOptions o;
  o.DelAtBegin = "| ";
  o.CheckQuotes = false;
  EXPECT_EQ(Corrected({"| >>x", "|x", "a | b"}, o), (std::vector<std::string>{">>x", "|x", "a | b"}));
  o.CheckQuotes = true;
  // With the check on, removal and quote correction combine: "| >>x" loses "| " and then gains the
  // text blank.
  EXPECT_EQ(One("| >>x", o), ">> x");
  // A quote prefix that needs nothing more keeps the removal.
  EXPECT_EQ(One("| >> x", o), ">> x");
  // After removal a bare prefix gets no blank, as no text follows it.
  EXPECT_EQ(One("| >>", o), ">>");
}

// An entry holding CR LF breaks is corrected piece by piece; the empty piece and the unquoted "c"
// pass through.
TEST(QuoteLine, PiecesOfAMultiLineEntry) {
  EXPECT_EQ(One(">>a\r\n>>b\r\n\r\nc"), ">> a\r\n>> b\r\n\r\nc");
}

// With Utf8 set, allowed quote characters are whole multibyte sequences, so the two-byte » counts
// as one quote character distinct from ">" and earns the blank between different characters.
TEST(QuoteLine, Utf8QuoteCharactersStayWhole) {
  TQuoteOptions o;
  o.Utf8 = true;
  o.AllowedQuoteChars = ">\xC2\xBB";  // > and »
  EXPECT_EQ(One("\xC2\xBB>text", o), "\xC2\xBB > text");
  EXPECT_EQ(One("\xC2\xBB\xC2\xBBtext", o), "\xC2\xBB\xC2\xBB text");
  // « shares its lead byte with »; since it is not taken as a quote, the match uses the whole
  // sequence and not single bytes.
  EXPECT_EQ(One("\xC2\xABtext", o), "\xC2\xABtext");  // « is no quote character
}

// Trailing lines that are empty or blank-only are removed from the body and, when given, from the
// signature list; a body of only empty lines keeps one empty line, while the signature may end up
// with none.
TEST(BodyLines, EmptyLinesAtTheEnd) {
  TList body({"", "", ""});
  TList sig({"", " "});
  EXPECT_TRUE(DeleteEmptyLinesAtEnd(body, &sig));
  EXPECT_EQ(body.Lines(), std::vector<std::string>{""});
  EXPECT_EQ(sig.Count(), 0);
  // Empty lines inside the body stay; only the tail " \t", "" goes.
  body.Assign({"a", "", "b", " \t", ""});
  sig.Assign({"s", ""});
  EXPECT_TRUE(DeleteEmptyLinesAtEnd(body, &sig));
  EXPECT_EQ(body.Lines(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(sig.Lines(), std::vector<std::string>{"s"});
  body.Changed = false;
  // With no signature and nothing to remove, the call returns false and leaves Changed cleared.
  EXPECT_FALSE(DeleteEmptyLinesAtEnd(body, nullptr));
  EXPECT_FALSE(body.Changed);
}

// Only spaces are trimmed, and a tab stops the trimming, so "a \t " keeps its tab and the blank
// before it; any line ending in "-- " keeps that blank, not only the bare delimiter line.
TEST(BodyLines, TrailingBlanks) {
  const Case cases[] = {
      {"text   ", "text"}, {"-- ", "-- "}, {"a -- ", "a -- "}, {"tab\t", "tab\t"},
      {"a \t ", "a \t"},  {"   ", ""},    {"", ""},
  };
  for (const Case& c : cases) {
    std::string line = c.before;
    // The return value reports whether the line was altered.
    EXPECT_EQ(RTrimLineKeepSigDelimiter(line), std::string(c.before) != c.after) << c.before;
    EXPECT_EQ(line, c.after);
  }
  // DeleteBlanksAtEndOfLines applies the same trimming to every line of the list.
  TList list({"a  ", "b", "-- "});
  EXPECT_TRUE(DeleteBlanksAtEndOfLines(list));
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b", "-- "}));

  // Flowed text keeps the blank of a soft break (with delsp=yes the one before too).
  struct Kept {
    const char* before;
    size_t keep;
    const char* after;
  } kept[] = {
      {"text   ", 1, "text "}, {"text ", 1, "text "},   {"text", 1, "text"},   {"   ", 1, " "},
      {"-- ", 1, "-- "},      {"text   ", 2, "text  "}, {"text ", 2, "text "}, {"tab	  ", 1, "tab	 "},
  };
  // The second argument is the number of trailing spaces that may remain: with 1, "text   " keeps
  // one and "   " becomes " "; with 2, "text   " keeps two; a line with no more than that many is
  // unchanged.
  for (const Kept& k : kept) {
    std::string line = k.before;
    EXPECT_EQ(RTrimLineKeepSigDelimiter(line, k.keep), std::string(k.before) != k.after) << k.before;
    EXPECT_EQ(line, k.after) << k.before;
  }
}

// Counts leading '>' characters across single blanks; unquoted text, text indented before its
// first '>' and text starting with another quote character all give 0, while an empty line or a
// prefix followed only by whitespace gives -1.
TEST(OERepairs, QuoteLevel) {
  EXPECT_EQ(QuoteLevel(""), -1);
  EXPECT_EQ(QuoteLevel("text"), 0);
  EXPECT_EQ(QuoteLevel(" > text"), 0);
  EXPECT_EQ(QuoteLevel("> text"), 1);
  EXPECT_EQ(QuoteLevel("> > >text"), 3);
  EXPECT_EQ(QuoteLevel(">> \t"), -1);
  EXPECT_EQ(QuoteLevel("|> text"), 0);
}

TEST(OERepairs, BrokenQuoteLinesAreJoined) {
  // 70 characters including the '>'; this length joins in the first row, while 41 and 86
  // characters in later rows do not.
  const std::string a70 = ">" + std::string(69, 'a');
  const std::string a60 = ">" + std::string(59, 'a');
  const std::string b10 = "tail words";
  struct Row {
    std::vector<std::string> before, after;
  } rows[] = {
      {{a70, b10, "next"}, {a70 + " " + b10, "next"}},
      {{a70, b10}, {a70, b10}},                                       // the last pair is never examined
      {{a70, "^" + b10, "next"}, {a70, "^" + b10, "next"}},           // a caret line stays
      {{a70, "   ", "next"}, {a70, "   ", "next"}},                   // blanks only
      {{">" + std::string(40, 'a'), b10, "next"}, {">" + std::string(40, 'a'), b10, "next"}},  // short
      {{">" + std::string(85, 'a'), b10, "next"}, {">" + std::string(85, 'a'), b10, "next"}},  // too long
      {{a60, "a" + std::string(20, 'b') + " c", "next"}, {a60, "a" + std::string(20, 'b') + " c", "next"}},
      {{a60, "a b" + std::string(20, 'c'), "next"}, {a60 + " a b" + std::string(20, 'c'), "next"}},
      {{a60, std::string(20, 'c'), "next"}, {a60 + " " + std::string(20, 'c'), "next"}},  // no blank at all
      // Every wrapped piece at once: a second pass would find nothing to join.
      {{a60, b10, b10, "next"}, {a60 + " " + b10 + " " + b10, "next"}},
      {{a60, b10, b10, b10, "next"}, {a60 + " " + b10 + " " + b10, b10, "next"}},  // up to the length limit
      {{a60, b10, b10}, {a60 + " " + b10, b10}},
      {{"text", b10, "next"}, {"text", b10, "next"}},
      // Inside an inline PGP block the lines are signed as they stand.
      {{"-----BEGIN PGP SIGNED MESSAGE-----", a70, b10, "-----BEGIN PGP SIGNATURE-----",
        "-----END PGP SIGNATURE-----", a70, b10, "next"},
       {"-----BEGIN PGP SIGNED MESSAGE-----", a70, b10, "-----BEGIN PGP SIGNATURE-----",
        "-----END PGP SIGNATURE-----", a70 + " " + b10, "next"}},
  };
  // The result is true exactly when some line changed.
  for (const Row& r : rows) {
    TList body(r.before);
    EXPECT_EQ(RepairOEQuoteLines(body), r.before != r.after);
    EXPECT_EQ(body.Lines(), r.after);
  }
}

TEST(OERepairs, ManyLinesAgreeWithJoiningPairByPair) {
  // The plain walk: each pair decided alone, as the first two of three lines,
  // the second line of a joined pair deleted at once.
  const std::vector<std::string> pool = {">" + std::string(69, 'a'), "tail words", "^tail", ">" + std::string(59, 'a'),
                                         "a b" + std::string(20, 'c'), "text", "", "> short", std::string(20, 'c')};
  // A fixed seed keeps the 3000 random bodies, each of 0 to 13 lines from the pool, the same on
  // every run.
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> before;
    for (int i = int(random() % 14); i > 0; --i) before.push_back(pool[random() % pool.size()]);
    std::vector<std::string> expected = before;
    // Reference model: a pair is tested only while a real third line follows it, with "x" standing
    // in for that line; on a join the first line is replaced and the second erased without
    // advancing i, so the joined line is tried again with its new neighbour.
    for (size_t i = 0; i + 2 < expected.size();) {
      TList pair({expected[i], expected[i + 1], "x"});
      if (!RepairOEQuoteLines(pair)) {
        ++i;
        continue;
      }
      // The joined line may take the next piece too.
      expected[i] = pair.Lines()[0];
      expected.erase(expected.begin() + std::ptrdiff_t(i) + 1);
    }
    TList body(before);
    // On failure the body is shown with '|' between its lines.
    SCOPED_TRACE(JoinLines(before, "|"));
    EXPECT_EQ(RepairOEQuoteLines(body), expected != before);
    EXPECT_EQ(body.Lines(), expected);
  }
}

// A lowercase "begin" followed by exactly two blanks and more text loses one blank; three blanks,
// nothing after the blanks, a '-' after them, a capital B or a single blank leave the line
// unchanged.
TEST(OERepairs, BeginLinesWithADoubledBlank) {
  const Case cases[] = {
      {"begin  644 file.txt", "begin 644 file.txt"},
      {"begin  x", "begin x"},
      {"begin   644 x", "begin   644 x"},
      {"begin  -x", "begin  -x"},
      {"begin  ", "begin  "},
      {"Begin  644 x", "Begin  644 x"},
      {"begin 644 x", "begin 644 x"},
  };
  for (const Case& c : cases) {
    TList lines({c.before});
    EXPECT_EQ(HasOEBeginBug(lines), std::string(c.before) != c.after) << c.before;
    EXPECT_EQ(lines.Get(0), c.after);
  }
}
