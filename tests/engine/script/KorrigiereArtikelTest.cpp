// The correction of one article: the order of the steps and the profile
// switches that gate them, on messages loaded from text.
#include "uKorrigiereArtikel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "ProgramDir.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "uArtikel.h"
#include "uDriver.h"
#include "uEinstellungen.h"
#include "uTools.h"
#include "uVQSkript.h"

namespace {

const char* const kNews =
    "From: Max Muster <max@example.org>\r\n"
    "Newsgroups: de.test\r\n"
    "Subject: AW: Re: Hallo (was: Tach)\r\n"
    "References: <1@a> <2@a> <3@a> <4@a> <5@a> <6@a>\r\n"
    "X-Remove: weg\r\n"
    "\r\n"
    "X-No-Archive: yes\r\n"
    "\r\n"
    ">>zitat\r\n"
    "Antwort   \r\n"
    "\r\n"
    "\r\n"
    "-- \r\n"
    "Max\r\n";

class Correction : public ::testing::Test {
protected:
  void SetUp() override {
    LoadCharsetTables();
    SetProgramDir(dir.Path() + "/");
    settings.IniFileName = dir / "Tidelarn.ini";
    settings.Section = "news";
    settings.Load(false);  // the defaults of a new profile
    settings.HeaderDef = "header.def";
    settings.SetDateHeader = 0;
  }
  void TearDown() override { SetProgramDir(savedProgramDir); }

  // Loads Message, corrects it with Script as header.def and returns the
  // message text afterwards.
  std::string Correct(const std::string& message, const std::string& scriptText = "") {
    WriteFile(dir / "header.def", scriptText);
    article = std::make_unique<TArtikel>(InternalCharsetName(), settings.BodyCharsets,
                                         settings.HeaderCharsets);
    article->LoadFromString(message);
    TVQSkript script("test.msg", article.get(), &settings);
    script.RunExitCode = &exitCode;
    changed = KorrigiereArtikel(script, settings, *article);
    return article->GetText();
  }

  std::string Field(const std::string& name) const { return article->Header.GetField(name, false); }

  const std::string savedProgramDir = ProgramDir();
  TempDir dir;
  TVQEinstellungen settings;
  std::unique_ptr<TArtikel> article;
  bool changed = false;
  int32_t exitCode = 0;  // the run's
};

// Sets TZ for one test and restores it.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace

// The main path with default switches, checked field by field and then on the written body text.
TEST_F(Correction, MainRoadWithTheDefaults) {
  // With a limit of 20 the chain keeps its first id and the last three, as the expectation below
  // shows; <2@a> and <3@a> are dropped.
  settings.MaxReferencesLength = 20;
  settings.DelXHeader = {"X-Remove"};
  const std::string out = Correct(kNews);
  EXPECT_TRUE(changed);
  // "AW: Re: Hallo (was: Tach)" comes out as "Re: Hallo": the two reply prefixes fold into one
  // "Re:" and the "(was: ...)" part is removed.
  EXPECT_EQ(Field("Subject"), "Re: Hallo");
  EXPECT_EQ(Field("References"), "<1@a> <4@a> <5@a> <6@a>");
  EXPECT_FALSE(article->Header.HasField("X-Remove"));
  // The body header line and the empty line after it left the body; quotes
  // and the empty lines before the signature were corrected.
  EXPECT_NE(out.find("\r\n\r\n>> zitat\r\nAntwort   \r\n-- \r\nMax\r\n"), std::string::npos) << out;
  // LastAction stays 0 on this path; CheckAbortStopsEverything shows it taking EndAction instead.
  EXPECT_EQ(article->LastAction, 0);
}

// Both Allow switches are on, so each line would be accepted as a field, and only where the lines
// stand decides whether they are taken.
TEST_F(Correction, BodyHeaderLinesComeOnlyFromTheMessagesOwnText) {
  settings.AllowXHeader = true;
  settings.AllowAnyHeader = true;
  // "@Newsgroups" overwrites the existing Newsgroups field and "X-Evil" adds a field; the empty
  // line ends the block and "Text" stays body.
  const std::string lines = "@Newsgroups: alt.evil\r\nX-Evil: yes\r\n\r\nText\r\n";
  // Builds a two-part multipart/mixed message with boundary "b"; each part brings its own fields
  // and body and ends in CRLF.
  auto multipart = [&](const std::string& first, const std::string& second) {
    return "From: a@example.org\r\nNewsgroups: de.test\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n" +
           first + "--b\r\n" + second + "--b--\r\n";
  };
  const std::string plain = "Content-Type: text/plain\r\n\r\n";
  const std::string own = plain + lines;
  struct Case {
    const char* what;
    std::string message;
    bool taken;
  } cases[] = {
      {"single part", "From: a@example.org\r\nNewsgroups: de.test\r\n\r\n" + lines, true},
      {"first text part", multipart(own, plain + "Hallo\r\n"), true},
      {"first part an attachment",
       multipart("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n" + lines,
                 plain + "Hallo\r\n"),
       false},
      {"first part names a file",
       multipart("Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"a.txt\"\r\n\r\n" +
                     lines,
                 plain + "Hallo\r\n"),
       false},
      {"first part names a file in its type",
       multipart("Content-Type: text/plain; name=\"a.txt\"\r\n\r\n" + lines, plain + "Hallo\r\n"),
       false},
      {"single part attachment",
       "From: a@example.org\r\nNewsgroups: de.test\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n" +
           lines,
       false},
      {"second part", multipart(plain + "Hallo\r\n", own), false},
  };
  // A taken case moves both lines into the header and out of the body; every other case keeps
  // Newsgroups at de.test, adds no X-Evil and leaves the lines in the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Correct(c.message);
    // Only the single plain part and a first text/plain part with no attachment disposition and no
    // file name are taken.
    EXPECT_EQ(Field("Newsgroups"), c.taken ? "alt.evil" : "de.test");
    EXPECT_EQ(Field("X-Evil"), c.taken ? "yes" : "");
    EXPECT_EQ(out.find("@Newsgroups: alt.evil\r\nX-Evil: yes\r\n") != std::string::npos, !c.taken)
        << out;
  }
}

