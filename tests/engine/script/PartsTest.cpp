// Operations on a whole MIME part: HTML turned into plain text with a copy of
// the HTML on disk, the body charset, the transfer encoding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FileWalk.h"
#include "ProgramDir.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uArtikel.h"
#include "uEinstellungen.h"
#include "uKorrigiereArtikel.h"
#include "uMIMEInfo.h"
#include "uTools.h"
#include "uVQSkript.h"

namespace {

// Single-part HTML in iso-8859-1, marked inline; converting it should drop the disposition and
// keep the charset.
const char* const kHtmlMessage =
    "From: Max Muster <max@example.org>\r\n"
    "Subject: Test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=iso-8859-1\r\n"
    "Content-Disposition: inline\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "<html><body><p>Hallo <b>Welt</b></p></body></html>\r\n";

// The HTML part has an uppercase type and a charset folded onto a continuation line, which the
// conversion keeps.
const char* const kAlternative =
    "From: Max Muster <max@example.org>\r\n"
    "Subject: Test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Hallo Welt\r\n"
    "--b1\r\n"
    "Content-Type: TEXT/HTML;\r\n"
    "\tcharset=us-ascii\r\n"
    "Content-Disposition: inline\r\n"
    "\r\n"
    "<html><body>Hallo <i>Welt</i></body></html>\r\n"
    "--b1--\r\n";

// The body must bring its own line end; the transfer encoding defaults to 8bit.
std::string Message(const std::string& contentType, const std::string& body,
                    const std::string& encoding = "8bit") {
  return "From: Max Muster <max@example.org>\r\nSubject: Test\r\nMIME-Version: 1.0\r\n"
         "Content-Type: " +
         contentType + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body;
}

class Parts : public ::testing::Test {
protected:
  void SetUp() override {
    LoadCharsetTables();
    // windows-1252 is the internal charset unless a test sets another; the tests that change it
    // set it back.
    SetInternalCharset("windows-1252");
    SetProgramDir(dir.Path() + "/");
    settings.IniFileName = dir / "Tidelarn.ini";
    settings.Section = "news";
    settings.Load(false);
    // The backslash works as a path separator: the first copy is found at
    // "kopien/Original_1.html", with the "*" replaced by 1.
    settings.SaveHTMLAs = dir / "kopien\\Original_*.html";
  }
  // The script holds a raw pointer to the article, so it is dropped while the article still
  // exists.
  void TearDown() override { script.reset(); }

  TVQSkript& Load(const std::string& text) {
    // The old script points at the article about to be replaced, so it goes first.
    script.reset();
    // The article takes the charset lists from the settings when it is built, so they must be set
    // before Load.
    article = std::make_unique<TArtikel>(InternalCharsetName(), settings.BodyCharsets,
                                         settings.HeaderCharsets);
    article->LoadFromString(text);
    script = std::make_unique<TVQSkript>("test.msg", article.get(), &settings);
    return *script;
  }
  TMIMEPart& Part() const { return *article->CurrentPart(); }
  std::vector<std::string> BodyLines() const {
    return SplitLines(Part().Body().GetInternalText());
  }
  // The listing leaves out dot-files, as the attachment test shows.
  std::vector<std::string> Copies() const { return ListFiles(dir / "kopien", "*"); }

  TempDir dir;
  TVQEinstellungen settings;
  std::unique_ptr<TArtikel> article;
  std::unique_ptr<TVQSkript> script;
};

}  // namespace

// ---------------------------------------------------------------------------
// HTML to text

