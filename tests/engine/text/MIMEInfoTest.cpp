/*
 * Tests the MIME header analysis and the writers that put a charset or a transfer encoding into a
 * header. Most cases run against FakeHeader, a plain list of "Name: value" lines, so the header a
 * writer leaves can be compared line by line and in order. ReturningHeader checks that the
 * analysis also reads a header whose getter returns the value instead of filling an out parameter.
 * The last two tests build the real THeader from raw lines with a TCharsets after
 * LoadCharsetTables. They check fields with any blanks after the colon and the decoding of encoded
 * attachment names.
 */
#include "uMIMEInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uCharsets.h"
#include "uHeader.h"

namespace {

// Just the field operations of the header list the MIME functions use.
class FakeHeader {
public:
  FakeHeader(std::initializer_list<std::string> lines) : lines(lines) {}
  // Public so tests can compare the whole header after a writer ran; new fields are appended, so
  // the order is the order of insertion.
  std::vector<std::string> lines;

  // Yields the text after "Name: " of the first matching line, or empty when there is none; the
  // raw flag is ignored. For example, "Content-Type: text/plain" gives "text/plain".
  void GetField(const std::string& name, bool /*raw*/, std::string& value) const {
    int i = IndexOf(name);
    value = i < 0 ? std::string() : lines[size_t(i)].substr(name.size() + 2);
  }
  bool HasField(const std::string& name) const { return IndexOf(name) >= 0; }
  // An empty value removes the first matching line and reports whether one was there. Otherwise an
  // absent field is appended and a different one is replaced in place. A value equal to the stored
  // one returns false, so the change flags of the writers can be checked.
  bool SetField(const std::string& name, const std::string& value) {
    int i = IndexOf(name);
    if (value.empty()) {
      if (i >= 0) lines.erase(lines.begin() + i);
      return i >= 0;
    }
    std::string line = name + ": " + value;
    if (i < 0) lines.push_back(line);
    else if (lines[size_t(i)] == line) return false;
    else lines[size_t(i)] = line;
    return true;
  }

private:
  // Finds the first line that starts with the name, a colon and one blank, and returns -1 when
  // none does.
  int IndexOf(const std::string& name) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (StartsText(name + ": ", lines[i])) return int(i);
    return -1;
  }
};

// The other spelling of the getter.
class ReturningHeader {
public:
  // Only Content-Type has a value, so the whole analysis rests on that one field.
  std::string GetField(const std::string& name, bool) const {
    return name == "Content-Type" ? "text/html; charset=UTF-8" : "";
  }
  // Reports every field as absent and changes nothing, so only the getter shapes the result.
  bool HasField(const std::string&) const { return false; }
  bool SetField(const std::string&, const std::string&) { return false; }
};

}  // namespace

TEST(MIMEInfo, AnalysesMultipartBoundaries) {
  // The boundary is quoted and holds a blank, so it is read up to the closing quote; the parameter
  // after it is not part of it.
  FakeHeader h{"MIME-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"=_Part 1\"; x=y"};
  TMIMEInfo info = AnalyseMIME(true, h);
  EXPECT_TRUE(info.HasMIME);
  EXPECT_TRUE(info.Multipart);
  EXPECT_EQ(info.Boundary, "=_Part 1");
  EXPECT_EQ(info.ContentClass, ccOther);
  // This message header has no Content-Transfer-Encoding, which the analysis reports as 7bit.
  EXPECT_EQ(info.Encoding, me7Bit);

  // A value ends at a semicolon, a blank, a TAB or the end. The key is found whatever its case
  // while the value keeps its own (AbC), and a value folded onto the next line is still found.
  EXPECT_EQ(MIMEParameter("multipart/mixed; boundary=abc; x=y", "boundary="), "abc");
  EXPECT_EQ(MIMEParameter("multipart/mixed; boundary=abc", "boundary="), "abc");
  EXPECT_EQ(MIMEParameter("multipart/mixed; boundary=abc;x=y", "boundary="), "abc");
  EXPECT_EQ(MIMEParameter("multipart/mixed; BOUNDARY=AbC\tx=y", "boundary="), "AbC");
  EXPECT_EQ(MIMEParameter("multipart/mixed;\r\n boundary=\r\n abc\r\n", "boundary="), "abc");
  // An unclosed quote runs to the end of the field.
  EXPECT_EQ(MIMEParameter("multipart/mixed; boundary=\"open", "boundary="), "open");
  EXPECT_EQ(MIMEParameter("text/plain; charset=utf-8;format=flowed", "charset="), "utf-8");
  EXPECT_EQ(MIMEParameter("text/plain", "charset="), "");

  // multipart without a boundary parameter is not taken as multipart.
  FakeHeader noBoundary{"MIME-Version: 1.0", "Content-Type: multipart/mixed"};
  EXPECT_FALSE(AnalyseMIME(true, noBoundary).Multipart);
  FakeHeader part{"Content-Type: text/plain"};
  // For a part header (first argument false), text/plain without MIME-Version is still reported as
  // MIME and as multipart.
  EXPECT_TRUE(AnalyseMIME(false, part).Multipart);
  EXPECT_TRUE(AnalyseMIME(false, part).HasMIME);
}

