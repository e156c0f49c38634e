/*
 * Tests the message model: a line reader (TFastLineRead), a piece buffer for output text
 * (TTextPieces), and TArtikel, which loads a message, splits it into protected lines, header, MIME
 * parts, bodies and signatures, and writes it back. Most tests load a file or string into the
 * fixture's TArtikel, change a list, and compare GetText, GetFinalText or Saved with the expected
 * bytes. Parsing is lazy, so several tests first force every part to be parsed or marked changed
 * and check that the output stays the same. A plain scan of boundary lines serves as the reference
 * for MissingMultipartClosings. The Signing fixture points the PGP program setting and TMPDIR at
 * test folders and restores both afterwards.
 */
#include "uArtikel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Process.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uEinstellungen.h"
#include "uHeaderCoding.h"

namespace fs = std::filesystem;

namespace {

// Turns every LF into CR LF, so "a\nb\n" becomes "a\r\nb\r\n"; a CR LF already in the input would
// become CR CR LF, so callers pass LF-only text.
std::string CRLF(std::string_view lf) { return StringReplace(lf, "\n", "\r\n"); }

// What saving writes: the pieces of the final text, with bare LF line ends
// when the message had them.
std::string Saved(TArtikel& art) {
  // The pieces are filled by the same code that builds GetFinalText, and the check below makes
  // sure they join to exactly that text before the marked walk is used.
  TTextPieces pieces;
  art.GetFinalPieces(pieces);
  EXPECT_EQ(pieces.Join(), art.GetFinalText());
  std::string text;
  pieces.ForEachMarked([&](std::string_view piece, bool verbatim) {
    std::string bytes(piece);
    // Every CR goes, not only those before an LF; verbatim pieces keep their bytes, which is what
    // lets non-ASCII-compatible text keep its CR bytes in an LF file.
    if (art.LineEndsLFOnly && !verbatim) std::erase(bytes, '\r');
    text += bytes;
  });
  return text;
}

// Each test gets a fresh TArtikel built from an internal charset and two comma-separated charset
// lists, plus a temporary folder for files.
class Artikel : public ::testing::Test {
protected:
  // The charset tables are loaded once for the whole suite, before any TArtikel converts text.
  static void SetUpTestSuite() { LoadCharsetTables(); }
  TArtikel art{"windows-1252", "us-ascii,iso-8859-1,iso-8859-15,utf-8",
               "us-ascii,iso-8859-1,utf-8"};
  TempDir dir;

  // Goes through a real file, so the file-reading path (buffer sizing, line-end detection) runs
  // rather than LoadFromString; the default name makes repeated calls overwrite the same file.
  void LoadFile(const std::string& content, const std::string& name = "m.msg") {
    WriteFile(dir / name, content);
    art.LoadFromFile(dir / name);
  }
  // Parses every header, body and signature, which must not change the output.
  void TouchAll() {
    // The three calls are made only for their side effect of parsing the part; their results are
    // thrown away.
    for (int i = 0; i < art.Parts.Count(); ++i) {
      art.Parts.Items(i)->Header();
      art.Parts.Items(i)->Body();
      art.Parts.Items(i)->HasSignature();
    }
  }
  // Marks every list changed, so every part is written from its lines.
  void RebuildAll() {
    TouchAll();
    for (int i = 0; i < art.Parts.Count(); ++i) {
      TMIMEPart* p = art.Parts.Items(i);
      // A part's header is marked only when the message is split into MIME parts; otherwise it
      // stays as loaded and only the message header is marked below.
      p->Header().Changed = p->Parts->IsSplit();
      // Binary attachments are not line text; no correction rewrites them.
      if (p->GetMIMEInfo().ContentClass < ccApplication) p->Body().Changed = true;
    }
    // The message header is marked last, after every part has been parsed by TouchAll.
    art.Header.Changed = true;
  }
  // Both helpers return a copy of the lines of the given part (zero-based, default the first);
  // BodyLines parses the body on first use.
  std::vector<std::string> BodyLines(int part = 0) { return art.Parts.Items(part)->Body().Lines(); }
  std::vector<std::string> SigLines(int part = 0) { return art.Parts.Items(part)->Sig().Lines(); }
};

// ---------------------------------------------------------------------------
// A varied corpus of well-formed messages, written with LF and turned into
// CR LF where a case says so.

std::string Base64Lines(std::string_view bytes) {
  // EncodeBase64 breaks its output with CR LF; turning that into LF keeps each corpus text
  // LF-only, so CRLF() later gives uniform line ends.
  return StringReplace(EncodeBase64(bytes), "\r\n", "\n");
}
std::string QPLines(std::string_view text) {
  // As with Base64Lines, the encoder's CR LF breaks become LF so the sample stays LF-only.
  return StringReplace(EncodeQuotedPrintable(text, true), "\r\n", "\n");
}

// One corpus message: a name for the trace, its LF text, and how many lines at start and end are
// protected (copied into SafeReg1 and SafeReg2 before loading).
struct Sample {
  const char* name;
  std::string text;  // LF line ends
  int safeReg1 = 0, safeReg2 = 0;
};

std::vector<Sample> Corpus() {
  std::string binary;
  // Because 37 is odd, any 256 consecutive values of i give every byte value once, so the 700
  // bytes hold all 256 values including NUL, CR and LF; i = 0 gives 11, i = 1 gives 48.
  for (int i = 0; i < 700; ++i) binary += char((i * 37 + 11) & 0xFF);
  // Cases cover folded headers, a signature, envelope lines and 8-bit text, nested multiparts with
  // preamble and epilogue, a part without header, protected lines (including more protected than
  // the file has: 3 asked, 2 present), a header alone and an empty body.
  return {
      {"posting with folds and signature",
       "Path: not-for-mail\n"
       "From: Max Muster <max@example.org>\n"
       "Newsgroups: de.test,\n"
       "\tde.alt.test\n"
       "Subject: Re: a long subject\n"
       "  that is folded twice\n"
       " here\n"
       "References: <a@example.org> <b@example.org>\n"
       "\n"
       "Max wrote:\n"
       "> quoted\n"
       ">> deeper\n"
       "\n"
       "My answer.\n"
       "-- \n"
       "Max\n"},
      {"mail with envelope lines and 8-bit header and body",
       "!MAIL FROM:<max@example.org>\n"
       "!RCPT TO:<eva@example.org>\n"
       "From: max@example.org\n"
       "To: eva@example.org\n"
       "Subject: Gr\xFC\xDF"
       "e\n"
       "MIME-Version: 1.0\n"
       "Content-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: 8bit\n"
       "\n"
       "Sch\xF6nen Tag noch.\n"},
      {"multipart/mixed with preamble, epilogue, quoted-printable and base64",
       "From: a@example.org\n"
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"=_outer\"\n"
       "\n"
       "This is a multi-part message in MIME format.\n"
       "\n"
       "--=_outer\n"
       "Content-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n"
       "\n" +
           QPLines("Gr\xFC\xDF"
                   "e aus K\xF6ln,\r\nein sehr langer Absatz, der mit einem weichen Umbruch "
                   "auf die n\xE4"
                   "chste Zeile geht, wenn er lang genug ist.\r\n-- \r\nSig") +
           "\n"
           "--=_outer\n"
           "Content-Type: application/octet-stream; name=\"data.bin\"\n"
           "Content-Transfer-Encoding: base64\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\n"
           "\n" +
           Base64Lines(binary) +
           "\n"
           "--=_outer--\n"
           "\n"
           "This is the epilogue.\n"},
      {"multipart/alternative without preamble",
       "From: a@example.org\n"
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/alternative;\n"
       " boundary=alt42\n"
       "\n"
       "--alt42\n"
       "Content-Type: text/plain; charset=us-ascii\n"
       "\n"
       "Plain text.\n"
       "\n"
       "--alt42\n"
       "Content-Type: text/html; charset=us-ascii\n"
       "\n"
       "<p>Plain text.</p>\n"
       "--alt42--\n"},
      {"nested multiparts",
       "From: a@example.org\n"
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"outer\"\n"
       "\n"
       "--outer\n"
       "Content-Type: multipart/alternative; boundary=\"inner\"\n"
       "\n"
       "--inner\n"
       "Content-Type: text/plain\n"
       "\n"
       "text\n"
       "--inner\n"
       "Content-Type: text/html\n"
       "\n"
       "<b>text</b>\n"
       "--inner--\n"
       "\n"
       "--outer\n"
       "Content-Type: text/plain; name=\"note.txt\"\n"
       "Content-Transfer-Encoding: base64\n"
       "\n" +
           Base64Lines("a note\r\nwith two lines\r\n") +
           "\n"
           "--outer--\n"},
      {"part without header and a part with blank lines before the boundary",
       "MIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=b\n"
       "\n"
       "--b\n"
       "\n"
       "no header here\n"
       "--b\n"
       "Content-Type: text/plain\n"
       "\n"
       "two blank lines follow\n"
       "\n"
       "\n"
       "--b--\n"},
      {"protected lines", "X-Store: 1\nX-Store: 2\nSubject: s\n\nbody\nEND-OF-MESSAGE\n", 2, 1},
      {"fewer lines than protected", "X-Store: 1\nX-Store: 2\n", 3},
      {"header only", "Subject: nothing else\nX-A: b\n"},
      {"empty body", "Subject: empty\n\n"},
  };
}

}  // namespace

// ---------------------------------------------------------------------------
// Line reader