TEST_F(Parts, SinglePartHtmlBecomesPlainText) {
  Load(kHtmlMessage).ConvertHtmlToText();
  // The copy holds the HTML body unchanged.
  const std::string copy = dir / "kopien/Original_1.html";
  EXPECT_EQ(ReadFile(copy), "<html><body><p>Hallo <b>Welt</b></p></body></html>\r\n");
  const std::vector<std::string> lines = BodyLines();
  // The note is four lines, then empty lines, then the converted text.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::string(76, '='));
  EXPECT_EQ(lines[1], "===  Ergebnis der automatischen HTML=>Text-Wandlung von Tidelarn");
  // The link uses the copy's absolute path without its leading slash, URL-encoded.
  EXPECT_EQ(lines[2], "===  Original: <file://localhost/" + FileUrlEncode(copy.substr(1)) + ">");
  EXPECT_EQ(lines[3], std::string(76, '='));
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
  // Three line breaks after the note, then the converted text.
  EXPECT_NE(Part().Body().GetInternalText().find(std::string(76, '=') + "\r\n\r\n\r\n\r\n\r\nHallo *Welt*"),
            std::string::npos);
  // Only the type changes to text/plain; the charset parameter stays.
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "text/plain; charset=iso-8859-1");
  EXPECT_FALSE(article->Header.HasField("Content-Disposition"));
  EXPECT_EQ(Part().GetMIMEInfo().ContentClass, ccTextPlain);
  // The second time the part is text already.
  script->ConvertHtmlToText();
  // The part is text/plain now, so the second call writes no second copy.
  EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(Parts, CopiesAreNumbered) {
  // Each conversion takes the next free number for the "*": 1, 2, 3.
  for (int n = 0; n < 3; ++n) Load(kHtmlMessage).ConvertHtmlToText();
  EXPECT_EQ(Copies(), (std::vector<std::string>{"Original_1.html", "Original_2.html",
                                                  "Original_3.html"}));
  // Without a "*" an existing name gets a number before its extension.
  settings.SaveHTMLAs = dir / "kopien/Mail.html";
  for (int n = 0; n < 2; ++n) Load(kHtmlMessage).ConvertHtmlToText();
  EXPECT_TRUE(FileExists(dir / "kopien/Mail.html"));
  // Without a "*", an existing Mail.html makes the second copy Mail[1].html.
  EXPECT_TRUE(FileExists(dir / "kopien/Mail[1].html"));
}

TEST_F(Parts, AlternativeMessageBecomesMixed) {
  TVQSkript& s = Load(kAlternative);
  // 2 selects the HTML part, the second one, while Parts.Items counts from 0 as the checks below
  // show.
  article->SetCurrentPart(2);
  s.ConvertHtmlToText();
  // With both parts now text/plain, the alternative becomes mixed and keeps its boundary.
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "multipart/mixed; boundary=\"b1\"");
  // The type is rewritten in place, so the folded charset line survives with its CRLF and tab.
  EXPECT_EQ(Part().Header().GetField("Content-Type", true), "text/plain;\r\n\tcharset=us-ascii");
  EXPECT_FALSE(Part().Header().HasField("Content-Disposition"));

  // The message written and read again holds two text/plain parts.
  TArtikel again(InternalCharsetName(), "", "");
  again.LoadFromString(article->GetText());
  ASSERT_EQ(again.Parts.Count(), 2);
  EXPECT_EQ(again.Parts.Items(1)->GetMIMEInfo().ContentClass, ccTextPlain);
  EXPECT_NE(again.Parts.Items(1)->Body().GetInternalText().find("Hallo"), std::string::npos);
  EXPECT_EQ(again.Parts.Items(0)->Body().GetInternalText(), "Hallo Welt\r\n");
}

// With a UTF-8 internal charset, named and numeric entities both turn into UTF-8 characters, the
// euro sign included.
TEST_F(Parts, EntitiesKeepTheirCharactersWithAUtf8InternalCharset) {
  SetInternalCharset("utf-8");
  Load(Message("text/html; charset=utf-8", "<html><body>&auml; &#228; &#8364;</body></html>\r\n"))
      .ConvertHtmlToText();
  const std::string out = article->GetText();
  // Set back as soon as the text is taken, so the fixture's windows-1252 holds again.
  SetInternalCharset("windows-1252");
  EXPECT_NE(out.find("\r\n\xC3\xA4 \xC3\xA4 \xE2\x82\xAC"), std::string::npos) << out;
  EXPECT_NE(out.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << out;
}

// A page with no text stays HTML and the body is not marked changed, though the copy is still
// written.
TEST_F(Parts, HtmlWithoutTextKeepsItsHtml) {
  Load(Message("text/html", "<html><body><p></p></body></html>\r\n")).ConvertHtmlToText();
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "text/html");
  EXPECT_FALSE(Part().Body().Changed);
  // The copy stays on disk all the same.
  EXPECT_EQ(Copies().size(), 1u);
}

// "datei" is a file, so no folder can be created under it and the copy fails.
TEST_F(Parts, CopyThatCannotBeWrittenEndsTheCorrection) {
  WriteFile(dir / "datei", "x");
  settings.SaveHTMLAs = dir / "datei/kopien/Original_*.html";
  TVQSkript& s = Load(kHtmlMessage);
  // The failure comes out as an Exception, and the body and Content-Type are left as they were, so
  // the part is never converted without its copy.
  EXPECT_THROW(s.ConvertHtmlToText(), Exception);
  EXPECT_FALSE(Part().Body().Changed);
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "text/html; charset=iso-8859-1");
}

