#include "uHeaderCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uTools.h"

namespace {

class HeaderCoding : public ::testing::Test {
protected:
  static void SetUpTestSuite() { LoadCharsetTables(); }
  void TearDown() override { SetInternalCharset("windows-1252"); }
  TCharsets latin{"windows-1252", "us-ascii,iso-8859-1,iso-8859-15,utf-8"};
};

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t crlf = s.find("\r\n", start);
    out.push_back(s.substr(start, crlf == std::string::npos ? std::string::npos : crlf - start));
    if (crlf == std::string::npos) return out;
    start = crlf + 2;
  }
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    unsigned r = rng() % 10;
    s += r < 6 ? char('a' + rng() % 26) : r == 6 ? ' ' : r == 7 ? '\n' : char(rng() % 256);
  }
  return s;
}

}  // namespace

TEST_F(HeaderCoding, HexHelpers) {
  EXPECT_EQ(HexPairToByte("3D"), 0x3D);
  EXPECT_EQ(HexPairToByte("FF"), 0xFF);
  EXPECT_EQ(HexPairToByte("3d"), 0);  // upper case only
  EXPECT_EQ(HexPairToByte("G1"), 0);
  EXPECT_EQ(HexPairToByte("A"), 0);
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xFC), "FC");
}

TEST_F(HeaderCoding, ConvertCharsetByNameOrAlias) {
  std::string out;
  bool lossy = true;
  ConvertCharset(latin, "Gr\xfc\xdf" "e", "latin1", out, lossy, "UTF-8");
  EXPECT_EQ(out, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_FALSE(lossy);
  ConvertCharset(latin, "\x80", "unknown", out, lossy, "utf-8");  // charset 0: windows-1252
  EXPECT_EQ(out, "\xE2\x82\xAC");
  ConvertCharset(latin, "\xE2\x82\xAC", "utf-8", out, lossy, "iso-8859-1");
  EXPECT_EQ(out, "?");
  EXPECT_TRUE(lossy);
}

TEST_F(HeaderCoding, QuotedPrintableDecoding) {
  auto dec = [](std::string_view s, bool underscore = false) {
    return DecodeQuotedPrintableBytes(s, underscore);
  };
  EXPECT_EQ(dec("a=3Db=3db"), "a=b=b");             // either case of hex digit
  EXPECT_EQ(dec("soft=\r\nbreak"), "softbreak");
  EXPECT_EQ(dec("soft= \t\r\nbreak=\nend"), "softbreakend");
  EXPECT_EQ(dec("hard\r\nbreak"), "hard\r\nbreak");
  EXPECT_EQ(dec("a=G1b"), "a=G1b");                 // not an escape: kept, no NUL byte
  EXPECT_EQ(dec("a=4"), "a=4");
  EXPECT_EQ(dec("end="), "end=");
  EXPECT_EQ(dec("= x"), "= x");
  EXPECT_EQ(dec("a_b"), "a_b");
  EXPECT_EQ(dec("a_b=5F", true), "a b_");

  std::string out;
  bool ok = false;
  DecodeQuotedPrintable(latin, "=C3=A4", "utf-8", out, ok, false);
  EXPECT_EQ(out, "\xE4");
  EXPECT_TRUE(ok);
  DecodeQuotedPrintable(latin, "=F0=9F=98=80", "utf-8", out, ok, false);
  EXPECT_FALSE(ok);
  ok = true;
  DecodeQuotedPrintable(latin, "=C3=A4", "", out, ok, false);  // no charset: bytes as decoded
  EXPECT_EQ(out, "\xC3\xA4");
  EXPECT_TRUE(ok);
}

TEST_F(HeaderCoding, QuotedPrintableEncoding) {
  EXPECT_EQ(EncodeQuotedPrintable("From me\r\nFrom you\nOf", false),
            "=46rom me\r\n=46rom you\nOf");
  EXPECT_EQ(EncodeQuotedPrintable("a \r\nb \nc ", false), "a=20\r\nb=20\nc=20");
  EXPECT_EQ(EncodeQuotedPrintable("x=y\t\xe4 z", false), "x=3Dy=09=E4 z");
  std::string longLine(200, 'x');
  EXPECT_EQ(EncodeQuotedPrintable(longLine, false), longLine);

  // Soft breaks count output columns: no line over 76, no "=XX" split, and
  // "F" never starts a line.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text = RandomBytes(rng, rng() % 400);
    if (round % 3 == 0) text = std::string(rng() % 90, 'F') + text;
    std::string encoded = EncodeQuotedPrintable(text, true);
    for (const std::string& line : SplitLines(encoded)) {
      EXPECT_LE(line.size(), 76u) << line;
      EXPECT_FALSE(line.starts_with("F")) << line;
      size_t eq = line.rfind('=');
      if (eq != std::string::npos) {
        EXPECT_TRUE(eq + 3 <= line.size() || eq + 1 == line.size()) << line;
      }
    }
    EXPECT_EQ(DecodeQuotedPrintableBytes(encoded, false), text);
  }
  std::string exact(76, 'a');
  EXPECT_EQ(EncodeQuotedPrintable(exact, true), exact);  // a full last line needs no break
}

