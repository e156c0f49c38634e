#include "uArtikel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Process.h"
#include "ProgramDir.h"
#include "Prompter.h"
#include "SafeFile.h"
#include "uEinstellungen.h"
#include "uHeaderCoding.h"
#include "uTools.h"
#include "uTransla.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";

// Length of the line end starting at I (CR LF, CR or LF), 0 when none starts there.
size_t LineEndAt(std::string_view t, size_t i) {
  if (i >= t.size()) return 0;
  if (t[i] == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
  return t[i] == '\n' ? 1 : 0;
}

// Length of the line end that ends T, 0 when it ends without one.
size_t FinalLineEnd(std::string_view t) {
  if (t.empty()) return 0;
  if (t.back() == '\n') return t.size() >= 2 && t[t.size() - 2] == '\r' ? 2 : 1;
  return t.back() == '\r' ? 1 : 0;
}

bool EndsWithLineEnd(std::string_view t) { return FinalLineEnd(t) > 0; }

// The raw value of field Name (lower case) in a header text, folds joined.
std::string RawFieldOf(std::string_view header, std::string_view name) {
  std::string value;
  bool inField = false;
  for (size_t p = 0; p < header.size();) {
    size_t e = header.find_first_of("\r\n", p);
    if (e == std::string_view::npos) e = header.size();
    const std::string_view line = header.substr(p, e - p);
    p = e + std::max<size_t>(LineEndAt(header, e), 1);
    if (inField && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    if (inField) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        LowerCase(line.substr(0, name.size())) == name) {
      value = line.substr(name.size() + 1);
      inField = true;
    }
  }
  return value;
}

// Whether the pieces written so far end with a line end.
bool PiecesEndWithLineEnd(const TTextPieces& out) {
  const char last = out.LastChar();
  return last == '\n' || last == '\r';
}

// Whether the conversion of Text between two table charsets gives it back as
// it is: every byte maps to itself without loss. Lines of a part whose charset
// agrees with the internal one in the bytes they use are so read without a
// conversion; any other line is converted as ever.
bool ConvertsToItself(const TCSInfos& infos, std::string_view text, int from, int to) {
  const TCSInfo* src = infos.Items(from);
  const TCSInfo* dst = infos.Items(to);
  if (!src || !dst) return false;
  if (from == to && src->UnicodeKind == TCSInfo::ukUtf8) return IsCleanUtf8(text);
  if (src->UnicodeKind != TCSInfo::ukTable || dst->UnicodeKind != TCSInfo::ukTable) return false;
  const TCSInfos::PairTable* pair = nullptr;
  size_t i = AsciiPrefixLength(text);
  while (i < text.size()) {
    // A NUL or an 8-bit byte.
    const unsigned char b = text[i++];
    if (!pair) pair = &infos.Pair(from, to);
    if (pair->map[b] != b || pair->lost[b]) return false;
    i += AsciiPrefixLength(text.substr(i));
  }
  return true;
}

// Index of the first CR or LF at or after From, the size of T when none.
size_t FindLineEnd(std::string_view t, size_t from) {
  // memchr for each of the two bytes, in windows: a text of bare LFs (or bare
  // CRs) must not make every line search the rest of the text for the other.
  constexpr size_t kWindow = 256;
  const char* const base = t.data();
#ifdef __SSE2__
  // Lines are short: a scan for both bytes at once beats two memchr calls.
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; from + 16 <= t.size(); from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return from + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  while (from < t.size()) {
    const size_t n = std::min(kWindow, t.size() - from);
    const void* lf = std::memchr(base + from, '\n', n);
    const size_t m = lf ? size_t(static_cast<const char*>(lf) - (base + from)) : n;
    if (const void* cr = std::memchr(base + from, '\r', m))
      return size_t(static_cast<const char*>(cr) - base);
    if (lf) return from + m;
    from += n;
  }
  return t.size();
}

// The size of the lines, each with its CR LF.
size_t LinesSize(const TChangedStringlist& list) {
  size_t size = 0;
  for (int i = 0, n = list.Count(); i < n; ++i) size += list.Get(i).size() + kCRLF.size();
  return size;
}

void AppendLines(std::string& out, const TChangedStringlist& list) {
  out.reserve(out.size() + LinesSize(list));
  for (int i = 0, n = list.Count(); i < n; ++i) {
    out += list.Get(i);
    out += kCRLF;
  }
}

}  // namespace

std::vector<std::string> MissingMultipartClosings(std::string_view body, const std::string& boundary,
                                                  bool* holdsSigned) {
  // The levels open at the current line, the outermost first; a level is
  // the last part of the one before, which is a multipart.
  struct Level {
    std::string boundary;
    bool hasPart = false;  // a boundary line of the level was seen
    bool closed = false;   // its closing line was seen: it and what is inside need nothing
  };
  std::vector<Level> levels;
  // The levels of each boundary, the outermost first.
  std::unordered_map<std::string, std::vector<size_t>> byBoundary;
  auto open = [&](std::string b) {
    if (b.empty()) return;
    byBoundary[b].push_back(levels.size());
    levels.push_back({std::move(b)});
  };
  auto keep = [&](size_t count) {
    for (; levels.size() > count; levels.pop_back()) {
      auto it = byBoundary.find(levels.back().boundary);
      it->second.pop_back();
      if (it->second.empty()) byBoundary.erase(it);
    }
  };
  open(boundary);
  // Where the header of the innermost level's last part begins while it is read.
  size_t header = std::string_view::npos;
  if (holdsSigned) *holdsSigned = false;
  // The same pass looks for signed content at any depth.
  constexpr std::string_view kField = "content-type:";
  for (size_t p = 0; p < body.size() && (!levels.empty() || holdsSigned);) {
    const size_t start = p;
    const size_t e = FindLineEnd(body, p);
    const std::string_view line = body.substr(p, e - p);
    p = e + std::max<size_t>(LineEndAt(body, e), 1);
    if (holdsSigned && !*holdsSigned && line.size() > kField.size() && StartsText(kField, line) &&
        IsSignedOrEncryptedType(line.substr(kField.size())))
      *holdsSigned = true;
    if (line.starts_with("--")) {
      // "--", a boundary, and blanks, or "--" and blanks after the boundary
      // to close it. An outer level takes the line before an inner one.
      const std::string_view rest = line.substr(2);
      const size_t text = rest.find_last_not_of(" \t") + 1;
      size_t level = SIZE_MAX;
      bool close = false;
      auto match = [&](std::string_view b, bool closing) {
        const auto it = byBoundary.find(std::string(b));
        if (it == byBoundary.end()) return;
        for (size_t k : it->second)
          if (!levels[k].closed) {
            if (k < level) level = k, close = closing;
            break;
          }
      };
      if (text >= 2 && rest.substr(text - 2, 2) == "--") match(rest.substr(0, text - 2), true);
      for (size_t k = text; k <= rest.size(); ++k) match(rest.substr(0, k), false);
      if (level != SIZE_MAX) {
        keep(level + 1);
        levels[level].closed = close;
        levels[level].hasPart = true;
        header = close ? std::string_view::npos : std::min(p, body.size());
        continue;
      }
    }
    if (header != std::string_view::npos && line.empty()) {
      // The last part's header is complete: a multipart inside opens a level.
      const std::string type = RawFieldOf(body.substr(header, start - header), "content-type");
      header = std::string_view::npos;
      const size_t typeStart = type.find_first_not_of(" \t");
      if (typeStart != std::string::npos && StartsText("multipart/", type.substr(typeStart)))
        open(MIMEParameter(type, "boundary="));
    }
  }
  std::vector<std::string> closings;
  for (size_t k = levels.size(); k-- > 0;)
    if (levels[k].hasPart && !levels[k].closed) closings.push_back("--" + levels[k].boundary + "--");
  return closings;
}