// ---------------------------------------------------------------------------
// Body charset

TEST_F(Parts, SmallestCharsetOfTheList) {
  // The list is tried in order and the first charset that holds the whole text wins.
  settings.BodyCharsets = "iso-8859-1, iso-8859-15, utf-8";
  // Plain ASCII takes the first charset of the list.
  Load(Message("text/plain; charset=utf-8", "Hallo\r\n")).SetMinBodyCharset();
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "text/plain; charset=iso-8859-1");

  // The euro sign is not in Latin-1; the signature counts too.
  Load(Message("text/plain; charset=utf-8", "Hallo\r\n-- \r\nPreis: \xE2\x82\xAC 5\r\n"))
      .SetMinBodyCharset();
  EXPECT_EQ(article->Header.GetField("Content-Type", true), "text/plain; charset=iso-8859-15");
  const std::string text = article->GetText();
  EXPECT_NE(text.find("Preis: \xA4 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n-- \r\n"), std::string::npos);

  // A fitting charset stays, whatever the case of its name.
  Load(Message("text/plain; charset=ISO-8859-1", "Gr\xFC\xDF" "e\r\n")).SetMinBodyCharset();
  // iso-8859-1 already holds the text and the name matches despite its case, so neither the header
  // nor the body is marked changed.
  EXPECT_FALSE(article->Header.Changed);
  EXPECT_FALSE(Part().Body().Changed);
}

// A non-text part keeps its raw 8-bit bytes, even with only utf-8 in the list.
TEST_F(Parts, NonTextPartsKeepTheirBytes) {
  settings.BodyCharsets = "utf-8";
  const std::string message = Message("image/png", "\x89PNG\xFF\xFE\r\n", "8bit");
  Load(message).SetMinBodyCharset();
  EXPECT_EQ(article->GetText(), message);
}

// ---------------------------------------------------------------------------
// Transfer encoding

TEST_F(Parts, PartEncodingIsSet) {
  // As the cases here show, 1 gives 7bit, 2 is the 8bit the part already has and 3 gives
  // quoted-printable.
  Load(Message("text/plain; charset=iso-8859-1", "Gr\xFC\xDF" "e\r\n")).SetPartEncoding(3);
  EXPECT_EQ(article->Header.GetField("Content-Transfer-Encoding", true), "quoted-printable");
  EXPECT_NE(article->GetText().find("Gr=FC=DFe"), std::string::npos);

  // The same encoding again, and codes outside 1..4, change nothing.
  Load(Message("text/plain; charset=iso-8859-1", "Text\r\n")).SetPartEncoding(2);
  script->SetPartEncoding(0);
  script->SetPartEncoding(5);
  EXPECT_FALSE(article->Header.Changed);
  EXPECT_FALSE(Part().Body().Changed);
}

// The 7bit step also rewrites the Intro list attached to the part and the lines the script will
// append, not just the body.
TEST_F(Parts, SevenBitAlsoTransliteratesIntroAndAppendedLines) {
  TVQSkript& s = Load(Message("text/plain; charset=iso-8859-1", "Gr\xFC\xDF" "e\r\n"));
  auto intro = std::make_unique<TChangedStringlist>();
  intro->Assign(std::vector<std::string>{"Hallo J\xFCrgen,"});
  // The part takes ownership of the list under the name "Intro".
  Part().SetNamedList("Intro", std::move(intro));
  s.LinesToAppend = {"Tsch\xFC\xDF", "Max"};
  s.SetPartEncoding(1);
  EXPECT_EQ(article->Header.GetField("Content-Transfer-Encoding", true), "7bit");
  // Umlauts and the sharp s are spelled out in ASCII, so the body reads "Gruesse".
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{"Gruesse"}));
  EXPECT_EQ(Part().GetNamedList("Intro")->Lines(), (std::vector<std::string>{"Hallo Juergen,"}));
  EXPECT_EQ(s.LinesToAppend, (std::vector<std::string>{"Tschuess", "Max"}));
}

// ---------------------------------------------------------------------------
// Attachments