TEST(MIMEInfo, AnalysesEncodingClassCharsetAndFileName) {
  // Only the transfer-encoding argument is filled. Values match in any case and with surrounding
  // blanks and line ends trimmed, so " base64\r\n" gives meBase64. An empty value counts as 7bit
  // and an unknown one as meOther.
  auto encoding = [](const std::string& cte) {
    return AnalyseMIMEFields(false, "", "", cte, "").Encoding;
  };
  EXPECT_EQ(encoding(""), me7Bit);
  EXPECT_EQ(encoding("7bit"), me7Bit);
  EXPECT_EQ(encoding("8BIT"), me8Bit);
  EXPECT_EQ(encoding("Quoted-Printable"), meQuotedPrintable);
  EXPECT_EQ(encoding("BASE64"), meBase64);
  EXPECT_EQ(encoding(" base64\r\n"), meBase64);
  EXPECT_EQ(encoding("x-uuencode"), meOther);

  // An empty type counts as plain text, text subtypes other than plain and html fall into ccText,
  // and message types into ccOther.
  auto cls = [](const std::string& ct) { return AnalyseMIMEFields(false, "", ct, "", "").ContentClass; };
  EXPECT_EQ(cls(""), ccTextPlain);
  EXPECT_EQ(cls(" Text/Plain; charset=x"), ccTextPlain);
  EXPECT_EQ(cls("text/html"), ccTextHtml);
  EXPECT_EQ(cls("text/enriched"), ccText);
  EXPECT_EQ(cls("application/pdf"), ccApplication);
  EXPECT_EQ(cls("audio/ogg"), ccAudio);
  EXPECT_EQ(cls("image/png"), ccImage);
  EXPECT_EQ(cls("video/mp4"), ccVideo);
  EXPECT_EQ(cls("message/rfc822"), ccOther);

  // Without MIME fields a message is plain ASCII text; a Content-Type or a
  // Content-Transfer-Encoding alone makes it MIME, as readers take it.
  FakeHeader noMime{"Content-Disposition: inline", "MIME-Version: "};
  // Neither a Content-Disposition nor an empty MIME-Version makes the message MIME; the encoding
  // is then meOther, not 7bit.
  TMIMEInfo info = AnalyseMIME(true, noMime);
  EXPECT_FALSE(info.HasMIME);
  EXPECT_EQ(info.ContentClass, ccTextPlain);
  EXPECT_EQ(info.Charset, "us-ascii");
  EXPECT_EQ(info.Encoding, meOther);
  FakeHeader typeOnly{"Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: 8bit"};
  info = AnalyseMIME(true, typeOnly);
  EXPECT_TRUE(info.HasMIME);
  EXPECT_EQ(info.ContentClass, ccTextHtml);
  EXPECT_EQ(info.Charset, "utf-8");
  EXPECT_EQ(info.Encoding, me8Bit);
  FakeHeader encodingOnly{"Content-Transfer-Encoding: quoted-printable"};
  EXPECT_EQ(AnalyseMIME(true, encodingOnly).Encoding, meQuotedPrintable);

  // The name comes from the disposition's filename, not from the type's name parameter, and a
  // plain name is lowercased: "Report 2024.PDF" gives "report 2024.pdf".
  FakeHeader att{"Content-Type: application/pdf; name=\"A.pdf\"",
                 "Content-Disposition: attachment; filename=\"Report 2024.PDF\"; size=3"};
  EXPECT_EQ(AnalyseMIME(false, att).FileName, "report 2024.pdf");
  // An unquoted filename ends at the semicolon.
  EXPECT_EQ(AnalyseMIMEFields(false, "", "", "", "attachment; filename=A.TXT;size=1").FileName, "a.txt");

  ReturningHeader other;
  // Read through the returning getter, the charset comes out lowercased: UTF-8 gives utf-8.
  info = AnalyseMIME(false, other);
  EXPECT_EQ(info.Charset, "utf-8");
  EXPECT_EQ(info.ContentClass, ccTextHtml);
}

