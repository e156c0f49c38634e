/*
 * Evaluates the script language's string expressions and provides the string helpers they call.
 * InterpreteString reads a chain of terms joined by "+" from the front of a text view and advances
 * the view past what it read. A term is a String variable (found through the active hooks), a
 * registered function whose arguments CallFunction reads according to the record's signature, or a
 * quoted constant, and any of them may carry a one-character index. PlanStringExpression turns an
 * expression made only of constants, variables and pure built-ins into a kept plan. RunStringPlan
 * replays that plan without parsing again, as long as the registry version and the active hook
 * owner still match. The built-ins, a locale-aware date formatter, number formatting and parsing,
 * case mapping and code-page conversion sit alongside, and every text they build is held to one
 * shared length limit.
 */
#include "uGetStr.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <locale.h>
#include <memory>
#include <stdexcept>
#include <vector>
#include <wctype.h>

#include "IniFile.h"
#include "LocaleTime.h"
#include "ProgramDir.h"
#include "Prompter.h"
#include "uCharsets.h"
#include "uFunctionRegistry.h"
#include "uSkript.h"
#include "uTools.h"
#include "uTransla.h"
#include "uperlre.h"

namespace {

// The shared cap, in bytes, on any text the expressions build; it is 2^28 by default, and
// SetScriptTextLimit changes it for every check that follows.
size_t gTextLimit = size_t(1) << 28;

// Raises ERangeError before an oversized text is built. Callers therefore pass the length the
// result would have, not the length it already has.
void CheckTextLength(uint64_t length) {
  if (length > gTextLimit) throw ERangeError();
}

// Every byte up to the blank counts as trimmable, control characters included. Bytes of 0x80 and
// above count as text.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Cuts from both ends without copying. The result still points into the caller's text, and the
// pointer arithmetic in CheckRawText, InterpreteString and Planner::Offset depends on that.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// Hooks and registry

struct StringHooks {
  // The hook set one owner installs. Evaluation uses the stack's Active entry, and RunStringPlan
  // compares that entry's owner with its caller's.
  HookOwner owner;
  ErrorHook errorHook;
  StringVarGetter varGetter;
  StringVarTest varTest;
};

// A function-local static, so the stack exists on first use regardless of the order in which the
// program's statics are built.
HookStack<StringHooks>& Hooks() {
  static HookStack<StringHooks> stack;
  return stack;
}

// Every syntax error goes through the active hooks' reporter, together with the rest of the text
// where it was found.
void Report(std::string_view message, std::string_view context) { Hooks().Report(message, context); }

// One callable string function. Name is matched as a keyword at the front of a term, and signature
// lists the argument kinds in order. A flag of kLooseStringArgument allows loose string reading.
// Index is handed to the handler, so one handler can serve several names, and owner groups records
// for removal.
struct StringRecord {
  std::string name;
  std::string signature;
  int flag;
  int index;
  StringFunction handler;
  HookOwner owner;
};
using RecordPtr = FunctionRegistry<StringRecord>::Ptr;

std::vector<StringRecord> MakeBuiltins();

// Built with the built-ins on first use. Every later Add or removal changes its version, which
// Candidates and the kept plans compare against.
FunctionRegistry<StringRecord>& Registry() {
  static FunctionRegistry<StringRecord> registry("string", MakeBuiltins());
  return registry;
}

// ---------------------------------------------------------------------------
// Evaluation

// StartsWithKeyword(",", Text), spared the call between any two arguments.
bool TakeComma(std::string_view& text) {
  if (!text.starts_with(',')) return false;
  text.remove_prefix(1);
  // The blanks after the comma are dropped, so the next argument starts at its own first
  // character.
  text = TrimView(text);
  return true;
}

// A handler may move RawText forward, but only to a view inside the text it was given. Anything
// else raises std::logic_error, because the caller then continues Text from that view.
void CheckRawText(std::string_view raw, std::string_view text, const std::string& name) {
  if (raw.data() < text.data() || raw.data() + raw.size() > text.data() + text.size())
    throw std::logic_error("string function " + name + " replaced its raw text");
}

// Reads the arguments the signature asks for from the bracketed group at the front of Text, fills
// a FunctionCall and runs the handler. Each faulty argument is reported while the others are still
// read. Example: signature "$#" for Left("abc", 2) gives Str[1] = "abc", Num[1] = 2, Count 2, and
// RawText is the text after the closing bracket.
void CallFunction(const StringRecord& rec, std::string_view& text, std::string& s) {
  FunctionCall call;
  call.Index = rec.index;
  const std::string& sig = rec.signature;
  const std::string& name = rec.name;
  // An empty signature, or one holding only the raw-args marker, parses no arguments. The handler
  // gets the text after the name as RawText and reads it itself.
  if (!sig.empty() && !(sig.size() == 1 && sig[0] == kRawArgs)) {
    std::string_view inner;
    int len = int(sig.size());
    // With removeGroup set, the whole bracketed group leaves Text. Text then holds what follows
    // the call, and Inner holds the trimmed arguments.
    if (SplitParenArgs(text, inner, true)) {
      for (int i = 1; i <= len; ++i) {
        // Positions are 1-based to match the counts in the messages. Num and Str are also filled
        // from index 1, each with its own count, in signature order.
        if (sig[size_t(i - 1)] == kNumArg) {
          double v = 0;
          if (InterpreteNumeric(inner, v))
            call.Num[size_t(++call.NumCount)] = v;
          else
            Report(TranslateFmt("FunctionNeedsNumAsXPar",
                                "Syntaxfehler: Die Funktion \"%s\" erwartet als %s. Parameter einen numerischen Ausdruck",
                                {name, IntToStr(i)}),
                   inner);
        } else {
          // Read into its place; a failed read leaves the place empty.
          std::string& a = call.Str[size_t(call.StrCount + 1)];
          if (InterpreteString(inner, a)) {
            ++call.StrCount;
          } else if (rec.flag == kLooseStringArgument) {
            a.assign(inner);
            ++call.StrCount;
            inner = inner.substr(inner.size());
          } else {
            a.clear();
            Report(TranslateFmt("FunctionNeedsStringAsXPar",
                                "Syntaxfehler: Die Funktion \"%s\" erwartet als %s. Parameter einen String",
                                {name, IntToStr(i)}),
                   inner);
          }
        }
        // A comma must stand between arguments. If it is missing, that is reported, and the loop
        // still tries to read the next argument from where Inner stands.
        if (i < len && !TakeComma(inner))
          Report(TranslateFmt("FunctionNeedsXAndNotOnlyYPars",
                              "Syntaxfehler: Die Funktion \"%s\" erwartet %s und nicht nur %s Parameter",
                              {name, IntToStr(len), IntToStr(i)}),
                 text);
      }
      // Anything left in the group after the last argument means more arguments were given than
      // the signature holds.
      if (!inner.empty())
        Report(TranslateFmt("FunctionNeedsOnylXPars", "Syntaxfehler: Die Funktion \"%s\" braucht nur %s Parameter",
                            {name, IntToStr(len)}),
               text);
    } else if (rec.flag != kLooseStringArgument) {
      // A required bracket group is missing. The handler still runs, with no arguments counted.
      Report(TranslateFmt("FunctionNeedsPar", "Syntaxfehler: Die Funktion \"%s\" braucht Parameter!", {name}), text);
    } else {
      // Loose mode without brackets: one string expression directly after the name is taken as the
      // argument.
      std::string a;
      if (InterpreteString(text, a))
        call.Str[size_t(++call.StrCount)] = std::move(a);
      else
        Report(TranslateFmt("FunctionNeedStrPar", "Syntaxfehler: Die Funktion \"%s\" braucht einen Stringparameter",
                            {name}),
               text);
    }
  }
  call.Count = call.NumCount + call.StrCount;
  call.RawText = text;
  // The result starts empty, so a handler that writes nothing yields "" rather than a value left
  // over from before.
  s.clear();
  rec.handler(call, s);
  // The handler may have consumed part of RawText, and Text continues from wherever it stopped.
  CheckRawText(call.RawText, text, name);
  text = call.RawText;
}

// Only ASCII letters fold. Bytes of other charsets stay as they are, both when names are filed and
// when they are compared.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The records a term beginning with First may name, in registry order: those
// whose name begins with that letter (case ignored) and any without a name.
// Every term passes here, so the lists are kept until the registry changes.
const std::vector<RecordPtr>& Candidates(char first) {
  // Version starts at the largest value so the first call always builds the lists. After that they
  // are rebuilt only when the registry's version has moved.
  static uint64_t version = ~uint64_t(0);
  static std::array<std::vector<RecordPtr>, 256> byFirst;
  static const FunctionRegistry<StringRecord>& registry = Registry();
  if (version != registry.Version()) {
    for (auto& list : byFirst) list.clear();
    for (const RecordPtr& rec : registry.Records()) {
      // A record without a name could match any text, so it is filed under all 256 first bytes, at
      // its registry position.
      if (rec->name.empty()) {
        for (auto& list : byFirst) list.push_back(rec);
      } else {
        const unsigned char c = static_cast<unsigned char>(AsciiLower(rec->name.front()));
        byFirst[c].push_back(rec);
        // A name is filed under its lowered first letter and also under the upper-case form, so
        // "left" and "LEFT" in the text both reach the record for "Left".
        if (c >= 'a' && c <= 'z') byFirst[c - 32].push_back(rec);
      }
    }
    version = registry.Version();
  }
  // An empty text is looked up under byte 0, which holds the nameless records and any name that
  // begins with a NUL.
  return byFirst[static_cast<unsigned char>(first)];
}

// The letters of Name at the front of Text (case ignored), the end of the
// word aside: most names are ruled out by their second letter.
bool BeginsWithName(std::string_view text, std::string_view name) {
  // Letter 0 is skipped because Candidates has already matched it. This is only a prefilter:
  // StartsWithKeyword still decides whether the name really stands at the front of the text.
  if (text.size() < name.size()) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(name[i])) return false;
  return true;
}

