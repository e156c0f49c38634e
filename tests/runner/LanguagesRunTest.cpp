// Replies in many languages and charsets, corrected twice by the runner with
// the bundled sample profile and every body step that touches charsets: the
// text each part holds reads the same afterwards, but for the quote marks and
// blanks the profile changes.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The converter's name of a label: the "-i" and "-e" labels of Hebrew and
// Arabic mail are the bytes of the plain ISO charsets.
std::string ConverterName(std::string name) {
  for (const char* suffix : {"-i", "-e"})
    if (name.size() > 11 && name.ends_with(suffix) && name.starts_with("iso-8859-"))
      name.resize(name.size() - 2);
  return name;
}

// Text as the system's own converter spells it in Charset.
std::string Iconv(const std::string& text, const std::string& fromLabel, const std::string& toLabel) {
  const std::string from = ConverterName(fromLabel), to = ConverterName(toLabel);
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == iconv_t(-1)) throw std::runtime_error("no converter for " + from + " -> " + to);
  std::string out;
  std::string in = text;
  char* ip = in.data();
  size_t il = in.size();
  char buffer[4096];
  for (;;) {
    char* op = buffer;
    size_t ol = sizeof buffer;
    size_t r = iconv(cd, il ? &ip : nullptr, &il, &op, &ol);
    out.append(buffer, size_t(op - buffer));
    if (r == size_t(-1) && errno == E2BIG) continue;
    if (r == size_t(-1)) {
      iconv_close(cd);
      throw std::runtime_error("cannot convert to " + to + " from " + from);
    }
    if (il == 0) break;
  }
  iconv_close(cd);
  return out;
}

std::string Base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    if (out.size() % 78 == 76) out += "\r\n";
  }
  return out;
}

std::string Unbase64(const std::string& text) {
  std::string out;
  uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = c ? std::strchr(abc, c) : nullptr;
    if (!p) continue;
    v = (v << 6) | uint32_t(p - abc);
    if ((bits += 6) >= 8) out += char((v >> (bits -= 8)) & 0xFF);
  }
  return out;
}

std::string Unquote(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;
    } else if (i + 2 < text.size()) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parameter or field value after Key (lower-cased search), up to ";", blank or line end.
std::string ValueAfter(const std::string& header, const std::string& key) {
  const size_t at = Lower(header).find(key);
  if (at == std::string::npos) return {};
  size_t start = at + key.size();
  while (start < header.size() && header[start] == ' ') ++start;
  if (start < header.size() && header[start] == '"') ++start;
  const size_t end = header.find_first_of("\";\r\n ", start);
  return Lower(header.substr(start, end - start));
}

