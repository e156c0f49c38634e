// General tools of the engine: the internal charset and the character-counting
// string hooks, UTF-8 and byte primitives, starting a program and waiting for
// it, temporary and unique files, address splitting and joining, and small
// list and string tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SysUtils.h"

class TIniFile;

// ---------------------------------------------------------------------------
// Internal charset and string hooks

// The internal charset when Specials.ini names none.
inline constexpr std::string_view kDefaultInternalCharset = "utf-8";

// Reads Specials.ini [Charsets] Internal (program directory) and makes it the
// internal charset: an empty value stands for kDefaultInternalCharset, an
// unknown name for the first charset of charsets.dat. The string hooks then count UTF-8 characters when that charset
// is utf-8, bytes otherwise. Run once at start-up; it loads the charset tables
// and raises their exception when charsets.dat is missing. Until then the
// hooks count bytes.
void InitInternalCharset();
// The same with Specials.ini as the caller read it.
void InitInternalCharset(const TIniFile& specials);
// Sets the internal charset by name without reading Specials.ini.
void SetInternalCharset(std::string_view name);
// Name of the internal charset in the charset tables.
const std::string& InternalCharsetName();
bool InternalCharsetIsUtf8();

// Characters counted as UTF-8 characters when the internal charset is utf-8,
// as bytes otherwise. 1-based like their byte namesakes in SysUtils.h.
namespace hooks {
int Length(std::string_view s);
std::string Copy(std::string_view s, int64_t index, int64_t count);
double Ord(std::string_view s);
// The character with Code: its UTF-8 bytes under utf-8, else the byte.
std::string Chr(uint32_t code);
int Pos(std::string_view sub, std::string_view s);
}  // namespace hooks

// UTF-8 scanning takes the sequence length from the lead byte's high bits
// (1110: 3 bytes, 1111: 4 bytes, any other byte >= 128: 2 bytes) without
// validating; it stops at a NUL byte and drops a sequence cut by the end.
int Utf8Length(std::string_view s);
// Characters Index .. Index + Count - 1 (Index < 1 counts from 1).
std::string Utf8Copy(std::string_view s, int64_t index, int64_t count);
// Code of the first character; 0 for an empty text, a four-byte or broken
// sequence.
double Utf8Ord(std::string_view s);
// Character position of the first occurrence of Sub, 0 when absent.
int Utf8Pos(std::string_view sub, std::string_view s);

int ByteLength(std::string_view s);
std::string ByteCopy(std::string_view s, int64_t index, int64_t count);
double ByteOrd(std::string_view s);
int BytePos(std::string_view sub, std::string_view s);

// Pattern repeated to fill Width characters, the last repetition cut; empty for
// an empty pattern or a width below 1.
std::string FillPattern(std::string_view pattern, int64_t width);

// ---------------------------------------------------------------------------
// Programs and files

// Starts FileName (an existing file, else looked up on PATH) with Params split
// by the Windows command-line rules, in the program's own folder, and waits for
// it without a time limit. True when it started; the exit code is not examined.
// The show mode is accepted and ignored.
bool RunAndWait(std::string_view fileName, std::string_view params, uint16_t showCmd = 1);

// A new empty file "VQ-" + unique part + ".tmp" in the program directory (or
// the temporary folder when that is not writable); raises EWin32Error.
std::string MakeTempFileName();

// A failed system call, with the system's error code (errno here).
class EWin32Error : public Exception {
public:
  EWin32Error(std::string message, uint32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode;
};

// Raises EWin32Error for errno (or for Code).
[[noreturn]] void RaiseWin32Error();
[[noreturn]] void RaiseWin32Error(int code);

// Names a file saved from message content may not take.
class TProtectedNames {
public:
  // The file Path: its name in its folder (any case), and the file itself
  // under whatever name it is reached.
  void ProtectFile(std::string_view path);
  // Every entry Folder holds, and the names the programs keep in such a folder.
  void ProtectFolder(std::string_view folder);
  // Every name ending in "." + Ext (any case) in Folder.
  void ProtectExtension(std::string_view folder, std::string_view ext);
  // Every name "stem." + Companion (any case) in Folder while Folder holds
  // "stem." + Ext: the backup or test file of a message waiting there.
  void ProtectCompanion(std::string_view folder, std::string_view ext, std::string_view companion);
  void Clear();