// True only when the first non-blank character is "%", so the variable hook is asked only about
// texts that can name a variable. An all-blank text gives false.
bool MayBeReference(std::string_view text) {
  for (const char c : text)
    if (!IsTrimmed(c)) return c == '%';
  return false;
}

// A quoted constant with neither an index nor a "+" after it, as most
// arguments are, read as ReadTerm reads it; false, with Text unchanged, for
// anything else (also when a registered name might begin with the quote).
[[gnu::always_inline]] inline bool ReadLoneConstant(std::string_view& text, std::string& s) {
  // Works on a copy, so Text stays untouched whenever the result is false.
  std::string_view t = text;
  while (t.starts_with(' ')) t.remove_prefix(1);
  // If a registered name begins with the quote character, ReadTerm would try that function first,
  // so the shortcut stands aside.
  if (t.empty() || (t.front() != '"' && t.front() != '\'') || !Candidates(t.front()).empty())
    return false;
  // There is no escaping: the constant ends at the next quote of the same kind, so 'a"b' reads as
  // a"b.
  const size_t close = t.find(t.front(), 1);
  if (close == std::string_view::npos) return false;
  // 1 <= close < size: the views need no checks.
  const std::string_view rest = TrimView(std::string_view(t.data() + close + 1, t.size() - close - 1));
  // An index or a "+" chain needs the full reading that ReadTerm and InterpreteString provide.
  if (rest.starts_with('[') || rest.starts_with('+')) return false;
  s.assign(t.data() + 1, close - 1);
  text = rest;
  return true;
}

// One term with its index: a variable, a function or a constant.
bool ReadTerm(const StringHooks& hooks, std::string_view& text, std::string& s) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  // Tried in the order variable, function, constant. The first reader that succeeds wins, and an
  // index may follow any of them.
  bool read = false;
  std::string name;
  // varTest takes the reference off Text when it recognises one. Without a getter, S stays as it
  // was and the term still counts as read.
  if (hooks.varTest && MayBeReference(text) && hooks.varTest(text, name)) {
    if (hooks.varGetter) hooks.varGetter(name, s);
    read = true;
  }
  if (!read) {
    const StringRecord* found = nullptr;  // the registry keeps it while it runs
    for (const RecordPtr& rec : Candidates(text.empty() ? 0 : text.front()))
      if (BeginsWithName(text, rec->name) && StartsWithKeyword(rec->name, text)) {
        found = rec.get();
        break;
      }
    if (found) {
      CallFunction(*found, text, s);
      read = true;
    }
  }
  // An unterminated quote is no term: Text stays at the quote and false is returned.
  if (!read && !text.empty() && (text.front() == '"' || text.front() == '\'')) {
    size_t close = text.find(text.front(), 1);
    if (close != std::string_view::npos) {
      s = std::string(text.substr(1, close - 1));
      text = TrimView(text.substr(close + 1));
      read = true;
    }
  }
  // Index example: 'abc'[2] yields "b". Positions are 1-based bytes and the index is truncated. An
  // index outside 1..length yields an empty string without any report.
  if (read && StartsWithKeyword("[", text)) {
    double k = 0;
    if (InterpreteNumeric(text, k) && StartsWithKeyword("]", text)) {
      k = std::trunc(k);
      s = k >= 1 && k <= double(s.size()) ? std::string(1, s[size_t(k) - 1]) : std::string();
    } else {
      Report(Translate("Use[x]toExtractSingleChar",
                       "Syntaxfehler: Ein einzelnes Zeichen wird mit \"String[Nummer]\" extrahiert"),
             text);
    }
  }
  return read;
}

// ---------------------------------------------------------------------------
// Numbers

std::string NonFinite(double x) {
  // The texts given for NaN, negative infinity and positive infinity, which the digit formatting
  // below could not handle.
  if (std::isnan(x)) return "NAN";
  return x < 0 ? "-INF" : "INF";
}

// ---------------------------------------------------------------------------
// Case mapping and code pages

locale_t Utf8Locale() {
  // Created once and kept for the process. Where no C.UTF-8 locale exists the handle is null, and
  // MapCase falls back to its own ranges.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

// The fallback covers ASCII and the Latin-1 block, where case partners lie 32 apart, except one
// code point in each range that has no partner. A few further pairs lie 1 apart or are listed by
// value. Any other code point is returned unchanged.
uint32_t MapCase(uint32_t cp, bool upper) {
  if (locale_t loc = Utf8Locale())
    return upper ? uint32_t(towupper_l(wint_t(cp), loc)) : uint32_t(towlower_l(wint_t(cp), loc));
  // Without the locale: ASCII, Latin-1 and the windows-1252 extras.
  if (upper) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 32;
    if (cp == 0xFF) return 0x178;
    if (cp == 0x161 || cp == 0x153 || cp == 0x17E) return cp - 1;
  } else {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;
    if (cp == 0x178) return 0xFF;
    if (cp == 0x160 || cp == 0x152 || cp == 0x17D) return cp + 1;
  }
  return cp;
}

// Length of a well-formed UTF-8 sequence at S[I] with its code point, 0 when
// the bytes there are no such sequence.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  // The lead byte fixes the length, from 1 to 4. A continuation byte or an invalid lead byte as
  // the first byte gives 0.
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates are rejected. Example: C0 80 decodes to
  // 0, which is below kMin[2] = 0x80, so 0 is returned.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// With a UTF-8 internal charset, each well-formed sequence is mapped as a code point and encoded
// again, so the result may differ in length. Otherwise each byte is mapped through the charset's
// codes and the length stays the same.
std::string ChangeCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  if (InternalCharsetIsUtf8()) {
    for (size_t i = 0; i < s.size();) {
      uint32_t cp = 0;
      size_t len = DecodeUtf8(s, i, cp);
      if (len == 0) {
        out += s[i++];  // a broken byte stays as it is
        continue;
      }
      AppendUtf8(out, MapCase(cp, upper));
      i += len;
    }
    return out;
  }
  // A table charset maps through its own codes; without the tables the
  // default internal charset, windows-1252, is assumed.
  const TCSInfo* table = nullptr;
  // If GetCSInfos raises, or the charset is not a table charset, the windows-1252 mapping below is
  // used instead.
  try {
    table = GetCSInfos().Items(InternalCharsetIndex());
    if (table && table->UnicodeKind != TCSInfo::ukTable) table = nullptr;
  } catch (const Exception&) {
  }
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    uint32_t code = b < 0x80 ? b : table ? table->ToUTF[b - 0x80] : Cp1252ToUnicode(b);
    uint32_t mapped = code ? MapCase(code, upper) : 0;
    // A byte keeps its value when it has code 0, when its mapped code has no byte in the charset
    // (ByteOf gives 0), or when the code lies above 0xFFFF.
    int byte = !mapped ? 0 : table ? (mapped <= 0xFFFF ? table->ByteOf(uint16_t(mapped)) : 0) : UnicodeToCp1252(mapped);
    out += byte ? char(byte) : c;
  }
  return out;
}