bool ValidUtf8(const std::string& s) {
  try {
    Iconv(s, "UTF-8", "UTF-8");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The text of a part's body as UTF-8, by its header.
std::string PartText(const std::string& header, const std::string& body) {
  const std::string cte = ValueAfter(header, "content-transfer-encoding:");
  std::string bytes = cte == "base64" ? Unbase64(body) : cte == "quoted-printable" ? Unquote(body) : body;
  std::string charset = ValueAfter(header, "charset=");
  if (charset.empty() || Lower(header).find("content-type:") == std::string::npos)
    charset = ValidUtf8(bytes) ? "utf-8" : "windows-1252";
  return Iconv(bytes, charset, "UTF-8");
}

// The texts of the parts of a message, in order.
std::vector<std::string> Texts(const std::string& message) {
  std::vector<std::string> texts;
  const size_t split = message.find("\r\n\r\n");
  const std::string header = message.substr(0, split + 2), body = message.substr(split + 4);
  const std::string boundary = ValueAfter(header, "boundary=");
  if (boundary.empty()) {
    texts.push_back(PartText(header, body));
    return texts;
  }
  const std::string delimiter = "--" + boundary;
  size_t pos = Lower(body).find(delimiter);
  while (pos != std::string::npos) {
    size_t start = body.find("\r\n", pos) + 2;
    size_t next = Lower(body).find(delimiter, start);
    if (next == std::string::npos || body.compare(pos + delimiter.size(), 2, "--") == 0) break;
    const std::string part = body.substr(start, next - start);
    const size_t ps = part.find("\r\n\r\n");
    const std::string ph = part.substr(0, ps + 2);
    texts.push_back(PartText(ph, part.substr(ps + 4)));
    pos = next;
  }
  return texts;
}

struct Row {
  const char* name;
  const char* charset;  // as labelled; nullptr: no charset parameter, no MIME fields
  const char* encoding;  // "8bit", "base64", "quoted-printable", "7bit"
  const char* quoted;    // UTF-8: the quoted words
  const char* answer;    // UTF-8: the reply
  bool html = false;     // a multipart/alternative with the text as HTML too
  bool bom = false;      // the text begins with a byte-order mark
  bool unsigned_ = false;  // no signature of its own: it gets the profile's SigFile
  bool untouched = false;  // a charset that is not ASCII-compatible: the body stays as it is
  const char* attachment = nullptr;  // UTF-8: the name of an attached file, given in the charset
};

// The profile's signature file, with characters that few charsets hold.
const char* const kSigFile = "Grüße – Jürgen";
const char* const kSigFolder = "it's \"q\" $x";

std::string Message(const Row& row) {
  std::string text = std::string(row.bom ? "\xEF\xBB\xBF" : "") + "Anna schrieb:\r\n> >" + row.quoted +
                     "   \r\n>>" + row.quoted + "\r\n\r\n" + row.answer + "  \r\n\r\n\r\n" +
                     (row.unsigned_ ? "" : "-- \r\nBen\r\n");
  const std::string charset = row.charset ? row.charset : "utf-8";
  // A label nobody knows, on ASCII text.
  const bool unknown = charset == "x-foo";
  std::string bytes = Iconv(text, "UTF-8", charset == "shift_jis" ? "SHIFT_JIS" : unknown ? "US-ASCII" : charset);
  const std::string enc = row.encoding;
  if (enc == "base64") bytes = Base64(bytes) + "\r\n";
  std::string head =
      "From: Ben <ben@example.org>\r\nNewsgroups: de.test\r\nSubject: Re: Test\r\n"
      "Message-ID: <" + std::string(row.name) + "@example.org>\r\n";
  if (!row.charset) return head + "\r\n" + bytes;
  const std::string fields = "Content-Type: text/plain; charset=" + charset +
                             "\r\nContent-Transfer-Encoding: " + enc + "\r\n";
  if (row.attachment) {
    std::string name;
    for (unsigned char c : Iconv(row.attachment, "UTF-8", charset)) {
      static const char* hex = "0123456789ABCDEF";
      ((name += '%') += hex[c >> 4]) += hex[c & 15];
    }
    return head + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n" +
           fields + "\r\n" + bytes + "\r\n--b1\r\nContent-Type: application/pdf\r\n" +
           "Content-Disposition: attachment; filename*=" + charset + "''" + name +
           "\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
  }
  if (!row.html) return head + "MIME-Version: 1.0\r\n" + fields + "\r\n" + bytes;
  const std::string page = Iconv(std::string("<html><body><p>") + row.quoted + " " + row.answer +
                                     "</p></body></html>\r\n",
                                 "UTF-8", charset);
  return head + "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n" +
         "--b1\r\n" + fields + "\r\n" + bytes + "\r\n--b1\r\nContent-Type: text/html; charset=" +
         charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + page + "\r\n--b1--\r\n";
}

}  // namespace

TEST(LanguagesRun, EveryPartKeepsItsTextThroughTwoCorrections) {
  const std::vector<Row> rows = {
      {"ru-koi8", "koi8-r", "8bit", "Привет, как дела?", "Спасибо, хорошо."},
      {"ru-1251", "windows-1251", "quoted-printable", "Привет, как дела?", "Всё хорошо."},
      {"ru-utf8", "utf-8", "8bit", "Привет, как дела?", "Спасибо, хорошо."},
      {"el", "iso-8859-7", "8bit", "Καλημέρα σας", "Ευχαριστώ πολύ."},
      {"pl", "iso-8859-2", "8bit", "Zażółć gęślą jaźń", "Dziękuję bardzo."},
      {"cs", "iso-8859-2", "base64", "Příliš žluťoučký kůň", "Děkuji."},
      {"ja-sjis", "shift_jis", "8bit", "こんにちは、元気ですか", "ソフト表示です。"},
      {"ja-jis", "iso-2022-jp", "7bit", "こんにちは、元気ですか", "ありがとう。"},
      {"ja-euc", "euc-jp", "8bit", "こんにちは、元気ですか", "ありがとう。"},
      {"ja-utf8", "utf-8", "base64", "こんにちは、元気ですか", "ありがとう。"},
      {"zh-gb", "gb2312", "8bit", "你好，最近怎么样？", "谢谢，很好。"},
      {"zh-big5", "big5", "8bit", "你好，最近怎麼樣？", "謝謝，很好。"},
      {"zh-utf8", "utf-8", "8bit", "你好，最近怎么样？", "谢谢，很好。"},
      {"ko-euc", "euc-kr", "8bit", "안녕하세요, 잘 지내세요?", "감사합니다."},
      {"ko-utf8", "utf-8", "quoted-printable", "안녕하세요, 잘 지내세요?", "감사합니다."},
      {"de-emoji", "utf-8", "8bit", "Hallo 😀 Grüße", "Schön, danke 👍"},
      {"de-latin1", "iso-8859-1", "8bit", "Grüße aus Köln", "Schön, danke."},
      {"de-1252", "windows-1252", "quoted-printable", "Das kostet 5 €", "„Gut“, danke."},
      {"bom", "utf-8", "8bit", "Привет и Grüße", "Ja.", false, true},
      {"raw-utf8", nullptr, "8bit", "Grüße, Привет", "Schön."},
      {"raw-1252", nullptr, "8bit", "Grüße aus Köln", "Schön."},
      {"html-ru", "utf-8", "8bit", "Привет, мир", "Grüße 😀", true},
      {"html-de", "iso-8859-1", "quoted-printable", "Grüße aus Köln", "Schön.", true},
      // Charsets the tables lack, signed from a file in another script.
      {"zh-gb-sig", "gb2312", "8bit", "你好，最近怎么样？", "谢谢，很好。", false, false, true},
      {"ko-euc-sig", "euc-kr", "base64", "안녕하세요", "감사합니다.", false, false, true},
      {"ja-jis-sig", "iso-2022-jp", "7bit", "こんにちは", "ありがとう。", false, false, true},
      {"ja-sjis-sig", "shift_jis", "quoted-printable", "こんにちは", "ソフト表示です。", false, false, true},
      // The signature in the part's own charset, or the part in UTF-8 for it,
      // under every internal charset.
      {"he-i", "iso-8859-8-i", "8bit", "שלום, מה שלומך?", "תודה רבה.", false, false, true},
      {"he-e", "iso-8859-8-e", "quoted-printable", "שלום", "תודה.", false, false, true},
      {"he-1255", "windows-1255", "8bit", "שלום, מה שלומך?", "תודה רבה.", false, false, true},
      {"ar-1256", "windows-1256", "8bit", "مرحبا، كيف حالك؟", "شكرا جزيلا.", false, false, true},
      {"ar-6i", "iso-8859-6-i", "base64", "مرحبا", "شكرا.", false, false, true},
      {"th", "tis-620", "8bit", "สวัสดีครับ", "ขอบคุณครับ", false, false, true},
      {"zh-gb18030", "gb18030", "8bit", "你好，最近怎么样？", "谢谢，很好。𠮷", false, false, true},
      {"zh-hkscs", "big5-hkscs", "8bit", "你好，最近怎麼樣？", "謝謝，很好。", false, false, true},
      {"ko-2022", "iso-2022-kr", "7bit", "안녕하세요", "감사합니다.", false, false, true},
      {"mac", "macintosh", "8bit", "Grüße aus Köln", "Schön.", false, false, true},
      {"dos", "cp437", "8bit", "Grüße aus Köln", "Schön.", false, false, true},
      // Names of attached files in charsets the tables lack.
      {"he-att", "windows-1255", "8bit", "שלום", "תודה.", false, false, false, false, "מסמך חשוב.pdf"},
      {"zh-att", "gb18030", "8bit", "你好", "谢谢。", false, false, false, false, "会议纪要𠮷.pdf"},
      {"unknown", "x-foo", "8bit", "Hello, how are you?", "Fine.", false, false, true},
      // Text whose bytes are not ASCII's: no line, blank or signature is touched.
      {"utf16", "utf-16", "base64", "Grüße ĊĊ", "Danke਍.", false, false, true, true},
      {"utf16be", "utf-16be", "base64", "Привет", "Спасибо.", false, false, true, true},
      {"utf16le-8bit", "utf-16le", "8bit", "Grüße Ċ", "Danke ਍.", false, false, true, true},
      {"utf32", "utf-32", "base64", "Grüße", "Danke.", false, false, true, true},
      {"ucs2", "ucs-2", "base64", "Grüße", "Danke.", false, false, true, true},
  };
  // Default and explicit windows-1252, each with quoted-printable and with 7bit wanted.
  for (const char* internal : {"", "windows-1252"}) {
    for (const char* encoding : {"1", "3"}) {
      SCOPED_TRACE(std::string("internal '") + internal + "', DefaultEncoding " + encoding);
      TempDir dir, home;
      InstallOnlyVQ(dir.Path());
      std::string ini = SampleProfile(dir.Path());
      ini += std::string("MinBodyCharset=1\r\nHTML2Text=1\r\nSaveHTMLAs=") + dir.Path() +
             "/html/*.html\r\nDefaultEncoding=" + encoding +
             "\r\nConvert8Bit=1\r\nConvertQP=1\r\nConvertBase64=1\r\nSaveAttachments=1\r\n"
             "SaveAttachmentsDir=" + dir.Path() + "/att/\r\nSigFile=" + dir / kSigFolder +
             "/sig.txt\r\n";
      // A folder whose name holds both quote marks: the runner names the file in a script line.
      fs::create_directories(dir / kSigFolder);
      fs::create_directories(dir / "att");
      WriteFile(dir / (std::string(kSigFolder) + "/sig.txt"), std::string(kSigFile) + "\r\n");
      WriteFile(dir / "Tidelarn.ini", ini);
      if (*internal) WriteFile(dir / "Specials.ini", std::string("[Charsets]\r\nInternal=") + internal + "\r\n");
      fs::create_directories(dir / "messages");
      for (const Row& row : rows) WriteFile(dir / ("messages/" + std::string(row.name) + ".msg"), Message(row));
      for (int run = 1; run <= 2; ++run) {
        ProcessResult r = RunNewsProfile(dir.Path(), home.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const Row& row : rows) {
          SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(run));
          const std::string out = ReadFile(dir / ("messages/" + std::string(row.name) + ".msg"));
          if (std::string(row.charset ? row.charset : "") == "x-foo") {
            // No other charset's bytes under the label: the signature goes
            // in spelled in ASCII, and stderr names what could not be written.
            const size_t split = out.find("\r\n\r\n");
            const std::string cte = ValueAfter(out.substr(0, split + 2), "content-transfer-encoding:");
            std::string body = out.substr(split + 4);
            body = cte == "base64" ? Unbase64(body) : cte == "quoted-printable" ? Unquote(body) : body;
            EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char c) { return c > 0; })) << out;
            EXPECT_NE(body.find("rgen\r\n"), std::string::npos) << out;
            if (run == 1) {
              EXPECT_NE(r.err.find("\"x-foo\""), std::string::npos) << r.err;
            }
            continue;
          }
          if (row.untouched) {
            const std::string in = Message(row);
            EXPECT_EQ(out.substr(out.find("\r\n\r\n")), in.substr(in.find("\r\n\r\n")));
            continue;
          }
          if (row.attachment) {
            // Saved under its name, which the line in its place gives with the same bytes.
            EXPECT_TRUE(fs::exists(dir / (std::string("att/") + row.attachment))) << out;
            EXPECT_NE(out.find(std::string("/att/") + row.attachment + ">"), std::string::npos) << out;
          }
          std::vector<std::string> texts;
          try {
            texts = Texts(out);
          } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << out;
            continue;
          }
          const std::string want = CoreText(std::string(row.quoted) + row.quoted + row.answer +
                                            "--" + (row.unsigned_ ? kSigFile : "Ben"));
          ASSERT_EQ(texts.size(), row.html || row.attachment ? 2u : 1u) << out;
          std::string got = CoreText(texts[0]);
          if (row.bom && got.rfind("\xEF\xBB\xBF", 0) == 0) got.erase(0, 3);
          // Seven bits spell what they can in ASCII ("ü" as "ue"), and leave what they cannot.
          auto spelled = [&](const std::string& t) {
            return std::string(encoding) == "3" &&
                   std::all_of(t.begin(), t.end(), [](char c) { return c > 0; });
          };
          if (!spelled(got)) {
            EXPECT_EQ(got, CoreText("Anna schrieb:") + want) << out;
          }
          if (row.html) {
            // Either text now or the page as it was: the words are all there.
            if (!spelled(CoreText(texts[1]))) {
              EXPECT_NE(CoreText(texts[1]).find(CoreText(std::string(row.quoted) + row.answer)),
                        std::string::npos)
                  << out;
            }
          }
        }
      }
    }
  }
}
