// MIME facts of a message or part header: whether it is MIME, multipart and
// with which boundary, the content class, charset, transfer encoding and an
// attachment's file name; and the two writers that keep Content-Type,
// Content-Transfer-Encoding and MIME-Version consistent.
//
// The functions work on any header class with the field operations of
// `THeader`: GetField(Name, Raw, out Value) (or a GetField(Name, Raw) that
// returns the value), SetField(Name, Value) -> bool (an empty value deletes
// the first such field) and HasField(Name). Values are read raw.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

enum : uint8_t {
  meNone = 0,
  me7Bit = 1,
  me8Bit = 2,
  meQuotedPrintable = 3,
  meBase64 = 4,
  meOther = 5,
};

enum : uint8_t {
  ccOther = 0,
  ccTextPlain = 1,
  ccTextHtml = 2,
  ccText = 3,
  ccApplication = 4,
  ccAudio = 5,
  ccImage = 6,
  ccVideo = 7,
};

struct TMIMEInfo {
  bool HasMIME = false;
  bool Multipart = false;
  uint8_t Encoding = meNone;
  uint8_t ContentClass = ccOther;
  // Lower-cased; a name in encoded words or RFC 2231 form is decoded to
  // UTF-8 and keeps its case.
  std::string FileName;
  std::string Charset;   // lower-cased
  std::string Boundary;  // as written
  // text/plain with format=flowed (RFC 3676): a trailing blank marks a soft
  // line break; with delsp=yes that blank is no part of the text.
  bool Flowed = false;
  bool DelSp = false;
};

// The filename parameter of a Content-Disposition value, decoded to UTF-8
// from RFC 2231 ("filename*=" and its numbered pieces) or RFC 2047 encoded
// words; empty when it has neither form.
std::string DecodedFileName(std::string_view disposition);

// Transfer-encoding names indexed by TMIMEInfo::Encoding (entries 0 and 5 empty).
extern const char* const MIMEEncodingNames[6];

// The analysis from the raw field values; a field that is absent is empty.
// A message is MIME when it has a MIME-Version, a Content-Type or a
// Content-Transfer-Encoding, as readers take it.
TMIMEInfo AnalyseMIMEFields(bool isArticle, std::string_view mimeVersion,
                            std::string_view contentType, std::string_view transferEncoding,
                            std::string_view disposition);

// Parameter Name (lower-case, with its "=") of a field value: a quoted value up
// to its closing quote, else up to a blank, TAB, CR, LF or ";". Found
// case-insensitively; the value keeps its case. Empty when absent.
std::string MIMEParameter(std::string_view value, std::string_view nameWithEquals);

// A Content-Type of signed or encrypted content (multipart/signed,
// multipart/encrypted: PGP/MIME, S/MIME; the opaque application/pkcs7-mime,
// application/x-pkcs7-mime and application/pgp-encrypted), whose bytes a
// signature or a cipher covers: they stay as they are.
bool IsSignedOrEncryptedType(std::string_view contentType);

// Content-Type with its charset parameter replaced in place (a quoted value
// keeps its quotes) or appended.
std::string ReplaceCharsetParameter(std::string_view contentType, std::string_view charset);

namespace mime_detail {
// A header with the loose lookups of THeader finds a MIME field whatever
// blanks follow its colon; other header classes are asked by the name.
template <class H>
std::string RawField(H& header, std::string_view name) {
  std::string value;
  if constexpr (requires { header.GetFieldLoosely(name); }) {
    value = header.GetFieldLoosely(name);
  } else if constexpr (requires { { header.GetField(name, true) } -> std::convertible_to<std::string>; }) {
    value = header.GetField(name, true);  // a header that takes the name as it is
  } else if constexpr (requires { header.GetField(std::string(name), true, value); }) {
    header.GetField(std::string(name), true, value);
  } else {
    value = header.GetField(std::string(name), true);
  }
  return value;
}
template <class H>
bool HasField(H& header, std::string_view name) {
  if constexpr (requires { header.HasFieldLoosely(name); })
    return header.HasFieldLoosely(name);
  else
    return header.HasField(std::string(name));
}
template <class H>
bool SetField(H& header, std::string_view name, std::string_view value) {
  if constexpr (requires { header.SetFieldLoosely(name, value); })
    return header.SetFieldLoosely(name, value);
  else
    return header.SetField(std::string(name), std::string(value));
}
template <class H>
void RemoveField(H& header, std::string_view name) {
  // Removes every occurrence; each call deletes one line.
  while (HasField(header, name) && SetField(header, name, "")) {
  }
}
}  // namespace mime_detail