// Each table maps the 128 bytes from 0x80 up to a byte of the other code page, with entry k
// serving byte 0x80 + k. Bytes below 0x80 are never looked up.
constexpr unsigned char kDosToWin[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0xC1, 0xC2, 0xC0, 0xA9, 0x2B, 0x7C, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0x23, 0x23, 0xA6, 0xCC, 0x23,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x5F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x23, 0xA0};

// The table for the other direction, used by WinToDos.
constexpr unsigned char kWinToDos[128] = {
    0x45, 0x3F, 0x2C, 0x9F, 0x22, 0x2E, 0x2B, 0x2B, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x3F, 0x5A, 0x3F,
    0x3F, 0x27, 0x27, 0x22, 0x22, 0xFA, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x3F, 0x7A, 0x59,
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98};

// Copies S and rewrites only the bytes of 0x80 and above, so the length never changes.
std::string MapHighBytes(std::string_view s, const unsigned char (&table)[128]) {
  std::string out(s);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) c = char(table[b - 0x80]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Locale date and time texts

struct LocaleTexts {
  // Format strings are held in this formatter's letters, not in strftime's.
  std::string shortDate, longDate, shortTime, longTime;
  std::string dateSeparator, timeSeparator;
  // The arrays have one extra slot so that index 1..7 and 1..12 are used directly. Slot 0 stays
  // empty.
  std::string shortDay[8], longDay[8];  // 1 = Sunday
  std::string shortMonth[13], longMonth[13];
  std::string am, pm;
  std::string era;                // when no entry of eras holds the date
  std::vector<std::string> eras;  // the locale's own eras (see FindEra)
};

// The composite conversions of a strftime pattern written out, so that the
// fields and separators of the locale's time formats can be seen.
std::string ExpandStrftime(std::string_view f, std::string_view ampmFormat) {
  // Example: "%T" becomes "%H:%M:%S". "%r" becomes the locale's 12-hour pattern, unless that
  // pattern is empty or itself contains "%r", in which case a fixed form is used so that no "%r"
  // reaches FromStrftime.
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    // A lone "%" at the end of the pattern is copied as a literal.
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    switch (f[++i]) {
      case 'T': out += "%H:%M:%S"; break;
      case 'R': out += "%H:%M"; break;
      case 'r':
        out += ampmFormat.empty() || ampmFormat.find("%r") != std::string_view::npos ? "%I:%M:%S %p" : ampmFormat;
        break;
      case 'D': out += "%m/%d/%y"; break;
      case 'F': out += "%Y-%m-%d"; break;
      default:
        out += '%';
        out += f[i];
        break;
    }
  }
  return out;
}

// A strftime pattern of the locale in the format letters of this formatter.
std::string FromStrftime(std::string_view f) {
  // Every literal character is wrapped in double quotes, so that letters in the pattern cannot be
  // read as format letters. A double quote is wrapped in single quotes instead. Example:
  // "%d.%m.%Y" becomes dd"."mm"."yyyy.
  std::string out;
  auto literal = [&out](char c) {
    if (c == '"') {
      out += "'\"'";
    } else {
      out += '"';
      out += c;
      out += '"';
    }
  };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      literal(f[i]);
      continue;
    }
    char c = f[++i];
    char modifier = 0;
    // The E and O modifiers are dropped, except in %Ey and %EC.
    if ((c == 'E' || c == 'O') && i + 1 < f.size()) modifier = c, c = f[++i];
    if (modifier == 'E' && (c == 'y' || c == 'C')) {
      // The year in the era (two digits at least, as strftime writes it) and
      // its name; %EY, whose form differs from era to era, keeps the plain year.
      out += c == 'y' ? "ee" : "g";
      continue;
    }
    switch (c) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y': case 'C': out += "yyyy"; break;
      case 'b': case 'h': out += "mmm"; break;
      case 'B': out += "mmmm"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H': case 'I': out += "hh"; break;
      case 'k': case 'l': out += "h"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "ampm"; break;
      case 'n': case 't': out += "\" \""; break;
      case '%': out += "\"%\""; break;
      // Conversions without a counterpart produce nothing.
      default: break;
    }
  }
  return out;
}

// The first character of a strftime pattern that is neither a conversion nor
// a letter nor a blank: the separator the locale uses between its fields. A
// pattern whose fields stand between words (or none) has the fallback.
std::string SeparatorOf(std::string_view f, std::string_view fallback) {
  // Example: "%d.%m.%Y" gives ".". "%Y年%m月%d日" stops at the first byte of 0x80 or above and gives
  // the fallback.
  for (size_t i = 0; i < f.size(); ++i) {
    auto c = static_cast<unsigned char>(f[i]);
    // The character after "%" is skipped, as it is the conversion letter.
    if (c == '%') {
      ++i;
      continue;
    }
    if (c >= 0x80 || std::isalnum(c)) break;
    if (c != ' ') return std::string(1, f[i]);
  }
  return std::string(fallback);
}

