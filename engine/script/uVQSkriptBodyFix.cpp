// The script object's body corrections on the current MIME part: thin members
// over the rules of uBodyFix.
#include "SysUtils.h"
#include "uArtikel.h"
#include "uBodyFix.h"
#include "uEinstellungen.h"
#include "uMIMEInfo.h"
#include "uVQSkript.h"

void TVQSkript::CheckBody() {
  if (LowerCase(Trim(Article->Header.GetField("X-Check-Body", true))) == "false") return;
  TMIMEPart* part = CurrentPart();
  if (!part) return;
  CheckBodyLines(part->Body(), TQuoteOptions::FromProfile(*Settings));
}

void TVQSkript::DeleteEmptyLinesAtEnd() {
  TMIMEPart* part = CurrentPart();
  if (!part) return;
  // The body is parsed first: only then does the part know its signature.
  TBody& body = part->Body();
  ::DeleteEmptyLinesAtEnd(body, part->HasSignature() ? &part->Sig() : nullptr);
}

void TVQSkript::DeleteBlanksAtEndOfLines() {
  TMIMEPart* part = CurrentPart();
  if (!part) return;
  const TMIMEInfo info = part->GetMIMEInfo();
  const uint8_t cls = info.ContentClass;
  if (cls != ccTextPlain && cls != ccTextHtml && cls != ccText) return;
  const size_t keep = !info.Flowed ? 0 : info.DelSp ? 2 : 1;
  ::DeleteBlanksAtEndOfLines(part->Body(), keep);
  ::DeleteBlanksAtEndOfLines(part->Sig(), keep);
}

void TVQSkript::RepairOEQuotings() {
  if (TMIMEPart* part = CurrentPart()) RepairOEQuoteLines(part->Body());
}

void TVQSkript::FixOEBeginBug() {
  TMIMEPart* part = CurrentPart();
  if (!part) return;
  const bool body = HasOEBeginBug(part->Body());
  const bool sig = HasOEBeginBug(part->Sig());
  if (body || sig) Article->Header.AddRaw("X-CopyIf-OE-Begin-Bug: Fixed!");
}