  // Whether Name in Folder (a path with its trailing "/") is protected.
  bool Protects(const std::string& folder, const std::string& name);
  bool ProtectsExtension(const std::string& folder, std::string_view ext);

private:
  void Resolve();
  void AddFile(std::string_view path);
  void AddFolder(std::string_view folder);
  void AddExtension(std::string_view folder, std::string_view ext);
  void AddCompanion(std::string_view folder, std::string_view ext, std::string_view companion);
  std::vector<std::function<void(TProtectedNames&)>> pending_;  // what is not looked up yet
  struct TId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const TId&) const = default;
  };
  bool HasExtension(const TId& folder, std::string_view ext) const;
  std::vector<std::pair<TId, std::string>> names_;  // folder and lower-case name
  std::vector<TId> files_;
  std::vector<TId> folders_;
  std::vector<std::pair<TId, std::string>> extensions_;  // folder and lower-case extension
  struct TCompanion {
    TId folder;
    std::string ext, companion;  // the message's extension as named; lower-case companion
  };
  std::vector<TCompanion> companions_;
};

// What the saves of one run share: the names they may not take, and per
// numbered name the first number not yet given, so that many parts of one
// name do not each count from 1 again.
struct TSaveNames {
  TProtectedNames Message;  // the message being corrected and its folder
  TProtectedNames Program;  // the files the programs read
  std::string ProgramKey;   // what Program was made from
  std::unordered_map<std::string, uint64_t> NextNumbers;

  bool Protects(const std::string& folder, const std::string& name) {
    return Message.Protects(folder, name) || Program.Protects(folder, name);
  }
  bool ProtectsExtension(const std::string& folder, std::string_view ext) {
    return Message.ProtectsExtension(folder, ext) || Program.ProtectsExtension(folder, ext);
  }
};

// Writes Text under Name in Dir (the program directory when empty) and returns
// the path in FileName. Name may come from a message: characters that cannot be
// in a file name and control bytes become "_", "", "." and ".." become
// "AutoSave_", and the name is cut to 200 bytes keeping its extension. A "*"
// (the last one) is replaced by the first free number 1, 2, ...; without one an
// existing file is left alone (Mode 0, FileName stays empty), saved beside
// under "name[n].ext" (Mode 2, or when the existing entry is no regular file)
// or replaced (any other Mode, through a temporary file and rename). Files are
// created exclusively and no link is ever followed. Raises EInOutError when the
// file system refuses. With Names, a protected name is never taken, whatever
// Mode says: the numbered form is used instead and stderr says why (a name
// with a protected extension gets its number after the extension).
void SaveToUniqueFile(std::string_view dir, std::string_view name, std::string_view text,
                      std::string& fileName, uint8_t mode, TSaveNames* names = nullptr);

// ---------------------------------------------------------------------------
// Addresses, lists and small string tools

// Splits "addr (Name)", "Name <addr>", "<addr>" or a bare address. ShortName is
// the text after the first comma of the name ("Last, First" gives First), else
// its first word. Empty parts fall back to the address.
void ParseAddress(std::string_view value, std::string& name, std::string& shortName,
                  std::string& address);
// "Name <addr>", the name quoted when it holds any of " . , < >.
std::string BuildAddress(std::string_view name, std::string_view address);

// Takes the first comma-separated item off List (both trimmed); More tells
// whether List held a comma.
void CutFirstItem(std::string& list, bool& more, std::string& item);

// Reduces signature blocks separated by "--" lines to block N (1-based), or to
// a block picked at random when N < 1.
void PickSignature(std::vector<std::string>& lines, int n);

// Trims S; when it begins with "-", "_", a digit or an ASCII letter, moves the
// longest such run into Name and returns true.
bool TakeLeadingName(std::string& s, std::string& name);

// Whether Word stands as a word in Line, compared without regard to case
// outside quotes, with ( ) [ ] counting as blanks. With DeleteUpTo, Line then
// loses everything up to the end of the word.
bool FindCommandLineWord(std::string& line, std::string_view word, bool deleteUpTo);

// Removes trailing CR LF pairs, leaving a text that is a single CR LF alone.
std::string StripTrailingCRLF(std::string_view s);

int Sign(double x);

// ---------------------------------------------------------------------------
// Box quotes

struct TBoxQuote;

// Frames Lines in the box-quote style: the first line becomes the top frame
// (with Title worked into it), the inner lines get the side pieces and the last
// line becomes the bottom frame; the number of lines stays. Box type 0 is open
// with the title at the left, 1 open with a centred title, 2 closed with tabs
// expanded to eight columns; other types leave the inner lines alone and use
// the top-left piece for both frame lines. An invalid style changes nothing.
// Widths count characters through the string hooks.
void DrawBoxQuote(const std::string& title, const TBoxQuote& style,
                  std::vector<std::string>& lines);
