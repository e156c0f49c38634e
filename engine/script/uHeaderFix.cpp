#include "uHeaderFix.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "SysUtils.h"
#include "uArtikel.h"
#include "uEinstellungen.h"
#include "uHeader.h"
#include "uHeaderCoding.h"
#include "uTools.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The field name of a stored line compared the way IndexOfField does.
bool IsField(const std::string& line, std::string_view name) {
  return StartsText(std::string(name) + ": ", line);
}

// The fields of a stored line. A script's header block is stored as one line
// whose later lines are fields of their own; a line after a line break that
// does not start with white space begins the next field, the others continue
// the one before.
std::vector<std::string_view> FieldsOfLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t p = line.find("\r\n"); p != std::string_view::npos; p = line.find("\r\n", p + 2)) {
    if (p + 2 < line.size() && line[p + 2] != ' ' && line[p + 2] != '\t') {
      fields.push_back(line.substr(start, p - start));
      start = p + 2;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

// ---------------------------------------------------------------------------
// Subject

bool RemoveAnswerDesignators(std::string& t, std::string_view convertToRe) {
  std::string designators = ",";
  designators += LowerCase(convertToRe);
  designators += ',';
  bool removed = false;
  for (;;) {
    int d = Pos(": ", t);
    const int comma = Pos(",", t);
    if (comma > 0 && comma < d) d = 0;
    if (d <= 1) break;
    const std::string w = LowerCase(Copy(t, 1, d - 1));
    if (w != "re" && Pos("," + w + ",", designators) == 0) break;
    Delete(t, 1, int64_t(d) + 1);
    removed = true;
  }
  if (removed) t = "Re: " + t;
  return removed;
}

bool KillWasAfterRe(std::string& t) {
  if (!StartsText("re:", t) || !EndsStr(")", t)) return false;
  const int was = Pos("(was:", LowerCase(t));
  if (was == 0) return false;
  t = Trim(Copy(t, 1, was - 1));
  return true;
}

bool ReplaceSubject8Bits(std::string& t, int source) {
  const std::string lower = LowerCase(t);
  if (StartsStr("re:", lower) || StartsStr("cmsg ", lower) || StartsStr("cancel ", lower))
    return false;
  std::string tail;
  std::string head = t;
  if (EndsStr(")", t)) {
    if (const int was = Pos("(was:", lower); was > 0) {
      tail = CopyFrom(t, was);
      head = Copy(t, 1, was - 1);
    }
  }
  bool complete = true;
  std::string ascii =
      TransliterateToAscii(head, source < 0 ? InternalCharsetIndex() : source, complete);
  if (!complete) return false;
  t = ascii + tail;
  return true;
}

namespace {

// Stored header text decoded for a correction: into the internal charset, or
// into UTF-8 where the internal charset lacks one of its characters. Source
// tells which.
std::string DecodeForCorrection(const TCharsets& charsets, std::string_view stored, int& source) {
  bool faithful = true;
  std::string decoded = DecodeStoredHeader(charsets, stored, -1, &faithful);
  source = charsets.SourceIndex;
  if (faithful) return decoded;
  source = GetCSInfos().IndexOf("utf-8");
  return DecodeStoredHeader(charsets, stored, source);
}

// A header line in charset Source encoded as EncodeHeader encodes one in the
// internal charset.
std::string EncodeFrom(const TCharsets& charsets, std::string_view line, int source) {
  if (source == charsets.SourceIndex) return EncodeHeader(charsets, line);
  const size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::string(line);
  const std::string_view name = line.substr(0, colon + 2);
  THeaderEncoding how;
  how.source = source;
  return std::string(name) + EncodeHeaderValue(charsets, name, line.substr(colon + 2), how);
}

}  // namespace

// ---------------------------------------------------------------------------
// References

std::string KillMessageIDBegin(const std::string& line, const std::vector<std::string>& begins) {
  // The last "<" that has at least one character after it.
  if (line.size() < 2) return line;
  const size_t open = line.rfind('<', line.size() - 2);
  if (open == std::string::npos) return line;
  const size_t p = open + 1;
  for (const std::string& e : begins) {
    if (e.empty()) continue;
    if (line.compare(p, e.size(), e) == 0) {
      std::string result = line;
      result.erase(p, e.size());
      return result;
    }
  }
  return line;
}

std::string ShortenReferences(const std::string& line, int32_t maxLength) {
  if (maxLength <= 0) return line;
  std::vector<std::string_view> ids;
  int64_t total = -1;
  for (size_t from = 0;;) {
    const size_t open = line.find('<', from);
    if (open == std::string::npos) break;
    const size_t close = line.find('>', open + 1);
    if (close == std::string::npos) break;
    ids.push_back(std::string_view(line).substr(open, close - open + 1));
    total += int64_t(ids.back().size()) + 1;
    from = close + 1;
  }
  if (ids.size() <= 4 || total <= maxLength) return line;
  // The first ID stays, and so do the last three; those after the first go
  // until the rest fits.
  size_t dropped = 0;
  while (dropped < ids.size() - 4 && total > maxLength) total -= int64_t(ids[1 + dropped++].size()) + 1;
  std::string result = line.substr(0, 12);
  result.reserve(result.size() + size_t(std::max<int64_t>(total, 0)));
  result += ids[0];
  for (size_t i = 1 + dropped; i < ids.size(); ++i) {
    result += ' ';
    result += ids[i];
  }
  return result;
}

std::string FoldReferences(const std::string& line) {
  if (line.find("\r\n") != std::string::npos) return line;
  // The rest still to fold is a blank and line[from, end) after the first
  // fold, the whole line before it; it is never copied until it fits.
  const std::string_view all(line);
  size_t from = 0, end = line.size();
  size_t lead = 0;  // the blank before the rest, after the first fold
  std::string r;
  while (lead + end - from > 76) {
    const std::string_view rest = all.substr(from, end - from);
    const size_t firstClose = rest.find('>');
    if (firstClose == std::string_view::npos) break;
    const size_t firstOpen = rest.find('<', firstClose + 1);
    if (firstOpen == std::string_view::npos) break;
    // The last "<" at position 77 or before (index 76), else the first one;
    // positions count the blank in front of the rest.
    size_t cut = firstOpen;
    if (lead + firstOpen <= 76) cut = rest.rfind('<', 76 - lead);
    std::string_view head = rest.substr(0, cut);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
    if (lead) r += ' ';
    r += head;
    r += "\r\n";
    // What follows begins with its "<", so only its end needs trimming, once.
    from += cut;
    if (!lead) end = from + TrimRight(all.substr(from, end - from)).size();
    lead = 1;
  }
  if (lead) r += ' ';
  r += all.substr(from, end - from);
  return r;
}

// ---------------------------------------------------------------------------
// Addresses

bool NormalizeSingleAddress(std::string_view value, std::string& result) {
  const std::string t = Trim(value);
  if (t.empty()) return false;
  // Outside quoted strings and comments there must be one "@" and no list or
  // group separator; every quote, comment and angle bracket must be closed.
  int ats = 0, comment = 0, angle = 0;
  bool quoted = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\\' && (quoted || comment > 0)) {
      ++i;
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (comment > 0) {
      if (c == '(') ++comment;
      if (c == ')') --comment;
      continue;
    }
    switch (c) {
      case '"': quoted = true; break;
      case '(': ++comment; break;
      case ')': return false;
      case '<':
        if (++angle > 1) return false;
        break;
      case '>':
        if (--angle < 0) return false;
        break;
      case '@': ++ats; break;
      case ',':
      case ';':
      case ':': return false;
      default: break;
    }
  }
  if (quoted || comment != 0 || angle != 0 || ats != 1) return false;

  std::string name, shortName, address;
  ParseAddress(t, name, shortName, address);
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : address)
    if (c <= ' ' || std::string_view("<>()\",;:\\[]").find(char(c)) != std::string_view::npos)
      return false;
  if (name.find_first_of("()") != std::string::npos && name != address) return false;
  result = BuildAddress(name, address);
  return true;
}