TEST(MIMEInfo, SetContentTypeCharset) {
  FakeHeader plain{"Subject: x"};
  // A non-ASCII charset on a message header without MIME fields appends MIME-Version, a text/plain
  // Content-Type and an 8bit encoding, in that order.
  EXPECT_TRUE(SetContentTypeCharset(true, plain, "iso-8859-1"));
  EXPECT_EQ(plain.lines, (std::vector<std::string>{
                             "Subject: x", "MIME-Version: 1.0",
                             "Content-Type: text/plain; charset=iso-8859-1",
                             "Content-Transfer-Encoding: 8bit"}));
  // Back to ASCII: a single-part plain text loses its MIME fields.
  SetContentTypeCharset(true, plain, "us-ascii");
  EXPECT_EQ(plain.lines, std::vector<std::string>{"Subject: x"});

  FakeHeader quoted{"MIME-Version: 1.0", "Content-Type: text/plain; charset=\"utf-8\"; format=flowed",
                    "Content-Transfer-Encoding: 7bit"};
  // A quoted charset stays quoted and the parameters after it keep their place; 7bit becomes 8bit
  // for a non-ASCII set.
  EXPECT_TRUE(SetContentTypeCharset(true, quoted, "iso-8859-15"));
  EXPECT_EQ(quoted.lines[1], "Content-Type: text/plain; charset=\"iso-8859-15\"; format=flowed");
  EXPECT_EQ(quoted.lines[2], "Content-Transfer-Encoding: 8bit");

  FakeHeader unquoted{"Content-Type: text/plain; charset=utf-8;format=flowed",
                      "Content-Transfer-Encoding: quoted-printable"};
  // The result is false although Content-Type changed: in every case here it is true only where
  // the transfer-encoding field changed. A part header keeps its quoted-printable, and the
  // unquoted charset is replaced up to the semicolon.
  EXPECT_FALSE(SetContentTypeCharset(false, unquoted, "koi8-r"));
  EXPECT_EQ(unquoted.lines[0], "Content-Type: text/plain; charset=koi8-r;format=flowed");
  EXPECT_EQ(unquoted.lines[1], "Content-Transfer-Encoding: quoted-printable");

  // A part header keeps its fields; an empty CTE becomes 7bit for ASCII.
  FakeHeader part{"Content-Type: text/plain; charset="};
  // An empty charset value is filled in and the missing encoding is added as 7bit, with no
  // MIME-Version on a part.
  SetContentTypeCharset(false, part, "us-ascii");
  EXPECT_EQ(part.lines, (std::vector<std::string>{"Content-Type: text/plain; charset=us-ascii",
                                                  "Content-Transfer-Encoding: 7bit"}));
  // Without a charset parameter, "; charset=" and the value are appended.
  EXPECT_EQ(ReplaceCharsetParameter("text/plain", "x"), "text/plain; charset=x");

  // Dropping a quoted-printable field changes how the body must be written.
  FakeHeader qp{"MIME-Version: 1.0", "Content-Type: text/plain; charset=iso-8859-1",
                "Content-Transfer-Encoding: quoted-printable"};
  // Going back to us-ascii, a message header loses all three MIME fields, quoted-printable
  // included, and reports the change.
  EXPECT_TRUE(SetContentTypeCharset(true, qp, "us-ascii"));
  EXPECT_TRUE(qp.lines.empty());
  FakeHeader none{};
  // An empty charset on an empty header adds nothing and reports no change.
  EXPECT_FALSE(SetContentTypeCharset(true, none, ""));
  EXPECT_TRUE(none.lines.empty());
}