template <class H>
TMIMEInfo AnalyseMIME(bool isArticle, H& header) {
  using mime_detail::RawField;
  return AnalyseMIMEFields(isArticle, RawField(header, "MIME-Version"),
                           RawField(header, "Content-Type"),
                           RawField(header, "Content-Transfer-Encoding"),
                           RawField(header, "Content-Disposition"));
}

// Writes Charset into Content-Type and adjusts Content-Transfer-Encoding and
// MIME-Version; a single-part plain-ASCII message (not flowed) loses its MIME
// fields.
// Returns whether the transfer encoding the header states changed: the caller
// must then mark the body changed so that it is written in the new encoding.
template <class H>
bool SetContentTypeCharset(bool isArticle, H& header, std::string_view charset) {
  using mime_detail::HasField, mime_detail::RawField, mime_detail::SetField;
  if (charset.empty()) return false;
  const uint8_t before = AnalyseMIME(isArticle, header).Encoding;
  if (isArticle && !HasField(header, "MIME-Version")) SetField(header, "MIME-Version", "1.0");
  const std::string cs(charset);
  if (HasField(header, "Content-Type")) {
    std::string ct = RawField(header, "Content-Type");
    if (ct.empty()) ct = "text/plain";
    SetField(header, "Content-Type", ReplaceCharsetParameter(ct, cs));
    std::string cte = RawField(header, "Content-Transfer-Encoding");
    for (char& c : cte) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    const bool ascii = cs == "ascii" || cs == "us-ascii";
    if (!ascii && (cte == "7bit" || cte == "7-bit" || cte.empty()))
      SetField(header, "Content-Transfer-Encoding", "8bit");
    else if (ascii && cte.empty())
      SetField(header, "Content-Transfer-Encoding", "7bit");
  } else {
    SetField(header, "Content-Type", "text/plain; charset=" + cs);
    if (!HasField(header, "Content-Transfer-Encoding"))
      SetField(header, "Content-Transfer-Encoding", "8bit");
  }
  // Flowed text needs its label, ASCII or not.
  const TMIMEInfo info = AnalyseMIME(isArticle, header);
  if (info.HasMIME && !info.Multipart && (info.Charset == "ascii" || info.Charset == "us-ascii") &&
      info.ContentClass == ccTextPlain && !info.Flowed) {
    mime_detail::RemoveField(header, "MIME-Version");
    mime_detail::RemoveField(header, "Content-Type");
    mime_detail::RemoveField(header, "Content-Transfer-Encoding");
  }
  return AnalyseMIME(isArticle, header).Encoding != before;
}

// Writes Content-Transfer-Encoding (and MIME-Version for a message header) for
// the encodings 8bit, quoted-printable and Base64; others write nothing.
// Returns whether the transfer encoding the header states changed (see above).
template <class H>
bool SetTransferEncodingHeader(bool isArticle, H& header, uint8_t encoding) {
  if (encoding != me8Bit && encoding != meQuotedPrintable && encoding != meBase64) return false;
  const uint8_t before = AnalyseMIME(isArticle, header).Encoding;
  if (isArticle) mime_detail::SetField(header, "MIME-Version", "1.0");
  mime_detail::SetField(header, "Content-Transfer-Encoding", MIMEEncodingNames[encoding]);
  return AnalyseMIME(isArticle, header).Encoding != before;
}