int CountLineEnds(std::string_view text) {
  // Each byte is an LF or a CR without an LF after it, or no line end. The
  // Lines header of a 20 MB mail counts them all. The rest after the SSE2
  // pass runs in blocks of at most 240 bytes, which the compiler vectorises
  // in byte-wide lanes.
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = text.size() - 1;  // the last byte has none after it
  int64_t n = p[last] == '\n' || p[last] == '\r';
  size_t start = 0;
#ifdef __SSE2__
  // Sixteen bytes and the sixteen after each by one at a time; byte counters
  // are summed before they can overflow.
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (start + 16 <= last) {
    __m128i count = zero;
    const size_t stop = std::min(last, start + 16 * 255);
    for (; start + 16 <= stop; start += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start + 1));
      const __m128i end = _mm_or_si128(
          _mm_cmpeq_epi8(a, lf), _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(a, cr)));
      count = _mm_sub_epi8(count, end);
    }
    const __m128i sums = _mm_sad_epu8(count, zero);
    n += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (size_t i = start; i < last; i += 240) {
    const size_t block = std::min<size_t>(240, last - i);
    uint8_t inBlock = 0;
    for (size_t k = i; k < i + block; ++k)
      inBlock += uint8_t((p[k] == '\n') | ((p[k] == '\r') & (p[k + 1] != '\n')));
    n += inBlock;
  }
  return int(std::min<int64_t>(n, INT32_MAX));
}

// ---------------------------------------------------------------------------
// TTextPieces

void TTextPieces::AppendOwned(std::string text) {
  if (text.empty()) return;
  owned_.push_back(std::make_unique<std::string>(std::move(text)));
  pieces_.push_back(*owned_.back());
}

void TTextPieces::AppendVerbatim(std::string_view view) {
  if (view.empty()) return;
  verbatim_.push_back(pieces_.size());
  pieces_.push_back(view);
}

size_t TTextPieces::AddSlot() {
  pieces_.emplace_back();
  return pieces_.size() - 1;
}

void TTextPieces::FillSlot(size_t slot, std::string text) {
  owned_.push_back(std::make_unique<std::string>(std::move(text)));
  pieces_.at(slot) = *owned_.back();
}

size_t TTextPieces::Size(size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < pieces_.size(); ++i) n += pieces_[i].size();
  return n;
}

int TTextPieces::CountLineEnds(size_t from) const {
  int64_t n = 0;
  bool pendingCR = false;  // a CR that ended the previous piece
  for (size_t i = from; i < pieces_.size(); ++i) {
    std::string_view piece = pieces_[i];
    if (piece.empty()) continue;
    if (pendingCR && piece[0] == '\n') piece.remove_prefix(1);  // counted with its CR
    pendingCR = false;
    n += ::CountLineEnds(piece);
    if (!piece.empty() && piece.back() == '\r') pendingCR = true;
  }
  return int(std::min<int64_t>(n, INT32_MAX));
}

std::string TTextPieces::Join(size_t from) const {
  std::string r;
  r.reserve(Size(from));
  for (size_t i = from; i < pieces_.size(); ++i) r += pieces_[i];
  return r;
}

void TTextPieces::Truncate(size_t count) {
  if (count < pieces_.size()) pieces_.resize(count);
  while (!verbatim_.empty() && verbatim_.back() >= pieces_.size()) verbatim_.pop_back();
}

char TTextPieces::LastChar() const {
  // From the end: a message of many parts asks after each of them.
  for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it)
    if (!it->empty()) return it->back();
  return 0;
}

void TTextPieces::RemoveFinalLineEnd() {
  while (!pieces_.empty() && pieces_.back().empty()) pieces_.pop_back();
  if (pieces_.empty()) return Truncate(0);
  std::string_view& last = pieces_.back();
  if (last.back() == '\n') {
    last.remove_suffix(1);
    // The CR before the LF may end the piece before.
    while (!pieces_.empty() && pieces_.back().empty()) pieces_.pop_back();
    if (!pieces_.empty() && pieces_.back().back() == '\r') pieces_.back().remove_suffix(1);
  } else if (last.back() == '\r') {
    last.remove_suffix(1);
  }
  Truncate(pieces_.size());  // no mark for a piece taken off
}

// ---------------------------------------------------------------------------
// TFastLineRead

TFastLineRead::TFastLineRead(std::string_view text) : Text(text), Eof(text.empty()) {}

std::string_view TFastLineRead::PeekLine() {
  const size_t e = FindLineEnd(Text, Position);
  if (e < Text.size()) LFOnly = Text[e] == '\n';
  LineEnd = e + 1;
  return Text.substr(Position, e - Position);
}

void TFastLineRead::SkipLine() {
  // LineEnd belongs to the line at Position only after PeekLine.
  if (LineEnd <= Position) PeekLine();
  size_t e = LineEnd - 1;  // 0-based index of the line end
  if (e >= Text.size())
    Position = Text.size();
  else if (Text[e] == '\r')
    Position = e + 1 + LineEndAt(Text, e) - 1;  // past CR, and past its LF when one follows
  else
    Position = e + 1;
  UpdateEof();
}

void TFastLineRead::UpdateEof() {
  std::string_view rest = GetRest();
  Eof = rest.empty() || LineEndAt(rest, 0) == rest.size();
}

std::string_view TFastLineRead::PopLastLine(bool* popped) {
  if (popped) *popped = false;
  if (Text.size() < 2) return {};
  size_t e = Text.size() - FinalLineEnd(Text);
  if (e == 0) return {};
  size_t p = Text.find_last_of("\r\n", e - 1);
  // One line only, or a last line that was already (partly) read.
  if (p == std::string_view::npos || p + 1 < Position) return {};
  LFOnly = Text[p] == '\n' && !(p > 0 && Text[p - 1] == '\r');
  std::string_view line = Text.substr(p + 1, e - p - 1);
  Text = Text.substr(0, p + 1);
  UpdateEof();
  if (popped) *popped = true;
  return line;
}

std::string_view TFastLineRead::GetRest() const {
  return Position < Text.size() ? Text.substr(Position) : std::string_view();
}

// ---------------------------------------------------------------------------
// TCharsetStringlist

TCharsetStringlist::TCharsetStringlist(const TCharsets* charsets) : Charsets(charsets) {}

int TCharsetStringlist::CharsetIndex() const {
  if (resolvedIndex_ < 0 || resolvedCharset_ != Charset) {
    resolvedIndex_ = GetCSInfos().IndexOf(Charset);
    resolvedKnown_ = Charset.empty() || GetCSInfos().Known(Charset);
    resolvedCharset_ = Charset;
  }
  return resolvedIndex_;
}

bool TCharsetStringlist::Opaque() const {
  CharsetIndex();
  return !resolvedKnown_;
}