TEST(FastLineRead, ReadsEveryKindOfLineEnd) {
  // "d\r\r\n" yields "d" ended by a bare CR and then an empty line ended by CR LF; LFOnly is true
  // only for "b", the one line ended by a bare LF, and the final "e" has no line end at all.
  TFastLineRead r("a\r\nb\nc\rd\r\r\ne");
  std::vector<std::string> lines;
  std::vector<bool> lf;
  // The loop runs on the byte position rather than Eof, so every line is read including the last
  // one without a line end, whenever Eof turns true.
  while (r.Position < r.Text.size()) {
    lines.emplace_back(r.PeekLine());
    lf.push_back(r.LFOnly);
    r.SkipLine();
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(lf, (std::vector<bool>{false, true, false, false, false, false}));
  EXPECT_TRUE(r.Eof);
}

TEST(FastLineRead, LongLinesWithEveryLineEnd) {
  // Lines longer than the reader's search steps, with the other line-end byte
  // far ahead or missing.
  std::string text;
  std::vector<std::string> expected;
  // Lengths sit around 16 and 256 so lines cross the reader's search steps; within a length the
  // ends run CR LF, LF, CR, and the next line always has text, so a bare CR is never followed by
  // LF and no two ends merge.
  for (size_t length : {0, 1, 15, 16, 17, 31, 255, 256, 257, 700})
    for (std::string_view end : {"\r\n", "\n", "\r"}) {
      // The letter follows the count of lines so far: the first line uses 'a', the fourth 'd', and
      // it wraps after 26.
      expected.push_back(std::string(length, char('a' + expected.size() % 26)));
      text += expected.back();
      text += end;
    }
  // The last line has no line end and is long enough that the search runs to the end of the text
  // without finding either byte.
  expected.push_back(std::string(600, 'z'));
  text += expected.back();
  TFastLineRead r(text);
  std::vector<std::string> lines;
  while (r.Position < r.Text.size()) {
    lines.emplace_back(r.PeekLine());
    r.SkipLine();
  }
  EXPECT_EQ(lines, expected);
}

TEST(FastLineRead, EofLeavesAtMostOneLineEnd) {
  TFastLineRead empty("");
  EXPECT_TRUE(empty.Eof);
  // Eof turns true once at most one line end remains: after skipping "x" only "\r\n" is left,
  // which GetRest returns.
  TFastLineRead r("x\r\n\r\n");
  EXPECT_FALSE(r.Eof);
  EXPECT_EQ(r.PeekLine(), "x");
  EXPECT_EQ(r.PeekLine(), "x");  // peeking does not move
  r.SkipLine();
  EXPECT_TRUE(r.Eof);
  EXPECT_EQ(r.GetRest(), "\r\n");
}

TEST(FastLineRead, PopLastLine) {
  TFastLineRead r("one\r\ntwo\nthree\r\n");
  bool popped = false;
  // After "three\r\n" is taken the text ends in "two\n", so LFOnly is true; after "two" it ends in
  // "one\r\n" and LFOnly is false, so LFOnly describes the line end now at the end of the text.
  EXPECT_EQ(r.PopLastLine(&popped), "three");
  EXPECT_TRUE(popped);
  EXPECT_TRUE(r.LFOnly);
  EXPECT_EQ(r.Text, "one\r\ntwo\n");
  EXPECT_EQ(r.PopLastLine(), "two");
  EXPECT_FALSE(r.LFOnly);
  // The first line is never popped: the call returns "" with popped false and the text stays
  // "one\r\n".
  EXPECT_EQ(r.PopLastLine(&popped), "");  // a single line stays
  EXPECT_FALSE(popped);
  EXPECT_EQ(r.Text, "one\r\n");

  TFastLineRead blank("a\r\n\r\n");
  EXPECT_EQ(blank.PopLastLine(&popped), "");  // the empty line before the final line end
  EXPECT_TRUE(popped);
  EXPECT_EQ(blank.Text, "a\r\n");
  TFastLineRead shortText("x");
  // A text without any line end has no last line to take off.
  EXPECT_EQ(shortText.PopLastLine(&popped), "");
  EXPECT_FALSE(popped);

  TFastLineRead read("a\nb\n");  // lines already read are not taken
  read.PeekLine();
  read.SkipLine();
  read.PeekLine();
  read.SkipLine();
  // After both lines have been read the position is at the end, so nothing is left to pop.
  EXPECT_EQ(read.PopLastLine(&popped), "");
  EXPECT_FALSE(popped);
}

TEST(TextPieces, LineEndsAndTheFinalLineEndAcrossPieces) {
  TTextPieces p;
  // The slot reserves a piece's place; it is filled later with "head\r\n" and still comes first in
  // Join.
  const size_t slot = p.AddSlot();
  p.Append("a\r");
  p.AppendOwned("\nb\r");
  p.Append("");
  p.Append("c\n\r");
  p.AppendOwned("\n");
  p.FillSlot(slot, "head\r\n");
  EXPECT_EQ(p.Join(), "head\r\na\r\nb\rc\n\r\n");
  // Five ends: "head\r\n", the CR LF split over "a\r" and "\nb\r" counted once, the bare CR after
  // "b" (the next bytes are "c"), "c\n", and the CR LF split over the last two pieces.
  EXPECT_EQ(p.CountLineEnds(), 5);
  EXPECT_EQ(p.CountLineEnds(1), 4);
  // From piece 1 on: "a\r" 2, "\nb\r" 3, "" 0, "c\n\r" 3, "\n" 1, which is 9 bytes and 4 line
  // ends.
  EXPECT_EQ(p.Size(1), 9u);
  // The first call removes the CR LF that spans two pieces as one line end; the second then
  // removes the "\n" after "c".
  p.RemoveFinalLineEnd();
  EXPECT_EQ(p.Join(), "head\r\na\r\nb\rc\n");
  p.RemoveFinalLineEnd();
  EXPECT_EQ(p.Join(), "head\r\na\r\nb\rc");
  // Truncate(2) keeps the first two pieces, the filled slot and "a\r".
  p.Truncate(2);
  EXPECT_EQ(p.Join(), "head\r\na\r");

  // Marks go with their pieces, also when pieces are taken off.
  auto marked = [](const TTextPieces& pieces) {
    std::string out;
    pieces.ForEachMarked([&](std::string_view piece, bool verbatim) {
      out += verbatim ? "[" + std::string(piece) + "]" : std::string(piece);
    });
    return out;
  };
  p.AppendVerbatim("v\r\n");
  p.Append("w");
  EXPECT_EQ(marked(p), "head\r\na\r[v\r\n]w");
  p.Truncate(3);
  // The verbatim piece keeps its mark after losing its line end; once Truncate(2) drops it, text
  // appended later is unmarked.
  p.RemoveFinalLineEnd();
  p.RemoveFinalLineEnd();
  p.Append("x");
  EXPECT_EQ(marked(p), "head\r\na\r[v]x");
  p.Truncate(2);
  p.Append("y");
  EXPECT_EQ(marked(p), "head\r\na\ry");
}

TEST(TextPieces, CountsLineEndsOfLongTexts) {
  // The count runs in blocks: texts of many blocks, dense with line ends (more
  // than a byte counter holds) and with every kind of them at block edges.
  for (std::string_view unit : {"\n", "\r\n", "\r", "x\r\nyz\n\r"}) {
    std::string text;
    int expected = 0;
    for (int i = 0; i < 1000; ++i) {
      text += unit;
      expected += unit == "x\r\nyz\n\r" ? 3 : 1;
    }
    EXPECT_EQ(CountLineEnds(text), expected) << unit.size();
    // A leading "a" shifts every block edge by one byte, and 300 trailing bytes without line ends
    // add a last partial block.
    EXPECT_EQ(CountLineEnds("a" + text + std::string(300, 'a')), expected);
  }
  // Random mixtures of every length around the block edges, against a count
  // byte by byte.
  std::mt19937 random(7);
  // Sizes grow by 1 to 97 bytes up to 9000 from a fixed seed, so runs are repeatable; the
  // reference counts each LF and each CR not followed by LF, and ASSERT stops at the first size
  // that differs.
  for (size_t size = 0; size < 9000; size += 1 + random() % 97) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += "ab\r\n"[random() % 4];
    int expected = 0;
    for (size_t i = 0; i < size; ++i)
      expected += text[i] == '\n' || (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'));
    ASSERT_EQ(CountLineEnds(text), expected) << size;
  }
}

// ---------------------------------------------------------------------------
// Loading and parsing

// The supplied CR LF belongs to the text: a message written back ends with it
// (a bare LF in an LF-only message).
TEST_F(Artikel, MissingFinalLineEndIsSupplied) {
  LoadFile("Subject: x\r\n\r\nlast line");
  // The supplied CR LF is part of the loaded text itself, so an added line follows it directly.
  EXPECT_EQ(art.LoadedText(), "Subject: x\r\n\r\nlast line\r\n");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"last line"}));
  EXPECT_EQ(art.GetFinalText(), "Subject: x\r\n\r\nlast line\r\n");
  art.Parts.Items(0)->Body().Add("added");
  EXPECT_EQ(art.GetFinalText(), "Subject: x\r\n\r\nlast line\r\nadded\r\n");

  LoadFile("Subject: x\n\nlast line");
  EXPECT_EQ(art.LoadedText(), "Subject: x\n\nlast line\n");
  art.Header.SetField("Subject", "y");
  EXPECT_EQ(Saved(art), "Subject: y\n\nlast line\n");
  LoadFile("Subject: x\nX-A: b");
  art.Header.SetField("Subject", "y");
  // A message that is only a header gets its line end and the empty line after the header on
  // output.
  EXPECT_EQ(Saved(art), "Subject: y\nX-A: b\n\n");
}