TEST(MIMEInfo, SetTransferEncodingHeader) {
  FakeHeader h{"Subject: x"};
  // 7bit and meOther write nothing on a header that lacks the field, and report no change.
  EXPECT_FALSE(SetTransferEncodingHeader(true, h, me7Bit));
  EXPECT_FALSE(SetTransferEncodingHeader(true, h, meOther));
  EXPECT_EQ(h.lines.size(), 1u);
  // Base64 first adds MIME-Version to a message header, and the value is spelled "Base64".
  EXPECT_TRUE(SetTransferEncodingHeader(true, h, meBase64));
  EXPECT_EQ(h.lines, (std::vector<std::string>{"Subject: x", "MIME-Version: 1.0",
                                               "Content-Transfer-Encoding: Base64"}));
  // Setting the same encoding again changes nothing and returns false.
  EXPECT_FALSE(SetTransferEncodingHeader(true, h, meBase64));
  FakeHeader part{"Content-Transfer-Encoding: 8bit"};
  // On a part header no MIME-Version is added, and the value is spelled "quoted-printable".
  EXPECT_TRUE(SetTransferEncodingHeader(false, part, meQuotedPrintable));
  EXPECT_EQ(part.lines, std::vector<std::string>{"Content-Transfer-Encoding: quoted-printable"});
}

// Mailers write MIME fields with no blank after the colon, or a TAB, or
// several: the structure is read from them all, and a field that is set to
// what it holds keeps its bytes.
TEST(MIMEInfo, FieldsWhateverBlanksFollowTheColon) {
  // The tables are loaded before real headers are built with a charset list.
  LoadCharsetTables();
  const TCharsets charsets("windows-1252", "us-ascii,iso-8859-1,utf-8");
  struct Row {
    std::vector<std::string> lines;
    std::string found;  // the boundary, else the charset the analysis finds
    uint8_t encoding;   // found, and set again
    const char* charset;  // set into the header
    std::vector<std::string> after;
  };
  const std::vector<Row> rows = {
      {{"MIME-Version:1.0", "Content-Type:text/plain; charset=koi8-r", "Content-Transfer-Encoding:8bit"},
       "koi8-r", me8Bit, "koi8-r",
       {"MIME-Version:1.0", "Content-Type:text/plain; charset=koi8-r", "Content-Transfer-Encoding:8bit"}},
      {{"MIME-Version:\t1.0", "Content-Type:\tmultipart/alternative; boundary=\"b\""}, "b", me7Bit, "",
       {"MIME-Version:\t1.0", "Content-Type:\tmultipart/alternative; boundary=\"b\""}},
      // No MIME-Version: the Content-Type makes it MIME; the writers add it once.
      {{"Content-Type:   text/plain; charset=us-ascii", "Content-Transfer-Encoding:  7bit"}, "us-ascii",
       me7Bit, "iso-8859-1",
       {"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: 8bit",
        "MIME-Version: 1.0"}},
  };
  // Each row builds a real header from raw lines, analyses it, then writes back the charset and
  // the encoding. Values that stay the same keep their original blanks, a changed field is
  // rewritten with one blank after the colon, and a missing MIME-Version is appended last.
  for (const Row& row : rows) {
    THeader header(&charsets);
    for (const std::string& line : row.lines) header.AddRaw(line);
    const TMIMEInfo info = AnalyseMIME(true, header);
    EXPECT_TRUE(info.HasMIME);
    EXPECT_EQ(info.Multipart ? info.Boundary : info.Charset, row.found) << row.lines[1];
    EXPECT_EQ(info.Encoding, row.encoding) << row.lines[1];
    SetContentTypeCharset(true, header, row.charset);
    // The header is analysed again after the charset writer ran, so the encoding written back is
    // the 8bit that writer set, not the first reading.
    SetTransferEncodingHeader(true, header, AnalyseMIME(true, header).Encoding);
    EXPECT_EQ(header.Lines(), row.after);
  }
}