TEST_F(HeaderCoding, Uuencode) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"begin 644 a.txt\r\n&:&5L;&\\*\r\n`\r\nend\r\n", true, "hello\n"},
      {"news text\nbegin 600 a\n#86)C\n`\nend\nbegin 600 b\n#86)C\n", true, "abc"},  // the first block
      {"begin 644 a\n#86)C\n", true, "abc"},             // no end line
      {"begin 644 a\n&:&5L;&\n`\nend\n", true, std::string("hell`\0", 6)},  // blanks lost
      {"begin 644 a\nM\nend\n", true, std::string(18, '\0')},  // never more than it was given
      {"begin-base64 644 a\nZm9v\n====\n", false, ""},
      {"no block\r\n&:&5L;&\\*\r\n", false, ""},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(DecodeUuencodeBytes(c.text, ok), c.bytes) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

TEST_F(HeaderCoding, Base64) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  EXPECT_EQ(EncodeBase64(std::string(57, 'a')).size(), 76u);
  std::string two = EncodeBase64(std::string(58, 'a'));
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_EQ(two.size(), 76u + 2 + 4);

  EXPECT_EQ(DecodeBase64Bytes("Zm 9v\r\nYg=="), "foob");
  EXPECT_EQ(DecodeBase64Bytes("Zm9vYmE"), "fooba");
  EXPECT_EQ(DecodeBase64Bytes("Zm9vY"), "foo");  // a single leftover character gives nothing
  EXPECT_EQ(DecodeBase64Bytes("*!"), "");

  std::mt19937 rng(3);
  for (int round = 0; round < 100; ++round) {
    std::string text = RandomBytes(rng, rng() % 300);
    std::string encoded = EncodeBase64(text);
    for (const std::string& line : SplitLines(encoded)) EXPECT_LE(line.size(), 76u);
    EXPECT_EQ(DecodeBase64Bytes(encoded), text);
  }
  std::string out;
  bool ok = false;
  DecodeBase64(latin, "w6Q=", "utf-8", out, ok);
  EXPECT_EQ(out, "\xE4");
  EXPECT_TRUE(ok);
}

TEST_F(HeaderCoding, TransliterateToAsciiPerCharacter) {
  EXPECT_EQ(TransliterateToAscii("plain"), "plain");
  EXPECT_EQ(TransliterateToAscii("Gr\xfc\xdf" "e \x80 \xa0\xa9"), "Gruesse Euro  (c)");
  SetInternalCharset("utf-8");
  EXPECT_EQ(TransliterateToAscii("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x80\x9Ehi\xE2\x80\x9C"),
            "Gruesse Euro \"hi\"");
  EXPECT_EQ(TransliterateToAscii("\xD0\x9F|\xF0\x9F\x98\x80|\xFF"), "?|?|?");
  SetInternalCharset("iso-8859-15");
  EXPECT_EQ(TransliterateToAscii("\xA4"), "Euro");  // its own table, not the windows-1252 byte
}