namespace {

// Calls F with every word (a run of 8-bit bytes, ASCII letters and digits)
// that holds an 8-bit byte, until F returns false; false then.
template <class F>
bool AllEightBitWords(std::string_view text, F&& f) {
  auto inWord = [](unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  };
  for (size_t i = 0; i < text.size();) {
    if (!inWord(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    bool eightBit = false;
    for (; end < text.size() && inWord(static_cast<unsigned char>(text[end])); ++end)
      eightBit |= static_cast<unsigned char>(text[end]) >= 0x80;
    if (eightBit && !f(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

// Tells the user which added characters Charset cannot write.
void SayCannotWrite(const std::string& lost, const std::string& charset) {
  SayOnStderr(TranslateFmt("Charset.CannotWrite",
                           "Die Zeichen \"%s\" können unter dem Zeichensatz \"%s\" nicht "
                           "geschrieben werden.",
                           {lost, charset}));
}

}  // namespace

bool TCharsetStringlist::EightBitWordsIn(std::string_view stored, std::string_view internal) {
  return AllEightBitWords(
      internal, [&](std::string_view word) { return stored.find(word) != std::string_view::npos; });
}

bool TCharsetStringlist::OwnWords(std::string_view internal) const {
  // Line by line: no word spans a line end, and the lists are not joined
  // for every line asked about.
  auto in = [&](const TCharsetStringlist* list, std::string_view word) {
    for (int i = 0; list && i < list->Count(); ++i)
      if (list->Get(i).find(word) != std::string::npos) return true;
    return false;
  };
  return AllEightBitWords(internal, [&](std::string_view word) {
    return in(this, word) || in(Sibling, word);
  });
}

bool TCharsetStringlist::ForeignToOpaque(std::string_view internal, int index) const {
  // The part's own bytes, changed around their words, go back as they are;
  // 8-bit text from elsewhere (a signature file, a frame) is in the internal
  // charset and would read as other text under the part's label. Under UTF-8
  // bytes that are no UTF-8 are the part's own at once; under a one-byte
  // internal charset only the words tell.
  if (AsciiPrefixLength(internal) == internal.size()) return false;
  const TCSInfo* from = GetCSInfos().Items(Charsets->SourceIndex);
  if (from && from->UnicodeKind == TCSInfo::ukUtf8 && !IsCleanUtf8(internal)) return false;
  // The line it replaces first: the whole text is searched only for lines
  // that are new.
  if (index >= 0 && index < Count() && EightBitWordsIn(Get(index), internal)) return false;
  return !OwnWords(internal);
}

bool TCharsetStringlist::StoredAsItIs(std::string_view internal, int index) const {
  if (Charset.empty() || !Charsets) return true;
  if (Opaque()) return !ForeignToOpaque(internal, index);
  return ConvertsToItself(GetCSInfos(), internal, Charsets->SourceIndex, CharsetIndex());
}

bool TCharsetStringlist::ReadsExactly(std::string_view stored) const {
  if (Charset.empty() || !Charsets) return true;
  if (Opaque()) return false;
  const int from = CharsetIndex(), to = Charsets->SourceIndex;
  if (ConvertsToItself(GetCSInfos(), stored, from, to)) return true;
  bool lossy = false;
  ConvertByIndex(stored, from, to, lossy);
  return !lossy;
}

bool TCharsetStringlist::KeepsBytes(std::string_view stored, std::string_view internal) const {
  auto eightBit = [](std::string_view t) {
    std::string out;
    for (char c : t)
      if (static_cast<unsigned char>(c) >= 0x80) out += c;
    return out;
  };
  return !ReadsExactly(stored) && eightBit(stored) == eightBit(internal);
}

bool TCharsetStringlist::LooksStored(std::string_view internal) const {
  // Text of the internal charset converts without loss, unless it is bytes
  // of a UTF-8 list that the internal charset read as its own characters.
  const TCSInfos& infos = GetCSInfos();
  const TCSInfo* to = infos.Items(CharsetIndex());
  const TCSInfo* from = infos.Items(Charsets->SourceIndex);
  bool lossy = false;
  ConvertByIndex(internal, Charsets->SourceIndex, CharsetIndex(), lossy);
  const bool asUtf8 = to && from && to->UnicodeKind == TCSInfo::ukUtf8 &&
                      from->UnicodeKind != TCSInfo::ukUtf8 && IsCleanUtf8(internal);
  if (!lossy && !asUtf8) return false;
  // Every word with 8-bit bytes (8-bit bytes, ASCII letters and digits)
  // stands in the list as it is.
  return EightBitWordsIn(GetAllText(), internal);
}

bool TCharsetStringlist::StoredConvertsTo(std::string_view name) const {
  if (Opaque()) {
    std::string out;
    return SameText(name, "utf-8") && ConvertWithIconv(GetAllText(), Charset, "utf-8", out);
  }
  if (!GetCSInfos().Known(name)) return false;
  const int from = CharsetIndex(), to = GetCSInfos().IndexOf(name);
  const std::string text = GetAllText();
  bool lossy = false;
  ConvertByIndex(text, from, to, lossy);
  if (!lossy) return true;
  // A byte the charset has no character for (windows-1252's 81, 8D, 8F, 90,
  // 9D) goes across as ISO-8859-1 reads it, as long as it comes back.
  return ConvertKeepingUnassigned(ConvertKeepingUnassigned(text, from, to), to, from) == text;
}

void TCharsetStringlist::ConvertStoredTo(std::string_view name) {
  const bool opaque = Opaque();
  const int from = CharsetIndex(), to = GetCSInfos().IndexOf(name);
  for (int i = 0; i < Count(); ++i) {
    std::string line;
    // Line by line: a multi-byte charset never spans a line end.
    if (!opaque)
      line = ConvertKeepingUnassigned(Get(i), from, to);
    else if (!ConvertWithIconv(Get(i), Charset, "utf-8", line))
      line = Get(i);
    if (line != Get(i)) Put(i, std::move(line));
  }
  Charset = std::string(name);
  bytesRead_ = false;
}

std::string TCharsetStringlist::ToStored(std::string_view internal) {
  if (StoredAsItIs(internal)) return std::string(internal);
  // Lines the script built from bytes it read (a copy, a quote box) go back
  // as those bytes rather than converted a second time.
  if (bytesRead_ && LooksStored(internal)) return std::string(internal);
  // The handler may pick another charset; a second loss is stored as it is.
  // Line by line the source charset is taken by its index, not looked up by name.
  for (int attempt = 0;; ++attempt) {
    if (Opaque()) return StoreForeign(internal, attempt);
    const TCSInfos& infos = GetCSInfos();
    const int to = CharsetIndex();
    if (attempt > 0 && ConvertsToItself(infos, internal, Charsets->SourceIndex, to))
      return std::string(internal);
    bool lossy = false;
    std::string result = ConvertByIndex(internal, Charsets->SourceIndex, to, lossy);
    if (!lossy || !OnCharsetLost || attempt >= 2 || !OnCharsetLost(1, internal, Charset))
      return result;
  }
}

std::string TCharsetStringlist::StoreForeign(std::string_view internal, int attempt) {
  // The words from elsewhere are converted; the rest of the line (blanks,
  // ASCII, the part's own words and shifts around a frame or a footnote
  // mark) keeps the part's bytes.
  std::vector<std::pair<std::string_view, bool>> pieces;  // (text, added)
  size_t done = 0;
  AllEightBitWords(internal, [&](std::string_view word) {
    if (OwnWords(word)) return true;
    const size_t at = size_t(word.data() - internal.data());
    if (at > done) pieces.emplace_back(internal.substr(done, at - done), false);
    pieces.emplace_back(word, true);
    done = at + word.size();
    return true;
  });
  if (done < internal.size()) pieces.emplace_back(internal.substr(done), false);
  // Own pieces from charset Own, added ones from the internal charset, into To.
  auto join = [&](std::string_view own, std::string_view to, std::string& out) {
    const TCSInfo* from = GetCSInfos().Items(Charsets->SourceIndex);
    out.clear();
    for (const auto& [text, added] : pieces) {
      std::string piece;
      if (!added && SameText(own, to))
        piece = text;
      else if (!ConvertWithIconv(text, added ? (from ? from->Name : "utf-8") : std::string(own), to, piece))
        return false;
      out += piece;
    }
    return true;
  };
  std::string converted;
  if (join(Charset, Charset, converted)) return converted;
  const std::string own = Charset;
  if (attempt < 2 && OnCharsetLost && join(own, "utf-8", converted) &&
      OnCharsetLost(1, internal, Charset) && !Opaque()) {
    // The part is in UTF-8 now; characters beyond what the converter reads
    // in the internal charset (windows-1252's unassigned bytes) go by the tables.
    bool lossy = false;
    converted.clear();
    for (const auto& [text, added] : pieces) {
      std::string piece;
      if (added) piece = ConvertByIndex(text, Charsets->SourceIndex, CharsetIndex(), lossy);
      else ConvertWithIconv(text, own, "utf-8", piece);
      converted += piece;
    }
    return converted;
  }
  std::string lost, spelled;
  for (const auto& [text, added] : pieces) {
    if (!added) {
      spelled += text;
      continue;
    }
    // The characters themselves, not the words around them.
    for (size_t k = 0; k < text.size(); ++k) {
      if (static_cast<unsigned char>(text[k]) < 0x80) continue;
      if (!lost.empty() && (k == 0 || static_cast<unsigned char>(text[k - 1]) < 0x80)) lost += ' ';
      lost += text[k];
    }
    bool complete = true;
    spelled += TransliterateToAscii(text, Charsets->SourceIndex, complete);
  }
  SayCannotWrite(lost, Charset);
  return spelled;
}

void TCharsetStringlist::SetOpaqueText(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  // The words the part holds, gathered once: most lines come back as they
  // were, and a large part is not searched again for each of them.
  const std::string held = GetAllText() + (Sibling ? Sibling->GetAllText() : std::string());
  std::unordered_set<std::string_view> words;
  AllEightBitWords(held, [&](std::string_view word) { return words.insert(word), true; });
  auto added = [&](const std::string& line) {
    if (AllEightBitWords(line, [&](std::string_view word) { return words.contains(word); }))
      return false;
    return ForeignToOpaque(line);
  };
  // The added lines wait as empty ones: converting the part to UTF-8 for one
  // of them must not take the others for the part's bytes.
  std::vector<std::pair<size_t, std::string>> foreign;
  for (size_t i = 0; i < lines.size(); ++i)
    if (added(lines[i])) foreign.emplace_back(i, std::exchange(lines[i], std::string()));
  std::string own;
  for (const std::string& line : lines) (own += line) += kCRLF;
  SetAllText(own);
  for (auto& [i, line] : foreign) {
    std::string stored = Opaque() ? StoreForeign(line, 0) : ToStored(line);
    SettleShiftState(int(i), stored);
    Put(int(i), std::move(stored));
  }
}

void TCharsetStringlist::SettleShiftState(int index, std::string_view stored) {
  if (index <= 0 || stored.empty() || !HasShiftStates(Charset) || index > Count()) return;
  // A line that shifts for itself needs nothing.
  if (stored[0] == '\x1B' || stored[0] == '\x0E' || StartsStr("~{", stored)) return;
  // The marks in force above Index: those of the nearest line that shifts
  // (iso-2022-jp designates G0, iso-2022-kr shifts out to G1: neither mixes).
  TShiftMarks marks;
  for (int i = index - 1; i >= 0 && marks.shiftOut < 0 && marks.g0.empty(); --i)
    marks = LastShiftMarks(Charset, Get(i));
  const TShiftState state = ShiftStateOf(Charset, marks);
  if (state.reset.empty()) return;
  // One that stands in the list already is the part's own, read in the
  // state it was read in.
  for (const TCharsetStringlist* list : {static_cast<const TCharsetStringlist*>(this), Sibling})
    for (int i = 0; list && i < list->Count(); ++i)
      if (list->Get(i) == stored) return;
  // The return goes to the end of the text, not onto an empty line.
  int last = index - 1;
  while (last > 0 && Get(last).empty()) --last;
  Put(last, Get(last) + state.reset);
  if (index < Count()) Put(index, state.resume + Get(index));
}

void TCharsetStringlist::ToInternal(std::string_view stored, std::string& result) const {
  if (Charset.empty() || !Charsets || Opaque()) {
    result.assign(stored);
    return;
  }
  const TCSInfos& infos = GetCSInfos();
  const int from = CharsetIndex(), to = Charsets->SourceIndex;
  const bool same = ConvertsToItself(infos, stored, from, to);
  bool lossy = false;
  if (!same) result = ConvertByIndex(stored, from, to, lossy);
  // Text that does not fit the part's charset (a wrong label) reaches the
  // script as it is stored rather than with question marks.
  if (same || lossy) result.assign(stored);
  if (lossy) bytesRead_ = true;
}

// Most lines are stored as they are: they go in without a converted copy.
int TCharsetStringlist::Add(const std::string& s) {
  std::string stored = StoredAsItIs(s) ? s : ToStored(s);
  SettleShiftState(Count(), stored);
  return TChangedStringlist::Add(stored);
}

void TCharsetStringlist::Insert(int index, const std::string& s) {
  std::string stored = StoredAsItIs(s) ? s : ToStored(s);
  SettleShiftState(index, stored);
  TChangedStringlist::Insert(index, stored);
}

void TCharsetStringlist::AddRaw(std::string s) {
  AddStored(std::move(s));
  Changed = true;
}

void TCharsetStringlist::SetCharset(std::string_view name) {
  if (SameText(name, Charset)) return;
  if (Count() == 0) {
    Charset = std::string(name);
    return;
  }
  std::string text = GetInternalText();
  Charset = std::string(name);
  bytesRead_ = false;
  SetAllText(ToStored(text));
}

void TCharsetStringlist::SetInternalLine(int index, std::string_view s) {
  if (!StoredAsItIs(s, index)) {
    CheckIndex(index);
    if (!KeepsBytes(Get(index), s))
      Put(index, ToStored(s));
    else if (Get(index) != s)
      Put(index, std::string(s));
    return;
  }
  // A line set to what it holds, the usual case, is compared without a copy.
  CheckIndex(index);
  if (Get(index) != s) Put(index, std::string(s));
}

std::string TCharsetStringlist::GetInternalLine(int index) const {
  std::string line;
  ToInternal(Get(index), line);
  return line;
}

void TCharsetStringlist::GetInternalLine(int index, std::string& line) const {
  ToInternal(Get(index), line);
}

void TCharsetStringlist::SetInternalText(std::string_view text) {
  if (Charsets && !Charset.empty() && Opaque()) {
    SetOpaqueText(text);
    return;
  }
  if (!StoredAsItIs(text) && KeepsBytes(GetAllText(), text))
    SetAllText(std::string(text));
  else
    SetAllText(ToStored(text));
}

std::string TCharsetStringlist::GetInternalText() const {
  std::string text;
  ToInternal(GetAllText(), text);
  return text;
}

// ---------------------------------------------------------------------------
// TMIMEPart

TMIMEPart::TMIMEPart(TMIMEParts* parts, TTextSpan text, std::string delimiter)
    : Parts(parts),
      Delimiter(std::move(delimiter)),
      text_(std::move(text)),
      ownHeader_(parts->IsSplit()),
      header_(&parts->Article->HeaderCharsets),
      body_(&parts->Article->BodyCharsets),
      sig_(&parts->Article->BodyCharsets) {
  body_.Sibling = &sig_;
  sig_.Sibling = &body_;
  AttachHandlers(true);
  SplitText();
}

TMIMEPart::TMIMEPart(TMIMEParts* parts, std::string_view text)
    : TMIMEPart(parts, TTextSpan{std::make_shared<const TTextBuffer>(std::string(text)), 0, text.size()}) {}

TMIMEPart::~TMIMEPart() = default;

void TMIMEPart::AttachHandlers(bool on) {
  if (on) {
    auto handler = [this](int kind, std::string_view text, std::string_view charset) {
      return CharsetLost(kind, text, charset);
    };
    body_.OnCharsetLost = handler;
    sig_.OnCharsetLost = handler;
  } else {
    body_.OnCharsetLost = nullptr;
    sig_.OnCharsetLost = nullptr;
  }
}

void TMIMEPart::SplitText() {
  headerLen_ = sepLen_ = 0;
  if (!ownHeader_) return;
  std::string_view t = text_.View();
  // A part that starts with an empty line has no header at all.
  if (size_t le = LineEndAt(t, 0)) {
    sepLen_ = le;
    return;
  }
  size_t pos = 0;
  while (true) {
    size_t e = t.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) break;
    size_t first = LineEndAt(t, e);
    if (size_t second = LineEndAt(t, e + first)) {
      headerLen_ = e;
      sepLen_ = first + second;
      return;
    }
    pos = e + first;
  }
  headerLen_ = t.size();
}

std::string_view TMIMEPart::HeaderText() const { return text_.View().substr(0, headerLen_); }

std::string_view TMIMEPart::BodyText() const { return text_.View().substr(headerLen_ + sepLen_); }

THeader& TMIMEPart::TargetHeader() { return ownHeader_ ? header_ : Parts->Article->Header; }

THeader& TMIMEPart::Header() {
  ParseHeader();
  return header_;
}

TBody& TMIMEPart::Body() {
  ParseBody();
  return body_;
}

TSig& TMIMEPart::Sig() {
  ParseBody();
  SigFound = false;
  return sig_;
}

bool TMIMEPart::HasSignature() {
  // Asked before the body was read, the answer would always be no.
  ParseBody();
  return SigFound || sig_.Count() > 0;
}

void TMIMEPart::ParseHeader() {
  if (HeaderParsed) return;
  HeaderParsed = true;
  if (ownHeader_) {
    TFastLineRead reader(HeaderText());
    std::string pending;
    bool havePending = false;
    while (reader.Position < reader.Text.size()) {
      std::string_view line = reader.PeekLine();
      reader.SkipLine();
      if (line.empty()) continue;
      if ((line[0] == ' ' || line[0] == '\t') && havePending) {
        pending += kCRLF;
        pending += line;
        continue;
      }
      if (havePending) header_.AddRaw(std::move(pending));
      pending = std::string(line);
      havePending = true;
    }
    if (havePending) header_.AddRaw(std::move(pending));
    header_.Changed = false;
  }
  UpdateMIMEInfo();
}

namespace {

// A raw 8-bit file name that is no UTF-8 reads as the message's other raw
// header text does: in the charset the message declares for its text when
// that reads it.
void ReadRawFileName(TMIMEInfo& info, THeader& header, const TCharsets& charsets) {
  if (charsets.DeclaredCharset.empty()) return;
  const std::string disposition = header.GetFieldLoosely("Content-Disposition");
  const std::string raw = MIMEParameter(disposition, "filename=");
  if (AsciiPrefixLength(raw) == raw.size() || IsCleanUtf8(raw) || !DecodedFileName(disposition).empty())
    return;
  info.FileName = ReadStoredHeaderText(charsets, raw, GetCSInfos().IndexOf("utf-8"));
}

}  // namespace

void TMIMEPart::UpdateMIMEInfo() {
  if (ownHeader_) {
    MIMEInfo = AnalyseMIME(false, header_);
    MIMEInfo.Multipart = true;
    ReadRawFileName(MIMEInfo, header_, Parts->Article->HeaderCharsets);
    return;
  }
  TMIMEInfo info = AnalyseMIME(true, Parts->Article->Header);
  // The body was not split at boundary lines, whatever the header claims.
  info.Multipart = Parts->IsSplit();
  Parts->MIMEInfo = info;
  MIMEInfo = info;
}

TMIMEInfo TMIMEPart::GetMIMEInfo() {
  ParseHeader();
  return ownHeader_ ? MIMEInfo : Parts->MIMEInfo;
}

void TMIMEPart::ParseBody() {
  if (BodyParsed) return;
  ParseHeader();
  BodyParsed = true;
  const TMIMEInfo info = ownHeader_ ? MIMEInfo : Parts->MIMEInfo;
  std::string decoded;
  std::string_view text = BodyText();
  if (info.Encoding == meQuotedPrintable || info.Encoding == meBase64) {
    decoded = DecodeText(text);
    text = decoded;
  }
  // 8-bit text that names no charset (or claims ASCII, as many clients
  // write) is UTF-8 when it reads as such, else windows-1252; plain ASCII
  // keeps what the header says.
  std::string charset = info.Charset;
  const TCSInfos& infos = GetCSInfos();
  if ((charset.empty() || !info.HasMIME || infos.IndexOf(charset) == infos.IndexOf("us-ascii")) &&
      AsciiPrefixLength(text) < text.size())
    charset = infos.Items(UndeclaredCharset(text))->Name;
  else if (charset.empty() && (info.ContentClass == ccTextPlain || info.ContentClass == ccTextHtml ||
                               info.ContentClass == ccText))
    charset = "us-ascii";  // what a text type without a charset claims
  body_.SetCharset(charset);
  sig_.SetCharset(charset);
  bodyEndsWithLineEnd_ = EndsWithLineEnd(text);

  body_.Reserve(CountLineEnds(text) + 1);
  TFastLineRead reader(text);
  bool inSig = false;
  while (reader.Position < reader.Text.size()) {
    std::string_view line = reader.PeekLine();
    reader.SkipLine();
    if (!inSig && line == "-- ") {
      inSig = true;
      SigFound = true;
      continue;
    }
    (inSig ? static_cast<TCharsetStringlist&>(sig_) : body_).AddRaw(std::string(line));
  }
  if (body_.Count() == 0) body_.AddRaw("");
  MoveSecondSignature();
  body_.Changed = false;
  sig_.Changed = false;
}

void TMIMEPart::MoveSecondSignature() {
  const std::string& delimiter = Parts->Article->SigDelimiter;
  if (delimiter.empty() || SigFound) return;
  // Only the lowest delimiter line counts; anything above it stays body.
  for (int i = body_.Count() - 1; i >= 0; --i) {
    if (body_.GetInternalLine(i) != delimiter) continue;
    for (int j = i + 1; j < body_.Count(); ++j) sig_.AddRaw(body_.Get(j));
    for (int j = body_.Count() - 1; j >= i; --j) body_.Delete(j);
    SigFound = true;
    return;
  }
}

TChangedStringlist* TMIMEPart::GetNamedList(std::string_view name) const {
  const std::string key = LowerCase(name);
  for (const auto& [n, list] : namedLists_)
    if (n == key) return list.get();
  return nullptr;
}

void TMIMEPart::SetNamedList(std::string_view name, std::unique_ptr<TChangedStringlist> list) {
  const std::string key = LowerCase(name);
  for (auto& [n, stored] : namedLists_)
    if (n == key) {
      stored = std::move(list);
      return;
    }
  namedLists_.emplace_back(key, std::move(list));
}

void TMIMEPart::DeleteNamedList(std::string_view name) {
  const std::string key = LowerCase(name);
  std::erase_if(namedLists_, [&](const auto& e) { return e.first == key; });
}

std::string TMIMEPart::GetText() {
  TTextPieces pieces;
  AppendText(pieces);
  return pieces.Join();
}

bool TMIMEPart::AsciiCompatibleText() const {
  const std::string type = ownHeader_ ? RawFieldOf(HeaderText(), "content-type")
                                      : Parts->Article->Header.GetFieldLoosely("Content-Type");
  return !StartsText("text/", TrimmedView(type)) || AsciiCompatibleCharset(MIMEParameter(type, "charset="));
}

void TMIMEPart::AppendText(TTextPieces& out, bool verbatim) {
  auto raw = [&](std::string_view text) { verbatim ? out.AppendVerbatim(text) : out.Append(text); };
  if (ownHeader_) {
    if (HeaderParsed && header_.Changed) {
      std::string head;
      AppendLines(head, header_);
      head += kCRLF;
      out.AppendOwned(std::move(head));
    } else {
      raw(text_.View().substr(0, headerLen_ + sepLen_));
    }
  }
  const std::string_view body = BodyText();
  if (!BodyParsed || (!body_.Changed && !sig_.Changed)) {
    // Text in utf-16 and the like has no line ends to change: a CR byte
    // there is half a character.
    if (!verbatim && !AsciiCompatibleText())
      out.AppendVerbatim(body);
    else
      raw(body);
    return;
  }
  std::string t;
  t.reserve(LinesSize(body_) + 5 + LinesSize(sig_));
  AppendLines(t, body_);
  // In a charset with shift states the delimiter and the part's end stand in
  // the initial state.
  const bool shifts = HasShiftStates(body_.Charset);
  auto settle = [&] {
    const std::string reset = ShiftStateOf(body_.Charset, LastShiftMarks(body_.Charset, t)).reset;
    if (!reset.empty()) t.insert(t.find_last_not_of("\r\n") + 1, reset);
  };
  if (sig_.Count() > 0) {
    if (shifts) settle();
    t += "-- \r\n";
    AppendLines(t, sig_);
  }
  if (shifts) settle();
  // The body keeps the ending it had: before a boundary line the line end
  // belongs to the boundary, at the end of a single part the text ends with one.
  if (!bodyEndsWithLineEnd_ && EndsWithLineEnd(t)) t.resize(t.size() - 2);
  if (!ownHeader_ && !t.empty() && !EndsWithLineEnd(t)) t += kCRLF;
  std::string encoded = EncodeText(std::move(t));
  if (EndsWithLineEnd(body) && !EndsWithLineEnd(encoded)) encoded += kCRLF;
  out.AppendOwned(std::move(encoded));
}

bool TMIMEPart::CanChangeCharset() {
  ParseBody();
  return body_.ReadsExactly() && sig_.ReadsExactly();
}

bool TMIMEPart::IsAttachedFile() {
  if (!GetMIMEInfo().FileName.empty()) return true;
  const THeader& header = ownHeader_ ? Header() : Parts->Article->Header;
  return StartsText("attachment", TrimmedView(header.GetFieldLoosely("Content-Disposition"))) ||
         !MIMEParameter(header.GetFieldLoosely("Content-Type"), "name=").empty();
}

bool TMIMEPart::HoldsInlinePgp() {
  const TBody& body = Body();
  for (int i = 0; i < body.Count(); ++i)
    if (StartsStr("-----BEGIN PGP ", body.Get(i))) return true;
  return false;
}

void TMIMEPart::SetCharset(std::string_view name) {
  ParseBody();
  // Bytes that do not read as text (or in a charset the tables lack) would
  // only change their label, and read as other text under it.
  if (!CanChangeCharset() || !GetCSInfos().Known(name)) return;
  bool encodingChanged = SetContentTypeCharset(!ownHeader_, TargetHeader(), name);
  UpdateMIMEInfo();
  body_.SetCharset(name);
  sig_.SetCharset(name);
  if (encodingChanged) body_.Changed = true;
}

void TMIMEPart::SetBestCharset() {
  const uint8_t cls = GetMIMEInfo().ContentClass;
  if (cls != ccTextPlain && cls != ccText) return;
  SetBestCharset(Parts->Article->BodyCharsets);
}

void TMIMEPart::SetBestCharset(const TCharsets& charsets) {
  if (!CanChangeCharset()) return;
  const std::string text = body_.GetInternalText() + sig_.GetInternalText();
  const TCSInfo& cs = charsets.BestCharset(text);
  if (!cs.MimeName.empty() && charsets.Holds(cs, text)) SetCharset(cs.MimeName);
}

void TMIMEPart::LabelChangedText() {
  if (!BodyParsed || (!body_.Changed && !sig_.Changed)) return;
  const TCSInfos& infos = GetCSInfos();
  const int ascii = infos.IndexOf("us-ascii");
  // Read as ASCII the lines hold no 8-bit text; read in the charset their
  // bytes fit, they need a label that says so once they are written. A
  // Content-Type without a charset claims ASCII too.
  TMIMEInfo info = GetMIMEInfo();
  // Added 8-bit text under a 7-bit label would be read as broken by every
  // transport: the label says 8bit from now on.
  if (info.Encoding == me7Bit && info.ContentClass >= ccTextPlain && info.ContentClass <= ccText &&
      !info.Charset.empty() && infos.IndexOf(info.Charset) != ascii && AsciiCompatibleText()) {
    // Line by line: a large part is not copied to be looked at once.
    auto eightBit = [](const TCharsetStringlist& list) {
      for (int i = 0; i < list.Count(); ++i)
        if (AsciiPrefixLength(list.Get(i)) != list.Get(i).size()) return true;
      return false;
    };
    if (eightBit(body_) || eightBit(sig_)) {
      SetTransferEncodingHeader(!ownHeader_, TargetHeader(), me8Bit);
      body_.Changed = true;
      UpdateMIMEInfo();
      info = GetMIMEInfo();
    }
  }
  if (info.ContentClass != ccTextPlain ||
      (!info.Charset.empty() && infos.IndexOf(info.Charset) != ascii) ||
      infos.IndexOf(body_.Charset) == ascii)
    return;
  // Text its writer spelled in UTF-8 keeps its bytes; smaller charsets for it
  // are MinBodyCharset's business.
  const int utf8 = infos.IndexOf("utf-8");
  if (infos.IndexOf(body_.Charset) == utf8) {
    // Its lines are in UTF-8 already, whatever the internal charset shows.
    if (SetContentTypeCharset(!ownHeader_, TargetHeader(), "utf-8")) body_.Changed = true;
    UpdateMIMEInfo();
    return;
  }
  const TCharsets& charsets = Parts->Article->BodyCharsets;
  const std::string text = body_.GetInternalText() + sig_.GetInternalText();
  const TCSInfo* cs = &charsets.BestCharset(text);
  if (!charsets.Holds(*cs, text)) cs = infos.Items(utf8);
  if (cs && !cs->MimeName.empty()) SetCharset(cs->MimeName);
}

bool TMIMEPart::CharsetLost(int kind, std::string_view text, std::string_view charset) {
  if (kind != 1) return false;
  struct Reattach {
    TMIMEPart* part;
    ~Reattach() { part->AttachHandlers(true); }
  } reattach{this};
  AttachHandlers(false);
  if (HoldsInlinePgp()) {
    // Converting the part would break its signature: the added text loses
    // what the charset lacks, and the user is told which characters (for a
    // charset the tables lack, by the store itself).
    if (body_.Opaque()) return false;
    const int from = body_.Charsets ? body_.Charsets->SourceIndex : 0;
    const int to = GetCSInfos().IndexOf(body_.Charset);
    const TCSInfo* source = GetCSInfos().Items(from);
    const bool utf8 = source && source->UnicodeKind == TCSInfo::ukUtf8;
    std::string lost;
    for (size_t k = 0; k < text.size();) {
      size_t len = 1;
      if (utf8)
        while (k + len < text.size() && (static_cast<unsigned char>(text[k + len]) & 0xC0) == 0x80)
          ++len;
      bool lossy = false;
      ConvertByIndex(text.substr(k, len), from, to, lossy);
      if (lossy) (lost += lost.empty() ? "" : " ").append(text.substr(k, len));
      k += len;
    }
    if (!lost.empty()) SayCannotWrite(lost, std::string(charset));
    return false;
  }
  if (!CanChangeCharset()) {
    // Lines the internal charset cannot show still read in their own
    // charset: converted straight into UTF-8 they keep their text.
    if (SameText(charset, "utf-8") || !body_.StoredConvertsTo("utf-8") ||
        !sig_.StoredConvertsTo("utf-8"))
      return false;
    if (SetContentTypeCharset(!ownHeader_, TargetHeader(), "utf-8")) body_.Changed = true;
    UpdateMIMEInfo();
    body_.ConvertStoredTo("utf-8");
    sig_.ConvertStoredTo("utf-8");
    return true;
  }
  const TCharsets& charsets = Parts->Article->BodyCharsets;
  const std::string all = body_.GetInternalText() + sig_.GetInternalText() + std::string(text);
  const TCSInfo* cs = &charsets.BestCharset(all);
  // No allowed charset holds it all: UTF-8 does.
  if (!charsets.Holds(*cs, all)) cs = GetCSInfos().Items(GetCSInfos().IndexOf("utf-8"));
  // Retrying in the charset that just failed would never end.
  if (!cs || cs->MimeName.empty() || SameText(cs->MimeName, charset)) return false;
  SetCharset(cs->MimeName);
  return true;
}

void TMIMEPart::SetTransferEncoding(uint8_t encoding) {
  ParseBody();
  THeader& header = TargetHeader();
  if (encoding == me7Bit) {
    TCharsetStringlist* lists[] = {&body_, &sig_};
    std::string ascii[2];
    for (int k = 0; k < 2; ++k) {
      const std::string text = lists[k]->GetInternalText();
      ascii[k] = TransliterateToAscii(text);
      if (ascii[k] == text) continue;
      // Seven bits are not worth a text: characters with no ASCII spelling,
      // or bytes that do not read as text, keep the part as it is.
      auto marks = [](const std::string& t) { return std::count(t.begin(), t.end(), '?'); };
      if (!lists[k]->ReadsExactly() || marks(ascii[k]) != marks(text)) return;
    }
    body_.Changed = true;
    for (int k = 0; k < 2; ++k)
      if (ascii[k] != lists[k]->GetInternalText()) lists[k]->SetInternalText(ascii[k]);
    if (header.HasFieldLoosely("Content-Transfer-Encoding")) {
      THeader& message = Parts->Article->Header;
      if (!message.HasFieldLoosely("MIME-Version")) message.SetField("MIME-Version", "1.0");
      if (!header.HasFieldLoosely("Content-Type"))
        header.SetField("Content-Type", "text/plain; charset=us-ascii");
      header.SetFieldLoosely("Content-Transfer-Encoding", "7bit");
    }
  } else {
    body_.Changed = true;
    SetTransferEncodingHeader(!ownHeader_, header, encoding);
  }
  UpdateMIMEInfo();
}

std::string TMIMEPart::EncodeText(std::string text) {
  switch (GetMIMEInfo().Encoding) {
    case meQuotedPrintable:
      return EncodeQuotedPrintable(text, true);
    case meBase64:
      return EncodeBase64(text);
    default:
      return text;
  }
}

std::string TMIMEPart::DecodeText(std::string_view text) {
  switch (GetMIMEInfo().Encoding) {
    case meQuotedPrintable:
      return DecodeQuotedPrintableBytes(text, false);
    case meBase64:
      return DecodeBase64Bytes(text);
    default:
      return std::string(text);
  }
}

std::string TMIMEPart::GetDecodedBody() { return DecodeText(BodyText()); }

// ---------------------------------------------------------------------------
// TMIMEParts

TMIMEParts::TMIMEParts(TArtikel* article) : Article(article) {}

TMIMEParts::~TMIMEParts() = default;

TMIMEPart* TMIMEParts::Items(int i) const {
  return i >= 0 && i < int(parts_.size()) ? parts_[i].get() : nullptr;
}

void TMIMEParts::Delete(int i) {
  if (i >= 0 && i < int(parts_.size())) parts_.erase(parts_.begin() + i);
}

void TMIMEParts::Clear() { parts_.clear(); }

void TMIMEParts::Parse(std::string_view text) {
  Parse(TTextSpan{std::make_shared<const TTextBuffer>(std::string(text)), 0, text.size()});
}

void TMIMEParts::Parse(TTextSpan span) {
  Clear();
  Preamble.clear();
  CloseDelimiter.clear();
  Epilogue = TTextSpan{span.buffer, span.offset + span.length, 0};
  split_ = false;
  const std::string_view text = span.View();
  auto sub = [&](size_t from, size_t to) {
    return TTextSpan{span.buffer, span.offset + from, to - from};
  };

  struct Line {
    size_t start, end;  // from the line end before the boundary line to after its own
  };
  std::vector<Line> delimiters;
  Line close{0, 0};
  bool closed = false;
  if (MIMEInfo.Multipart && !MIMEInfo.Boundary.empty()) {
    const std::string dashes = "--" + MIMEInfo.Boundary;
    size_t p = 0;
    while ((p = text.find(dashes, p)) != std::string_view::npos) {
      const size_t lineStart = p;
      p += dashes.size();
      if (lineStart > 0 && text[lineStart - 1] != '\n' && text[lineStart - 1] != '\r') continue;
      size_t e = text.find_first_of("\r\n", p);
      if (e == std::string_view::npos) e = text.size();
      std::string_view rest = text.substr(p, e - p);
      const bool isClose = rest.substr(0, 2) == "--";
      if (isClose) rest.remove_prefix(2);
      // Transport padding after a boundary is allowed; other text makes it no boundary.
      if (rest.find_first_not_of(" \t") != std::string_view::npos) continue;
      // The line end before the boundary line belongs to it.
      const size_t before = FinalLineEnd(text.substr(0, lineStart));
      Line line{lineStart - before, e + LineEndAt(text, e)};
      // Two boundary lines in a row share the line end between them.
      if (!delimiters.empty() && line.start < delimiters.back().end)
        line.start = delimiters.back().end;
      p = line.end;
      if (!isClose) {
        delimiters.push_back(line);
      } else if (!delimiters.empty()) {
        // The first closing line ends the parts; the rest is epilogue.
        close = line;
        closed = true;
        break;
      }
    }
  }

  if (delimiters.empty()) {
    MIMEInfo.Multipart = false;
    parts_.push_back(std::make_unique<TMIMEPart>(this, span));
    return;
  }
  split_ = true;
  Preamble = std::string(text.substr(0, delimiters[0].start));
  const size_t partsEnd = closed ? close.start : text.size();
  for (size_t k = 0; k < delimiters.size(); ++k) {
    const size_t from = delimiters[k].end;
    const size_t to = k + 1 < delimiters.size() ? delimiters[k + 1].start : partsEnd;
    std::string delimiter(text.substr(delimiters[k].start, from - delimiters[k].start));
    parts_.push_back(
        std::make_unique<TMIMEPart>(this, sub(from, std::max(from, to)), std::move(delimiter)));
  }
  if (closed) {
    CloseDelimiter = std::string(text.substr(close.start, close.end - close.start));
    Epilogue = sub(close.end, text.size());
  }
}

std::string TMIMEParts::GetText(int& lineCount) {
  TTextPieces pieces;
  AppendText(pieces);
  lineCount = pieces.CountLineEnds();
  return pieces.Join();
}

void TMIMEParts::AppendText(TTextPieces& out) {
  // Signed content stays as it was signed, open or not, line ends and all.
  const bool signedContent =
      Article && IsSignedOrEncryptedType(Article->Header.GetFieldLoosely("Content-Type"));
  auto raw = [&](std::string_view text) {
    signedContent ? out.AppendVerbatim(text) : out.Append(text);
  };
  if (!split_) {
    if (!parts_.empty()) parts_.front()->AppendText(out, signedContent);
    return;
  }
  const size_t start = out.Count();
  raw(Preamble);
  for (auto& part : parts_) {
    if (part->Delimiter.empty()) {
      // A part made after loading gets a boundary line of the usual form.
      out.AppendOwned((out.Size(start) > 0 ? "\r\n--" : "--") + MIMEInfo.Boundary + "\r\n");
    } else {
      raw(part->Delimiter);
    }
    const std::string type = RawFieldOf(part->HeaderText(), "content-type");
    const size_t typeStart = type.find_first_not_of(" \t");
    const bool multipart =
        typeStart != std::string::npos && StartsText("multipart/", type.substr(typeStart));
    const bool signedPart = IsSignedOrEncryptedType(type);
    // A multipart inside that was never closed is closed at its part's end.
    // One that holds signed content keeps its bytes with the body around it.
    std::vector<std::string> closings;
    bool holdsSigned = false;
    if (!signedContent && multipart)
      closings = MissingMultipartClosings(part->BodyText(), MIMEParameter(type, "boundary="),
                                          signedPart ? nullptr : &holdsSigned);
    part->AppendText(out, signedContent || signedPart || holdsSigned);
    if (!closings.empty()) {
      std::string text = PiecesEndWithLineEnd(out) ? "" : "\r\n";
      for (size_t i = 0; i < closings.size(); ++i) text += (i ? "\r\n" : "") + closings[i];
      out.AppendOwned(std::move(text));
    }
  }
  if (CloseDelimiter.empty()) {
    // A multipart that was never closed is closed now: a reader would take
    // whatever follows the message for a part of it.
    out.AppendOwned((PiecesEndWithLineEnd(out) ? "--" : "\r\n--") + MIMEInfo.Boundary + "--\r\n");
    return;
  }
  raw(CloseDelimiter);
  raw(Epilogue.View());
}

// ---------------------------------------------------------------------------
// TArtikel

TArtikel::TArtikel(std::string_view sourceCharset, std::string_view bodyCharsets,
                   std::string_view headerCharsets)
    : HeaderCharsets(sourceCharset, headerCharsets),
      BodyCharsets(sourceCharset, bodyCharsets),
      Header(&HeaderCharsets),
      Parts(this) {}

TArtikel::~TArtikel() = default;

std::string_view TArtikel::Text() const {
  return text_ ? text_->View() : std::string_view();
}

std::string_view TArtikel::LoadedText() const {
  return loadedText_ ? loadedText_->View() : std::string_view();
}

void TArtikel::LoadFromFile(const std::string& fileName, std::shared_ptr<TOpenedFile>* opened) {
  auto fail = [&](int err) {
    throw EInOutError(
        TranslateFmt("FileOpenError", "Datei %s kann nicht geöffnet werden", {fileName}) + " (" +
        ErrorReason(err) + ")");
  };
  TFileBytes file;
  // Room for the line end that may be supplied below. Another user's message
  // (or link) where others may write is refused before a byte is read.
  if (int err = opened ? ReadTrustedFile(fileName, file, 2, *opened)
                       : ReadTrustedFile(fileName, file, 2))
    fail(err);
  // The last line gets its line end, which belongs to the text from now on: a
  // message written back ends with it. It is CR LF, or a bare LF in a message
  // whose lines end so, which would otherwise come back with CR LF line ends
  // when nothing but its header is there.
  const std::string_view data(file.bytes.get(), file.size);
  if (!data.empty() && data.back() != '\r' && data.back() != '\n') {
    const size_t first = data.find_first_of("\r\n");
    if (first == std::string_view::npos || data[first] != '\n') file.bytes[file.size++] = '\r';
    file.bytes[file.size++] = '\n';
  }
  text_ = std::make_shared<const TTextBuffer>(std::move(file.bytes), file.size);
  loadedText_ = text_;
  Parse();
}

void TArtikel::LoadFromString(std::string text) {
  text_ = std::make_shared<const TTextBuffer>(std::move(text));
  Parse();
}

void TArtikel::Parse() {
  if (!text_) text_ = std::make_shared<const TTextBuffer>();
  TFastLineRead reader(text_->View());
  SafeReg1Lines.Clear();
  SafeReg2Lines.Clear();
  Header.Clear();
  BodyPrefix.Clear();
  Parts.Clear();

  for (int i = 0; i < SafeReg1 && !reader.Eof; ++i) {
    SafeReg1Lines.Add(std::string(reader.PeekLine()));
    reader.SkipLine();
  }
  for (int i = 0; i < SafeReg2; ++i) {
    bool popped = false;
    std::string_view line = reader.PopLastLine(&popped);
    if (!popped) break;
    SafeReg2Lines.Insert(0, std::string(line));
  }

  headerSeparated_ = false;
  // A field is gathered with its continuation lines before it is stored: a
  // field folded over many lines costs no more than the same text on one.
  std::string pending;
  bool havePending = false;
  while (!reader.Eof) {
    std::string_view line = reader.PeekLine();
    reader.SkipLine();
    if (line.empty()) {
      headerSeparated_ = true;
      break;
    }
    if ((line[0] == ' ' || line[0] == '\t') && havePending) {
      pending += kCRLF;
      pending += line;
      continue;
    }
    // A continuation line with nothing before it is kept as a line of its own.
    if (havePending) Header.AddRaw(std::move(pending));
    pending.assign(line);
    havePending = true;
  }
  if (havePending) Header.AddRaw(std::move(pending));
  // A lone line end left after the header is the empty line that ends it.
  if (!headerSeparated_ && !reader.GetRest().empty()) {
    reader.PeekLine();
    reader.SkipLine();
    headerSeparated_ = true;
  }
  Header.Changed = false;

  currentPart_ = 1;
  Parts.MIMEInfo = AnalyseMIME(true, Header);
  const std::string_view rest = reader.GetRest();
  const size_t offset = rest.empty() ? reader.Text.size() : size_t(rest.data() - text_->View().data());
  Parts.Parse(TTextSpan{text_, offset, rest.size()});
  LineEndsLFOnly = reader.LFOnly;
  // Raw 8-bit header text is read in the charset the message declares for
  // its text: the top Content-Type's, else the first text part's.
  std::string declared = LowerCase(MIMEParameter(Header.GetFieldLoosely("Content-Type"), "charset="));
  for (int i = 0; declared.empty() && i < Parts.Count(); ++i) {
    // From the part's raw text: a part nobody asks for stays unparsed.
    const std::string type = RawFieldOf(Parts.Items(i)->HeaderText(), "content-type");
    if (StartsText("text/", TrimmedView(type)))
      declared = LowerCase(MIMEParameter(type, "charset="));
  }
  HeaderCharsets.DeclaredCharset = declared;
}

void TArtikel::SetCurrentPart(int n) {
  if (n >= 1 && n <= Parts.Count()) currentPart_ = uint16_t(std::min(n, 65535));
}

std::string TArtikel::GetText() {
  TTextPieces pieces;
  BuildPieces(pieces, false);
  return pieces.Join();
}

std::string TArtikel::GetFinalText() {
  TTextPieces pieces;
  BuildPieces(pieces, LastAction == 3);
  return pieces.Join();
}

void TArtikel::GetFinalPieces(TTextPieces& out) { BuildPieces(out, LastAction == 3); }

void TArtikel::BuildPieces(TTextPieces& out, bool sign) {
  // The header comes first but depends on the body (Lines, the signature).
  const size_t headSlot = out.AddSlot();
  std::string prefix;
  AppendLines(prefix, BodyPrefix);
  out.AppendOwned(std::move(prefix));
  const size_t partsStart = out.Count();
  Parts.AppendText(out);
  if (SetLines) Header.SetField("Lines", IntToStr(out.CountLineEnds(partsStart)));

  if (sign) {
    std::string s = out.Join(headSlot + 1);
    // Exactly one line end after the last line of text.
    while (true) {
      size_t last = FinalLineEnd(s);
      if (last == 0 || FinalLineEnd(std::string_view(s).substr(0, s.size() - last)) == 0) break;
      s.resize(s.size() - last);
    }
    if (!EndsWithLineEnd(s)) s += kCRLF;
    SignWithPGP(*this, s);
    out.Truncate(headSlot + 1);
    out.AppendOwned(std::move(s));
  }

  std::string head;
  AppendLines(head, SafeReg1Lines);
  AppendLines(head, Header);
  // The empty line after the header is written also when the file had none: a
  // header alone is a message without a body. Only where the protected end
  // lines begin with it is it there already; another would be one more each
  // time the message is written.
  const bool endProtected = !headerSeparated_ && out.Size(headSlot + 1) == 0 &&
                            SafeReg2Lines.Count() > 0 && SafeReg2Lines.Get(0).empty();
  // A file that ended within its protected start lines has nothing after
  // them: an empty line there would be taken as one more protected line the
  // next time.
  const bool endedInProtected = !headerSeparated_ && Header.Count() == 0 &&
                                out.Size(headSlot + 1) == 0 &&
                                SafeReg1Lines.Count() < SafeReg1;
  if (!endProtected && !endedInProtected) head += kCRLF;
  out.FillSlot(headSlot, std::move(head));
  std::string tail;
  AppendLines(tail, SafeReg2Lines);
  out.AppendOwned(std::move(tail));
}

// ---------------------------------------------------------------------------
// PGP signing

namespace {

// A private folder for the signing files, removed with them.
class TSignFolder {
public:
  TSignFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = JoinPath(tmp && *tmp ? tmp : "/tmp", "~HS~XXXXXX");
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TSignFolder() {
    if (path_.empty()) return;
    unlink(Input().c_str());
    unlink(Output().c_str());
    rmdir(path_.c_str());
  }
  bool Ok() const { return !path_.empty(); }
  std::string Input() const { return path_ + "/~HS~sign.tmp"; }
  std::string Output() const { return path_ + "/~HS~sign.out"; }

private:
  std::string path_;
};

bool WriteWholeFile(const std::string& path, std::string_view data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) data.remove_prefix(size_t(n));
  }
  return close(fd) == 0 && ok;
}

// Replaces the first Placeholder of Params by Path, quoted when it holds a
// blank and the template does not quote it already.
void FillPlaceholder(std::string& params, std::string_view placeholder, const std::string& path) {
  size_t p = params.find(placeholder);
  if (p == std::string::npos) return;
  const size_t after = p + placeholder.size();
  const bool quoted = p > 0 && params[p - 1] == '"';
  // A quote in the path (a TMPDIR may hold one) would otherwise end the word
  // early, and the program would sign another file or none.
  if (quoted) {
    const bool closeFollows = after < params.size() && params[after] == '"';
    params.replace(p, placeholder.size(), EscapeInQuotes(path, closeFollows));
  } else if (path.find_first_of(" \t\"") != std::string::npos) {
    params.replace(p, placeholder.size(), "\"" + EscapeInQuotes(path) + "\"");
  } else {
    params.replace(p, placeholder.size(), path);
  }
}

}  // namespace

void SignWithPGP(TArtikel& article, std::string_view bodyText) {
  TSignFolder folder;
  if (!folder.Ok()) return;

  std::vector<std::string> names = Specials.SignedHeaders1;
  for (const auto& name : Specials.SignedHeaders2)
    if (article.Header.HasField(name)) names.push_back(name);
  std::string nameList;
  for (const auto& name : names) {
    if (!nameList.empty()) nameList += ',';
    nameList += name;
  }

  std::string data = "X-Signed-Headers: " + nameList + "\r\n";
  for (const auto& name : names) data += name + ": " + article.Header.GetField(name, true) + "\r\n";
  data += "\r\n";
  data += bodyText;
  if (!WriteWholeFile(folder.Input(), data)) return;

  std::string params = Specials.PGPSigPars;
  FillPlaceholder(params, "%1", folder.Input());
  FillPlaceholder(params, "%2", folder.Output());
  if (!RunAndWait(Specials.PGPExe, params, 1)) return;

  std::string output;
  if (ReadWholeFile(folder.Output(), output) != 0) return;
  const std::vector<std::string> lines = SplitLines(output);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "-----BEGIN PGP SIGNATURE-----") continue;
    if (i + 3 >= lines.size() || !StartsStr("Version: ", lines[i + 1]) ||
        !StartsStr("Charset: ", lines[i + 2]) || !lines[i + 3].empty())
      return;
    const std::string version = lines[i + 1].substr(9);
    std::string signature;
    size_t j = i + 4;
    for (; j < lines.size() && lines[j] != "-----END PGP SIGNATURE-----"; ++j)
      signature += "\r\n\t" + lines[j];
    if (j >= lines.size()) return;
    article.Header.Add("X-PGP-Sig: " + version + " " + nameList + signature);
    i = j;
  }
}