namespace {

// A multipart message: a text part, then one attachment per name.
std::string WithAttachments(const std::vector<std::string>& names) {
  // Each attachment's body is the base64 of "Inhalt", the content checked at AutoSave_.
  std::string text =
      "From: Max Muster <max@example.org>\r\nSubject: Test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n";
  for (const std::string& name : names)
    text += "--b1\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"" +
            name + "\"\r\n\r\nSW5oYWx0\r\n";
  return text + "--b1--\r\n";
}

}  // namespace

// Names with path parts, tabs, wildcards, links, duplicates or excess length are each turned into
// a plain file name inside SaveAttachmentsDir.
TEST_F(Parts, AttachmentsWithHostileNamesStayInTheirFolder) {
  WriteFile(dir / "header.def", "");
  settings.HeaderDef = "header.def";
  settings.FilePath = dir.Path() + "/";
  settings.SaveAttachments = true;
  settings.SaveAttachmentsDir = dir / "anhang";
  // With ActionIfAttExists 2 an existing name gets a number: doppelt[1].txt, and link[1].txt
  // beside the link.
  settings.ActionIfAttExists = 2;
  ASSERT_EQ(mkdir((dir / "anhang").c_str(), 0700), 0);
  // A link in the folder that points outside must not be written through.
  WriteFile(dir / "aussen.txt", "bleibt");
  // link.txt in the attachment folder is a symlink to aussen.txt outside it.
  ASSERT_EQ(symlink((dir / "aussen.txt").c_str(), (dir / "anhang/link.txt").c_str()), 0);

  const std::string longName = std::string(300, 'n') + ".pdf";
  // Part 0 is the text; the attachments follow at Items 1 to 8 in this order.
  Load(WithAttachments({"../../etc/passwd", "..", "a\tb.bin", "link.txt", longName, "doppelt.txt",
                        "doppelt.txt", "nr*.dat"}));
  KorrigiereArtikel(*script, settings, *article);

  // The mapping in the result: "/" becomes "_", ".." becomes AutoSave_, the tab becomes "_", the
  // long name is cut to 196 characters plus ".pdf" and the "*" becomes 1.
  EXPECT_EQ(ListFiles(dir / "anhang", "*"),
            (std::vector<std::string>{"AutoSave_", "a_b.bin", "doppelt.txt", "doppelt[1].txt",
                                      "link.txt", "link[1].txt", std::string(196, 'n') + ".pdf",
                                      "nr1.dat"}));
  // A listing leaves dot-files out.
  EXPECT_TRUE(FileExists(dir / "anhang/.._.._etc_passwd"));
  // The linked file outside the folder keeps its content.
  EXPECT_EQ(ReadFile(dir / "aussen.txt"), "bleibt");
  EXPECT_EQ(ReadFile(dir / "anhang/AutoSave_"), "Inhalt");
  // Each attachment part now refers to its file, in 8bit.
  TMIMEPart* part = article->Parts.Items(2);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Body().GetInternalText(),
            "Saved as <file://localhost/" + FileUrlEncode((dir / "anhang/AutoSave_").substr(1)) +
                ">\r\n");
  EXPECT_EQ(part->GetMIMEInfo().Encoding, me8Bit);
}

// ActionIfAttExists 0 keeps the existing file, and the part then stays base64 and unchanged
// instead of turning into a note.
TEST_F(Parts, ExistingAttachmentIsKeptWhenAskedTo) {
  WriteFile(dir / "header.def", "");
  settings.HeaderDef = "header.def";
  settings.FilePath = dir.Path() + "/";
  settings.SaveAttachments = true;
  settings.SaveAttachmentsDir = dir.Path();
  settings.ActionIfAttExists = 0;
  WriteFile(dir / "brief.txt", "alt");
  Load(WithAttachments({"brief.txt"}));
  KorrigiereArtikel(*script, settings, *article);
  EXPECT_EQ(ReadFile(dir / "brief.txt"), "alt");
  EXPECT_EQ(article->Parts.Items(1)->GetMIMEInfo().Encoding, meBase64);
  EXPECT_FALSE(article->Parts.Items(1)->Body().Changed);
}

// ---------------------------------------------------------------------------
// Text the internal charset cannot hold

