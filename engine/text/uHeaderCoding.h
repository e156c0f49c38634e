// Text codecs of the message model: RFC 2047 encoded words in header values,
// the quoted-printable and base64 transfer encodings, charset conversion and
// transliteration to ASCII. All work on byte strings; charsets are named by
// name or alias and looked up in the shared charset table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uCharsets.h"

// Value of two upper-case hex digits; any other character makes the pair 0.
uint8_t HexPairToByte(std::string_view two);
// Two upper-case hex digits.
std::string ByteToHex(uint8_t b);

// Text from FromCharset into ToCharset through 16-bit codes. Unknown names
// count as charset 0. Lossy tells whether a character had no place in
// ToCharset (or the text held a broken sequence).
void ConvertCharset(const TCharsets& charsets, std::string_view text, std::string_view fromCharset,
                    std::string& result, bool& lossy, std::string_view toCharset);

// The decoders convert the decoded bytes from FromCharset into the internal
// charset when FromCharset is not empty and then set Ok := not lossy; with an
// empty FromCharset they return the bytes and leave Ok alone.
void DecodeQuotedPrintable(const TCharsets& charsets, std::string_view text,
                           std::string_view fromCharset, std::string& result, bool& ok,
                           bool underscoreIsBlank);
// Lines of at most 76 characters with SoftBreaks; "=XX" is never split.
std::string EncodeQuotedPrintable(std::string_view text, bool softBreaks);
void DecodeBase64(const TCharsets& charsets, std::string_view text, std::string_view fromCharset,
                  std::string& result, bool& ok);
// Lines of 76 characters separated by CR LF.
std::string EncodeBase64(std::string_view text);

// The plain transfer decoders without charset conversion.
std::string DecodeQuotedPrintableBytes(std::string_view text, bool underscoreIsBlank);
std::string DecodeBase64Bytes(std::string_view text);
// The file of the first "begin <mode> <name>" block of uuencoded Text, up to
// its "end" line or the end of Text; Ok false when there is no such block.
// Short lines (trailing blanks lost on the way) are padded with zero bytes,
// never beyond the size of Text.
std::string DecodeUuencodeBytes(std::string_view text, bool& ok);

// Internal-charset text with every non-ASCII character replaced by an ASCII
// spelling ("ä" -> "ae", "€" -> "Euro", unknown ones -> "?").
std::string TransliterateToAscii(std::string_view text);
// The same for text in Charset; Complete tells whether every character had a
// spelling of its own (none became "?" for want of one).
std::string TransliterateToAscii(std::string_view text, int charset, bool& complete);

// Value with its encoded words decoded into the internal charset; folds are
// unfolded. Words of unknown charsets or that would lose characters stay as
// they are.
std::string DecodeHeader(const TCharsets& charsets, std::string_view value);

// A header value as it is stored (taken from a message file): its 8-bit text
// outside encoded words has no declared charset of its own and is read as
// UTF-8 when it is valid UTF-8, else in the charset the message declares
// (Charsets.DeclaredCharset) when that reads it, else as windows-1252 whose
// unassigned bytes keep their value. Encoded words and that text come out in
// charset Target (-1: the charsets' source). Where Target lacks a character,
// the bytes stay as they were and Faithful is cleared.
std::string DecodeStoredHeader(const TCharsets& charsets, std::string_view value, int target = -1,
                               bool* faithful = nullptr);
// The same reading of the raw text, but the encoded words stay as they are
// (the value is only unfolded): for fields whose structure decoding would
// change.
std::string ReadStoredHeaderText(const TCharsets& charsets, std::string_view value,
                                 int target = -1, bool* faithful = nullptr);

// Q-form spelling of one byte.
std::string QEncodeChar(uint8_t b);

// A header line "Name: value" (or a bare value) with its 8-bit text written as
// Q-form encoded words in the first allowed charset that holds the line.
// Address fields are encoded word by word, their addresses never; other text
// fields as one phrase, folded into lines of at most 76 characters. Message
// ids, dates and trace fields keep their 8-bit text as UTF-8, and MIME fields
// write 8-bit parameters in RFC 2231 form (see HeaderFieldKind).
std::string EncodeHeader(const TCharsets& charsets, std::string_view line);

struct THeaderEncoding {
  int source = -1;  // charset of the value; -1: the charsets' source
  int column = -1;  // what stands before the value on its line; -1: the name
  // Blanks that are to read as the start of the value when the value begins
  // with an encoded word: they go inside that word (decoders drop the white
  // space between two encoded words).
  std::string innerLead;
};
// The value of field Name ("Name: ", which picks the address rules) encoded
// as EncodeHeader does, with lines of at most 76 characters counted from
// How's column. StartsWithWord tells whether the result begins with an
// encoded word.
std::string EncodeHeaderValue(const TCharsets& charsets, std::string_view name,
                              std::string_view value, const THeaderEncoding& how,
                              bool* startsWithWord = nullptr);
// How the value of a field may be written.
enum THeaderFieldKind {
  hfText,      // unstructured text: encoded words where it is 8-bit
  hfAddress,   // addresses: display names encoded, local@domain never
  hfVerbatim,  // message ids, dates, trace fields: never encoded
  hfMime,      // Content-Type, Content-Disposition: 8-bit parameters in RFC 2231 form
};
// The kind of field Name ("Name", "Name:" or "Name: ").
THeaderFieldKind HeaderFieldKind(std::string_view name);

// Whether no allowed charset holds Text (in charset Source, -1: the charsets'
// source) and charset 0 would lose characters, so that its encoded words are
// written in UTF-8.
bool HeaderCharsetsLack(const TCharsets& charsets, std::string_view text, int source = -1);
// Whether a decoder reading Line ends it inside the white space after an
// encoded word (so that the blanks of a next line would be dropped before
// another encoded word).
bool EndsWithEncodedWord(const TCharsets& charsets, std::string_view line);