void ExtractRecipients(std::string_view value, std::vector<std::string>& addresses) {
  // Quoted display names may hold commas and "@"; an unclosed quote loses
  // only itself, so the address behind it survives.
  std::string rest;
  rest.reserve(value.size());
  for (size_t from = 0; from < value.size();) {
    const size_t open = value.find('"', from);
    if (open == std::string_view::npos) {
      rest += value.substr(from);
      break;
    }
    rest += value.substr(from, open - from);
    const size_t close = value.find('"', open + 1);
    from = close == std::string_view::npos ? open + 1 : close + 1;
  }
  std::string name, shortName, address;
  size_t from = 0;
  for (;;) {
    const size_t comma = rest.find(',', from);
    const std::string_view piece =
        std::string_view(rest).substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    ParseAddress(piece, name, shortName, address);
    if (address.find('@') != std::string::npos) {
      std::string bracketed = "<";
      bracketed += Trim(address);
      bracketed += '>';
      addresses.push_back(std::move(bracketed));
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
}

// ---------------------------------------------------------------------------
// Operations on a header

bool FixHeaderLines(THeader& header, const TVQEinstellungen& settings, const TCharsets& charsets) {
  bool changed = false;
  for (int i = 0; i < header.Count(); ++i) {
    // Only the line's first field is corrected: the later fields of a
    // script's header block are fields of their own and stay as they are.
    const std::string& line = header.Get(i);
    const std::string stored(FieldsOfLine(line).front());
    const std::string rest = line.substr(stored.size());
    const size_t colon = stored.find(": ");
    const std::string_view n =
        colon == std::string::npos ? std::string_view() : std::string_view(stored).substr(0, colon);
    if (SameText(n, "references")) {
      std::string l = stored;
      if (!settings.KillMessageIDBegins.empty()) l = KillMessageIDBegin(l, settings.KillMessageIDBegins);
      if (settings.MaxReferencesLength > 0) l = ShortenReferences(l, settings.MaxReferencesLength);
      if (settings.FoldingReferences) l = FoldReferences(l);
      if (l != stored) {
        header.Put(i, l + rest);
        changed = true;
      }
      continue;
    }
    std::string name, value;
    const bool subject = SameText(n, "subject");
    // Only a line that starts with one of the names can be split into it.
    const bool address = settings.CheckFromReplyFormat &&
                         (StartsText("from", stored) || StartsText("reply-to", stored)) &&
                         SplitHeaderLine(stored, name, value) &&
                         (SameText(name, "from") || SameText(name, "reply-to"));
    if (!subject && !address) continue;

    int source = 0;
    const std::string decoded = DecodeForCorrection(charsets, stored, source);
    std::string l = decoded;
    if (subject) {
      const std::string p = Copy(l, 1, 9);
      std::string t = CopyFrom(l, 10);
      bool applied = false;
      if (settings.DelDoubleRe) applied |= RemoveAnswerDesignators(t, settings.ConvertToRe);
      if (settings.CheckSubjectKillWasAfterRe) applied |= KillWasAfterRe(t);
      if (settings.CheckReplaceSubject8Bits) applied |= ReplaceSubject8Bits(t, source);
      if (applied) l = p + t;
    }
    if (settings.CheckFromReplyFormat && SplitHeaderLine(l, name, value) &&
        (SameText(name, "from") || SameText(name, "reply-to"))) {
      std::string rewritten;
      if (NormalizeSingleAddress(value, rewritten) && rewritten != value)
        l = name + ": " + rewritten;
    }
    if (l != decoded) {
      header.Put(i, EncodeFrom(charsets, l, source) + rest);
      changed = true;
    }
  }
  return changed;
}

bool OptimizeHeaderEncoding(THeader& header, const TCharsets& charsets) {
  bool changed = false;
  for (int i = 0; i < header.Count(); ++i) {
    // Only 8-bit bytes or an encoded word ("=" ...) can give 8-bit text.
    const std::string& stored = header.Get(i);
    if (std::none_of(stored.begin(), stored.end(),
                     [](char c) { return (unsigned char)c >= 128 || c == '='; }))
      continue;
    // Each field on its own: decoding drops the line breaks, so a line
    // holding several fields would come back as one.
    std::string encoded;
    bool first = true;
    for (const std::string_view field : FieldsOfLine(stored)) {
      if (!first) encoded += "\r\n";
      first = false;
      int source = 0;
      const std::string decoded = DecodeForCorrection(charsets, field, source);
      // Encoded words in a charset the allowed ones cannot replace keep it.
      const bool encodedAlready = AsciiPrefixLength(field) == field.size();
      if (std::none_of(decoded.begin(), decoded.end(), [](char c) { return (unsigned char)c >= 128; }) ||
          (encodedAlready && HeaderCharsetsLack(charsets, decoded, source)))
        encoded += field;
      else
        encoded += EncodeFrom(charsets, decoded, source);
    }
    if (encoded != stored) {
      header.Put(i, encoded);
      changed = true;
    }
  }
  return changed;
}

namespace {

// A line under a name a field can have; else a continuation, or text that is
// no field at all (an mbox "From " line).
bool IsFieldLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string name, value;
  int badAt = 0;
  return SplitHeaderLine(line.substr(0, colon + 1), name, value) && !name.empty() &&
         IsValidHeaderName(name, badAt);
}

}  // namespace

bool SortHeaderFields(THeader& header, std::string_view list) {
  std::vector<std::string> names;
  std::string rest(list), item;
  for (bool more = true; more;) {
    CutFirstItem(rest, more, item);
    if (!item.empty()) names.push_back(item);
  }
  // The new order is built first, as indexes, so a header already in order
  // stays unchanged and the message does not count as changed.
  const int count = header.Count();
  // A line that is no field moves with the field before it, and those before
  // the first field stay first: put after another field, a reader would take
  // them for a part of it.
  std::vector<bool> field(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) field[size_t(i)] = IsFieldLine(header.Get(i));
  std::vector<int> groupEnd(size_t(count), 0);
  int lead = 0;
  while (lead < count && !field[size_t(lead)]) ++lead;
  for (int i = count; i-- > lead;)
    groupEnd[size_t(i)] = i + 1 < count && !field[size_t(i + 1)] ? groupEnd[size_t(i + 1)] : i + 1;
  std::vector<int> order;
  std::vector<bool> taken(size_t(count), false);
  auto take = [&](int i) {
    for (int k = i; k < groupEnd[size_t(i)]; ++k) {
      order.push_back(k);
      taken[size_t(k)] = true;
    }
  };
  for (int i = 0; i < lead; ++i) {
    order.push_back(i);
    taken[size_t(i)] = true;
  }
  for (const std::string& name : names) {
    const std::string prefix = HeaderFieldPrefix(name);
    for (int i = lead; i < count; ++i)
      if (!taken[size_t(i)] && field[size_t(i)] && StartsText(prefix, header.Get(i))) take(i);
  }
  if (int(order.size()) == lead) return false;
  for (int i = lead; i < count; ++i)
    if (!taken[size_t(i)]) take(i);
  bool inOrder = true;
  for (int i = 0; i < count && inOrder; ++i)
    inOrder = header.Get(order[size_t(i)]) == header.Get(i);
  if (inOrder) return false;
  // In one pass, each line with its object; it sets the changed mark.
  header.Reorder(order);
  return true;
}

namespace {

bool IsRcptToLine(const std::string& line) {
  const size_t colon = line.find(':');
  return colon != std::string::npos && SameText(Trim(std::string_view(line).substr(0, colon)), "!RCPT TO");
}

// Envelope addresses compare without case and without their angle brackets.
std::string RecipientKey(std::string_view s) {
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  return LowerCase(s);
}

// Keeps the first of every repetition; true when one went.
bool RemoveDuplicates(std::vector<std::string>& list) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  for (std::string& s : list)
    if (seen.insert(RecipientKey(s)).second) unique.push_back(std::move(s));
  const bool removed = unique.size() != list.size();
  list = std::move(unique);
  return removed;
}

}  // namespace

