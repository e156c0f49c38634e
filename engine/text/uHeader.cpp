/*
 * Keeps message header lines in an indexed list that raises on a bad index and sets Changed when
 * text or order is edited, and builds THeader on it to find, read and write fields stored as
 * "Name: value" lines. Strict lookups need a blank after the colon; the loose ones accept any
 * spacing after it. With charsets, written lines pass through EncodeHeader and read values through
 * DecodeStoredHeader; without them bytes pass unchanged. The local header names of lHeader.txt are
 * loaded once, on first use, and let such names through the header-name checks.
 */
#include "uHeader.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "ProgramDir.h"
#include "SafeFile.h"
#include "uCharsets.h"
#include "uEinstellungen.h"
#include "uHeaderCoding.h"
#include "uTransla.h"

// ---------------------------------------------------------------------------
// TChangedStringlist

void TChangedStringlist::CheckIndex(int index) const {
  // Every indexed access checks first, so a bad index raises EStringListError naming it; Reorder
  // passes -1 on purpose to raise the same error.
  if (index < 0 || index >= int(items_.size()))
    throw EStringListError(TranslateFmt(
        "StringList.IndexError", "Listenindex überschreitet das Maximum (%d)", {int64_t(index)}));
}

// Appends without touching Changed, so the public adders set the flag once for a whole run;
// returns the new index.
int TChangedStringlist::AddStored(std::string s, TListObject object) {
  items_.push_back({std::move(s), object});
  return int(items_.size()) - 1;
}

// An index equal to the count appends, so inserting at 0 into an empty list works; the line gets
// object 0.
void TChangedStringlist::InsertStored(int index, const std::string& s) {
  if (index != int(items_.size())) CheckIndex(index);
  items_.insert(items_.begin() + index, Item{s, 0});
}

// Self-assignment leaves Changed as it was; any other source marks the list changed even when the
// lines were equal.
void TChangedStringlist::Assign(const TChangedStringlist& source) {
  if (&source == this) return;
  items_ = source.items_;
  Changed = true;
}

// Every line gets object 0, so objects attached earlier are dropped.
void TChangedStringlist::Assign(const std::vector<std::string>& lines) {
  items_.clear();
  items_.reserve(lines.size());
  for (const auto& s : lines) items_.push_back({s, 0});
  Changed = true;
}

const std::string& TChangedStringlist::Get(int index) const {
  CheckIndex(index);
  return items_[index].text;
}

int TChangedStringlist::GetCount() const { return int(items_.size()); }

TChangedStringlist::TListObject TChangedStringlist::GetObject(int index) const {
  CheckIndex(index);
  return items_[index].object;
}

// An equal text is no change, so Changed stays as it was.
void TChangedStringlist::Put(int index, const std::string& s) {
  CheckIndex(index);
  if (items_[index].text == s) return;
  items_[index].text = s;
  Changed = true;
}

// Objects do not count as content: setting one leaves Changed alone.
void TChangedStringlist::PutObject(int index, TListObject object) {
  CheckIndex(index);
  items_[index].object = object;
}

int TChangedStringlist::Add(const std::string& s) {
  int i = AddStored(s);
  Changed = true;
  return i;
}

// An empty list adds nothing and does not mark the list changed.
void TChangedStringlist::AddStrings(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  for (const auto& s : lines) AddStored(s);
  Changed = true;
}

void TChangedStringlist::AddStrings(const TChangedStringlist& source) {
  AddStrings(source.Lines());
}

void TChangedStringlist::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed = true;
}

void TChangedStringlist::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  Changed = true;
}

void TChangedStringlist::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
  Changed = true;
}

int TChangedStringlist::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].text, s)) return int(i);
  return -1;
}

void TChangedStringlist::Insert(int index, const std::string& s) {
  InsertStored(index, s);
  Changed = true;
}

