// Between the script and the message model: the header lines collected from
// text bodies, options set by the script for the rest of the run, the 8-bit
// test, and a part saved to a file and replaced by a reference to it.
#include <algorithm>

#include "ProgramDir.h"
#include "Prompter.h"
#include "SysUtils.h"
#include "Translate.h"
#include "uArtikel.h"
#include "uEinstellungen.h"
#include "uGetStr.h"
#include "uHeader.h"
#include "uHeaderCoding.h"
#include "uMIMEInfo.h"
#include "uTools.h"
#include "uVQSkript.h"

namespace {

bool Has8Bit(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 127; });
}

constexpr std::string_view kSavedAsStart = "Saved as <file://";

// A part saved by an earlier correction holds only the line that points at
// its file: saving that line again would put it in place of the file.
bool IsSavedReference(std::string_view body) {
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n' || body.back() == ' ' ||
                           body.back() == '\t'))
    body.remove_suffix(1);
  return body.starts_with(kSavedAsStart) && body.ends_with('>') &&
         body.find_first_of("\r\n") == std::string_view::npos;
}

// Empties the override lists however the reload ends: left behind, they would
// bypass the file in every later Load.
class TOverrideScope {
public:
  TOverrideScope(TEinstellungen& settings, const std::vector<std::string>& keys,
                 const std::vector<std::string>& values)
      : settings_(settings) {
    settings_.OverrideKeys = keys;
    settings_.OverrideValues = values;
  }
  ~TOverrideScope() {
    settings_.OverrideKeys.clear();
    settings_.OverrideValues.clear();
  }
  TOverrideScope(const TOverrideScope&) = delete;
  TOverrideScope& operator=(const TOverrideScope&) = delete;

private:
  TEinstellungen& settings_;
};

}  // namespace

void TVQSkript::DeleteHeaderEntry(const std::string& name) {
  if (Trim(name).empty()) return;
  const std::string prefix = name + ": ";
  for (int i = 0; i < HList->Count(); ++i) {
    const std::string& line = HList->Get(i);
    if (line.size() >= prefix.size() && SameText(std::string_view(line).substr(0, prefix.size()), prefix)) {
      HList->Delete(i);
      return;
    }
  }
}

void TVQSkript::ApplyHHeaders() {
  Article->SetCurrentPart(1);
  std::vector<std::pair<std::string, std::string>> fields;
  for (int i = 0; i < HList->Count(); ++i) {
    std::string name, value;
    if (!SplitHeaderLine(HList->Get(i), name, value) || Trim(name).empty()) continue;
    fields.emplace_back(std::move(name), std::move(value));
  }
  Article->Header.SetFields(fields);
}

bool TVQSkript::SetOption(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = LowerCase(Trim(text.substr(0, eq)));
  const std::string valueText = Trim(text.substr(eq + 1));

  std::string value;
  std::string expression = valueText;
  if (!InterpreteString(expression, value) || !Trim(expression).empty()) value = valueText;

  const auto at = std::find(ChangedOptions.begin(), ChangedOptions.end(), key);
  if (at != ChangedOptions.end()) {
    ChangedOptionValues[static_cast<size_t>(at - ChangedOptions.begin())] = value;
  } else {
    ChangedOptions.push_back(key);
    ChangedOptionValues.push_back(value);
  }

  TOverrideScope scope(*Settings, ChangedOptions, ChangedOptionValues);
  Settings->Load(false);
  return true;
}

bool TVQSkript::Has8BitChars() {
  TMIMEPart* part = CurrentPart();
  if (part != nullptr) {
    if (Has8Bit(part->Body().GetInternalText())) return true;
    if (const TChangedStringlist* intro = part->GetNamedList("Intro"))
      for (int i = 0; i < intro->Count(); ++i)
        if (Has8Bit(intro->Get(i))) return true;
    // Reading the signature must not forget that a delimiter was seen.
    const bool sigFound = part->SigFound;
    const bool sig8Bit = Has8Bit(part->Sig().GetInternalText());
    part->SigFound = sigFound;
    if (sig8Bit) return true;
  }
  return std::any_of(LinesToAppend.begin(), LinesToAppend.end(),
                     [](const std::string& line) { return Has8Bit(line); });
}