// Each step either keeps what a part says or leaves the part as it is: the
// label always matches the bytes. Each row: internal charset, message, step,
// texts the written message holds, and what the HTML copy holds ("-" none).
TEST_F(Parts, StepsNeverRelabelOrLoseText) {
  enum Step { kHtml, kMinCharset, kSevenBit, kQuotedPrintable, kCorrect, kSaveAttachment };
  struct Row {
    const char* internal;
    std::string message;
    Step step;
    std::vector<std::string> holds;
    std::string copy;
  };
  // The same text as ruKoi, in another charset.
  const std::string ru = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // UTF-8
  const std::string ruKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string jis = "\x1B$B$3$s$K$A$O\x1B(B";
  // The filename* value percent-encodes the same bytes that savedAs uses in its path.
  const std::string kSaved =
      "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nAnbei.\r\n"
      "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename*=utf-8''%E6%97%A5%E6%9C%AC.bin\r\n\r\n"
      "/4CBgg==\r\n--b1--\r\n";
  const std::string savedAs = FileUrlEncode((dir / "anhang/\xE6\x97\xA5\xE6\x9C\xAC.bin").substr(1));
  const std::vector<Row> rows = {
      // The copy holds the page's own bytes, whatever the script sees.
      {"utf-8", Message("text/html; charset=iso-8859-1", "<html><body>Gr\xFC\xDF" "e</body></html>\r\n"),
       kHtml, {"charset=iso-8859-1", "\r\nGr\xFC\xDF" "e"}, "<html><body>Gr\xFC\xDF" "e</body></html>\r\n"},
      // A page windows-1252 cannot show stays a page, with no copy made.
      {"windows-1252", Message("text/html; charset=utf-8", "<html><body>" + ru + "</body></html>\r\n"),
       kHtml, {"Content-Type: text/html; charset=utf-8", "<body>" + ru + "<"}, "-"},
      {"utf-8", Message("text/html; charset=utf-8", "<html><body>" + ru + " &#8364;</body></html>\r\n"),
       kHtml, {"Content-Type: text/plain; charset=utf-8", ru + " \xE2\x82\xAC"}, ""},
      {"windows-1252", Message("text/html; charset=utf-8", "<html><body>&#1055;</body></html>\r\n"),
       kHtml, {"Content-Type: text/html"}, "-"},
      // Charsets the tables lack keep label, fields and bytes.
      {"windows-1252", Message("text/plain; charset=gb2312", "\xC4\xE3\xBA\xC3\r\n"), kMinCharset,
       {"charset=gb2312\r\nContent-Transfer-Encoding: 8bit", "\r\n\xC4\xE3\xBA\xC3\r\n"}, "-"},
      {"utf-8", Message("text/plain; charset=iso-2022-jp", jis + "\r\n", "7bit"), kMinCharset,
       {"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-2022-jp\r\nContent-Transfer-Encoding: 7bit",
        jis}, "-"},
      {"utf-8", Message("text/plain; charset=shift_jis", "\x83\x5C\x83\x74\x83\x67\r\n"), kSevenBit,
       {"charset=shift_jis\r\nContent-Transfer-Encoding: 8bit", "\x83\x5C\x83\x74\x83\x67"}, "-"},
      {"utf-8", Message("text/plain; charset=big5", "\xA7\x41\xA6\x6E\r\n"), kQuotedPrintable,
       {"charset=big5\r\nContent-Transfer-Encoding: quoted-printable", "=A7A=A6n"}, "-"},
      // Text the internal charset lacks keeps its label.
      {"windows-1252", Message("text/plain; charset=koi8-r", ruKoi + "\r\n"), kMinCharset,
       {"charset=koi8-r", ruKoi}, "-"},
      {"windows-1252", Message("text/plain; charset=utf-8", "\xEF\xBB\xBF" "a\xC3\xA4\r\n"), kMinCharset,
       {"charset=utf-8", "\xEF\xBB\xBF" "a\xC3\xA4"}, "-"},
      // Read whole, it moves to a charset that holds it.
      {"utf-8", Message("text/plain; charset=koi8-r", ruKoi + "\r\n"), kMinCharset,
       {"charset=utf-8", ru}, "-"},
      {"utf-8", Message("text/plain; charset=utf-8", "Gr\xC3\xBC\xC3\x9F" "e\r\n"), kMinCharset,
       {"charset=iso-8859-1", "Gr\xFC\xDF" "e"}, "-"},
      // Seven bits only where ASCII spells the text.
      {"utf-8", Message("text/plain; charset=utf-8", ru + " \xF0\x9F\x98\x80\r\n"), kSevenBit,
       {"Content-Transfer-Encoding: 8bit", ru + " \xF0\x9F\x98\x80"}, "-"},
      {"utf-8", Message("text/plain; charset=utf-8", "Gr\xC3\xBC\xC3\x9F" "e\r\n"), kSevenBit,
       {"Content-Transfer-Encoding: 7bit", "Gruesse"}, "-"},
      // No charset named: UTF-8 when it reads so.
      {"windows-1252", "Subject: x\r\n\r\n>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n", kMinCharset,
       {"charset=iso-8859-15", "Gr\xFC\xDF" "e \xA4"}, "-"},
      {"utf-8", "Subject: x\r\n\r\nGr\xFC\xDF" "e \x80\r\n", kMinCharset,
       {"charset=iso-8859-15", "Gr\xFC\xDF" "e \xA4"}, "-"},
      {"utf-8", Message("text/plain; charset=us-ascii", "Gr\xC3\xBC\xC3\x9F" "e\r\n"), kMinCharset,
       {"charset=iso-8859-1", "Gr\xFC\xDF" "e"}, "-"},
      {"windows-1252", Message("text/plain; charset=\"US-ASCII\"", "Gr\xFC\xDF" "e\r\n"), kMinCharset,
       {"charset=\"iso-8859-1\"", "Gr\xFC\xDF" "e"}, "-"},
      // A corrected message without MIME fields says what its 8-bit text is:
      // the smallest allowed charset for windows-1252 bytes, UTF-8 for UTF-8.
      {"utf-8", "Subject: x\r\n\r\n> >Gr\xFC\xDF" "e\r\n", kCorrect,
       {"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1", ">> Gr\xFC\xDF" "e"}, "-"},
      {"windows-1252", "Subject: x\r\n\r\n> >Gr\xFC\xDF" "e \x80\r\n", kCorrect,
       {"charset=iso-8859-15", ">> Gr\xFC\xDF" "e \xA4"}, "-"},
      {"utf-8", "Subject: x\r\n\r\n> >\xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C\r\n", kCorrect,
       {"charset=utf-8", ">> \xE2\x80\x9EGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9C"}, "-"},
      {"windows-1252", "Subject: x\r\n\r\n> >" + ru + "\r\n", kCorrect, {"charset=utf-8", ">> " + ru}, "-"},
      // The note of a saved attachment names its file by the bytes of its path.
      {"utf-8", kSaved, kSaveAttachment, {"\r\nSaved as <file://localhost/" + savedAs + ">"}, "-"},
      {"windows-1252", kSaved, kSaveAttachment, {"\r\nSaved as <file://localhost/" + savedAs + ">"}, "-"},
  };
  // header.def is empty, so the correction runs no script lines of its own.
  WriteFile(dir / "header.def", "");
  settings.HeaderDef = "header.def";
  settings.FilePath = dir.Path() + "/";
  settings.SaveAttachmentsDir = dir / "anhang";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // Set before Load, since the article and the step use the internal charset.
    SetInternalCharset(row.internal);
    // Removing the copies for each row lets "-" mean this row made none.
    std::filesystem::remove_all(dir / "kopien");
    // Reset before each Load, which takes the list when the article is built.
    settings.BodyCharsets = "us-ascii,iso-8859-1,iso-8859-15,utf-8";
    TVQSkript& s = Load(row.message);
    switch (row.step) {
      case kHtml: s.ConvertHtmlToText(); break;
      case kMinCharset: s.SetMinBodyCharset(); break;
      case kSevenBit: s.SetPartEncoding(me7Bit); break;
      case kQuotedPrintable: s.SetPartEncoding(meQuotedPrintable); break;
      case kCorrect: KorrigiereArtikel(s, settings, *article); break;
      case kSaveAttachment:
        std::filesystem::remove_all(dir / "anhang");
        std::filesystem::create_directory(dir / "anhang");
        // SaveAttachments is on only for this step, so the other rows leave attachments in place.
        settings.SaveAttachments = true;
        KorrigiereArtikel(s, settings, *article);
        settings.SaveAttachments = false;
        break;
    }
    const std::string out = article->GetText();
    for (const std::string& text : row.holds) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    // No character was replaced by a question mark anywhere in the written message.
    EXPECT_EQ(out.find('?'), std::string::npos) << out;
    // "-" requires that no copy exists; an empty string leaves the copy unchecked.
    if (row.copy == "-") {
      EXPECT_TRUE(Copies().empty());
    } else if (!row.copy.empty()) {
      EXPECT_EQ(ReadFile(dir / "kopien/Original_1.html"), row.copy);
    }
  }
  // Restores the fixture's charset after the last row.
  SetInternalCharset("windows-1252");
}