// The buffer is sized from fstat; a file that says it is empty but is not (as
// the system's own files do) is read whole all the same.
TEST_F(Artikel, FileLargerThanItsStatedSizeIsReadWhole) {
  // The test depends on a Linux /proc file, whose stated size is zero although reading it yields
  // text.
  art.LoadFromFile("/proc/self/maps");
  EXPECT_GT(art.LoadedText().size(), 100u);
  EXPECT_TRUE(art.LoadedText().ends_with("\n"));
}

TEST_F(Artikel, LoadFailureKeepsThePreviousMessage) {
  LoadFile("Subject: kept\r\n\r\nbody\r\n");
  // The load from a missing file throws EInOutError and must not have replaced the loaded header
  // and body.
  EXPECT_THROW(art.LoadFromFile(dir / "missing.msg"), EInOutError);
  EXPECT_EQ(art.Header.GetField("Subject", true), "kept");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"body"}));
}

TEST_F(Artikel, HeaderFoldsStayInsideTheLine) {
  art.LoadFromString("Subject: one\r\n\ttwo\r\n three\r\nX: y\r\n\r\nbody\r\n");
  ASSERT_EQ(art.Header.Count(), 2);
  // A folded field is one header entry with its CR LF breaks inside; GetField removes the breaks
  // but keeps the blank or TAB that starts each continuation, giving "one\ttwo three".
  EXPECT_EQ(art.Header.Get(0), "Subject: one\r\n\ttwo\r\n three");
  EXPECT_EQ(art.Header.GetField("subject", false), "one\ttwo three");
  EXPECT_FALSE(art.Header.Changed);
  art.LoadFromString(" stray continuation\r\nX: y\r\n\r\n");
  // A continuation with no field before it becomes an entry of its own and is written back
  // unchanged.
  EXPECT_EQ(art.Header.Get(0), " stray continuation");
  EXPECT_EQ(art.GetText(), " stray continuation\r\nX: y\r\n\r\n");
}

TEST_F(Artikel, FoldedHeadersAgreeWithJoiningLineByLine) {
  // Fields, folds of blanks and TABs, stray continuations, every line end.
  const char* const pool[] = {"A: 1", " two", "\tthree", "B: x", "  ", "Subject: =?UTF-8?Q?W?=", "\t"};
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::mt19937 random(5);
  // The reference joins each line starting with a blank or TAB onto the previous entry with CR LF,
  // whatever line end the text used; a line of blanks alone also counts as a continuation, and
  // zero header lines leave an empty header.
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::string> lines;
    std::string text;
    const char* end = ends[random() % 3];
    for (int i = int(random() % 12); i > 0; --i) {
      lines.push_back(pool[random() % 7]);
      text += lines.back() + end;
    }
    text += std::string(end) + "body" + end;
    std::vector<std::string> expected;
    for (const std::string& line : lines)
      if ((line[0] == ' ' || line[0] == '\t') && !expected.empty())
        expected.back() += "\r\n" + line;
      else
        expected.push_back(line);
    art.LoadFromString(text);
    SCOPED_TRACE(text);
    EXPECT_EQ(art.Header.Lines(), expected);
    EXPECT_FALSE(art.Header.Changed);
    // GetText writes the header with CR LF, so only texts that used CR LF are compared byte for
    // byte.
    if (end == ends[0]) {
      EXPECT_EQ(art.GetText(), text);
    }
  }
}

TEST_F(Artikel, ProtectedLinesAtStartAndEnd) {
  // The first two lines and the last line are protected: they are kept apart from the header and
  // the body and written back around them unchanged.
  art.SafeReg1 = 2;
  art.SafeReg2 = 1;
  LoadFile("A: 1\r\nB: 2\r\nC: 3\r\n\r\nbody\r\nlast\r\n");
  EXPECT_EQ(art.SafeReg1Lines.Lines(), (std::vector<std::string>{"A: 1", "B: 2"}));
  EXPECT_EQ(art.SafeReg2Lines.Lines(), (std::vector<std::string>{"last"}));
  EXPECT_EQ(art.Header.Lines(), (std::vector<std::string>{"C: 3"}));
  EXPECT_EQ(art.Parts.Items(0)->BodyText(), "body\r\n");
  // A changed body keeps its final line end, so the protected line stays a line of its own.
  art.Parts.Items(0)->Sig().Add("sig");
  EXPECT_EQ(art.GetFinalText(), "A: 1\r\nB: 2\r\nC: 3\r\n\r\nbody\r\n-- \r\nsig\r\nlast\r\n");

  art.SafeReg1 = 0;
  art.SafeReg2 = 10;  // more than there are lines
  LoadFile("A: 1\r\n\r\nb\r\n");
  // With more end lines protected than the message has, only the empty line and "b" are taken; the
  // header line stays in the header.
  EXPECT_EQ(art.SafeReg2Lines.Lines(), (std::vector<std::string>{"", "b"}));
  EXPECT_EQ(art.GetFinalText(), "A: 1\r\n\r\nb\r\n");
}

TEST_F(Artikel, BodyAndSignature) {
  art.LoadFromString("S: x\r\n\r\ntext\r\n-- \r\nsig line\r\n");
  TMIMEPart* p = art.CurrentPart();
  EXPECT_TRUE(p->HasSignature());
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"text"}));
  EXPECT_EQ(SigLines(), (std::vector<std::string>{"sig line"}));
  // HasSignature still answers true after Sig cleared SigFound.
  EXPECT_FALSE(p->SigFound);  // fetching Sig clears it
  EXPECT_TRUE(p->HasSignature());

  // Only a line of exactly "-- " starts the signature; "--", "-- more" and "--  " with two blanks
  // are body lines.
  art.LoadFromString("S: x\r\n\r\n--\r\n-- more\r\n--  \r\n");
  EXPECT_FALSE(art.CurrentPart()->HasSignature());
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"--", "-- more", "--  "}));

  // A delimiter with nothing after it still counts as a signature: SigFound is set and the
  // signature is empty.
  art.LoadFromString("S: x\r\n\r\ntext\r\n-- \r\n");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"text"}));
  EXPECT_TRUE(art.CurrentPart()->SigFound);
  EXPECT_TRUE(SigLines().empty());

  // An empty body is one empty line, and an empty line at the end of a body is kept as a line.
  art.LoadFromString("S: x\r\n\r\n");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{""}));
  art.LoadFromString("S: x\r\n\r\nab\r\n\r\n");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"ab", ""}));
}

TEST_F(Artikel, SecondSignatureDelimiter) {
  art.SigDelimiter = "___";
  // With a second delimiter set, the split is at its last occurrence; the earlier "___" and "old
  // sig" stay in the body, and the split does not mark the body changed.
  art.LoadFromString("S: x\r\n\r\ntext\r\n___\r\nold sig\r\n___\r\nsig 1\r\nsig 2\r\n");
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"text", "___", "old sig"}));
  EXPECT_EQ(SigLines(), (std::vector<std::string>{"sig 1", "sig 2"}));
  EXPECT_TRUE(art.CurrentPart()->HasSignature());
  EXPECT_FALSE(art.CurrentPart()->Body().Changed);
  art.LoadFromString("S: x\r\n\r\ntext\r\n___\r\nx\r\n-- \r\nreal\r\n");  // "-- " wins
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"text", "___", "x"}));
}

TEST_F(Artikel, CurrentPartBounds) {
  // SetCurrentPart and CurrentPartNumber count from 1, Parts.Items from 0.
  art.LoadFromString(
      CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; "
           "boundary=b\n\n--b\n\none\n--b\n\ntwo\n--b--\n"));
  ASSERT_EQ(art.Parts.Count(), 2);
  art.SetCurrentPart(2);
  EXPECT_EQ(art.CurrentPartNumber(), 2);
  art.SetCurrentPart(0);
  // The numbers 0 and 3 lie outside the two parts and leave the current part at 2.
  art.SetCurrentPart(3);
  EXPECT_EQ(art.CurrentPartNumber(), 2);
  EXPECT_EQ(art.CurrentPart()->Body().Get(0), "two");
  EXPECT_EQ(art.Parts.Items(2), nullptr);
  art.LoadFromString("S: x\r\n\r\n");
  // Loading another message sets the current part back to the first.
  EXPECT_EQ(art.CurrentPartNumber(), 1);
}