TSaveNames& TVQSkript::NamesForSaving() {
  if (!SaveNames && !ownSaveNames_) ownSaveNames_ = std::make_unique<TSaveNames>();
  TSaveNames& names = SaveNames ? *SaveNames : *ownSaveNames_;
  // Made again when the profile's files changed (a script line may change
  // the profile), not for every part of a message of many.
  std::string key = Settings->FilePath + '\0' + Settings->HeaderDef + '\0' + Settings->SigFile;
  for (const std::string& include : includedFiles_) key += '\0' + include;
  if (key == names.ProgramKey) return names;
  names.ProgramKey = std::move(key);
  TProtectedNames& program = names.Program;
  program.Clear();
  for (const std::string& folder : {SettingsDir(), ProgramDir(), NativePath(GetFilePath())})
    if (!folder.empty()) program.ProtectFolder(folder);
  for (const char* shipped : {"charsets.dat", "lHeader.txt", "Tidelarn.dat"})
    program.ProtectFile(ShippedFile(shipped));
  if (const std::string script = GetScriptFileName(); !script.empty())
    program.ProtectFile(script);
  for (const std::string& include : includedFiles_) program.ProtectFile(include);
  if (!Trim(Settings->SigFile).empty()) program.ProtectFile(NativePath(ExpandFileName(Settings->SigFile)));
  return names;
}

void TVQSkript::SavePart(const std::string& folder, const std::string& fileName, uint8_t mode) {
  TMIMEPart* part = CurrentPart();
  if (part == nullptr) return;
  std::string decoded;
  if (part->GetMIMEInfo().Encoding == meOther) {
    // Usenet's uuencode is decoded too; what cannot be decoded is not saved
    // as its encoded text: it stays in the message.
    const THeader& header = Article->Parts.IsSplit() ? part->Header() : Article->Header;
    const std::string encoding = LowerCase(Trim(header.GetFieldLoosely("Content-Transfer-Encoding")));
    bool ok = true;
    if (encoding == "x-uuencode" || encoding == "x-uue" || encoding == "uuencode")
      decoded = DecodeUuencodeBytes(part->BodyText(), ok);
    else if (encoding == "binary")
      decoded = part->BodyText();
    else
      ok = false;
    if (!ok) {
      SayOnStderr(TranslateFmt("SavePart.NotDecodable",
                               "Der Teil \"%s\" wird nicht gespeichert: seine Transferkodierung "
                               "\"%s\" kann nicht dekodiert werden",
                               {fileName, encoding}));
      return;
    }
  } else {
    decoded = part->GetDecodedBody();
  }
  if (IsSavedReference(decoded)) return;
  std::string written;
  SaveToUniqueFile(folder, fileName, decoded, written, mode, &NamesForSaving());
  if (written.empty()) return;
  // An absolute path already begins with the slash that follows the host.
  std::string_view path = written;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string reference =
      std::string(kSavedAsStart) + "localhost/" + FileUrlEncode(path) + ">";
  const uint8_t encoding = part->GetMIMEInfo().Encoding;
  // The note names the file by the bytes of its path and has no charset of
  // its own: converted into the charset guessed from the part's binary
  // content it would no longer name the file.
  part->Body().Clear();
  part->Body().SetCharset("");
  part->Body().SetInternalText(reference);
  // The whole decoded part is in the file: nothing of it stays behind a
  // signature delimiter it happened to contain.
  part->Sig().Clear();
  if (encoding == meQuotedPrintable || encoding == meBase64 || encoding == meOther)
    part->SetTransferEncoding(me8Bit);
}

std::string FileUrlEncode(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (const char c : path) {
    switch (c) {
      case '"': case '#': case '%': case '<': case '>': case '[': case '\\':
      case ']': case '^': case '`': case '{': case '|': case '}':
        result += '%';
        result += ByteToHex(static_cast<uint8_t>(c));
        break;
      default:
        result += c;
        break;
    }
  }
  return result;
}