// The name is the text before the first "=", so "a=b=c" has the name "a"; a line without "=" never
// matches.
int TChangedStringlist::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& t = items_[i].text;
    size_t eq = t.find('=');
    if (eq != std::string::npos && SameText(std::string_view(t).substr(0, eq), name)) return int(i);
  }
  return -1;
}

// An empty value removes the first line of that name; otherwise that line becomes "name=value" or
// one is appended, and Changed is set even when the text stays the same.
void TChangedStringlist::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) {
      items_.erase(items_.begin() + i);
      Changed = true;
    }
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0)
    AddStored(line);
  else
    items_[i].text = std::move(line);
  Changed = true;
}

// Everything after the first "="; a missing name and an empty value both give an empty string.
std::string TChangedStringlist::GetValue(std::string_view name) const {
  int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& t = items_[i].text;
  return t.substr(t.find('=') + 1);
}

void TChangedStringlist::SetAllText(std::string_view text) {
  items_.clear();
  for (auto& s : SplitLines(text)) items_.push_back({std::move(s), 0});
  Changed = true;
}

// Each line, the last included, ends with CR LF, so lines "a" and "b" give "a", CR, LF, "b", CR,
// LF; the size is summed first for one allocation.
std::string TChangedStringlist::GetAllText() const {
  size_t n = 0;
  for (const auto& it : items_) n += it.text.size() + 2;
  std::string r;
  r.reserve(n);
  for (const auto& it : items_) {
    r += it.text;
    r += "\r\n";
  }
  return r;
}

int TChangedStringlist::AddWithObject(const std::string& s, TListObject object) {
  int i = AddStored(s, object);
  Changed = true;
  return i;
}

// Both indexes are checked against the full list, then the line is reinserted into the shortened
// one: a, b, c with Move(0, 2) gives b, c, a.
void TChangedStringlist::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Item item = std::move(items_[curIndex]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed = true;
}

// Unmarked lines move down over deleted slots in order and the tail is cut; lines past the end of
// Marks count as unmarked, and deleting nothing leaves Changed alone.
void TChangedStringlist::DeleteMarked(const std::vector<bool>& marks) {
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i)
    if (i >= marks.size() || !marks[i]) {
      if (kept != i) items_[kept] = std::move(items_[i]);
      ++kept;
    }
  if (kept == items_.size()) return;
  items_.resize(kept);
  Changed = true;
}

void TChangedStringlist::Reorder(const std::vector<int>& order) {
  // Each index once, or an index error and the list stays as it is.
  std::vector<bool> seen(items_.size(), false);
  bool moved = false;
  for (size_t i = 0; i < order.size(); ++i) {
    CheckIndex(order[i]);
    // A repeated index becomes CheckIndex(-1), so duplicates raise like out-of-range ones; every
    // check ends before anything moves.
    CheckIndex(seen[size_t(order[i])] ? -1 : order[i]);
    seen[size_t(order[i])] = true;
    moved |= order[i] != int(i);
  }
  // A shorter order leaves lines without a place and raises; a longer one must repeat an index and
  // has raised already. Example: order 2, 0, 1 puts the old third line first.
  if (order.size() < items_.size()) CheckIndex(-1);
  if (!moved) return;
  std::vector<Item> items;
  items.reserve(items_.size());
  for (int from : order) items.push_back(std::move(items_[size_t(from)]));
  items_ = std::move(items);
  Changed = true;
}

std::vector<std::string> TChangedStringlist::Lines() const {
  std::vector<std::string> r;
  r.reserve(items_.size());
  for (const auto& it : items_) r.push_back(it.text);
  return r;
}

// ---------------------------------------------------------------------------
// Header names and lines

std::string HeaderFieldPrefix(std::string_view name) {
  // "Subject" and " Subject: " both give "Subject: ": the name is trimmed, gets a colon unless it
  // ends with one, then a blank.
  const std::string_view trimmed = TrimmedView(name);
  if (trimmed.empty())
    throw Exception(
        Translate("FunctionToHeader-HeadernameEmpty", "Übergebener Headername ist leer!"));
  std::string n;
  n.reserve(trimmed.size() + 2);
  n += trimmed;
  if (n.back() != ':') n += ':';
  n += ' ';
  return n;
}