TEST_F(HeaderCoding, DecodeHeaderRfc2047Examples) {
  const std::pair<const char*, const char*> examples[] = {
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
      {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
      {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
       "Andr\xe9 Pirard <PIRARD@vm1.ulg.ac.be>"},
      {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n "
       "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
       "If you can read this you understand the example."},
  };
  for (const auto& [encoded, decoded] : examples) EXPECT_EQ(DecodeHeader(latin, encoded), decoded);
}

TEST_F(HeaderCoding, DecodeHeaderWords) {
  EXPECT_EQ(DecodeHeader(latin, "=?iso-8859-1?Q?Gr=FC=DFe?= =?iso-8859-1?Q?_Welt?="),
            "Gr\xfc\xdf" "e Welt");
  EXPECT_EQ(DecodeHeader(latin, "a =?utf-8?B?w6Q=?= b"), "a \xe4 b");
  EXPECT_EQ(DecodeHeader(latin, "=?UTF-8?q?a?=\r\n =?utf-8?b?Yg==?=\tc"), "ab\tc");
  EXPECT_EQ(DecodeHeader(latin, "=?ISO-8859-15?Q?=A4?="), "\x80");
  // Raw 8-bit text inside a word is its charset's bytes, as readers take it.
  EXPECT_EQ(DecodeHeader(latin, "=?iso-8859-1?Q?a\xe4?="), "a\xe4");
  EXPECT_EQ(DecodeHeader(latin, "=?koi8-r?Q?\xf7=C1?="), "=?koi8-r?Q?\xf7=C1?=");  // lost characters
  // Left as they are: unknown charsets, lost characters.
  EXPECT_EQ(DecodeHeader(latin, "x =?x-unknown?Q?abc?= y"), "x =?x-unknown?Q?abc?= y");
  EXPECT_EQ(DecodeHeader(latin, "=?utf-8?B?8J+YgA==?="), "=?utf-8?B?8J+YgA==?=");
  // Blanks before a word that fails stay.
  EXPECT_EQ(DecodeHeader(latin, "=?utf-8?Q?a?= =?bogus?Q?b?="), "a =?bogus?Q?b?=");
  // Broken or unfinished words, and a final "=".
  EXPECT_EQ(DecodeHeader(latin, "a="), "a=");
  EXPECT_EQ(DecodeHeader(latin, "==?utf-8?Q?x?="), "=x");
  EXPECT_EQ(DecodeHeader(latin, "=?utf-8?X?x?= rest"), "=?utf-8?X?x?= rest");
  EXPECT_EQ(DecodeHeader(latin, "=?utf-8?Q?unfinished"), "=?utf-8?Q?unfinished");
  EXPECT_EQ(DecodeHeader(latin, "=?utf-8?Q?x?=  "), "x  ");
  EXPECT_EQ(DecodeHeader(latin, "folded\r\n line"), "folded line");
  // Decoded line breaks cannot split the header line.
  EXPECT_EQ(DecodeHeader(latin, "=?us-ascii?Q?a=0D=0AX-Evil:_1?="), "a  X-Evil: 1");
}

TEST_F(HeaderCoding, QEncodeChar) {
  EXPECT_EQ(QEncodeChar(' '), "_");
  EXPECT_EQ(QEncodeChar('='), "=3D");
  EXPECT_EQ(QEncodeChar('?'), "=3F");
  EXPECT_EQ(QEncodeChar('_'), "=5F");
  EXPECT_EQ(QEncodeChar('\t'), "=09");
  EXPECT_EQ(QEncodeChar(0xE4), "=E4");
  EXPECT_EQ(QEncodeChar('a'), "a");
  EXPECT_EQ(QEncodeChar('@'), "@");
  EXPECT_EQ(QEncodeChar('!'), "!");
}

TEST_F(HeaderCoding, EncodeHeaderPhrases) {
  EXPECT_EQ(EncodeHeader(latin, "Subject: plain"), "Subject: plain");
  EXPECT_EQ(EncodeHeader(latin, "no colon \xe4"), "no colon \xe4");
  TCharsets iso("windows-1252", "iso-8859-1");
  EXPECT_EQ(EncodeHeader(iso, "Subject: Gr\xfc\xdf" "e"), "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=");
  EXPECT_EQ(EncodeHeader(latin, "Subject: Re: Gr\xfc\xdf" "e aus K\xf6ln und so"),
            "Subject: Re: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?= und so");
  EXPECT_EQ(EncodeHeader(latin, "Subject: 5 \x80"), "Subject: 5 =?iso-8859-15?Q?=A4?=");
  // Encoded lines are not encoded again.
  std::string once = EncodeHeader(latin, "Subject: \xe4");
  EXPECT_EQ(EncodeHeader(latin, once), once);
}

TEST_F(HeaderCoding, EncodeHeaderFoldsLongPhrases) {
  auto check = [&](const TCharsets& cs, const std::string& line) {
    std::string encoded = EncodeHeader(cs, line);
    std::vector<std::string> lines = Lines(encoded);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 76u) << lines[i];
      if (i > 0) {
        EXPECT_TRUE(lines[i].starts_with(" =?")) << lines[i];
      }
      // Every encoded word holds whole characters.
      std::string alone = DecodeHeader(cs, lines[i]);
      EXPECT_EQ(alone.find("=?"), std::string::npos) << lines[i];
    }
    EXPECT_EQ("Subject: " + DecodeHeader(cs, encoded.substr(9)), line);
    return lines.size();
  };
  EXPECT_GE(check(latin, "Subject: " + std::string(100, '\xe4')), 3u);
  // Short enough without the name, too long with it.
  EXPECT_EQ(check(latin, "Subject: " + std::string(20, '\xe4') + std::string(10, 'x')), 2u);
  check(latin, "Subject: " + std::string(30, 'a') + " " + std::string(30, 'b') + " " +
                   std::string(30, 'c') + " \xe4 tail words here");
  check(latin, "Subject: " + std::string(80, 'a') + "\xe4");

  TCharsets utf8("utf-8", "us-ascii,iso-8859-1,utf-8");
  std::string mixed;
  for (int i = 0; i < 40; ++i) mixed += "\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  check(utf8, "Subject: " + mixed + "end");
}