TEST_F(Artikel, MultipartSplit) {
  // The second boundary line has a trailing blank (transport padding) and is still a boundary; the
  // part after it has no header, only an empty line.
  art.LoadFromString(
      CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
           "preamble\n--b\nContent-Type: text/plain\n X-Folded: y\n\nfirst\n--b "
           "\n\nxy\n--b--\nepilogue\n"));
  EXPECT_TRUE(art.Parts.IsSplit());
  EXPECT_TRUE(art.Parts.MIMEInfo.Multipart);
  EXPECT_EQ(art.Parts.Preamble, "preamble");
  ASSERT_EQ(art.Parts.Count(), 2);
  TMIMEPart* first = art.Parts.Items(0);
  // Header and body text of a part stop before their final line end: the CR LF before the next
  // boundary belongs to the delimiter, as the close delimiter "\r\n--b--\r\n" shows.
  EXPECT_EQ(first->HeaderText(), "Content-Type: text/plain\r\n X-Folded: y");
  EXPECT_EQ(first->Header().Lines(),
            (std::vector<std::string>{"Content-Type: text/plain\r\n X-Folded: y"}));
  EXPECT_EQ(first->BodyText(), "first");
  EXPECT_TRUE(first->GetMIMEInfo().Multipart);
  TMIMEPart* second = art.Parts.Items(1);  // boundary with transport padding, part without header
  EXPECT_EQ(second->HeaderText(), "");
  EXPECT_EQ(second->Header().Count(), 0);
  EXPECT_EQ(second->BodyText(), "xy");
  EXPECT_EQ(BodyLines(1), (std::vector<std::string>{"xy"}));
  EXPECT_EQ(art.Parts.CloseDelimiter, "\r\n--b--\r\n");
  EXPECT_EQ(art.Parts.Epilogue.View(), "epilogue\r\n");

  art.LoadFromString(
      CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nX: "
           "1\n\nbody\n--b--\n"));
  EXPECT_EQ(art.Parts.Preamble, "");
  EXPECT_EQ(art.Parts.Items(0)->Header().Get(0), "X: 1");
}

TEST_F(Artikel, MultipartWithoutBoundaryLinesIsOnePart) {
  // "--bb" is not a boundary line for "b": after "--b" only blanks, TABs or a closing "--" may
  // follow, so the body stays one unsplit part.
  art.LoadFromString(
      CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--bb\nno boundary\n"));
  EXPECT_FALSE(art.Parts.IsSplit());
  EXPECT_FALSE(art.Parts.MIMEInfo.Multipart);
  ASSERT_EQ(art.Parts.Count(), 1);
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"--bb", "no boundary"}));
  EXPECT_FALSE(art.CurrentPart()->GetMIMEInfo().Multipart);
  art.CurrentPart()->Body().Add("more");
  // The multipart header is written back unchanged; the added line simply ends the single body.
  EXPECT_EQ(art.GetText(), CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; "
                                "boundary=b\n\n--bb\nno boundary\nmore\n"));
}