// A text part that is an attachment, names a file or is HTML is left alone by quote correction,
// trimming, the signature and HTML conversion.
TEST_F(Correction, AnAttachedTextFileKeepsItsLines) {
  PlainDir plain;
  WriteFile(plain / "s.sig", "Max\r\n");
  settings.SigFile = plain / "s.sig";
  settings.RightTrimLines = true;
  settings.HTML2Text = true;
  settings.SaveHTMLAs = plain / "*.html";
  // The two trailing spaces and the unspaced quote would be changed by RightTrimLines and quote
  // correction if these lines counted as the message's own text.
  const std::string file = ">>a  \r\nline  \r\n";
  const std::string head = "From: a@example.org\r\nNewsgroups: de.test\r\nMIME-Version: 1.0\r\n";
  // Builds a message whose first part is own text "Text" and whose second part carries the file
  // under the given fields.
  auto multipart = [&](const std::string& fields) {
    return head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                  "Text\r\n--b\r\n" + fields + "\r\n" + file + "--b--\r\n";
  };
  struct Case {
    const char* what;
    std::string message;
    int signatures;  // the own text's; the file never gets one
  } cases[] = {
      {"marked as an attachment", multipart("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n"), 1},
      {"naming a file", multipart("Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"a.txt\"\r\n"),
       1},
      {"naming a file in its type", multipart("Content-Type: text/plain; name=\"a.txt\"\r\n"), 1},
      {"an HTML file", multipart("Content-Type: text/html; name=\"a.html\"\r\nContent-Disposition: attachment\r\n"),
       1},
      {"the whole message",
       head + "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n" + file, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Correct(c.message);
    // The file's lines appear byte for byte after the empty line that ends the part's fields.
    EXPECT_NE(out.find("\r\n\r\n" + file), std::string::npos) << out;
    size_t count = 0;
    // Counts every occurrence of the signature delimiter followed by "Max", resuming the search
    // one byte after each hit.
    for (size_t p = out.find("-- \r\nMax"); p != std::string::npos; p = out.find("-- \r\nMax", p + 1)) ++count;
    EXPECT_EQ(count, size_t(c.signatures)) << out;
  }
  EXPECT_FALSE(FileExists(plain / "1.html"));  // no HTML copy of the attached file
}

// A corrected message is a fixed point: correcting it again reports no change and returns the same
// text.
TEST_F(Correction, SecondRunChangesNothing) {
  // Mode 1 keeps a Date field that is already there (see DateHeader), so a second pass cannot move
  // it.
  settings.SetDateHeader = 1;
  settings.RightTrimLines = true;
  const std::string once = Correct(kNews);
  ASSERT_TRUE(changed);
  const std::string twice = Correct(once);
  EXPECT_FALSE(changed);
  EXPECT_EQ(twice, once);
}

// With AutoFunctions off, header.def still runs, but the subject cleanup, DelXHeader, the Date
// switch and quote correction all stay idle.
TEST_F(Correction, AutomaticFunctionsOff) {
  settings.AutoFunctions = false;
  settings.SetDateHeader = 2;
  settings.DelXHeader = {"X-Remove"};
  // In Sub main a line of the form "Name: value" sets that header field.
  const std::string out = Correct(kNews, "Sub main\r\nX-Script: ran\r\nEnd Sub\r\n");
  EXPECT_TRUE(changed);  // by the script only
  EXPECT_EQ(Field("X-Script"), "ran");
  EXPECT_EQ(Field("Subject"), "AW: Re: Hallo (was: Tach)");
  EXPECT_EQ(Field("X-Remove"), "weg");
  EXPECT_FALSE(article->Header.HasField("Date"));
  EXPECT_NE(out.find(">>zitat"), std::string::npos);
}

// The quote is already spaced, the subject has no prefix to fold and no Date is asked for, so the
// correction has nothing to do.
TEST_F(Correction, UnchangedMessageIsReportedUnchanged) {
  const std::string plain =
      "From: <a@b.example>\r\nSubject: Hallo\r\nNewsgroups: de.test\r\n\r\n> ok\r\nText\r\n";
  EXPECT_EQ(Correct(plain), plain);
  EXPECT_FALSE(changed);
}

// CheckAbort setting %abort% stops the run before any change; Sub main never runs, so its exit
// code 5 never reaches exitCode.
TEST_F(Correction, CheckAbortStopsEverything) {
  settings.EndAction = 2;
  const std::string out = Correct(kNews,
                                  "Sub CheckAbort\r\n%abort% = true\r\nEnd Sub\r\n"
                                  "Sub main\r\n%Exitcode% = 5\r\nEnd Sub\r\n");
  EXPECT_FALSE(changed);
  EXPECT_EQ(out, kNews);
  EXPECT_EQ(article->LastAction, 2);
  EXPECT_EQ(exitCode, 0);
}

TEST_F(Correction, ExitCodeOfSubMain) {
  // A Float exit code is rounded, not truncated: 6.6 gives 7.
  Correct(kNews, "Sub main\r\nVar global %Exitcode%: Float = 6.6\r\nEnd Sub\r\n");
  EXPECT_EQ(exitCode, 7);
  // exitCode is not reset between calls; the 3 shows that Sub main still runs with AutoFunctions
  // off and overwrites it.
  settings.AutoFunctions = false;
  Correct(kNews, "Sub main\r\n%Exitcode% = 3\r\nEnd Sub\r\n");
  EXPECT_EQ(exitCode, 3);
}

TEST_F(Correction, ScriptSeesTheCorrectedHeaders) {
  // The condition tests the cleaned subject "Re: Hallo", not the original, so Sub main runs after
  // the automatic header fixes.
  Correct(kNews,
          "Sub main\r\nif Header(\"subject\") = \"Re: Hallo\" then\r\nX-Seen: yes\r\nendif\r\nEnd Sub\r\n");
  EXPECT_EQ(Field("X-Seen"), "yes");
}

TEST_F(Correction, DateHeader) {
  // The lowercase "date:" checks that the Date field is matched without regard to case.
  const std::string withDate = "date: Mon, 01 Jan 2001 00:00:00 GMT\r\nSubject: x\r\n\r\nText\r\n";
  settings.SetDateHeader = 1;
  // Mode 1 keeps the existing line exactly as written, lowercase name included, and reports no
  // change.
  Correct(withDate);
  EXPECT_EQ(article->Header.Get(0), "date: Mon, 01 Jan 2001 00:00:00 GMT");
  EXPECT_FALSE(changed);
  // Mode 2 replaces the old date with the current time; with GMT set the value ends in " GMT".
  settings.SetDateHeader = 2;
  settings.GMT = true;
  Correct(withDate);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(EndsStr(" GMT", Field("Date")));
  EXPECT_NE(Field("Date"), "Mon, 01 Jan 2001 00:00:00 GMT");
  // Two fields are left, so the new date took the old line's place instead of being added beside
  // it.
  EXPECT_EQ(article->Header.Count(), 2);
  // Each Correct reloads withDate, so mode 3 also starts from the original date line.
  settings.SetDateHeader = 3;
  Correct(withDate);
  EXPECT_FALSE(changed);
}

// TZ strings follow POSIX, where the sign is reversed: "IST-5:30" lies five and a half hours east
// and is written "+0530". A zero offset is written "GMT", not "+0000".
TEST(RfcDate, ZoneOffsetsKeepTheirMinutes) {
  struct Row {
    const char* zone;
    const char* local;
  } rows[] = {
      {"IST-5:30", "Thu, 01 Jan 1970 05:30:00 +0530"},
      {"NST3:30", "Wed, 31 Dec 1969 20:30:00 -0330"},
      {"EST5", "Wed, 31 Dec 1969 19:00:00 -0500"},
      {"CET-1", "Thu, 01 Jan 1970 01:00:00 +0100"},
      {"UTC0", "Thu, 01 Jan 1970 00:00:00 GMT"},
  };
  for (const Row& r : rows) {
    // The scope ends with each loop pass, so every row starts from the TZ the process had before.
    ZoneScope zone(r.zone);
    EXPECT_EQ(FormatRfcDate(false, 0), r.local) << r.zone;
    // With the first argument true the zone is ignored and the time is always given in GMT.
    EXPECT_EQ(FormatRfcDate(true, 0), "Thu, 01 Jan 1970 00:00:00 GMT") << r.zone;
  }
  ZoneScope zone("IST-5:30");
  // 5 hours times 60 plus 30 gives 330 minutes.
  EXPECT_EQ(TimeZoneOffsetMinutes(0), 330);
  // 2026-12-08 06:24:00 UTC
  EXPECT_EQ(FormatRfcDate(false, 1796711040), "Tue, 08 Dec 2026 11:54:00 +0530");
  // The GMT form of the same instant is the local one minus 5:30: 11:54 becomes 06:24.
  EXPECT_EQ(FormatRfcDate(true, 1796711040), "Tue, 08 Dec 2026 06:24:00 GMT");
}

TEST_F(Correction, BodySwitches) {
  // The %s in X-Check-Body is replaced per row; that field decides whether the body is corrected
  // at all.
  const std::string message =
      "Subject: x\r\nX-Check-Body: %s\r\n\r\n>>a\r\ntext  \r\n-- \r\nsig  \r\n\r\n";
  struct Row {
    const char* checkBody;
    bool rightTrim, deleteEmpty;
    const char* body;
  } rows[] = {
      {"true", false, false, ">> a\r\ntext  \r\n-- \r\nsig  \r\n\r\n"},
      {"FALSE", false, false, ">>a\r\ntext  \r\n-- \r\nsig  \r\n\r\n"},
      {"true", true, false, ">> a\r\ntext\r\n-- \r\nsig\r\n\r\n"},
      {"true", false, true, ">> a\r\ntext  \r\n-- \r\nsig  \r\n"},
  };
  for (const Row& r : rows) {
    settings.RightTrimLines = r.rightTrim;
    settings.DeleteEmptyLines = r.deleteEmpty;
    const std::string out = Correct(StringReplace(message, "%s", r.checkBody));
    // Each row checks only the body, the text after the empty line that ends the header.
    EXPECT_TRUE(EndsStr("\r\n\r\n" + std::string(r.body), out)) << out;
  }
}

// BlankBeforeSig puts an empty line before "-- " only while DeleteEmptyLines is on.
TEST_F(Correction, BlankLineBeforeTheSignature) {
  settings.BlankBeforeSig = true;
  settings.DeleteEmptyLines = false;
  const std::string message = "Subject: x\r\n\r\ntext\r\n-- \r\nsig\r\n";
  EXPECT_EQ(Correct(message), message);  // signature unchanged, DeleteEmptyLines off
  settings.DeleteEmptyLines = true;
  EXPECT_EQ(Correct(message), "Subject: x\r\n\r\ntext\r\n\r\n-- \r\nsig\r\n");
  // The empty line taken away and put back: the message counts as unchanged.
  EXPECT_EQ(Correct("Subject: x\r\n\r\ntext\r\n\r\n\r\n-- \r\nsig\r\n"),
            "Subject: x\r\n\r\ntext\r\n\r\n-- \r\nsig\r\n");
  // Two empty lines shrink to one, so this run reports a change.
  EXPECT_TRUE(changed);
  EXPECT_EQ(Correct("Subject: x\r\n\r\ntext\r\n\r\n-- \r\nsig\r\n"),
            "Subject: x\r\n\r\ntext\r\n\r\n-- \r\nsig\r\n");
  // One empty line already before the signature is removed and put back, which nets no change.
  EXPECT_FALSE(changed);
}

TEST_F(Correction, OutlookExpressWordWraps) {
  // A 70-character quote line followed by a short unquoted line is the pattern of a wrapped quote.
  const std::string a = ">" + std::string(69, 'a');
  const std::string message = "Subject: x\r\n\r\n" + a + "\r\ntail words\r\nnext\r\n";
  // Without KillOEWordWraps only the quote spacing changes and "tail words" stays on its own line.
  EXPECT_EQ(Correct(message), "Subject: x\r\n\r\n> " + a.substr(1) + "\r\ntail words\r\nnext\r\n");
  settings.KillOEWordWraps = true;
  // With the switch on, the short line joins the quote line after a space, while "next" stays
  // apart.
  EXPECT_EQ(Correct(message), "Subject: x\r\n\r\n> " + a.substr(1) + " tail words\r\nnext\r\n");
}

// Only the text part's transfer encoding is changed; the base64 application part keeps its bytes
// under every setting here.
TEST_F(Correction, TransferEncodingOfTextParts) {
  const std::string message =
      "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "Gr\xfc\xdf" "e\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAEC\r\n"
      "--b--\r\n";
  // DefaultEncoding 1 together with Convert8Bit re-encodes 8-bit text as quoted-printable, so
  // "Gr\xfc\xdfe" becomes "Gr=FC=DFe".
  settings.DefaultEncoding = 1;
  EXPECT_EQ(Correct(message), message);  // Convert8Bit off
  settings.Convert8Bit = true;
  const std::string out = Correct(message);
  EXPECT_NE(out.find("Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("base64\r\n\r\nAAEC\r\n--b--"), std::string::npos) << out;
  // ConvertBase64 with DefaultEncoding 0 still leaves the non-text base64 part as it is.
  settings.ConvertBase64 = true;
  settings.DefaultEncoding = 0;
  EXPECT_NE(Correct(message).find("base64\r\n\r\nAAEC\r\n--b--"), std::string::npos);
}

// The signature adds non-ASCII UTF-8 text to an ASCII body, so a 7bit label, or no label at all,
// would misstate the bytes.
TEST_F(Correction, AddedEightBitTextNeverStandsUnderASevenBitLabel) {
  PlainDir plain;
  WriteFile(plain / "s.sig", "Gr\xc3\xbc\xc3\x9f" "e \xd0\x9f\xd1\x80\xd0\xb8\r\n");
  settings.SigFile = plain / "s.sig";
  const std::string head = "Subject: x\r\nMIME-Version: 1.0\r\n";
  struct Row {
    // A missing transfer encoding or a 7bit one becomes 8bit; with conversion on it becomes
    // quoted-printable.
    const char* fields;  // the message's MIME fields, or a multipart's and its part's
    bool convert;        // DefaultEncoding quoted-printable with Convert8Bit
    const char* label;   // the part's transfer encoding afterwards
  } rows[] = {
      {"Content-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n", false, "8bit"},
      {"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello\r\n",
       false, "8bit"},
      {"Content-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n", true, "quoted-printable"},
      {"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
       "charset=utf-8\r\n\r\nHello\r\n--b--\r\n",
       false, "8bit"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fields);
    settings.DefaultEncoding = r.convert ? 1 : 0;
    settings.Convert8Bit = r.convert;
    // MinBodyCharset is off so the charset stays as given and only the transfer encoding is
    // tested.
    settings.MinBodyCharset = false;
    const std::string out = Correct(head + r.fields);
    EXPECT_NE(out.find("Content-Transfer-Encoding: " + std::string(r.label) + "\r\n\r\nHello"), std::string::npos)
        << out;
    // Correcting the result again changes nothing, so the signature is not appended a second time.
    EXPECT_EQ(Correct(out), out);
  }
}

// The "!MAIL FROM" and "!RCPT TO" lines are envelope lines kept in the header; AutoFunctions is
// off so only the envelope switches act.
TEST_F(Correction, EnvelopeOfAnOutgoingMail) {
  const std::string mail =
      "Subject: x\r\n!MAIL FROM: <me@x.example>\r\nTo: a@b.example\r\nBcc: c@d.example\r\n"
      "!RCPT TO: <a@b.example>\r\n\r\nText\r\n";
  settings.AutoFunctions = false;
  settings.HamsterheaderFirst = false;
  // With neither switch on, the mail stays as it is, Bcc included.
  EXPECT_EQ(Correct(mail), mail);
  settings.RecreateRCPT_To = true;
  // RecreateRCPT_To writes one "!RCPT TO" per recipient of To and Bcc after "!MAIL FROM", and the
  // Bcc field goes.
  EXPECT_EQ(Correct(mail),
            "Subject: x\r\n!MAIL FROM: <me@x.example>\r\n!RCPT TO: <a@b.example>\r\n"
            "!RCPT TO: <c@d.example>\r\nTo: a@b.example\r\n\r\nText\r\n");
  settings.HamsterheaderFirst = true;
  // HamsterheaderFirst moves every "!" line above the ordinary fields, in their order.
  EXPECT_EQ(Correct(mail),
            "!MAIL FROM: <me@x.example>\r\n!RCPT TO: <a@b.example>\r\n!RCPT TO: <c@d.example>\r\n"
            "Subject: x\r\nTo: a@b.example\r\n\r\nText\r\n");
}

TEST_F(Correction, HeaderSortingFromTheProfile) {
  settings.SortHeader = "Newsgroups, Subject";
  // The listed fields come first in the order given, and fields not listed follow them.
  Correct("From: a@b\r\nSubject: s\r\nNewsgroups: x\r\n\r\nText\r\n");
  EXPECT_EQ(article->Header.Lines(),
            (std::vector<std::string>{"Newsgroups: x", "Subject: s", "From: a@b"}));
}

TEST_F(Correction, MissingSignatureFileIsReportedAndTheStepsGoOn) {
  settings.SigFile = "missing.sig";
  settings.RightTrimLines = true;
  testing::internal::CaptureStderr();
  // The profile names a signature file that does not exist.
  const std::string out = Correct("Subject: x\r\n\r\n>>a  \r\n");
  const std::string err = testing::internal::GetCapturedStderr();
  // The missing file is reported on stderr under its name, while quote correction and trimming
  // still turn ">>a  " into ">> a".
  EXPECT_NE(err.find("missing.sig"), std::string::npos) << err;
  EXPECT_EQ(out, "Subject: x\r\n\r\n>> a\r\n");

  // A name holding a double quote (a TMPDIR may) is still the file the
  // profile names; a plain folder keeps the caller's TMPDIR from adding a '.
  PlainDir plain;
  // A folder with a double quote in its name.
  ASSERT_EQ(mkdir((plain / "q\"x").c_str(), 0700), 0);
  WriteFile(plain / "q\"x/s.sig", "Gruss\r\n");
  settings.SigFile = plain / "q\"x/s.sig";
  // The file is read and appended after a "-- " delimiter line.
  EXPECT_EQ(Correct("Subject: x\r\n\r\nText\r\n"), "Subject: x\r\n\r\nText\r\n-- \r\nGruss\r\n");
}