TEST_F(HeaderCoding, EncodeHeaderAddressFieldsWordByWord) {
  TCharsets iso("windows-1252", "us-ascii,iso-8859-1,utf-8");
  const std::pair<std::string, std::string> rows[] = {
      {"From: J\xfcrgen M\xfcller <jm@example.org>",
       "From: =?iso-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>"},
      {"From: \"J\xfcrgen\" <jm@example.org>",
       "From: \"=?iso-8859-1?Q?J=FCrgen?=\" <jm@example.org>"},
      {"To: J\xf6rg M\xfcller <a@b>, Hans <c@d>, \xc4nne <e@f>",
       "To: =?iso-8859-1?Q?J=F6rg_M=FCller?= <a@b>, Hans <c@d>,\r\n =?iso-8859-1?Q?=C4nne?= <e@f>"},
      {"CC: a@b (J\xf6rg)",
       "CC: a@b (=?iso-8859-1?Q?J=F6rg?=)"},
      {"Reply-To: M\xfcller, Hans <h@x>",
       "Reply-To: =?iso-8859-1?Q?M=FCller?=, Hans <h@x>"},
      {"Bcc: J\xf6rg ",
       "Bcc: =?iso-8859-1?Q?J=F6rg?= "},
      // No word reaches across the end of a comment, a comma or a quote.
      {"Cc: a@b (J\xf6rg M\xfcller), \"Zo\xeb\" <z@x>",
       "Cc: a@b (=?iso-8859-1?Q?J=F6rg_M=FCller?=), \"=?iso-8859-1?Q?Zo=EB?=\" <z@x>"},
      {"To: \"M\xfcller, J\xfcrgen\" <j@x>, \xc4nne (Chef) <e@f>",
       "To: \"=?iso-8859-1?Q?M=FCller,_J=FCrgen?=\" <j@x>, =?iso-8859-1?Q?=C4nne?=\r\n (Chef) <e@f>"},
      // Within a quoted name a comma or parenthesis is text of the word: left
      // outside, it would stand glued to it, and readers would not decode it.
      {"To: \"(M\xfcller), J.\" <j@x>, \"Hans,J\xf6rg\" <h@x>",
       "To: \"=?iso-8859-1?Q?(M=FCller),?= J.\" <j@x>, \"=?iso-8859-1?Q?Hans,J=F6rg?=\"\r\n <h@x>"},
      // Only the listed address fields are taken word by word.
      {"X-To: J\xf6rg <a@b>",
       "X-To: =?iso-8859-1?Q?J=F6rg?= <a@b>"},
  };
  for (const auto& [in, expected] : rows) EXPECT_EQ(EncodeHeader(iso, in), expected) << in;
}