bool SplitHeaderLine(std::string_view line, std::string& name, std::string& value) {
  // An empty line or one starting with a blank is no field line.
  if (line.empty() || line[0] == ' ') return false;
  // Only a line without any colon falls back to "=", so "a=b: c" has the name "a=b".
  size_t p = line.find(':');
  if (p == std::string_view::npos) p = line.find('=');
  if (p == std::string_view::npos || p == 0) return false;
  // Blanks between the name and the separator belong to neither.
  size_t nameEnd = p;
  while (nameEnd > 1 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t')) --nameEnd;
  // The blank loop stops at 1, so the name keeps its first character; only one blank after the
  // separator goes: "Subject :  Hi" gives "Subject" and " Hi".
  size_t v = p + 1;
  if (v < line.size() && line[v] == ' ') ++v;
  name = std::string(line.substr(0, nameEnd));
  value = std::string(line.substr(v));
  return true;
}

bool IsValidHeaderName(std::string_view name, int& badPosition) {
  badPosition = 0;
  // Names of the local list pass whatever they hold, as the defaults with a blank need; other
  // bytes below 33 or above 128 fail, BadPosition counting from 1 and 0 when valid.
  if (name.empty() || HeaderOrderIndexOf(name) >= 0) return true;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = name[i];
    if (c < 33 || c > 128) {
      badPosition = int(i) + 1;
      return false;
    }
  }
  return true;
}

