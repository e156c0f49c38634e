#include "uMIMEInfo.h"

#include <algorithm>

#include "SysUtils.h"
#include "uCharsets.h"
#include "uHeaderCoding.h"

const char* const MIMEEncodingNames[6] = {"", "7bit", "8bit", "quoted-printable", "Base64", ""};

namespace {

constexpr std::string_view kValueEnd = " \t\r\n;";

// Where the value of parameter Name begins (after leading line breaks and
// blanks), npos when the parameter is absent.
size_t ValueStart(std::string_view value, std::string_view nameWithEquals) {
  // The first place where the lower-cased value holds the name.
  auto same = [](char v, char n) { return ((v >= 'A' && v <= 'Z') ? char(v + 32) : v) == n; };
  const auto found =
      std::search(value.begin(), value.end(), nameWithEquals.begin(), nameWithEquals.end(), same);
  if (found == value.end() && !nameWithEquals.empty()) return std::string_view::npos;
  size_t pos = size_t(found - value.begin());
  pos += nameWithEquals.size();
  while (pos < value.size() && std::string_view(" \t\r\n").find(value[pos]) != std::string_view::npos)
    ++pos;
  return pos;
}

// End of the value that starts at Start: the closing quote of a quoted value
// (the end when there is none), else the first blank, TAB, line break or ";".
size_t ValueEnd(std::string_view value, size_t start) {
  if (start < value.size() && value[start] == '"') {
    size_t close = value.find('"', start + 1);
    return close == std::string_view::npos ? value.size() : close;
  }
  size_t end = value.find_first_of(kValueEnd, start);
  return end == std::string_view::npos ? value.size() : end;
}

}  // namespace

bool IsSignedOrEncryptedType(std::string_view contentType) {
  const std::string_view type = TrimmedView(contentType);
  for (std::string_view kept : {"multipart/signed", "multipart/encrypted", "application/pkcs7-mime",
                                "application/x-pkcs7-mime", "application/pgp-encrypted"})
    if (StartsText(kept, type)) return true;
  return false;
}

std::string MIMEParameter(std::string_view value, std::string_view nameWithEquals) {
  size_t start = ValueStart(value, nameWithEquals);
  if (start == std::string_view::npos) return {};
  size_t end = ValueEnd(value, start);
  if (start < value.size() && value[start] == '"') ++start;
  return std::string(value.substr(start, end - start));
}

std::string ReplaceCharsetParameter(std::string_view contentType, std::string_view charset) {
  std::string ct(contentType);
  size_t start = ValueStart(ct, "charset=");
  if (start == std::string::npos) return ct + "; charset=" + std::string(charset);
  size_t end = ValueEnd(ct, start);
  if (start < ct.size() && ct[start] == '"') ++start;  // the quotes stay
  return ct.replace(start, end - start, charset);
}

TMIMEInfo AnalyseMIMEFields(bool isArticle, std::string_view mimeVersion,
                            std::string_view contentType, std::string_view transferEncoding,
                            std::string_view disposition) {
  TMIMEInfo info;
  info.HasMIME = !isArticle || !TrimmedView(mimeVersion).empty() ||
                 !TrimmedView(contentType).empty() || !TrimmedView(transferEncoding).empty();
  std::string_view ct, cte, cd;
  if (info.HasMIME) {
    ct = contentType;
    cte = TrimmedView(transferEncoding);
    cd = disposition;
  } else {
    ct = "text/plain; charset=us-ascii";
    cte = "7-bit";
  }

  // Names are compared without regard to (ASCII) case.
  info.Encoding = me7Bit;
  if (!cte.empty()) {
    info.Encoding = meOther;
    for (uint8_t e = me7Bit; e <= meBase64; ++e)
      if (SameText(cte, MIMEEncodingNames[e])) {
        info.Encoding = e;
        break;
      }
  }

  const std::string_view type = TrimmedView(ct);
  if (type.empty()) info.ContentClass = ccTextPlain;
  else if (StartsText("text/plain", type)) info.ContentClass = ccTextPlain;
  else if (StartsText("text/html", type)) info.ContentClass = ccTextHtml;
  else if (StartsText("text/", type)) info.ContentClass = ccText;
  else if (StartsText("application/", type)) info.ContentClass = ccApplication;
  else if (StartsText("audio/", type)) info.ContentClass = ccAudio;
  else if (StartsText("image/", type)) info.ContentClass = ccImage;
  else if (StartsText("video/", type)) info.ContentClass = ccVideo;
  else info.ContentClass = ccOther;

  info.Boundary = MIMEParameter(ct, "boundary=");
  info.Multipart = !isArticle || !info.Boundary.empty();
  info.Charset = LowerCase(MIMEParameter(ct, "charset="));
  info.Flowed = info.ContentClass == ccTextPlain && SameText(MIMEParameter(ct, "format="), "flowed");
  info.DelSp = info.Flowed && SameText(MIMEParameter(ct, "delsp="), "yes");
  info.FileName = DecodedFileName(cd);
  if (info.FileName.empty()) {
    // A raw 8-bit name is what an RFC 2231 name decodes to: UTF-8 with its case.
    const std::string raw = MIMEParameter(cd, "filename=");
    info.FileName = AsciiPrefixLength(raw) == raw.size()
                        ? LowerCase(raw)
                        : ConvertKeepingUnassigned(raw, UndeclaredCharset(raw), GetCSInfos().IndexOf("utf-8"));
  }
  return info;
}