// Encoded words the tables cannot read stay words of their own, and plain
// text that looks like the start of one is encoded, so that no decoder
// takes it for the start of the encoded words written after it.
TEST_F(HeaderCoding, EncodedWordsAndTheirLookalikesInAValue) {
  TCharsets iso("windows-1252", "us-ascii,iso-8859-1,utf-8");
  const std::string kept = "=?x-unknown?Q?abc?=";
  struct Row {
    std::string line;
    bool keepsWord;
  };
  const Row rows[] = {
      {"Subject: Gr\xfc\xdf" "e " + kept + " \xe4rger", true},
      {"Subject: \xe4" + std::string(60, 'a') + " " + kept, true},
      {"Subject: Re: parse =?utf-8?q? strings \xe4rger", false},
  };
  for (const Row& row : rows) {
    const std::string out = EncodeHeader(iso, row.line);
    SCOPED_TRACE(out);
    std::vector<std::string> words;
    for (const std::string& line : Lines(out)) {
      EXPECT_LE(line.size(), 76u);
      for (size_t at = 0; at <= line.size();) {
        const size_t blank = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, blank - at));
        at = blank + 1;
      }
    }
    const size_t value = row.line.find(": ") + 2;
    EXPECT_EQ(DecodeHeader(iso, out.substr(value)), row.line.substr(value));
    EXPECT_EQ(std::find(words.begin(), words.end(), kept) != words.end(), row.keepsWord);
  }
}

// An address is never put into an encoded word (an 8-bit one goes as UTF-8),
// message ids and trace fields are never encoded, in every address field.
TEST_F(HeaderCoding, AddressesAndMessageIdsAreNeverEncoded) {
  TCharsets iso("windows-1252", "us-ascii,iso-8859-1,utf-8");
  const std::pair<std::string, std::string> rows[] = {
      {"From: J\xf8ran \xd8yg\xe5rdv\xe6r <j\xf8ran@example.com>",
       "From: =?iso-8859-1?Q?J=F8ran_=D8yg=E5rdv=E6r?= <j\xc3\xb8ran@example.com>"},
      {"To: j\xf8ran@example.com (J\xf8ran)", "To: j\xc3\xb8ran@example.com (=?iso-8859-1?Q?J=F8ran?=)"},
      {"Resent-From: J\xf6rg <a@b>, \xc4nne <c@d>",
       "Resent-From: =?iso-8859-1?Q?J=F6rg?= <a@b>, =?iso-8859-1?Q?=C4nne?= <c@d>"},
      {"Mail-Followup-To: M\xfcller, Hans <h@x>", "Mail-Followup-To: =?iso-8859-1?Q?M=FCller?=, Hans <h@x>"},
      {"Disposition-Notification-To: J\xf6rg <j@x>",
       "Disposition-Notification-To: =?iso-8859-1?Q?J=F6rg?= <j@x>"},
      {"Errors-To: <j\xf6rg@x>", "Errors-To: <j\xc3\xb6rg@x>"},
      {"References: <1451@\xe4/drafts> <g@x>", "References: <1451@\xc3\xa4/drafts> <g@x>"},
      {"Message-ID: <\xe4@x>", "Message-ID: <\xc3\xa4@x>"},
      {"In-Reply-To: <\xe4@x>", "In-Reply-To: <\xc3\xa4@x>"},
      {"Received: from h\xe4st by x", "Received: from h\xc3\xa4st by x"},
      {"Content-ID: <\xe4@x>", "Content-ID: <\xc3\xa4@x>"},
      {"To: \"Jo\\\"rg\" <j@x.org>, \xc4nne <\xe4@x.org>",
       "To: \"Jo\\\"rg\" <j@x.org>, =?iso-8859-1?Q?=C4nne?= <\xc3\xa4@x.org>"},
      // A word the value keeps and a new one: the blank between them is text.
      {"Cc: =?utf-8?Q?A?= J\xf6rg <a@b>", "Cc: =?utf-8?Q?A?= =?iso-8859-1?Q?_J=F6rg?= <a@b>"},
  };
  for (const auto& [in, expected] : rows) EXPECT_EQ(EncodeHeader(iso, in), expected) << in;
  // A UTF-8 source keeps the address's bytes.
  TCharsets utf8("utf-8", "us-ascii,iso-8859-1,utf-8");
  EXPECT_EQ(EncodeHeader(utf8, "From: J\xc3\xb8ran <j\xc3\xb8ran@example.com>"),
            "From: =?iso-8859-1?Q?J=F8ran?= <j\xc3\xb8ran@example.com>");
}