// Stricter: a name whose fifth byte is 128 passes IsValidHeaderName but fails here with
// BadPosition 5, again unless it is a local name.
bool IsFieldName(std::string_view name, int& badPosition) {
  if (!IsValidHeaderName(name, badPosition)) return false;
  if (HeaderOrderIndexOf(name) >= 0) return true;
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<unsigned char>(name[i]) > 126) {
      badPosition = int(i) + 1;
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// THeader

THeader::THeader(const TCharsets* charsets) : Charsets(charsets) {}

int THeader::Add(const std::string& s) {
  // With charsets the whole line, name included, is encoded before it is stored; AddRaw stores as
  // given even then.
  return TChangedStringlist::Add(Charsets ? EncodeHeader(*Charsets, s) : s);
}

void THeader::AddRaw(std::string line) {
  AddStored(std::move(line));
  Changed = true;
}

// The text before the first colon and blank; a line without that pair has no field name.
std::string THeader::FieldNameAt(int index) const {
  const std::string& line = Get(index);
  size_t p = line.find(": ");
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

int THeader::IndexOfField(std::string_view name) const {
  // The lines are matched against HeaderFieldPrefix(Name) without building
  // it: the trimmed name, its colon unless it has one, and a blank.
  const std::string_view n = TrimmedView(name);
  // Calling HeaderFieldPrefix raises its empty-name error here.
  if (n.empty()) HeaderFieldPrefix(name);  // raises
  const bool hasColon = n.back() == ':';
  // "Subject" gives 9 and needs a colon at offset 7 and a blank at 8, as in "Subject: Hi";
  // "Subject:" holds its colon and needs only the blank at 8.
  const size_t prefixLength = n.size() + (hasColon ? 1 : 2);
  for (int i = 0, count = GetCount(); i < count; ++i) {
    const std::string& line = Get(i);
    if (line.size() >= prefixLength && line[prefixLength - 1] == ' ' &&
        (hasColon || line[n.size()] == ':') && StartsText(n, line))
      return i;
  }
  return -1;
}

std::string THeader::GetFieldAt(int index, bool raw) const {
  const std::string& line = Get(index);
  size_t colon = line.find(':');
  // Without a colon the line still loses its first character, as the value
  // always starts two characters after the separator.
  size_t start = colon == std::string::npos ? 1 : colon + 2;
  const std::string_view value =
      start < line.size() ? std::string_view(line).substr(start) : std::string_view();
  // Raw, or a header without charsets, gives the stored bytes; a line ending right after the colon
  // gives an empty value.
  if (raw || !Charsets) return std::string(value);
  return DecodeStoredHeader(*Charsets, value);
}

std::string THeader::GetField(std::string_view name, bool raw) const {
  int i = IndexOfField(name);
  return i < 0 ? std::string() : GetFieldAt(i, raw);
}

bool THeader::SetField(std::string_view name, std::string_view value) {
  if (value.empty()) {
    // An empty value deletes the first line of the field and tells whether there was one.
    int i = IndexOfField(name);
    if (i < 0) return false;
    Delete(i);
    return true;
  }
  std::string line = HeaderFieldPrefix(name) + std::string(value);
  if (Charsets) line = EncodeHeader(*Charsets, line);
  int i = IndexOfField(name);
  if (i < 0) {
    TChangedStringlist::Add(line);
    return true;
  }
  // The new line is compared after encoding, so an unchanged value returns false and leaves
  // Changed alone.
  if (Get(i) == line) return false;
  Put(i, line);
  return true;
}

bool THeader::SetFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  // A field's lines are found by the name before their first colon. A name
  // with a colon of its own matches lines otherwise: such lists go one by one.
  auto keyOf = [](std::string_view name) {
    std::string_view n = TrimmedView(name);
    if (!n.empty() && n.back() == ':') n.remove_suffix(1);
    return n;
  };
  for (const auto& field : fields) {
    const std::string_view n = keyOf(field.first);
    // The whole list then goes through SetField in order, where an empty name raises.
    if (n.empty() || n.find(':') != std::string_view::npos) {
      bool changed = false;
      for (const auto& [name, value] : fields) changed |= SetField(name, value);
      return changed;
    }
  }
  // As in IndexOfField, a line counts only with a blank after its first colon; keys are
  // lower-cased, so names differing only in case share one.
  auto lineKey = [](std::string_view line) {
    const size_t colon = line.find(':');
    return colon != std::string_view::npos && colon + 1 < line.size() && line[colon + 1] == ' '
               ? LowerCase(line.substr(0, colon))
               : std::string();
  };
  // The header's lines and those appended, each kept at its place; the
  // places of each field's lines in header order.
  std::vector<std::string> lines = Lines();
  std::vector<bool> gone(lines.size(), false);
  std::unordered_map<std::string, std::set<size_t>> places;
  for (size_t i = 0; i < lines.size(); ++i)
    if (std::string key = lineKey(lines[i]); !key.empty()) places[std::move(key)].insert(i);
  // Each field acts as a SetField in order would: an empty value removes the first remaining line
  // of its name, a value rewrites it or appends. Deleted lines are only marked, so other places
  // stay valid.
  bool changed = false;
  for (const auto& [name, value] : fields) {
    // Example: "X-A: 1", "X-A: 2" with fields (X-A, empty), (X-A, 3) marks the first gone and
    // rewrites the second as "X-A: 3".
    std::set<size_t>& at = places[LowerCase(keyOf(name))];
    if (value.empty()) {
      if (at.empty()) continue;
      gone[*at.begin()] = true;
      at.erase(at.begin());
      changed = true;
      continue;
    }
    std::string line = HeaderFieldPrefix(name) + value;
    if (Charsets) line = EncodeHeader(*Charsets, line);
    size_t place;
    if (at.empty()) {
      place = lines.size();
      lines.push_back(line);
      gone.push_back(false);
    } else {
      place = *at.begin();
      if (lines[place] == line) continue;
      lines[place] = line;
      at.erase(at.begin());
    }
    changed = true;
    // Where the written line is found from now on.
    if (std::string key = lineKey(line); !key.empty()) places[std::move(key)].insert(place);
  }
  // Without a change the list is untouched; otherwise the kept lines replace it at once, which
  // sets Changed and gives each line object 0.
  if (!changed) return false;
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(lines[i]));
  Assign(kept);
  return true;
}

