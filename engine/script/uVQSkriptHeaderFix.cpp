// The script object's automatic header corrections: thin members over the
// rules of uHeaderFix, on the message header with the script's header charsets.
#include "SysUtils.h"
#include "uArtikel.h"
#include "uHeader.h"
#include "uEinstellungen.h"
#include "uHeaderFix.h"
#include "uMIMEInfo.h"
#include "uVQSkript.h"

namespace {

// The script's header charsets, reading raw 8-bit header text in the charset
// the article declares for its text.
const TCharsets& ArticleCharsets(TCharsets& charsets, const TArtikel& article) {
  charsets.DeclaredCharset = article.HeaderCharsets.DeclaredCharset;
  return charsets;
}

}  // namespace

void TVQSkript::AutoFixHeaders() {
  FixSubjectAndReferences();
  if (Settings->CheckMIMEHeaders) OptimizeMIMEHeader();
  TakeBodyHeaders();
}

void TVQSkript::FixSubjectAndReferences() {
  FixHeaderLines(Article->Header, *Settings, ArticleCharsets(*HeaderCharsets, *Article));
}

void TVQSkript::OptimizeMIMEHeader() {
  OptimizeHeaderEncoding(Article->Header, ArticleCharsets(*HeaderCharsets, *Article));
}

void TVQSkript::TakeBodyHeaders() {
  // Signed content keeps even the header lines at its top.
  if (IsSignedOrEncryptedType(Article->Header.GetFieldLoosely("Content-Type"))) return;
  // Only the message's own text: the lines of an attached file stay in the
  // file and never reach the header.
  TMIMEPart* part = Article->Parts.Items(0);
  if (part == nullptr) return;
  if (part->GetMIMEInfo().ContentClass != ccTextPlain || part->IsAttachedFile()) return;
  TakeHeadersFromBody(part->Body(), Settings->AllowXHeader, Settings->AllowAnyHeader, *HList);
}

void TVQSkript::SortHeader(const std::string& list) { SortHeaderFields(Article->Header, list); }

void TVQSkript::RecreateRcptTo(bool always) { RecreateRcptToLines(Article->Header, always); }

void TVQSkript::ConvertHeaderTo8Bit() {
  ConvertHeaderLinesTo8Bit(Article->Header, ArticleCharsets(*HeaderCharsets, *Article));
}

void TVQSkript::FixOEKillFalseReBug() {
  FixOEKillFalseReSubject(Article->Header, ArticleCharsets(*HeaderCharsets, *Article));
}