bool RecreateRcptToLines(THeader& header, bool always) {
  const int mailFrom = header.IndexOfField("!MAIL FROM");
  const int firstRcpt = header.IndexOfField("!RCPT TO");
  if (!always && (mailFrom < 0 || firstRcpt < 0)) return false;
  bool changed = false;

  std::vector<std::string> old;
  for (int i = 0; i < header.Count(); ++i)
    if (IsRcptToLine(header.Get(i))) old.push_back(Trim(CopyFrom(header.Get(i), Pos(":", header.Get(i)) + 1)));
  std::vector<std::string> fresh;
  for (const char* field : {"To", "CC", "BCC"})
    for (int i = 0; i < header.Count(); ++i)
      if (IsField(header.Get(i), field)) ExtractRecipients(header.GetFieldAt(i, true), fresh);

  // A recipient named twice would be delivered twice.
  bool differ = RemoveDuplicates(old);
  RemoveDuplicates(fresh);
  // The old recipients that the fields no longer name, in their order.
  std::unordered_map<std::string, size_t> oldIndex;
  for (size_t k = 0; k < old.size(); ++k) oldIndex.emplace(RecipientKey(old[k]), k);
  std::vector<bool> named(old.size(), false);
  for (const std::string& address : fresh) {
    const auto it = oldIndex.find(RecipientKey(address));
    if (it != oldIndex.end())
      named[it->second] = true;
    else
      differ = true;
  }
  std::vector<std::string> remaining;
  for (size_t k = 0; k < old.size(); ++k)
    if (!named[k]) remaining.push_back(old[k]);
  if (!remaining.empty()) differ = true;

  // The header is rebuilt in one pass, not line by line.
  std::vector<std::string> lines = header.Lines();
  if (differ) {
    std::erase_if(lines, [](const std::string& line) { return IsRcptToLine(line); });
    // The position is taken after the old lines went: they may have stood before it.
    int from = -1;
    for (int i = 0; i < int(lines.size()) && from < 0; ++i)
      if (IsField(lines[size_t(i)], "!MAIL FROM")) from = i;
    const size_t at = size_t(std::min(std::max(from, 0) + 1, int(lines.size())));
    std::vector<std::string> rcpt;
    rcpt.reserve(fresh.size() + remaining.size());
    for (const std::string& address : fresh) rcpt.push_back("!RCPT TO: " + address);
    for (const std::string& address : remaining) rcpt.push_back("!RCPT TO: " + address);
    lines.insert(lines.begin() + std::ptrdiff_t(at), rcpt.begin(), rcpt.end());
    changed = true;
  }
  // Blind copies never leave the machine in the message itself.
  changed |= std::erase_if(lines, [](const std::string& line) { return IsField(line, "BCC"); }) > 0;
  if (changed) header.Assign(lines);
  return changed;
}