// The texts used when no locale texts can be read or converted.
LocaleTexts GermanTexts() {
  LocaleTexts t;
  t.shortDate = "dd.mm.yyyy";
  t.longDate = "dddd, d. mmmm yyyy";
  t.shortTime = "hh:nn";
  t.longTime = "hh:nn:ss";
  t.dateSeparator = ".";
  t.timeSeparator = ":";
  static const char* const kShortDays[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  static const char* const kLongDays[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch",
                                          "Donnerstag", "Freitag", "Samstag"};
  static const char* const kShortMonths[] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                             "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  static const char* const kLongMonths[] = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                                            "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  for (int i = 0; i < 7; ++i) {
    t.shortDay[i + 1] = kShortDays[i];
    t.longDay[i + 1] = kLongDays[i];
  }
  for (int i = 0; i < 12; ++i) {
    t.shortMonth[i + 1] = kShortMonths[i];
    // Only the long month names pass through FromUtf8, since only they contain a non-ASCII letter.
    t.longMonth[i + 1] = FromUtf8(kLongMonths[i]);
  }
  t.am = "AM";
  t.pm = "PM";
  t.era = "n. Chr.";
  return t;
}

// The texts of the LC_TIME locale (named Name) in the internal charset; the
// German ones for C, POSIX and C.<charset>, and for a locale whose charset
// the tables do not know.
LocaleTexts ReadLocaleTexts(const std::string& name) {
  // Neutral locale names use the German texts without consulting the C library.
  if (IsNeutralLocale(name)) return GermanTexts();
  const TLocaleTime raw = ReadLocaleTime();
  int from = 0;
  try {
    const TCSInfos& infos = GetCSInfos();
    // A locale charset missing from the tables, or tables that raise, also fall back to the German
    // texts.
    if (!infos.Known(raw.Codeset)) return GermanTexts();
    from = infos.IndexOf(raw.Codeset);
  } catch (const Exception&) {
    return GermanTexts();
  }
  const int to = InternalCharsetIndex();
  // Converts the locale's bytes into the internal charset. The lossy flag is not consulted, so
  // characters missing there come out however ConvertByIndex renders them.
  auto text = [from, to](const std::string& s) {
    bool lossy = false;
    return from == to ? s : ConvertByIndex(s, from, to, lossy);
  };
  LocaleTexts t;
  // Separators are looked for in the locale's own bytes: a character the
  // internal charset lacks would be a "?" there.
  const std::string rawDateFmt = ExpandStrftime(raw.DateFormat, raw.TimeFormatAmPm);
  std::string rawTimeFmt = ExpandStrftime(raw.TimeFormat, raw.TimeFormatAmPm);
  // When the locale has no 24-hour time pattern, the 12-hour one is used. When both are empty,
  // "%H:%M:%S" is used.
  if (rawTimeFmt.empty()) rawTimeFmt = ExpandStrftime(raw.TimeFormatAmPm, raw.TimeFormatAmPm);
  if (rawTimeFmt.empty()) rawTimeFmt = "%H:%M:%S";
  t.dateSeparator = SeparatorOf(rawDateFmt, "/");
  t.timeSeparator = SeparatorOf(rawTimeFmt, ":");
  // The short time is the long one without its seconds: with the separator
  // before them, or else with the word after them ("%H時%M分%S秒").
  std::string rawShortFmt = rawTimeFmt;
  // Example: "%H:%M:%S" loses ":%S" and becomes "%H:%M", while "%H時%M分%S秒" loses "%S秒". The
  // punctuation before "%S" is removed only when it is not itself the letter of a preceding "%"
  // conversion.
  if (size_t p = rawShortFmt.find("%S"); p != std::string::npos) {
    size_t end = p + 2;
    if (p > 0 && std::ispunct(static_cast<unsigned char>(rawShortFmt[p - 1])) &&
        (p < 2 || rawShortFmt[p - 2] != '%'))
      --p;
    else
      while (end < rawShortFmt.size() && rawShortFmt[end] != '%' && rawShortFmt[end] != ' ') ++end;
    rawShortFmt.erase(p, end - p);
  }
  t.shortDate = FromStrftime(text(rawDateFmt));
  // The long date is built as the long weekday name, ", " and the short date.
  t.longDate = "dddd\", \"" + t.shortDate;
  t.longTime = FromStrftime(text(rawTimeFmt));
  t.shortTime = FromStrftime(text(rawShortFmt));
  for (int i = 0; i < 7; ++i) {
    t.shortDay[i + 1] = text(raw.AbDay[i]);
    t.longDay[i + 1] = text(raw.Day[i]);
  }
  for (int i = 0; i < 12; ++i) {
    t.shortMonth[i + 1] = text(raw.AbMonth[i]);
    t.longMonth[i + 1] = text(raw.Month[i]);
  }
  t.am = text(raw.Am);
  t.pm = text(raw.Pm);
  // The locale's eras are kept in order for FindEra, converted like the other texts.
  for (const std::string& era : raw.Eras) t.eras.push_back(text(era));
  // The C library names no era of our calendar: the program knows its German
  // name, other languages get the English one.
  t.era = name.substr(0, name.find_first_of("_.@")) == "de" ? "n. Chr." : "AD";
  return t;
}

// Read once: the programs set LC_TIME at start and never again.
const LocaleTexts& Locale() {
  // A static local, so the texts are read on first use only, and concurrent first calls are
  // initialised once.
  static const LocaleTexts texts = ReadLocaleTexts(CurrentTimeLocale());
  return texts;
}

// Returns 1 for Sunday through 7 for Saturday, the index the day arrays use. An invalid date gives
// 1.
int DayOfWeek(const TScriptDateTime& dt) {
  using namespace std::chrono;
  year_month_day ymd{year{dt.Year}, month{unsigned(dt.Month)}, day{unsigned(dt.Day)}};
  if (!ymd.ok()) return 1;
  return int(weekday{sys_days{ymd}}.c_encoding()) + 1;
}

// Delphi's date and time formatting: letters case-insensitive, an "m" right
// after an "h" (no other letter between) means minutes, nested standard
// formats at most two levels deep, at most 256 characters.
class DateFormatter {
public:
  // Holds references, so the date and the texts must outlive the formatter.
  DateFormatter(const TScriptDateTime& dt, const LocaleTexts& texts) : dt_(dt), texts_(texts) {}

  void Format(std::string_view fmt);
  std::string Result() const { return out_; }

private:
  // A longer result is cut at 256 bytes.
  static constexpr size_t kMaxLength = 256;

  // Appends only what still fits under the 256-byte cap, so the cap holds however many parts
  // follow.
  void Append(std::string_view s) { out_.append(s.substr(0, kMaxLength - std::min(kMaxLength, out_.size()))); }
  void AppendNumber(int v, int digits) {
    std::string n = IntToStr(v);
    // Zero-pads to the given number of digits: AppendNumber(7, 2) gives "07". A number with more
    // digits than asked for is never shortened.
    if (int(n.size()) < digits) n.insert(0, size_t(digits) - n.size(), '0');
    Append(n);
  }

  const TScriptDateTime& dt_;
  const LocaleTexts& texts_;
  std::string out_;
  // Nesting depth of Format. It grows when a letter such as "ddddd" or "c" formats a standard
  // format.
  int level_ = 0;
};

// Case-insensitive test for Word starting at I. It is false when fewer characters than the word
// remain.
bool StartsTextAt(std::string_view fmt, size_t i, std::string_view word) {
  return fmt.size() - i >= word.size() && SameText(fmt.substr(i, word.size()), word);
}

// Reads Fmt one run at a time: a run of one repeated character is one field, quoted parts are
// copied, and other characters stand for themselves. Example: with 5 March 2024 at 14:07 and the
// German texts, "dd/mm/yyyy hh:nn" gives "05.03.2024 14:07".
void DateFormatter::Format(std::string_view fmt) {
  // The top call and one nested standard format run. A format nested a third level deep adds
  // nothing.
  if (level_ >= 2) return;
  ++level_;
  char lastToken = ' ';
  bool use12Hour = false;
  size_t i = 0;
  while (i < fmt.size()) {
    char starter = fmt[i++];
    // Counts the rest of the run of exactly this character, so "yY" is read as two runs of one.
    auto count = [&] {
      int n = 1;
      while (i < fmt.size() && fmt[i] == starter) {
        ++i;
        ++n;
      }
      return n;
    };
    char token = UpCase(starter);
    if (token >= 'A' && token <= 'Z') {
      // Example: in "hh:mm" the "m" is read as minutes. In "hh dd mm" it is a month, because "d"
      // was the last letter before it.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case 'Y':
        // One or two "y" give the year's last two digits; three or more give the full year padded
        // to four digits.
        if (count() <= 2)
          AppendNumber(dt_.Year % 100, 2);
        else
          AppendNumber(dt_.Year, 4);
        break;
      case 'G': {
        count();
        std::string name;
        int year = 0;
        // The name of the locale era that holds the date. When no era holds it, the fixed era text
        // is used.
        Append(FindEra(texts_.eras, dt_.Year, dt_.Month, dt_.Day, name, year) ? name : texts_.era);
        break;
      }
      case 'E': {
        int n = count();
        std::string name;
        int year = dt_.Year;
        // The year starts as the plain year, and FindEra may replace it with the year within the
        // era. Three or more "e" give four digits.
        FindEra(texts_.eras, dt_.Year, dt_.Month, dt_.Day, name, year);
        AppendNumber(year, n >= 3 ? 4 : n);
        break;
      }
      case 'M': {
        int n = count();
        // One or two "m" give the number. Three give the short name, and four or more give the
        // long name. A month outside 1..12 gives no name.
        if (n <= 2)
          AppendNumber(dt_.Month, n);
        else if (dt_.Month >= 1 && dt_.Month <= 12)
          Append(n == 3 ? texts_.shortMonth[dt_.Month] : texts_.longMonth[dt_.Month]);
        break;
      }
      case 'D': {
        int n = count();
        // One or two "d" give the day number, three the short weekday, four the long weekday, five
        // the short date format, and six or more the long date format.
        if (n <= 2)
          AppendNumber(dt_.Day, n);
        else if (n == 3)
          Append(texts_.shortDay[DayOfWeek(dt_)]);
        else if (n == 4)
          Append(texts_.longDay[DayOfWeek(dt_)]);
        else if (n == 5)
          Format(texts_.shortDate);
        else
          Format(texts_.longDate);
        break;
      }
      case 'H': {
        // Looks ahead from the hour field to the next "a" or "h" outside quotes. If an AM/PM
        // marker comes first, the hour is given in 12-hour form. Once set, use12Hour stays for the
        // rest of this Format call. Example: 0 shows as 12 and 13 as 1.
        int n = std::min(count(), 2);
        bool quoted = false;
        for (size_t p = i; p < fmt.size(); ++p) {
          char c = fmt[p];
          if ((c == 'A' || c == 'a') && !quoted) {
            if (StartsTextAt(fmt, p, "AM/PM") || StartsTextAt(fmt, p, "A/P") || StartsTextAt(fmt, p, "AMPM"))
              use12Hour = true;
            break;
          }
          if (c == 'H' || c == 'h') break;
          if (c == '\'' || c == '"') quoted = !quoted;
        }
        int h = dt_.Hour;
        if (use12Hour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
        AppendNumber(h, n);
        break;
      }
      case 'N':
        AppendNumber(dt_.Minute, std::min(count(), 2));
        break;
      case 'S':
        AppendNumber(dt_.Second, std::min(count(), 2));
        break;
      case 'Z':
        // Milliseconds, zero-padded to at most three digits.
        AppendNumber(dt_.Millisecond, std::min(count(), 3));
        break;
      case 'T':
        // "t" gives the short time; "tt" or more gives the long time.
        Format(count() == 1 ? texts_.shortTime : texts_.longTime);
        break;
      case 'A': {
        // P is the position of the "a" itself. AM/PM and A/P keep the case written in the format:
        // at 14:00, "am/pm" gives "pm" and "A/P" gives "P".
        size_t p = i - 1;
        if (StartsTextAt(fmt, p, "AM/PM")) {
          Append(fmt.substr(dt_.Hour >= 12 ? p + 3 : p, 2));
          i = p + 5;
          use12Hour = true;
        } else if (StartsTextAt(fmt, p, "A/P")) {
          Append(fmt.substr(dt_.Hour >= 12 ? p + 2 : p, 1));
          i = p + 3;
          use12Hour = true;
        } else if (StartsTextAt(fmt, p, "AMPM")) {
          Append(dt_.Hour < 12 ? texts_.am : texts_.pm);
          i = p + 4;
          use12Hour = true;
        } else if (StartsTextAt(fmt, p, "AAAA")) {
          Append(texts_.longDay[DayOfWeek(dt_)]);
          i = p + 4;
        } else if (StartsTextAt(fmt, p, "AAA")) {
          Append(texts_.shortDay[DayOfWeek(dt_)]);
          i = p + 3;
        } else {
          // An "a" that starts none of the markers stands for itself.
          Append(std::string_view(&starter, 1));
        }
        break;
      }
      // The short date, followed by the long time unless hour, minute and second are all zero.
      // Milliseconds are not checked.
      case 'C':
        count();
        Format(texts_.shortDate);
        if (dt_.Hour != 0 || dt_.Minute != 0 || dt_.Second != 0) {
          Append(" ");
          Format(texts_.longTime);
        }
        break;
      case '/':
        Append(texts_.dateSeparator);
        break;
      case ':':
        Append(texts_.timeSeparator);
        break;
      case '\'':
      // An unclosed quote runs to the end of the format, and its text is copied without the quote.
      case '"': {
        size_t close = fmt.find(starter, i);
        if (close == std::string_view::npos) close = fmt.size();
        Append(fmt.substr(i, close - i));
        i = std::min(close + 1, fmt.size());
        break;
      }
      default:
        Append(std::string_view(&starter, 1));
        break;
    }
  }
  --level_;
}

// ---------------------------------------------------------------------------
// Built-in functions

int32_t IntArg(double v) { return CheckedTrunc(v); }

// Reports the whole remaining call text when Str's arguments do not fit the form "(number[,
// number[, number]])".
void ReportStr(FunctionCall& call) {
  Report(Translate("FunctionStrFalseUse", "Falsche Syntax, korrekt wäre \"Str(Zahl[,Zahl[,Zahl]])\""), call.RawText);
}

// Reads its own bracketed group from RawText and removes it, so reading continues after it.
// Example: Str(3.14159, 8, 3) gives "    3.14". A precision of 0 counts as 1, and without a
// precision 15 digits are used.
std::string StrFunction(FunctionCall& call) {
  std::string_view inner;
  if (!SplitParenArgs(call.RawText, inner, true)) {
    ReportStr(call);
    return {};
  }
  double v = 0, w = 0, p = -1;
  bool ok = InterpreteNumeric(inner, v);
  bool haveWidth = false, havePrecision = false;
  if (ok && StartsWithKeyword(",", inner)) {
    ok = InterpreteNumeric(inner, w);
    haveWidth = true;
    if (ok && StartsWithKeyword(",", inner)) {
      ok = InterpreteNumeric(inner, p);
      havePrecision = true;
    }
  }
  if (!ok || !inner.empty()) {
    ReportStr(call);
    return {};
  }
  int32_t width = haveWidth ? IntArg(w) : 0;
  int32_t precision = havePrecision ? IntArg(p) : -1;
  // The width is checked against the limit before padding, so an oversized width raises instead of
  // allocating.
  if (width > 0) CheckTextLength(uint64_t(width));
  std::string text = FormatGeneral(v, precision >= 0 ? std::max(precision, 1) : 15);
  if (width > 0 && int64_t(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
  return text;
}

// The script arguments are, in order, file, section, key and default.
std::string ReadIni(const FunctionCall& c) {
  return ReadIniOrDefault(c.Str[1], c.Str[2], c.Str[3], c.Str[4]);
}

// One handler serves every built-in, chosen by the record's Index. Arguments arrive in Str[1..]
// and Num[1..] in signature order. An unknown index leaves the result empty.
void Builtin(FunctionCall& c, std::string& r) {
  const std::string& s = c.Str[1];
  switch (c.Index) {
    case 0: {
      // The code is truncated. Anything outside 1..255 is reported and leaves the result empty.
      double code = std::trunc(c.Num[1]);
      if (code >= 1 && code <= 255)
        r = hooks::Chr(uint32_t(code));
      else
        Report(TranslateFmt("FunctionChrAllowsOnlyValues1-255", "Chr(x) ist nur mit 1-255 zulässig, nicht mit %s",
                            {NumberToStr(code)}),
               c.RawText);
      break;
    }
    case 1:
      r = ScriptLowerCase(s);
      break;
    case 2:
      r = ScriptUpperCase(s);
      break;
    case 3:
      r = QuoteRegex(s);
      break;
    case 4:
      r = StrFunction(c);
      break;
    case 5:
      r = IntToStr(CheckedRound64(c.Num[1]));
      break;
    case 6:
      r = StrExtract(s, c.Str[2]);
      break;
    case 7:
      // Replace with an empty pattern returns the text unchanged.
      r = c.Str[2].empty() ? s : StrReplaceRegex(s, c.Str[2], c.Str[3]);
      break;
    case 8: {
      // CutLeft drops the first N characters: ("abcdef", 2) gives "cdef", and an N of at least the
      // length gives "". Lengths and positions follow hooks::Length and hooks::Copy.
      int64_t n = IntArg(c.Num[1]), len = hooks::Length(s);
      r = len <= n ? std::string() : hooks::Copy(s, n + 1, len - n);
      break;
    }
    case 9: {
      int64_t n = IntArg(c.Num[1]), len = hooks::Length(s);
      // CutRight drops the last N characters: ("abcdef", 2) gives "abcd".
      r = len <= n ? std::string() : hooks::Copy(s, 1, len - n);
      break;
    }
    case 10:
      r = hooks::Copy(s, 1, IntArg(c.Num[1]));
      break;
    case 11: {
      int64_t n = IntArg(c.Num[1]), len = hooks::Length(s);
      // Right keeps the last N characters: ("abcdef", 2) gives "ef". An N of at least the length
      // returns the whole text.
      r = n >= len ? s : hooks::Copy(s, len - n + 1, n);
      break;
    }
    case 12:
      // Copy takes a 1-based start and a count, passed on to hooks::Copy as they are.
      r = hooks::Copy(s, IntArg(c.Num[1]), IntArg(c.Num[2]));
      break;
    case 13:
      r = "\t";
      break;
    case 14:
      r = "\r\n";
      break;
    case 15:
      r = "-- ";
      break;
    case 16:
      r = LTrimBlanks(s);
      break;
    case 17:
      r = RTrimBlanks(s);
      break;
    case 18:
      r = Trim(s);
      break;
    case 19:
      r = WordWrapText(s, c.Str[2], IntArg(c.Num[1]));
      break;
    case 20: {
      int64_t n = IntArg(c.Num[1]);
      // FillChar repeats S N times: ("ab", 3) gives "ababab". An N below 1 or an empty S gives "".
      // The product is checked before any memory is reserved.
      if (n < 1 || s.empty()) break;
      CheckTextLength(uint64_t(n) * s.size());
      r.reserve(size_t(n) * s.size());
      for (int64_t k = 0; k < n; ++k) r += s;
      break;
    }
    case 21:
      r = ReadIni(c);
      break;
    case 22:
      // GetDateTime formats the current local time. An empty format stands for "c".
      r = FormatScriptDateTime(s, NowScriptDateTime());
      break;
    case 23:
      r = DosToWin(s);
      break;
    case 24:
      r = WinToDos(s);
      break;
    default:
      break;
  }
}

std::vector<StringRecord> MakeBuiltins() {
  struct Row {
    const char* name;
    const char* signature;
    int index;
  };
  // The row order becomes the registry order, and the search takes the first record
  // StartsWithKeyword accepts. Order therefore matters where one name begins another, as "CRLF"
  // does "CR". Both give "\r\n" through index 14.
  static constexpr Row kRows[] = {
      {"Chr", "#", 0},         {"Lower", "$", 1},         {"Upper", "$", 2},     {"EscRegExp", "$", 3},
      {"Str", "*", 4},         {"IStr", "#", 5},          {"Extract", "$$", 6},  {"Replace", "$$$", 7},
      {"CutLeft", "$#", 8},    {"CutRight", "$#", 9},     {"Left", "$#", 10},    {"Right", "$#", 11},
      {"Copy", "$##", 12},     {"Trim", "$", 18},         {"LTrim", "$", 16},    {"RTrim", "$", 17},
      {"FillChar", "$#", 20},  {"WordWrap", "$#$", 19},   {"TAB", "", 13},       {"CRLF", "", 14},
      {"CR", "", 14},          {"Sigdelimiter", "", 15},  {"ReadIni", "$$$$", 21}, {"GetDateTime", "$", 22},
      {"DosToWin", "$", 23},   {"WinToDos", "$", 24},
  };
  std::vector<StringRecord> records;
  // Flag 0 and no owner: built-ins read their string arguments strictly, and IsPureBuiltin
  // recognises them by the missing owner.
  for (const Row& r : kRows) records.push_back({r.name, r.signature, 0, r.index, Builtin, nullptr});
  return records;
}

}  // namespace

std::string ReadIniOrDefault(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback) {
  // The fallback is returned for an absent key and also when reading raises, so a script always
  // gets a value.
  try {
    return TIniFile(file).ReadString(section, key, fallback);
  } catch (const std::exception& e) {
    // The default stands in, but a file that is there and cannot be read is
    // no missing one: said, though the script goes on.
    SayOnStderr(e.what());
    return fallback;
  }
}

// ---------------------------------------------------------------------------

void SetStringHooks(HookOwner owner, ErrorHook errorHook, StringVarGetter stringVarGetter,
                    StringVarTest stringVarTest) {
  // Each installation goes on the hook stack. Removal is by owner.
  Hooks().Install({owner, std::move(errorHook), std::move(stringVarGetter), std::move(stringVarTest)});
}

void RemoveStringHooks(HookOwner owner) { Hooks().Remove(owner); }

int RegisterStringFunction(std::string_view name, std::string_view signature, int flag, int index,
                           StringFunction handler, HookOwner owner) {
  return Registry().Add({std::string(name), std::string(signature), flag, index, std::move(handler), owner});
}

void UnregisterStringFunction(std::string_view name) { Registry().RemoveLast(name); }

void UnregisterStringFunctions(HookOwner owner) { Registry().RemoveOwner(owner); }

// Only forces the registry, with its built-ins, to be built.
void RegisterBuiltinStringFunctions() { Registry(); }

// Reads one string expression from the front of Text and leaves Text after it. The result is false
// when nothing readable was found, or when no hooks with an error reporter are active.
bool InterpreteString(std::string_view& text, std::string& s) {
  s.clear();
  const StringHooks* hooks = Hooks().Active();
  if (!hooks || !hooks->errorHook) return false;
  ExpressionNesting nesting(hooks->errorHook);
  // The common case of a lone quoted constant is taken without reading terms.
  if (ReadLoneConstant(text, s)) {
    CheckTextLength(s.size());
    return true;
  }
  // "a" + "b" + ... is read in a loop, so a long chain needs no deep stack.
  // A term that fails right after a "+" makes the whole chain fail and leaves
  // only the first term; a failed term before a "+" counts as empty.
  std::string rest;
  bool chained = false;
  for (;;) {
    bool read = false;
    if (!chained) {
      // The first term is read in place; a term that is not read leaves S alone.
      read = ReadTerm(*hooks, text, s);
      if (read) CheckTextLength(s.size());
    } else {
      std::string term;
      read = ReadTerm(*hooks, text, term);
      if (read) {
        std::string& target = chained ? rest : s;
        CheckTextLength(uint64_t(s.size()) + rest.size() + term.size());
        target += term;
      }
    }
    // The "+" is looked for after trimming. If none follows, Text keeps its leading blanks.
    std::string_view t = TrimView(text);
    if (t.starts_with('+')) {
      t.remove_prefix(1);
      while (t.starts_with(' ')) t.remove_prefix(1);
      text = t;
      chained = true;
      continue;
    }
    // Example: 'a' + 'b' + 'c' collects "bc" in Rest and gives "abc". Rest joins S only when the
    // final term was read.
    if (read && chained) s += rest;
    return read;
  }
}

// The string form: Text is cut down, in place, to the part that was not read.
bool InterpreteString(std::string& text, std::string& s) {
  std::string_view view(text);
  bool result = InterpreteString(view, s);
  // The view only ever moves forward inside Text, so Start is the number of bytes consumed.
  size_t start = size_t(view.data() - text.data());
  text.erase(start + view.size());
  text.erase(0, start);
  return result;
}

// ---------------------------------------------------------------------------
// Kept plans of string expressions

namespace {

struct PlanExpr;

struct PlanArg {
  // A simple numeric argument: its text up to the end of the argument list,
  // which the numeric evaluator reads Taken bytes of (an error there then
  // shows the same rest as when the whole call is read as text).
  size_t numStart = 0, numLength = 0;
  // Holds the prepared reading of a numeric argument; it is used only when str is null.
  TSimpleNumeric num;
  std::unique_ptr<PlanExpr> str;  // a string argument
};

struct PlanTerm {
  enum Kind { Constant, Variable, Call } kind = Constant;
  std::string value;  // the constant, or the variable's name
  // The record the call runs. RunStringPlan refuses the plan once the registry's version has
  // changed.
  RecordPtr rec;
  std::vector<PlanArg> args;
  // Offsets into the plan's own text rather than views, so RawText can be rebuilt on each run.
  size_t rawStart = 0, rawLength = 0;  // the call's unread text after its arguments
  // The call's record, kept for the strings' storage (pure built-ins do not
  // run plans, so it is never in use twice at a time).
  mutable FunctionCall call;
};

struct PlanExpr {
  std::vector<PlanTerm> terms;  // joined by "+"
  bool lone = false;            // a lone constant (InterpreteString's shortcut)
};

// The built-ins that only compute their result from their arguments.
bool IsPureBuiltin(const StringRecord& rec) {
  using Handler = void (*)(FunctionCall&, std::string&);
  // Only a plain function pointer to Builtin counts. Any wrapped or owned handler is not planned.
  const Handler* h = rec.handler.target<Handler>();
  if (rec.owner != nullptr || h == nullptr || *h != Builtin) return false;
  switch (rec.index) {
    case 4: case 6: case 7: case 21: case 22: return false;  // raw text, patterns, files, clock
    default: return rec.index >= 0 && rec.index <= 24;
  }
}

class Planner {
public:
  // All is the plan's own stored text. Vars collects the variable names the plan reads, in order
  // and with duplicates.
  Planner(const StringHooks& hooks, std::string_view all, std::vector<std::string>& vars)
      : hooks_(hooks), all_(all), vars_(vars) {}

  // As InterpreteString reads Text; false when any part is not covered.
  bool Expr(std::string_view& text, PlanExpr& out) {
    // A lone constant gives a one-term plan marked lone, as InterpreteString's shortcut would read
    // it.
    std::string constant;
    if (ReadLoneConstant(text, constant)) {
      out.lone = true;
      PlanTerm& term = out.terms.emplace_back();
      term.value = std::move(constant);
      return true;
    }
    for (;;) {
      PlanTerm term;
      if (!Term(text, term)) return false;
      out.terms.push_back(std::move(term));
      std::string_view t = TrimView(text);
      if (!t.starts_with('+')) return true;
      t.remove_prefix(1);
      while (t.starts_with(' ')) t.remove_prefix(1);
      text = t;
    }
  }

private:
  // The views handed in always lie inside All, so the difference is a valid offset.
  size_t Offset(std::string_view v) const { return size_t(v.data() - all_.data()); }

  // As ReadTerm reads Text, without an index.
  bool Term(std::string_view& text, PlanTerm& term) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    // A text that begins with "%" must be a String variable now; otherwise the plan fails, since
    // ReadTerm would go on to try functions and constants.
    if (MayBeReference(text)) {
      std::string name;
      // What is no String variable now is read otherwise: not covered.
      if (!hooks_.varTest || !hooks_.varTest(text, name)) return false;
      term.kind = PlanTerm::Variable;
      vars_.push_back(name);
      term.value = std::move(name);
    } else {
      RecordPtr found;
      for (const RecordPtr& rec : Candidates(text.empty() ? 0 : text.front()))
        if (BeginsWithName(text, rec->name) && StartsWithKeyword(rec->name, text)) {
          found = rec;
          break;
        }
      if (found) {
        // A call is planned only for a pure built-in whose arguments are all well-formed. Anything
        // else makes the whole plan fail.
        if (!IsPureBuiltin(*found) || !Call(*found, text, term)) return false;
        term.kind = PlanTerm::Call;
        term.rec = std::move(found);
      } else if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const size_t close = text.find(text.front(), 1);
        if (close == std::string_view::npos) return false;
        term.value = std::string(text.substr(1, close - 1));
        text = TrimView(text.substr(close + 1));
      } else {
        return false;
      }
    }
    std::string_view t = text;
    // An index after a term is not covered. The test runs on a copy, so Text stays unchanged.
    return !StartsWithKeyword("[", t);
  }

  // As CallFunction reads the arguments, when they are all well-formed.
  bool Call(const StringRecord& rec, std::string_view& text, PlanTerm& term) {
    // An empty signature takes no arguments, and the raw text simply starts after the name.
    const std::string& sig = rec.signature;
    if (!sig.empty()) {
      std::string_view inner;
      if (!SplitParenArgs(text, inner, true)) return false;
      for (size_t i = 0; i < sig.size(); ++i) {
        PlanArg arg;
        if (sig[i] == kNumArg) {
          // PlanSimpleNumeric decides whether the numeric text is simple enough. num.taken is the
          // number of bytes it reads, after which a comma or the end must follow.
          if (!PlanSimpleNumeric(inner, arg.num)) return false;
          arg.numStart = Offset(inner);
          arg.numLength = inner.size();
          inner.remove_prefix(arg.num.taken);
        } else {
          arg.str = std::make_unique<PlanExpr>();
          if (!Expr(inner, *arg.str)) return false;
        }
        term.args.push_back(std::move(arg));
        if (i + 1 < sig.size() && !TakeComma(inner)) return false;
      }
      if (!inner.empty()) return false;
    }
    // The text after the call's group, which is what CallFunction would give the handler as
    // RawText.
    term.rawStart = Offset(text);
    term.rawLength = text.size();
    return true;
  }

  const StringHooks& hooks_;
  std::string_view all_;
  std::vector<std::string>& vars_;
};

bool RunExpr(const TStringPlan& plan, const StringHooks& hooks, const PlanExpr& expr,
             std::string& s);

bool RunTerm(const TStringPlan& plan, const StringHooks& hooks, const PlanTerm& term,
             std::string& s);

}  // namespace

// The plan owns its copy of the text, so every offset in its terms stays valid whatever happens to
// the caller's text. Version is the registry's version at planning time.
struct TStringPlan {
  std::string text;
  uint64_t version = 0;
  PlanExpr expr;
  std::vector<std::string> vars;
};

namespace {

// False when a numeric argument could not be evaluated at all (no numeric
// hooks): only pure steps ran, and the text is read instead.
bool RunExpr(const TStringPlan& plan, const StringHooks& hooks, const PlanExpr& expr,
             std::string& s) {
  // Mirrors InterpreteString's lone shortcut and "+" chain, with the same length checks. A failing
  // step here abandons the whole result.
  s.clear();
  ExpressionNesting nesting(hooks.errorHook);
  if (expr.lone) {
    s = expr.terms.front().value;
    CheckTextLength(s.size());
    return true;
  }
  if (!RunTerm(plan, hooks, expr.terms.front(), s)) return false;
  CheckTextLength(s.size());
  std::string term;
  for (size_t k = 1; k < expr.terms.size(); ++k) {
    if (!RunTerm(plan, hooks, expr.terms[k], term)) return false;
    CheckTextLength(uint64_t(s.size()) + term.size());
    s += term;
  }
  return true;
}

bool RunTerm(const TStringPlan& plan, const StringHooks& hooks, const PlanTerm& term,
             std::string& s) {
  switch (term.kind) {
    case PlanTerm::Constant:
      s = term.value;
      return true;
    case PlanTerm::Variable:
      // Without a getter, S is not written, as in ReadTerm.
      if (hooks.varGetter) hooks.varGetter(term.value, s);
      return true;
    case PlanTerm::Call:
      break;
  }
  // Each term reuses its own FunctionCall. The counts are reset, and the slots are overwritten as
  // each argument is evaluated.
  FunctionCall& call = term.call;
  call.Index = term.rec->index;
  call.NumCount = call.StrCount = 0;
  const std::string_view all = plan.text;
  for (const PlanArg& arg : term.args) {
    if (arg.str) {
      // A nested string argument is evaluated straight into its Str slot.
      if (!RunExpr(plan, hooks, *arg.str, call.Str[size_t(++call.StrCount)])) return false;
    } else {
      // The numeric text is rebuilt from the plan's own copy and run through the prepared numeric
      // reading.
      std::string_view v = all.substr(arg.numStart, arg.numLength);
      double x = 0;
      if (!RunSimpleNumeric(arg.num, v, x)) return false;
      call.Num[size_t(++call.NumCount)] = x;
    }
  }
  call.Count = call.NumCount + call.StrCount;
  // Pure built-ins do not move RawText, so it is not checked after the handler.
  call.RawText = all.substr(term.rawStart, term.rawLength);
  s.clear();
  term.rec->handler(call, s);
  return true;
}

}  // namespace

// Returns null when no hooks with an error reporter are active, when any part is not covered, or
// when text remains after the expression.
std::shared_ptr<const TStringPlan> PlanStringExpression(std::string_view text) {
  const StringHooks* hooks = Hooks().Active();
  if (!hooks || !hooks->errorHook) return nullptr;
  auto plan = std::make_shared<TStringPlan>();
  plan->text = std::string(text);
  plan->version = Registry().Version();
  std::string_view view = plan->text;
  Planner planner(*hooks, plan->text, plan->vars);
  if (!planner.Expr(view, plan->expr) || !TrimView(view).empty()) return nullptr;
  return plan;
}

const std::vector<std::string>& PlanVariables(const TStringPlan& plan) { return plan.vars; }

// False without running when the active hooks belong to another owner, or when the registry has
// changed since planning. A false result means S is not to be used.
bool RunStringPlan(const TStringPlan& plan, HookOwner owner, std::string& s) {
  const StringHooks* hooks = Hooks().Active();
  if (!hooks || !hooks->errorHook || hooks->owner != owner ||
      plan.version != Registry().Version())
    return false;
  return RunExpr(plan, *hooks, plan.expr, s);
}

// Finds the bracket that matches the "(" at the front of Text, skipping quoted parts. Example:
// "(a, (b)) + c" gives Inner "a, (b)" and, with removeGroup, Text "+ c".
bool SplitParenArgs(std::string_view& text, std::string_view& inner, bool removeGroup) {
  text = TrimView(text);
  if (!text.starts_with('(')) return false;
  // Only quotes and brackets matter; the rest is passed over quickly.
  static constexpr std::array<bool, 256> kMarks = [] {
    std::array<bool, 256> marks{};
    for (const char c : std::string_view("\"'()")) marks[static_cast<unsigned char>(c)] = true;
    return marks;
  }();
  int depth = 1;
  size_t i = 1;
  while (i < text.size() && depth > 0) {
    char c = text[i];
    if (!kMarks[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t close = text.find(c, i + 1);
      // An unclosed quote inside the group means the group does not close.
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    ++i;
  }
  if (depth != 0) return false;
  // Both brackets are in: 2 <= i <= size.
  inner = TrimView(std::string_view(text.data() + 1, i - 2));
  if (removeGroup) text = TrimView(std::string_view(text.data() + i, text.size() - i));
  return true;
}

// Inner is set only on success. Text is always replaced, at least by its trimmed form.
bool SplitParenArgs(std::string& text, std::string& inner, bool removeGroup) {
  std::string_view view(text), in;
  bool result = SplitParenArgs(view, in, removeGroup);
  if (result) inner = std::string(in);
  text = std::string(view);
  return result;
}

bool RegexMatch(std::string_view text, std::string_view pattern) {
  TPerlre re(true, 0);
  return re.Match(pattern, std::string(text));
}

// Group 0 of the match, or "" when there is none. The Extract built-in passes its first script
// argument as the pattern.
std::string StrExtract(std::string_view pattern, std::string_view text) {
  TPerlre re(true, 0);
  return re.Match(pattern, std::string(text)) ? re.GroupText(0) : std::string();
}

// Each match is replaced by Replacement exactly as written, with no group references expanded.
// Example: "a1b22" with pattern "[0-9]+" and replacement "#" gives "a#b#".
std::string StrReplaceRegex(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (text.empty()) return {};
  TPerlre re(true, 0);
  re.SetRegex(pattern);
  re.SetSubject(std::string(text));
  std::string out;
  size_t last = 0;
  // Each search goes on from the end of the last match; an empty match is
  // never found twice at one place, so the loop ends.
  while (re.FindNext()) {
    size_t start = re.GroupStart(0);
    // The match end comes from OffsetVector()[1] plus MatchBase, with a negative offset treated as
    // 0.
    size_t end = re.MatchBase() + size_t(std::max(re.OffsetVector()[1], 0));
    // Replacing stops at a match that starts before the end of the last one, and the rest of the
    // text is copied as it is.
    if (start == std::string::npos || start < last) break;
    CheckTextLength(uint64_t(out.size()) + (start - last) + replacement.size());
    out.append(text.substr(last, start - last));
    out.append(replacement);
    last = std::max(start, end);
  }
  out.append(text.substr(std::min(last, text.size())));
  return out;
}

// Breaks any line longer than Width at its last blank, inserting CRLF and Prefix, and the blank at
// the break is dropped. Example: "aaa bbb" with width 5 and prefix "> " gives "aaa\r\n> bbb".
std::string WordWrapText(std::string_view text, std::string_view prefix, int64_t width) {
  std::string out;
  out.reserve(text.size());
  int64_t col = 0;
  size_t lastBlank = 0;      // 1-based position of the last blank of the line, 0 for none
  size_t outAtBlank = 0;     // length of the output before that blank
  // After a break, col restarts at the prefix length plus two.
  const int64_t breakLength = 2 + int64_t(prefix.size());
  for (size_t i = 1; i <= text.size(); ++i) {
    char c = text[i - 1];
    // An LF in the text starts a new line with the prefix. A CR before it only resets the column.
    if (c == '\n') {
      lastBlank = 0;
      CheckTextLength(uint64_t(out.size()) + 1 + prefix.size());
      out += '\n';
      out += prefix;
      col = 1 + int64_t(prefix.size());
      continue;
    }
    if (c == '\r') {
      lastBlank = 0;
      col = 0;
    } else {
      if (c == ' ') {
        lastBlank = i;
        outAtBlank = out.size();
      }
      ++col;
    }
    // A break needs a blank in the current line. A longer word without any blank is left as it is.
    if (col > width && lastBlank >= 1) {
      CheckTextLength(uint64_t(out.size()) + uint64_t(breakLength) + (i - lastBlank));
      // The blank itself crossed the width, so it becomes the break. When it is the text's last
      // character, it is kept instead.
      if (lastBlank == i) {
        if (i == text.size()) {
          out += c;
          col = 0;
        } else {
          (out += "\r\n") += prefix;
          col = breakLength;
        }
      } else {
        // The output since the blank is taken back, and the word read so far moves to the new
        // line.
        out.resize(outAtBlank);
        (out += "\r\n") += prefix;
        out.append(text.substr(lastBlank, i - lastBlank));
        col = breakLength + int64_t(i - lastBlank);
      }
      lastBlank = 0;
      continue;
    }
    out += c;
  }
  return out;
}

// Like %g with Precision significant digits, clamped to 1..15. Trailing zeros are dropped, and the
// exponent is written with a capital E and no padding. Examples: (0.000012345, 15) gives
// "0.000012345", and (123456, 3) gives "1.23E5".
std::string FormatGeneral(double x, int precision) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (x == 0) return "0";
  precision = std::clamp(precision, 1, 15);
  // A whole number of at most Precision digits reads as itself; loop counters
  // are formatted at every pass.
  static constexpr double kLimits[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Whole numbers below 10^precision take the fast path. With precision 3, 999 gives "999", while
  // 1000 goes the scientific way and gives "1E3".
  if (std::fabs(x) < kLimits[precision] && x == std::trunc(x)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, int64_t(x));
    return std::string(buf, r.ptr);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, precision - 1);
  std::string_view sci(buf, size_t(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view expText = sci.substr(e + 1);
  if (expText.starts_with('+')) expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < precision && exponent >= -5) {
    if (exponent >= 0) {
      size_t intDigits = size_t(exponent) + 1;
      // Example with precision 4: 1230.4 gives digits "123" and exponent 3, and a zero is padded
      // on to make "1230".
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits);
        out += '.';
        out.append(digits, intDigits);
      }
    } else {
      out += "0.";
      out.append(size_t(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += IntToStr(exponent);
  }
  return out;
}

std::string NumberToStr(double x) { return FormatGeneral(x, 15); }

void NumberToStr(double x, std::string& out) {
  // Fast path for whole numbers below 10^15. Zero goes to FormatGeneral, which gives "0".
  if (x != 0 && std::fabs(x) < 1e15 && x == std::trunc(x)) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, int64_t(x));
    out.clear();  // then appended: cheaper than a general assignment
    out.append(buf, r.ptr);
    return;
  }
  out = FormatGeneral(x, 15);
}

// Accepts only [sign] digits [. digits] [e or E [sign] digits], with at least one mantissa digit
// and no blanks. "5." and ".5" both pass. The sign is handled here, so from_chars reads the rest.
bool TryParseDecimal(std::string_view s, double& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  size_t mantissaStart = i, intDigits = 0, fracDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  size_t mantissaEnd = i;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    size_t expStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Exponent digits stop accumulating at 100000, so a long exponent cannot overflow. The value
      // is only used to tell overflow from underflow.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == expStart) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;

  std::string_view body = s.substr(mantissaStart, s.size() - mantissaStart);
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first non-zero digit.
    std::string_view mant = s.substr(mantissaStart, mantissaEnd - mantissaStart);
    size_t firstNonZero = mant.find_first_not_of("0.");
    if (firstNonZero == std::string_view::npos) {
      v = 0;
    } else {
      size_t point = mant.find('.');
      if (point == std::string_view::npos) point = mant.size();
      // Examples: "123.4" has magnitude 2 and "0.004" has magnitude -3. "1e400" gives 400 > 0 and
      // fails as an overflow, while "1e-400" becomes 0.
      int64_t magnitude = firstNonZero < point ? int64_t(point - firstNonZero) - 1 : -int64_t(firstNonZero - point);
      if (magnitude + exponent > 0) return false;
      v = 0;
    }
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

// Only blanks are trimmed, not tabs. A failure raises EConvertError quoting the untrimmed text.
double StrToNumber(std::string_view s) {
  std::string_view t = s;
  while (t.starts_with(' ')) t.remove_prefix(1);
  while (t.ends_with(' ')) t.remove_suffix(1);
  double v = 0;
  if (!TryParseDecimal(t, v))
    throw EConvertError("'" + std::string(s) + FromUtf8("' ist kein gültiger Gleitkommawert"));
  return v;
}

// Trims only blanks and tabs, unlike Trim.
std::string RTrimBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string LTrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

// Takes effect at the next check. Texts already built are not shortened.
void SetScriptTextLimit(size_t limit) { gTextLimit = limit; }
size_t ScriptTextLimit() { return gTextLimit; }

std::string ScriptLowerCase(std::string_view s) { return ChangeCase(s, false); }
std::string ScriptUpperCase(std::string_view s) { return ChangeCase(s, true); }

std::string DosToWin(std::string_view s) { return MapHighBytes(s, kDosToWin); }
std::string WinToDos(std::string_view s) { return MapHighBytes(s, kWinToDos); }

// Local wall-clock time to the millisecond.
TScriptDateTime NowScriptDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  TScriptDateTime dt;
  dt.Year = local.tm_year + 1900;
  dt.Month = local.tm_mon + 1;
  dt.Day = local.tm_mday;
  dt.Hour = local.tm_hour;
  dt.Minute = local.tm_min;
  // A leap second (tm_sec 60) is shown as 59, so the field stays within 0..59.
  dt.Second = std::min(local.tm_sec, 59);
  dt.Millisecond = int(ts.tv_nsec / 1000000);
  return dt;
}

std::string FormatScriptDateTime(std::string_view format, const TScriptDateTime& dateTime) {
  DateFormatter f(dateTime, Locale());
  // An empty format stands for "c": the short date, plus the long time when the time is not
  // midnight.
  f.Format(format.empty() ? std::string_view("C") : format);
  return f.Result();
}