// Attachment names in the encoded forms mail clients write come out as the
// name the sender gave, in UTF-8 and in its own case.
TEST(MIMEInfo, EncodedFileNamesAreDecoded) {
  LoadCharsetTables();
  struct Row {
    const char* disposition;
    const char* name;
  };
  const std::vector<Row> rows = {
      {"attachment; filename=\"=?utf-8?Q?Pr=C3=BCfbericht.pdf?=\"", "Prüfbericht.pdf"},
      {"attachment; filename==?utf-8?Q?Pr=C3=BCfbericht.pdf?=", "Prüfbericht.pdf"},
      {"attachment; filename=\"=?ISO-8859-1?B?R3L832Uu?= =?iso-8859-1?q?txt?=\"", "Grüße.txt"},
      // Folded inside the quotes, as mailers write long names.
      {"attachment;\r\n filename=\"=?utf-8?B?0KHQstC+0LTQvdGL0Lkg0L7RgtGH?=\r\n =?utf-8?B?0ZHRgi54bHN4?=\"",
       "Сводный отчёт.xlsx"},
      {"attachment; filename=\"=?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\t=?utf-8?Q?_neu.txt?=\"", "Grüße neu.txt"},
      {"attachment; filename=\"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4.txt?=\"", "Привет.txt"},
      {"attachment; filename=\"=?utf-8*de?Q?a_b.txt?=\"", "a b.txt"},
      {"attachment; filename*=utf-8''Pr%C3%BCfbericht%20neu.pdf", "Prüfbericht neu.pdf"},
      {"attachment; filename*=iso-8859-1'de'Gr%FC%DFe.txt; size=4", "Grüße.txt"},
      {"attachment;\r\n filename*0*=utf-8''%E4%BD%A0; filename*1=\"-2.doc\"", "你-2.doc"},
      {"attachment; filename*=''plain%2Ftext", "plain/text"},
      {"attachment; filename*=''Gr%FC%DFe%81.txt", "Grüße\xC2\x81.txt"},
      {"attachment; filename*0*=%E4; filename*1*=%C3%A4", "\xC3\xA4\xC3\x83\xC2\xA4"},
      {"attachment; filename*=utf-8''Bad%zz%4", "Bad%zz%4"},
      // Charsets only the system's converter knows.
      {"attachment; filename*=windows-1255''%EE%F1%EE%EA%20%E7%F9%E5%E1.pdf", "מסמך חשוב.pdf"},
      {"attachment; filename*=gb18030''%BB%E1%D2%E9%95%34%B2%35.pdf", "会议𠮷.pdf"},
      {"attachment; filename*=iso-8859-8-i''%F9%EC%E5%ED.txt", "שלום.txt"},
      {"attachment; filename=\"=?windows-1256?B?x+Hj4d0=?=.doc\"", "\xD8\xA7\xD9\x84\xD9\x85\xD9\x84\xD9\x81.doc"},
      {"attachment; filename=\"=?x-unknown?Q?=A4b?=\"", "\xA4" "b"},
      {"attachment; filename=\"=?utf-8?Q?broken\"", "=?utf-8?q?broken"},
      {"attachment; filename=\"Plain =?x?= Name.PDF\"", "plain =?x?= name.pdf"},
  };
  // Names from encoded words and from the starred filename forms, continuation pieces joined, come
  // out in UTF-8 in their own case. A bad percent escape leaves the value as written. An unclosed
  // encoded word is taken as a plain name and lowercased. An unknown charset passes its bytes
  // through.
  for (const Row& row : rows)
    EXPECT_EQ(AnalyseMIMEFields(false, "", "", "", row.disposition).FileName, row.name) << row.disposition;
}