TEST_F(Artikel, MalformedBoundariesGiveNoNegativeSpans) {
  // A closing line before the first boundary is preamble, boundaries after the
  // first closing line are epilogue, a boundary at the very end opens an empty part.
  const std::string text = CRLF(
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; "
      "boundary=b\n\n--b--\n--b\nA\n--b--\n--b\nB\n--b--\n");
  art.LoadFromString(text);
  ASSERT_EQ(art.Parts.Count(), 1);
  EXPECT_EQ(art.Parts.Preamble, "--b--");
  EXPECT_EQ(art.Parts.Items(0)->HeaderText(), "A");
  EXPECT_EQ(art.Parts.Epilogue.View(), "--b\r\nB\r\n--b--\r\n");
  // Parsing every part must not change the text: it comes back byte for byte.
  TouchAll();
  EXPECT_EQ(art.GetText(), text);

  art.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n--b");
  ASSERT_EQ(art.Parts.Count(), 2);
  EXPECT_EQ(art.Parts.Items(1)->BodyText(), "");
  TouchAll();
  // Never closed, the multipart is closed on output.
  EXPECT_EQ(art.GetText(), "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                           "--b\r\n--b\r\n--b--\r\n");
}

namespace {

// The closings the plain way: the last boundary line of a level found by a
// scan of its whole body, then the level inside its last part scanned alike.
std::string FieldOf(std::string_view header, std::string_view name) {
  // Finds the first line whose name, compared without case, is followed directly by ':' and
  // returns what follows the colon, with continuation lines appended without their line breaks:
  // "content-type: Multipart/alternative;" then " boundary=\"c\"" gives " Multipart/alternative;
  // boundary=\"c\"".
  std::string value;
  bool inField = false;
  for (const std::string& line : SplitLines(header)) {
    if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    if (inField) break;
    if (line.size() > name.size() && line[name.size()] == ':' && SameText(line.substr(0, name.size()), name)) {
      value = line.substr(name.size() + 1);
      inField = true;
    }
  }
  return value;
}

// Gives 2 for CR LF, 1 for a bare CR or LF, and 0 for any other byte or a position at or past the
// end.
size_t LineEndLength(std::string_view t, size_t i) {
  if (i >= t.size()) return 0;
  if (t[i] == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
  return t[i] == '\n' ? 1 : 0;
}

// Scans one level line by line. The first closing line means the level is already closed and
// nothing is added for it or below; otherwise the part after the last boundary line is examined,
// its level scanned alike if its Content-Type is multipart, and this level's closing added last,
// so the list runs innermost first. With boundary "a" and body "--a\r\nContent-Type:
// multipart/mixed; boundary=b\r\n\r\n--b\r\ntext", the result is "--b--", "--a--"; a body without
// any boundary line gives nothing.
void ClosingsPlainly(std::string_view body, const std::string& boundary, std::vector<std::string>& closings) {
  if (boundary.empty()) return;
  const std::string dashes = "--" + boundary;
  size_t lastPart = std::string_view::npos;
  for (size_t p = 0; p < body.size();) {
    size_t e = body.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = body.size();
    std::string_view line = body.substr(p, e - p);
    // At the end of the body LineEndLength is 0, so the step is at least 1 and p goes one past the
    // size; the min below brings it back.
    p = e + std::max<size_t>(LineEndLength(body, e), 1);
    if (!line.starts_with(dashes)) continue;
    line.remove_prefix(dashes.size());
    const bool isClose = line.starts_with("--");
    if (isClose) line.remove_prefix(2);
    // Only blanks and TABs may follow: "--a--x" and "--ab" are not boundary lines for "a", and
    // "--a----" is not one for "a" but is the closing line for "a--".
    if (line.find_first_not_of(" \t") != std::string_view::npos) continue;
    if (isClose) return;
    lastPart = std::min(p, body.size());
  }
  if (lastPart == std::string_view::npos) return;
  const std::string_view part = body.substr(lastPart);
  size_t headerEnd = 0;
  // The header ends at the first empty line, that is where the current position is already a line
  // end, or at the end of the part.
  while (headerEnd < part.size() && LineEndLength(part, headerEnd) == 0) {
    const size_t e = part.find_first_of("\r\n", headerEnd);
    headerEnd = e == std::string_view::npos ? part.size() : e + LineEndLength(part, e);
  }
  const std::string type = Trim(FieldOf(part.substr(0, headerEnd), "content-type"));
  if (StartsText("multipart/", type))
    ClosingsPlainly(part.substr(std::min(headerEnd + LineEndLength(part, headerEnd), part.size())),
                    MIMEParameter(type, "boundary="), closings);
  closings.push_back(dashes + "--");
}

}  // namespace

TEST(MultipartClosings, AgreeWithScanningEachLevelOnItsOwn) {
  // Boundary lines of every level in every order, closings, blanks after
  // them, a boundary that is another's closing line, headers that open a
  // level inside, folded, and lines that only look like boundary lines.
  const char* const pool[] = {"--a", "--a--", "--a  ", "--a-- \t", "--b", "--b--", "--c", "--c--",
                              "--a--x", "--ab", "--", "text", "", "",
                              "Content-Type: multipart/mixed; boundary=b",
                              "content-type: Multipart/alternative;", " boundary=\"c\"",
                              "Content-Type: multipart/mixed; boundary=\"a--\"", "--a----",
                              "Content-Type: text/plain", "Content-Type: multipart/mixed; boundary=a"};
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::mt19937 random(3);
  // Each round draws up to 15 pool lines with random line ends, sometimes one more without a line
  // end, and a boundary of "a" or "a--", for which the same pool lines read differently.
  for (int round = 0; round < 4000; ++round) {
    std::string body;
    for (int i = int(random() % 16); i > 0; --i) body += std::string(pool[random() % 21]) + ends[random() % 3];
    if (random() % 4 == 0) body += pool[random() % 21];
    const std::string boundary = random() % 2 ? "a" : "a--";
    std::vector<std::string> expected;
    ClosingsPlainly(body, boundary, expected);
    SCOPED_TRACE(body);
    EXPECT_EQ(MissingMultipartClosings(body, boundary), expected);
  }
}

TEST_F(Artikel, EveryLevelOfADeepNestingIsClosed) {
  std::string body;
  // Level n opens a part whose header starts level n+1, so 201 levels from b0 to b200 are nested
  // and none is closed.
  for (int level = 0; level < 200; ++level)
    body += "--b" + IntToStr(level) + "\r\nContent-Type: multipart/mixed; boundary=b" + IntToStr(level + 1) +
            "\r\n\r\n";
  body += "--b200\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
  const std::vector<std::string> missing = MissingMultipartClosings(body, "b0");
  ASSERT_EQ(missing.size(), 201u);
  EXPECT_EQ(missing.front(), "--b200--");
  EXPECT_EQ(missing.back(), "--b0--");
  // The innermost three closed in the message: the rest is closed on output.
  art.LoadFromString("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n" + body +
                     "--b200--\r\n--b199--\r\n--b198--\r\n");
  // The three innermost closings come from the message; output adds the rest from b197 down to b0
  // after them.
  std::string tail = "\r\ntext\r\n--b200--\r\n--b199--\r\n--b198--\r\n";
  for (int level = 197; level >= 0; --level) tail += "--b" + IntToStr(level) + "--\r\n";
  const std::string text = art.GetText();
  // On failure only the last 300 characters are shown, so a long text does not flood the log.
  EXPECT_TRUE(text.ends_with(tail)) << text.substr(text.size() - std::min<size_t>(text.size(), 300));
}

// ---------------------------------------------------------------------------
// Output

TEST_F(Artikel, UnchangedCorpusComesOutByteForByte) {
  // Every sample runs with CR LF and with LF ends, each with and without its final line end; all
  // corpus texts end in LF, so the check at 692 never skips one.
  for (const Sample& s : Corpus()) {
    for (bool crlf : {true, false}) {
      const std::string text = crlf ? CRLF(s.text) : s.text;
      for (bool withoutFinalLineEnd : {false, true}) {
        std::string file = text;
        if (withoutFinalLineEnd) {
          if (!file.ends_with("\n")) continue;
          // Removes the final line end: two bytes for CR LF, one for LF.
          file.resize(file.size() - (crlf ? 2 : 1));
        }
        SCOPED_TRACE(std::string(s.name) + (crlf ? ", CR LF" : ", LF") +
                     (withoutFinalLineEnd ? ", no final line end" : ""));
        art.SafeReg1 = s.safeReg1;
        art.SafeReg2 = s.safeReg2;
        LoadFile(file);
        EXPECT_EQ(art.LineEndsLFOnly, !crlf);
        // A missing final line end is supplied, and written with the text;
        // so is the empty line after a header alone (none after a file that
        // ended within its protected lines).
        const std::string eol = crlf ? "\r\n" : "\n";
        std::string saved = file.ends_with("\n") ? file : file + eol;
        std::string lines = file;
        // With CRs gone, an empty line shows as "\n\n" for both line-end styles; without one the
        // text is a header alone.
        std::erase(lines, '\r');
        // "empty body" loaded without its final line end is "Subject: empty\n": it has no "\n\n",
        // so the saved text is that plus "\n", which is the original; for "fewer lines than
        // protected" the file has 2 lines against 3 protected, so no empty line is added.
        if (lines.find("\n\n") == std::string::npos &&
            std::count(saved.begin(), saved.end(), '\n') >= s.safeReg1)
          saved += eol;
        EXPECT_EQ(Saved(art), saved);
        TouchAll();
        EXPECT_EQ(Saved(art), saved);
        // Written back from the lists, the well-formed parts give the same bytes.
        RebuildAll();
        EXPECT_EQ(Saved(art), saved);
        // And a second round over the saved text is stable.
        LoadFile(Saved(art));
        RebuildAll();
        EXPECT_EQ(Saved(art), saved);
      }
    }
  }
}

TEST_F(Artikel, UntouchedPartsAreNeverDecoded) {
  // Corpus entry 2 is the multipart message with quoted-printable and base64 parts; after changing
  // only the top header, no part's header or body has been parsed.
  LoadFile(CRLF(Corpus()[2].text));
  art.Header.SetField("Subject", "changed");
  std::string out = art.GetFinalText();
  EXPECT_NE(out.find("Subject: changed\r\n"), std::string::npos);
  for (int i = 0; i < art.Parts.Count(); ++i) {
    EXPECT_FALSE(art.Parts.Items(i)->HeaderParsed);
    EXPECT_FALSE(art.Parts.Items(i)->BodyParsed);
  }
}

TEST_F(Artikel, ChangedPartsKeepTheirBoundariesAndEndings) {
  const std::string text = CRLF(
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nplain\n-- \nsig\n"
      "--b\nContent-Type: text/plain\n\nwith blank\n\n"
      "--b--\n");
  art.LoadFromString(text);
  // Parts are changed in different ways: one body line replaced, a line inserted before the first,
  // and a field added to the second part's header; the signature, the empty line before the
  // closing and the boundary lines stay as they were.
  art.Parts.Items(0)->Body().Put(0, "PLAIN");
  art.Parts.Items(1)->Body().Insert(0, "top");
  art.Parts.Items(1)->Header().SetField("X-New", "1");
  EXPECT_EQ(art.GetText(), CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                                "--b\nContent-Type: text/plain\n\nPLAIN\n-- \nsig\n"
                                "--b\nContent-Type: text/plain\nX-New: 1\n\ntop\nwith blank\n\n"
                                "--b--\n"));
  // Part 0 is removed; Delete(5) lies outside the parts and changes nothing.
  art.Parts.Delete(0);
  art.Parts.Delete(5);
  // The remaining part's delimiter keeps the line end in front of it, which now shows as an extra
  // empty line after the top header.
  EXPECT_EQ(art.GetText(), CRLF("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                                "\n--b\nContent-Type: text/plain\nX-New: 1\n\ntop\nwith blank\n\n"
                                "--b--\n"));
}

TEST_F(Artikel, LinesCountsTheLineEndsOfTheBody) {
  art.SetLines = true;
  LoadFile("Subject: s\r\n\r\none\r\ntwo\r\n\r\n");
  // "one\r\ntwo\r\n\r\n" holds three line ends, so a Lines field of 3 is inserted.
  EXPECT_EQ(art.GetText(), "Subject: s\r\nLines: 3\r\n\r\none\r\ntwo\r\n\r\n");
  LoadFile("Subject: s\n\none\ntwo\n");
  art.GetText();
  EXPECT_EQ(art.Header.GetField("Lines", true), "2");
  art.BodyPrefix.Add("prefix");
  // The prefix line is written with CR LF in front of the LF body, and the Lines field still says
  // 2.
  EXPECT_EQ(art.GetText(), "Subject: s\r\nLines: 2\r\n\r\nprefix\r\none\ntwo\n");
  EXPECT_EQ(CountLineEnds("a\r\nb\nc\rd"), 3);
  EXPECT_EQ(CountLineEnds(""), 0);
  EXPECT_EQ(CountLineEnds("\r"), 1);
  // CR, then CR LF, then LF, then CR: four line ends.
  EXPECT_EQ(CountLineEnds("\r\r\n\n\r"), 4);
  EXPECT_EQ(CountLineEnds("no end"), 0);
}

// ---------------------------------------------------------------------------
// Charsets and transfer encodings

TEST_F(Artikel, BodyLinesAreStoredInThePartsCharset) {
  art.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nGr\xC3\xBC\xC3\x9F"
      "e\r\n");
  TBody& body = art.CurrentPart()->Body();
  EXPECT_EQ(body.Charset, "utf-8");
  // Get returns the stored bytes of the part's charset, GetInternalLine the same line converted to
  // the internal charset.
  EXPECT_EQ(body.Get(0),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(body.GetInternalLine(0),
            "Gr\xFC\xDF"
            "e");
  // Add takes text in the internal charset and stores it converted into the part's charset.
  body.Add("\xE4");
  EXPECT_EQ(body.Get(1), "\xC3\xA4");
  body.Changed = false;
  body.SetInternalLine(0,
                       "Gr\xFC\xDF"
                       "e");
  // Writing back a line that converts to what is already stored does not mark the body changed.
  EXPECT_FALSE(body.Changed);
  EXPECT_EQ(body.GetInternalText(),
            "Gr\xFC\xDF"
            "e\r\n\xE4\r\n");

  // Changing the charset rewrites the Content-Type field and converts the stored lines; on output
  // a Content-Transfer-Encoding of 8bit is added for the 8-bit bytes.
  art.CurrentPart()->SetCharset("iso-8859-1");
  EXPECT_EQ(art.Header.GetField("Content-Type", true), "text/plain; charset=iso-8859-1");
  EXPECT_EQ(body.Get(0),
            "Gr\xFC\xDF"
            "e");
  EXPECT_EQ(art.GetText(),
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xFC\xDF"
            "e\r\n\xE4\r\n");
}

TEST_F(Artikel, InternalLinesAgreeWithTheConversion) {
  // Lines whose bytes all map to themselves are read and stored without a
  // conversion; the result must be what the conversion gives (or, read, the
  // stored text where it loses characters), for every kind of byte and charset.
  const std::string lines[] = {
      "plain ASCII",   "Gr\xFC\xDF" "e",     "price \xA4 5", "control \x85 byte",
      std::string("nul\0byte", 8), "\xE4\xF6\xFC\xC4\xD6\xDC", "\x80 euro", "",
      "\xC3\xA4 utf-8"};
  // The charsets include single-byte ones, UTF-8 and UTF-7, so the direct path for lines mapping
  // byte to byte is checked against ConvertByIndex for each kind.
  for (const char* charset :
       {"iso-8859-1", "iso-8859-15", "windows-1252", "us-ascii", "koi8-r", "utf-8", "utf-7"}) {
    // Two standalone lists share the article's charset settings: body is read from stored bytes,
    // back is written from internal text.
    TBody body(&art.BodyCharsets), back(&art.BodyCharsets);
    body.Charset = charset;
    back.Charset = charset;
    const TCSInfos& infos = GetCSInfos();
    for (const std::string& line : lines) {
      body.AddRaw(line);
      bool lossy = false;
      const std::string converted = ConvertByIndex(line, infos.IndexOf(charset),
                                                   art.BodyCharsets.SourceIndex, lossy);
      // Where the conversion to the internal charset loses characters, the internal line is the
      // stored bytes unchanged.
      const std::string expected = lossy ? line : converted;
      EXPECT_EQ(body.GetInternalLine(body.Count() - 1), expected) << charset << ": " << line;
      std::string reused = "old text";
      // The overload that fills a given string must replace its old content entirely, not append
      // to it.
      body.GetInternalLine(body.Count() - 1, reused);
      EXPECT_EQ(reused, expected);
      // And the way back, for a line given in the internal charset (to a
      // list whose bytes the script did not read: those would go back as bytes).
      back.Add(line);
      lossy = false;
      EXPECT_EQ(back.Get(back.Count() - 1), ConvertByIndex(line, art.BodyCharsets.SourceIndex,
                                                           infos.IndexOf(charset), lossy))
          << charset << ": " << line;
    }
  }
}

TEST_F(Artikel, LostCharactersMoveThePartToAFittingCharset) {
  art.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nplain\r\n");
  TBody& body = art.CurrentPart()->Body();
  // us-ascii cannot hold the added character, so the part moves to iso-8859-15; iso-8859-1 comes
  // before it in the list, so the move is to a charset that holds the text, not to the first 8-bit
  // one.
  body.Add("5 \x80");  // the euro sign of windows-1252
  EXPECT_EQ(body.Charset, "iso-8859-15");
  EXPECT_EQ(body.Get(1), "5 \xA4");
  EXPECT_EQ(art.CurrentPart()->GetMIMEInfo().Charset, "iso-8859-15");

  // When no allowed charset holds the text, UTF-8 does; nothing is lost.
  TArtikel utf8("utf-8", "us-ascii", "us-ascii");
  utf8.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nx\r\n");
  utf8.CurrentPart()->Body().Add("snow \xE2\x98\x83");
  EXPECT_EQ(utf8.CurrentPart()->Body().Charset, "utf-8");
  EXPECT_EQ(utf8.CurrentPart()->Body().Get(1), "snow \xE2\x98\x83");
}

TEST_F(Artikel, SevenBitTransliterates) {
  art.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: 8bit\r\n\r\nM\xFC\xDFig\r\n-- \r\n\xC4rger\r\n");
  // Switching to 7bit transliterates the 8-bit characters of body and signature and rewrites the
  // Content-Transfer-Encoding field.
  art.CurrentPart()->SetTransferEncoding(me7Bit);
  EXPECT_EQ(art.Header.GetField("Content-Transfer-Encoding", true), "7bit");
  EXPECT_EQ(art.CurrentPart()->GetMIMEInfo().Encoding, me7Bit);
  EXPECT_EQ(art.GetText(),
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\nMuessig\r\n-- \r\nAerger\r\n");
}

TEST_F(Artikel, TransferEncodingsAreWrittenAndReadBack) {
  // Each encoding must survive a round trip: the first message has no MIME-Version, so output adds
  // one, and reloading detects the encoding and decodes the line back.
  for (uint8_t encoding : {meQuotedPrintable, meBase64, me8Bit}) {
    SCOPED_TRACE(int(encoding));
    art.LoadFromString(
        "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nZeile mit \xFC und = Zeichen\r\n");
    art.CurrentPart()->SetTransferEncoding(encoding);
    const std::string out = art.GetText();
    EXPECT_EQ(art.Header.GetField("MIME-Version", true), "1.0");
    art.LoadFromString(out);
    EXPECT_EQ(art.CurrentPart()->GetMIMEInfo().Encoding, encoding);
    EXPECT_EQ(BodyLines(), (std::vector<std::string>{"Zeile mit \xFC und = Zeichen"}));
    EXPECT_TRUE(out.ends_with("\r\n"));
  }
  art.LoadFromString("MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n");
  EXPECT_EQ(art.CurrentPart()->GetDecodedBody(), "abc");
  art.LoadFromString(
      "MIME-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=41_\r\n");
  // In a body, quoted-printable decodes "=41" to "A" and leaves "_" as it is.
  EXPECT_EQ(art.CurrentPart()->GetDecodedBody(), "A_\r\n");  // an underscore stays in bodies
}

TEST_F(Artikel, NamedListsAreOwnedByThePart) {
  // Named lists are looked up without regard to case; SetNamedList takes ownership and replaces a
  // list of the same name, and after DeleteNamedList the lookup gives null.
  art.LoadFromString("S: x\r\n\r\nb\r\n");
  TMIMEPart* p = art.CurrentPart();
  auto list = std::make_unique<TChangedStringlist>();
  list->Add("intro");
  p->SetNamedList("Intro", std::move(list));
  ASSERT_NE(p->GetNamedList("INTRO"), nullptr);
  EXPECT_EQ(p->GetNamedList("intro")->Get(0), "intro");
  p->SetNamedList("intro", std::make_unique<TChangedStringlist>());
  EXPECT_EQ(p->GetNamedList("intro")->Count(), 0);
  p->DeleteNamedList("Intro");
  EXPECT_EQ(p->GetNamedList("intro"), nullptr);
}

// ---------------------------------------------------------------------------
// PGP signing

namespace {

class Signing : public Artikel {
protected:
  // A plain folder is used as TMPDIR while signing, so every file the signing creates lands where
  // TempFolderEmpty can check it.
  PlainDir tmp;  // the signing files' names go into the program's command line
  SocketDir home;  // GNUPGHOME, where gpg-agent puts its sockets
  std::string savedTmp;
  // The settings are copied when the fixture is built, before SetUp changes them, and put back in
  // TearDown.
  TSpecialSettings saved = Specials;

  void SetUp() override {
    const char* t = std::getenv("TMPDIR");
    savedTmp = t ? t : "";
    // Only the signing files are redirected; the previous value is kept to restore it after the
    // test.
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    Specials.SignedHeaders1 = {"Subject", "Date", "From", "Newsgroups", "Followup-To"};
    Specials.SignedHeaders2 = {"Message-ID", "Sender", "Approved", "Control", "Supersedes"};
  }
  void TearDown() override {
    // An empty saved value is taken as unset, so TMPDIR is removed then rather than set to "".
    if (savedTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", savedTmp.c_str(), 1);
    Specials = saved;
  }
  // A stand-in for the PGP program: keeps its input and answers with Reply.
  void FakeProgram(const std::string& reply) {
    WriteFile(dir / "reply.txt", reply);
    // The script copies its first argument, the input file, to input.txt, copies the reply to its
    // second argument when one is given, and always exits 0.
    WriteFile(dir / "pgp.sh", "#!/bin/sh\ncp \"$1\" " + ShellQuote(dir / "input.txt") + "\n" +
                                  "[ -n \"$2\" ] && cp " + ShellQuote(dir / "reply.txt") +
                                  " \"$2\"\nexit 0\n");
    // The script is made executable so it can be run as the PGP program.
    chmod((dir / "pgp.sh").c_str(), 0755);
    Specials.PGPExe = dir / "pgp.sh";
    // %1 and %2 are replaced by the names of the input and output files.
    Specials.PGPSigPars = "%1 %2";
  }
  bool TempFolderEmpty() {
    // Each leftover entry is reported as its own failure before emptiness is returned.
    for (const auto& e : fs::directory_iterator(tmp.Path()))
      ADD_FAILURE() << "left behind: " << e.path();
    return fs::is_empty(tmp.Path());
  }
};

// A clear-signed block as the program answers: its Version line and the lines between the empty
// line and the END line go into X-PGP-Sig.
const char* kBlock =
    "-----BEGIN PGP SIGNED MESSAGE-----\n\ntext\n"
    "-----BEGIN PGP SIGNATURE-----\nVersion: 2.6.3i\nCharset: noconv\n\niQCVAwUB\nNNMP==\n"
    "-----END PGP SIGNATURE-----\n";

}  // namespace

TEST_F(Signing, SignsSelectedHeadersAndTheBody) {
  FakeProgram(kBlock);
  art.LastAction = 3;
  art.LoadFromString(
      "Subject: s\r\nFrom: f@example.org\r\nMessage-ID: <1@example.org>\r\n"
      "Newsgroups: de.test\r\n\r\nbody\r\n\r\n\r\n\r\n");
  // The X-Signed-Headers line lists every field of the first list, with empty values for the
  // absent Date and Followup-To, but of the second list only Message-ID, the one present; the body
  // goes in without its trailing empty lines.
  const std::string out = art.GetFinalText();
  EXPECT_EQ(
      ReadFile(dir / "input.txt"),
      "X-Signed-Headers: Subject,Date,From,Newsgroups,Followup-To,Message-ID\r\n"
      "Subject: s\r\nDate: \r\nFrom: f@example.org\r\nNewsgroups: de.test\r\nFollowup-To: \r\n"
      "Message-ID: <1@example.org>\r\n\r\nbody\r\n");
  // The field holds the version, the signed names, and the signature lines, each folded onto its
  // own line with a TAB.
  EXPECT_EQ(art.Header.GetField("X-PGP-Sig", true),
            "2.6.3i Subject,Date,From,Newsgroups,Followup-To,Message-ID\r\n\tiQCVAwUB\r\n\tNNMP==");
  EXPECT_TRUE(
      out.ends_with("X-PGP-Sig: 2.6.3i Subject,Date,From,Newsgroups,Followup-To,Message-ID\r\n"
                    "\tiQCVAwUB\r\n\tNNMP==\r\n\r\nbody\r\n"));
  EXPECT_TRUE(TempFolderEmpty());
  // X-Signed-Headers only appears in the signed input; it is never added to the message.
  EXPECT_EQ(art.GetText().find("X-Signed-Headers"), std::string::npos);
}

TEST_F(Signing, AnyFailureLeavesTheMessageUnsigned) {
  art.LastAction = 3;
  const std::string text = "Subject: s\r\n\r\nbody\r\n";
  // Each case fails differently: a template without an output name, two replies shaped unlike
  // kBlock, and an empty reply.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kBlock, "%1"},  // no output name in the template
      {"-----BEGIN PGP SIGNATURE-----\nVersion: x\n\nsig\n-----END PGP SIGNATURE-----\n", "%1 %2"},
      {"-----BEGIN PGP SIGNATURE-----\nVersion: x\nCharset: y\n\nsig\n", "%1 %2"},
      {"", "%1 %2"},
  };
  for (const auto& [reply, params] : cases) {
    SCOPED_TRACE(params + " / " + reply);
    FakeProgram(reply);
    Specials.PGPSigPars = params;
    art.LoadFromString(text);
    EXPECT_EQ(art.GetFinalText(), text);
    EXPECT_TRUE(TempFolderEmpty());
  }
  // A program that does not exist must fail the same way, with the text unsigned and no files
  // left.
  Specials.PGPExe = dir / "no-such-program";
  art.LoadFromString(text);
  EXPECT_EQ(art.GetFinalText(), text);
  EXPECT_TRUE(TempFolderEmpty());
}

// The shipped adapter with real GnuPG: the signature in "X-PGP-Sig" verifies
// against the signed header fields and the body as a receiver rebuilds them.
namespace {

std::string HashName(const std::string& packets) {
  // Maps the "digest algo N," text in gpg's packet listing to the name the clear-signed Hash line
  // uses; N is the OpenPGP hash algorithm number, and an unknown or missing one gives "".
  static const std::pair<const char*, const char*> names[] = {
      {"digest algo 1,", "MD5"},    {"digest algo 2,", "SHA1"},   {"digest algo 3,", "RIPEMD160"},
      {"digest algo 8,", "SHA256"}, {"digest algo 9,", "SHA384"}, {"digest algo 10,", "SHA512"},
      {"digest algo 11,", "SHA224"}};
  for (const auto& [key, name] : names)
    if (packets.find(key) != std::string::npos) return name;
  return {};
}

// The clear-signed text a receiver rebuilds from the signed message.
std::string RebuildClearSigned(const std::string& message, const std::string& hash) {
  // No charset lists are given; this TArtikel is used only to read header fields of the signed
  // message.
  TArtikel signedArt("windows-1252", "", "");
  signedArt.LoadFromString(message);
  std::vector<std::string> sig = SplitLines(signedArt.Header.GetField("X-PGP-Sig", true));
  // The first line of X-PGP-Sig is "version names"; the version runs to the first blank and the
  // comma-separated names follow it.
  std::string head = Trim(sig.at(0));
  std::string version = head.substr(0, head.find(' '));
  std::string names = head.substr(head.find(' ') + 1);
  std::string data = "X-Signed-Headers: " + names + "\r\n";
  for (const std::string& name : SplitLines(StringReplace(names, ",", "\n")))
    data += name + ": " + signedArt.Header.GetField(name, true) + "\r\n";
  data += "\r\n";
  // The body is everything after the first empty line of the message, taken as the bytes were
  // written.
  data += message.substr(message.find("\r\n\r\n") + 4);
  std::string text = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: " + hash + "\n\n";
  for (const std::string& line : SplitLines(data))
    text += (line.starts_with("-") ? "- " : "") + line + "\n";
  text += "-----BEGIN PGP SIGNATURE-----\nVersion: " + version + "\n\n";
  for (size_t i = 1; i < sig.size(); ++i) text += Trim(sig[i]) + "\n";
  text += "-----END PGP SIGNATURE-----\n";
  return text;
}

// Builds a detached armoured signature from the continuation lines of X-PGP-Sig alone, enough for
// gpg to list its packets and report the digest algorithm.
std::string ArmouredSignature(const std::string& message) {
  TArtikel signedArt("windows-1252", "", "");
  signedArt.LoadFromString(message);
  std::vector<std::string> sig = SplitLines(signedArt.Header.GetField("X-PGP-Sig", true));
  std::string text = "-----BEGIN PGP SIGNATURE-----\n\n";
  for (size_t i = 1; i < sig.size(); ++i) text += Trim(sig[i]) + "\n";
  return text + "-----END PGP SIGNATURE-----\n";
}


}  // namespace

TEST_F(Signing, RealGnuPGSignatureVerifies) {
  const std::string gpg = FindProgram("gpg");
  // Without gpg the test is skipped rather than failed.
  if (gpg.empty()) GTEST_SKIP() << "gpg is not installed: the signing adapter is not tested";
  // gpg expects its home folder to be readable by its owner only.
  chmod(home.Path().c_str(), 0700);
  const std::vector<std::string> env = {"GNUPGHOME=" + home.Path()};
  // The variable is set in this process too, so the signing adapter run from TArtikel finds the
  // same key store as the gpg calls given env.
  setenv("GNUPGHOME", home.Path().c_str(), 1);
  // The destructor runs on every way out of the test, ASSERT failures included, stopping the agent
  // started for this home and clearing GNUPGHOME.
  struct StopAgent {
    std::string home;
    ~StopAgent() {
      StopGpgAgent(home);
      unsetenv("GNUPGHOME");
    }
  } stopAgent{home.Path()};
  // Generates a signing-only ed25519 key without expiry; loopback pinentry takes the passphrase
  // from the command line, so no prompt appears in batch mode.
  ProcessResult made = RunProcess(
      gpg,
      {"--batch", "--pinentry-mode", "loopback", "--passphrase", "pass phrase", "--quick-gen-key",
       "Tidelarn Test <signer@example.org>", "ed25519", "sign", "never"},
      env);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  // The adapter shipped in the source tree's data folder is run with a template that passes input,
  // output, key user and passphrase.
  Specials.PGPExe = std::string(TIDELARN_SOURCE_DIR) + "/data/pgp";
  Specials.PGPSigPars = "-sat %1 -o %2 -u \"signer@example.org\" -z\"pass phrase\"";
  art.LastAction = 3;
  // The body has a line starting with "-" that clear signing must escape, a line with trailing
  // blanks, and a signature delimiter; FromUtf8 turns the literal into the internal charset.
  art.LoadFromString(
      FromUtf8("Path: not-for-mail\r\nFrom: Max <max@example.org>\r\n"
               "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\nNewsgroups: de.test\r\n"
               "Message-ID: <sig@example.org>\r\nDate: Tue, 08 Dec 2026 07:24:00 +0100\r\n\r\n"
               "-- a line that needs dash escaping\r\nGrüße  \r\n\r\n-- \r\nMax\r\n\r\n"));
  const std::string message = art.GetFinalText();
  const std::string versionLine = SplitLines(RunProcess(gpg, {"--version"}, env).out).at(0);
  // The version is the last word of gpg's first --version line, and the signature field must start
  // with it.
  const std::string version = versionLine.substr(versionLine.rfind(' ') + 1);
  ASSERT_TRUE(art.Header.HasField("X-PGP-Sig")) << "not signed";
  EXPECT_NE(message.find("\r\nX-PGP-Sig: " + version +
                         " Subject,Date,From,Newsgroups,Followup-To,Message-ID\r\n\t"),
            std::string::npos);
  EXPECT_TRUE(TempFolderEmpty());

  WriteFile(dir / "sig.asc", ArmouredSignature(message));
  ProcessResult packets = RunProcess(gpg, {"--list-packets", dir / "sig.asc"}, env);
  // The Hash line of the rebuilt clear-signed text must name the digest the signature used, so it
  // is read from the packet listing.
  const std::string hash = HashName(packets.out);
  ASSERT_FALSE(hash.empty()) << packets.out << packets.err;

  WriteFile(dir / "check.asc", RebuildClearSigned(message, hash));
  // gpg's status lines, not its messages: those speak the locale's language.
  ProcessResult verified =
      RunProcess(gpg, {"--batch", "--status-fd", "1", "--verify", dir / "check.asc"}, env);
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_NE(verified.out.find("[GNUPG:] GOODSIG "), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("[GNUPG:] VALIDSIG "), std::string::npos) << verified.out;

  std::string forged = message;
  // "Newsgroups: de.test" is 19 characters; changing the field's value must make the same
  // signature fail against the rebuilt text.
  forged.replace(forged.find("Newsgroups: de.test"), 19, "Newsgroups: de.alt");
  WriteFile(dir / "forged.asc", RebuildClearSigned(forged, hash));
  EXPECT_NE(RunProcess(gpg, {"--batch", "--verify", dir / "forged.asc"}, env).exitCode, 0);
}

// Lines the internal charset cannot hold reach the script as their bytes; what
// the script builds from them (a changed quote, a copy, the whole text) keeps
// those bytes, while new text of its own is converted as ever, the part going
// to UTF-8 when its charset cannot hold that text. Each row: the internal
// charset, the part's charset and line, a new line the script adds, and then
// the part's charset with both lines as stored.
TEST_F(Artikel, BytesTheScriptReadGoBackAsBytes) {
  // One case: internal charset, the part's charset, its stored line, a line the script adds, then
  // the part's charset afterwards and how both lines end up stored.
  struct Row {
    const char* internal;
    const char* charset;
    std::string line, added;
    const char* finalCharset;
    std::string lineStored, addedStored;
  };
  const std::string ru = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string ruKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string emoji = ru + " \xF0\x9F\x98\x80";
  const std::string heb1255 = "\xF9\xEC\xE5\xED", heb = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  const std::vector<Row> rows = {
      {"windows-1252", "utf-8", emoji, "Gr\xFC\xDF" "e", "utf-8", emoji, "Gr\xC3\xBC\xC3\x9F" "e"},
      // "ä" is a byte of the koi8-r text too (its "Д"), but no word of it.
      {"windows-1252", "koi8-r", ruKoi + " \xE4", "M\xE4" "dchen", "utf-8", ru + " \xD0\x94",
       "M\xC3\xA4" "dchen"},
      {"windows-1252", "koi8-r", ruKoi, "Gr\xFC\xDF" "e", "utf-8", ru, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"windows-1252", "utf-8", "\xEF\xBB\xBF" "a\xC3\xA4", "\xE4", "utf-8", "\xEF\xBB\xBF" "a\xC3\xA4", "\xC3\xA4"},
      {"utf-8", "utf-8", "broken \xC3 and \xC3\xA4", "\xC3\xA4", "utf-8", "broken \xC3 and \xC3\xA4", "\xC3\xA4"},
      {"utf-8", "windows-1252", "undefined \x81 and \xE4", "\xC3\xA4", "windows-1252", "undefined \x81 and \xE4", "\xE4"},
      {"utf-8", "gb2312", "\xC4\xE3\xBA\xC3", "x", "gb2312", "\xC4\xE3\xBA\xC3", "x"},
      // A byte windows-1252 has no character for goes to UTF-8 as ISO-8859-1
      // reads it when the part must become UTF-8 for added text.
      {"utf-8", "windows-1252", "undefined \x81 and \xE4", ru, "utf-8", "undefined \xC2\x81 and \xC3\xA4", ru},
      // Added text in charsets the tables lack: converted into the part's
      // charset, else the part into UTF-8; "-i" is iso-8859-8.
      {"windows-1252", "cp437", "\x81" "ber", "J\xF6rg", "cp437", "\x81" "ber", "J\x94rg"},
      {"windows-1252", "windows-1255", heb1255, "Gr\xFC\xDF" "e", "utf-8", heb, "Gr\xC3\xBC\xC3\x9F" "e"},
      // A line of added and own words: each keeps its text.
      {"windows-1252", "cp437", "\x81" "ber", "J\xF6rg \x81" "ber", "cp437", "\x81" "ber", "J\x94rg \x81" "ber"},
      {"windows-1252", "windows-1255", heb1255, "Gr\xFC\xDF" "e " + heb1255, "utf-8", heb,
       "Gr\xC3\xBC\xC3\x9F" "e " + heb},
      {"utf-8", "iso-8859-8-i", heb1255, "J\xC3\xB6rg", "utf-8", heb, "J\xC3\xB6rg"},
      {"utf-8", "iso-8859-8-e", heb1255, "\xD7\x90", "iso-8859-8-e", heb1255, "\xE0"},
      // A label nobody knows gets no other charset's bytes.
      {"utf-8", "x-foo", "abc", "J\xC3\xB6rg", "x-foo", "abc", "Joerg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.internal) + " " + row.charset + " " + row.line + " + " + row.added);
    TArtikel a(row.internal, "us-ascii,iso-8859-1,iso-8859-15,utf-8", "us-ascii,utf-8");
    // The line is stored as "> >" plus the row's bytes plus a trailing blank, so the quote can be
    // rewritten below.
    a.LoadFromString(std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") +
                     row.charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n> >" + row.line + " \r\n");
    TBody& body = a.CurrentPart()->Body();
    std::string line = body.GetInternalLine(0);
    ASSERT_EQ(line, "> >" + row.line + " ");  // the bytes, as they are stored
    // Drops the "> >" prefix and the trailing blank and puts "> > " in front: "> >abc " of size 7
    // gives substr(3, 3) "abc" and then ">> abc".
    body.SetInternalLine(0, ">> " + line.substr(3, line.size() - 4));
    // A copy of the rewritten line is inserted below it, so the raw text holds the stored line
    // twice.
    body.Insert(1, body.GetInternalLine(0));
    body.Add(row.added);
    EXPECT_EQ(body.GetRawText(),
              ">> " + row.lineStored + "\r\n>> " + row.lineStored + "\r\n" + row.addedStored + "\r\n");
    // Writing back the whole internal text must leave the bytes of the script's lines as they are
    // stored.
    body.SetInternalText(body.GetInternalText());
    EXPECT_EQ(body.Get(1), ">> " + row.lineStored);
    // The part's label names what its bytes are.
    EXPECT_EQ(a.CurrentPart()->GetMIMEInfo().Charset, row.finalCharset);
  }
}

TEST_F(Artikel, AddedTextStartsAndEndsInTheInitialShiftState) {
  enum How { AddToBody, SetSig, InsertAbove };
  struct Row {
    const char* charset;
    std::string body;
    How how;
    std::string want;
  };
  // jis is an escape into a shifted state followed by shifted text; back is the escape that
  // returns to the initial state.
  const std::string jis = "\x1B$B$3$s", back = "\x1B(B";
  // Added text needs the return escape in front of it, and a shifted line below it gets the row's
  // opening escape again (its first three bytes); text already back in the initial state gets
  // nothing, and iso-8859-1 has no shift states, so its escape bytes stay as they are.
  const std::vector<Row> rows = {
      {"iso-2022-jp", jis + "\r\n", AddToBody, jis + back + "\r\nBen\r\n"},
      {"iso-2022-jp", jis + "\r\n", SetSig, jis + back + "\r\n-- \r\nBen\r\n"},
      {"iso-2022-jp", jis + back + "\r\n", AddToBody, jis + back + "\r\nBen\r\n"},
      // Below the added line the shifted text is taken up again.
      {"ISO-2022-JP", jis + "\r\n$3\r\n", InsertAbove, jis + back + "\r\nBen\r\n" + jis.substr(0, 3) + "$3" + back + "\r\n"},
      {"iso-2022-kr", "\x1B$)C\x0E\x3E\x48\r\n", AddToBody, "\x1B$)C\x0E\x3E\x48\x0F\r\nBen\r\n"},
      {"hz-gb-2312", "~{<:Ky\r\n", SetSig, "~{<:Ky~}\r\n-- \r\nBen\r\n"},
      {"iso-8859-1", "a\x1B$B\r\n", AddToBody, "a\x1B$B\r\nBen\r\n"},
  };
  for (const Row& row : rows) {
    // The row's index is its distance from the start of the vector.
    SCOPED_TRACE(row.charset + (" " + std::to_string(&row - rows.data())));
    const std::string head = std::string("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=") +
                             row.charset + "\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    art.LoadFromString(head + row.body);
    TMIMEPart* part = art.CurrentPart();
    if (row.how == AddToBody) part->Body().Add("Ben");
    if (row.how == SetSig) part->Sig().Add("Ben");
    if (row.how == InsertAbove) part->Body().Insert(1, "Ben");
    EXPECT_EQ(Saved(art), head + row.want);
  }
}

TEST_F(Artikel, TextThatIsNotAsciiCompatibleKeepsItsBytesInAnLFFile) {
  // "Hi", a character of CR bytes and one of LF and CR, in two byte orders.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"utf-16le", std::string("H\0i\0\r\r\n\r\n\0", 10)},
      {"UTF-16BE", std::string("\0H\0i\r\r\n\r\0\n", 10)},
  };
  for (const auto& [charset, body] : rows) {
    SCOPED_TRACE(charset);
    // The UTF-16 body sits in a part of an LF-only file and is 8bit, so its CR and LF bytes are
    // parts of characters, not line ends.
    const std::string head = std::string("Subject: a\nMIME-Version: 1.0\nContent-Type: multipart/mixed; "
                                         "boundary=b\n\n--b\nContent-Type: text/plain; charset=") +
                             charset + "\nContent-Transfer-Encoding: 8bit\n\n";
    LoadFile(head + body + "\n--b--\n");
    ASSERT_TRUE(art.LineEndsLFOnly);
    // Changing only the Subject makes the message be rebuilt while the UTF-16 part stays
    // untouched.
    art.Header.SetField("Subject", "b");
    const std::string saved = Saved(art);
    // Saving strips CR from non-verbatim pieces of an LF file; the body's CR bytes must all
    // survive.
    EXPECT_NE(saved.find("\n\n" + body + "\n--b--"), std::string::npos) << ::testing::PrintToString(saved);
  }
}

// The signature of an inline PGP block covers the text's bytes: added text the
// part's charset lacks never converts the part, and stderr names what is lost.
TEST_F(Artikel, AnInlineSignedPartKeepsItsCharsetForAddedText) {
  const std::string block = "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nGr\xFC\xDF" "e\r\n"
                            "-----BEGIN PGP SIGNATURE-----\r\n\r\niHUEARYIAB0WIQ\r\n-----END PGP SIGNATURE-----\r\n";
  // Internal text is UTF-8 and the part is iso-8859-1, with a clear-signed block as its body.
  TArtikel a("utf-8", "us-ascii,iso-8859-1,utf-8", "us-ascii,utf-8");
  a.LoadFromString("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n\r\n" + block);
  // Stderr is captured only around adding the text and saving, where the lost characters are
  // reported.
  testing::internal::CaptureStderr();
  a.CurrentPart()->Sig().Add("J\xC3\xB6rg \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  const std::string saved = Saved(a);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.CurrentPart()->GetMIMEInfo().Charset, "iso-8859-1");
  // The part keeps iso-8859-1: the first word of the signature is converted, the characters it
  // cannot hold are written as '?', and the signed block keeps its bytes.
  EXPECT_NE(saved.find("\r\n\r\n" + block + "-- \r\nJ\xF6rg ????\r\n"), std::string::npos)
      << ::testing::PrintToString(saved);
  EXPECT_NE(err.find("\"iso-8859-1\""), std::string::npos) << err;
}