// Content-Type and Content-Disposition are never encoded as a whole: an 8-bit
// parameter goes in RFC 2231 form, "name" also as quoted encoded words.
TEST_F(HeaderCoding, MimeFieldsKeepTheirParameters) {
  TCharsets iso("windows-1252", "us-ascii,iso-8859-1,utf-8");
  const std::pair<std::string, std::string> rows[] = {
      {"Content-Disposition: attachment; filename=\"Fr\xf6sche.txt\"",
       "Content-Disposition: attachment;\r\n filename*=utf-8''Fr%C3%B6sche.txt"},
      {"Content-Type: application/octet-stream; name=\"Fr\xf6sche.txt\"",
       "Content-Type: application/octet-stream;\r\n name=\"=?utf-8?Q?Fr=C3=B6sche.txt?=\";\r\n"
       " name*=utf-8''Fr%C3%B6sche.txt"},
      {"Content-Type: text/plain; charset=utf-8; name=a\xe4 b.txt; format=flowed",
       "Content-Type: text/plain; charset=utf-8;\r\n name=\"=?utf-8?Q?a=C3=A4_b.txt?=\";\r\n"
       " name*=utf-8''a%C3%A4%20b.txt; format=flowed"},
      // A name with an RFC 2231 form already, and a boundary, keep their bytes (as UTF-8).
      {"Content-Disposition: inline; filename=\"\xe4.txt\"; filename*=utf-8''%C3%A4.txt",
       "Content-Disposition: inline; filename=\"\xc3\xa4.txt\"; filename*=utf-8''%C3%A4.txt"},
      {"Content-Type: multipart/mixed; boundary=\"\xe4\"", "Content-Type: multipart/mixed; boundary=\"\xc3\xa4\""},
      {"Content-Disposition: inline; filename=\"\xe4\\\"q\\\".txt\"",
       "Content-Disposition: inline;\r\n filename*=utf-8''%C3%A4%22q%22.txt"},
      {"Content-Disposition: attachment; filename=\"" + std::string(40, '\xe4') + "\"",
       "Content-Disposition: attachment;\r\n filename*0*=utf-8''" + [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "%C3%A4";
         return s + ";\r\n filename*1*=" + s + ";\r\n filename*2*=" + s + ";\r\n filename*3*=" + s;
       }()},
  };
  for (const auto& [in, expected] : rows) EXPECT_EQ(EncodeHeader(iso, in), expected) << in;
}

// Raw 8-bit header text: UTF-8 when it is, else in the charset the message
// declares when that reads it, else windows-1252 with its unassigned bytes
// kept; raw bytes inside an encoded word are the word's charset's.
TEST_F(HeaderCoding, RawHeaderTextInTheDeclaredCharset) {
  TCharsets cs("utf-8", "us-ascii,iso-8859-1,utf-8");
  struct Row {
    const char* declared;
    std::string stored, text;
  };
  const Row rows[] = {
      {"koi8-r", "\xf7\xc1\xd3\xd1 =?utf-8?Q?=C3=A4?=", "\xd0\x92\xd0\xb0\xd1\x81\xd1\x8f \xc3\xa4"},
      {"euc-kr", "[\xc1\xd6\xb8\xbb]", "[\xec\xa3\xbc\xeb\xa7\x90]"},
      {"euc-kr", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // UTF-8 first
      {"us-ascii", "caf\xe9", "caf\xc3\xa9"},                         // it does not read it
      {"iso-8859-1", "5 \x80 caf\xe9", "5 \xe2\x82\xac caf\xc3\xa9"},  // nor as control codes
      {"", "caf\x81 x\x9d y", "caf\xc2\x81 x\xc2\x9d y"},
      {"", std::string("a\0\xc3\xa4 \0\xe4", 7), std::string("a\0\xc3\x83\xc2\xa4 \0\xc3\xa4", 10)},
      {"", std::string("a\0\xc3\xa4", 4), std::string("a\0\xc3\xa4", 4)},  // a NUL decides nothing
      {"", "=?iso-8859-1?Q?Gr\xfc\xdf" "e?= \xe4", "Gr\xc3\xbc\xc3\x9f" "e \xc3\xa4"},
  };
  for (const Row& row : rows) {
    cs.DeclaredCharset = row.declared;
    EXPECT_EQ(DecodeStoredHeader(cs, row.stored), row.text) << row.stored;
  }
  // Encoded again, the unassigned bytes keep their value.
  TCharsets latin1252("windows-1252", "us-ascii,iso-8859-1,utf-8");
  EXPECT_EQ(EncodeHeader(latin1252, "Subject: caf\x81 x\x9d y"), "Subject: =?iso-8859-1?Q?caf=81_x=9D?= y");
  EXPECT_EQ(EncodeHeader(cs, "Subject: caf\xc2\x81 x\xc2\x9d y"), "Subject: =?iso-8859-1?Q?caf=81_x=9D?= y");
}