namespace {

// Bytes of Charset as UTF-8; the C library converts charsets the tables
// lack; bytes that neither converts stay as they are.
std::string NameToUtf8(std::string_view bytes, std::string_view charset) {
  const TCSInfos& infos = GetCSInfos();
  // No charset named: read as any undeclared text is.
  if (charset.empty())
    return ConvertKeepingUnassigned(bytes, UndeclaredCharset(bytes), infos.IndexOf("utf-8"));
  if (!infos.Known(charset)) {
    std::string out;
    return ConvertWithIconv(bytes, charset, "utf-8", out) ? out : std::string(bytes);
  }
  bool lossy = false;
  return ConvertByIndex(bytes, infos.IndexOf(charset), infos.IndexOf("utf-8"), lossy);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    if (text[i] == '%' && i + 2 < text.size() && (hi = HexValue(text[i + 1])) >= 0 &&
        (lo = HexValue(text[i + 2])) >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// RFC 2231: filename*=charset'lang'text, or filename*0*=, filename*1= ...
std::string ExtendedFileName(std::string_view cd) {
  std::string bytes, charset;
  bool found = false;
  for (int n = -1; n < 1000; ++n) {
    const std::string key = n < 0 ? "filename" : "filename*" + std::to_string(n);
    bool encoded = true;
    std::string value;
    if (ValueStart(cd, key + "*=") != std::string_view::npos) {
      value = MIMEParameter(cd, key + "*=");
    } else if (n >= 0 && ValueStart(cd, key + "=") != std::string_view::npos) {
      value = MIMEParameter(cd, key + "=");
      encoded = false;
    } else if (n < 0) {
      continue;
    } else {
      break;
    }
    if (encoded && !found) {
      // Only the first piece names its charset and language.
      const size_t q1 = value.find('\''), q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
      if (q2 != std::string::npos) {
        charset = value.substr(0, q1);
        value.erase(0, q2 + 1);
      }
    }
    found = true;
    bytes += encoded ? PercentDecoded(value) : value;
    if (n < 0) break;
  }
  // Without a charset, UTF-8 bytes stay as they are; others read as windows-1252.
  return found ? NameToUtf8(bytes, charset) : std::string();
}

// RFC 2047 encoded words; the blanks between two of them go.
std::string EncodedWordsName(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return {};
  std::string out, blanks;
  bool decodedAny = false, lastWasWord = false;
  size_t i = 0;
  while (i < value.size()) {
    if (value.compare(i, 2, "=?") == 0) {
      const size_t q1 = value.find('?', i + 2);
      const size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
      const size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
      if (end != std::string_view::npos && q2 == q1 + 2) {
        std::string_view charset = value.substr(i + 2, q1 - i - 2);
        charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
        const char form = value[q1 + 1];
        const std::string_view text = value.substr(q2 + 1, end - q2 - 1);
        std::string bytes;
        if (form == 'Q' || form == 'q')
          bytes = DecodeQuotedPrintableBytes(text, true);
        else if (form == 'B' || form == 'b')
          bytes = DecodeBase64Bytes(text);
        if (form == 'Q' || form == 'q' || form == 'B' || form == 'b') {
          if (!lastWasWord) out += blanks;
          blanks.clear();
          out += NameToUtf8(bytes, charset);
          decodedAny = lastWasWord = true;
          i = end + 2;
          continue;
        }
      }
    }
    // A folded value holds its line ends: unfolded, they are no part of the name.
    if (value[i] == '\r' || value[i] == '\n') {
      ++i;
      continue;
    }
    if (value[i] == ' ' || value[i] == '\t') {
      blanks += value[i++];
      continue;
    }
    out += blanks;
    blanks.clear();
    out += value[i++];
    lastWasWord = false;
  }
  out += blanks;
  return decodedAny ? out : std::string();
}

}  // namespace

std::string DecodedFileName(std::string_view disposition) {
  std::string name = ExtendedFileName(disposition);
  if (name.empty()) name = EncodedWordsName(MIMEParameter(disposition, "filename="));
  return name;
}