bool ConvertHeaderLinesTo8Bit(THeader& header, const TCharsets& charsets) {
  if (header.HasField("X-CopyIf-Converted-Headers")) return false;
  std::string names;
  for (int i = header.Count() - 1; i >= 0; --i) {
    // A value the internal charset cannot hold stays encoded.
    bool faithful = true;
    const std::string decoded = DecodeStoredHeader(charsets, header.Get(i), -1, &faithful);
    if (!faithful || decoded == header.Get(i)) continue;
    header.Put(i, decoded);
    if (!names.empty()) names += ", ";
    names += header.FieldNameAt(i);
  }
  if (names.empty()) return false;
  header.AddRaw("X-CopyIf-Converted-Headers: " + names);
  return true;
}

bool FixOEKillFalseReSubject(THeader& header, const TCharsets& charsets) {
  const int index = header.IndexOfField("Subject");
  if (index < 0 || header.HasField("References")) return false;
  const std::string s = DecodeStoredHeader(charsets, header.GetFieldAt(index, true));
  if (s.empty()) return false;
  const int colon = Pos(":", s);
  if (colon < 1 || colon > 3 || StartsText("re:", s)) return false;
  for (int i = 0; i < colon - 1; ++i)
    if (!IsAsciiLetter(s[size_t(i)])) return false;
  header.Put(index, header.FieldNameAt(index) + ": XX: " + header.GetFieldAt(index, true));
  header.AddRaw("X-CopyIf-OE-KillFalseRe-Bug: Fixed!");
  return true;
}

void TakeHeadersFromBody(TCharsetStringlist& body, bool allowX, bool allowAny, THeader& hlist) {
  // The lines taken go together at the end, in one pass.
  const int count = body.Count();
  int taken = 0;
  for (; taken < count; ++taken) {
    std::string line = body.GetInternalLine(taken);
    const bool x = allowX && StartsStr("X-", line);
    const bool at = allowAny && StartsStr("@", line);
    if (!x && !at) break;
    if (StartsStr("@", line)) line.erase(0, 1);
    std::string name, value;
    int badAt = 0;
    // A name no field can have stays text: in the header it would end it.
    if (!SplitHeaderLine(line, name, value) || !IsFieldName(name, badAt)) break;
    hlist.Add(name + ": " + value);
  }
  while (count - taken >= 2 && TrimmedView(body.GetInternalLine(taken)).empty()) ++taken;
  body.DeleteMarked(std::vector<bool>(size_t(taken), true));
}