int THeader::IndexOfFieldLoosely(std::string_view name) const {
  std::string_view n = TrimmedView(name);
  if (n.empty()) HeaderFieldPrefix(name);  // raises
  // One trailing colon is dropped, a name that is only a colon finds nothing, and the colon must
  // follow the name directly, blank or not, so "Subject:Hi" is found.
  if (n.back() == ':') n.remove_suffix(1);
  if (n.empty()) return -1;
  for (int i = 0, count = GetCount(); i < count; ++i) {
    const std::string& line = Get(i);
    if (line.size() > n.size() && line[n.size()] == ':' && StartsText(n, line)) return i;
  }
  return -1;
}

std::string_view THeader::FieldValueLoosely(int index) const {
  const std::string_view line = Get(index);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  // Leading blanks and tabs are skipped; the view points into the stored line, is never decoded
  // and lasts only until that line changes.
  const size_t start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

std::string THeader::GetFieldLoosely(std::string_view name) const {
  const int i = IndexOfFieldLoosely(name);
  return i < 0 ? std::string() : std::string(FieldValueLoosely(i));
}

// A missing field goes to SetField, which appends it or does nothing for an empty value; a found
// one is deleted for an empty value.
bool THeader::SetFieldLoosely(std::string_view name, std::string_view value) {
  const int i = IndexOfFieldLoosely(name);
  if (i < 0 || value.empty()) {
    if (i < 0) return SetField(name, value);
    Delete(i);
    return true;
  }
  // An equal value is kept however it is spaced; otherwise the line is rewritten as "Name: value"
  // with the name as given.
  if (FieldValueLoosely(i) == value) return false;
  std::string line = HeaderFieldPrefix(name) + std::string(value);
  if (Charsets) line = EncodeHeader(*Charsets, line);
  if (Get(i) == line) return false;
  Put(i, line);
  return true;
}

// ---------------------------------------------------------------------------
// Local header names

namespace {

std::vector<std::string>& HeaderOrderStorage() {
  static std::vector<std::string> list;
  return list;
}

// Set before loading, so a failed load is never repeated.
bool headerOrderLoaded = false;

void LoadHeaderOrder() {
  auto& list = HeaderOrderStorage();
  // LoadTextFile clears the list for a missing file, so a missing or empty file both get the
  // defaults.
  LoadTextFile(ShippedFile("lHeader.txt"), list);
  if (!list.empty()) return;
  list = {"!MAIL FROM", "!RCPT TO"};
  // The defaults are in place before the file is written, so a read-only
  // program folder costs only the file.
  const std::string path = SettingsFile("lHeader.txt");
  try {
    ReplaceFileContent(path, JoinLines(list, "\r\n"));
  } catch (const EInOutError& e) {
    // The write error is raised again with the path and the first error's message.
    throw EInOutError(
        TranslateFmt("FileCreateError", "Datei %s kann nicht erstellt werden", {path}) + " (" +
        e.Message() + ")");
  }
}

}  // namespace

void InitHeaderOrder() {
  // A failure to write the default file is raised once; the defaults stay.
  if (headerOrderLoaded) return;
  headerOrderLoaded = true;
  LoadHeaderOrder();
}

// Each reader comes here, so the list is loaded on first use; callers get the list shared by all
// lookups.
std::vector<std::string>& HeaderOrder() {
  InitHeaderOrder();
  return HeaderOrderStorage();
}

// The first entry equal to Name as SameText compares, or -1; the header-name checks call it, so
// their first use loads the list.
int HeaderOrderIndexOf(std::string_view name) {
  const auto& list = HeaderOrder();
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], name)) return int(i);
  return -1;
}
