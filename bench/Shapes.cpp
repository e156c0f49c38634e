// Inputs whose cost must grow with their size alone: a header field folded
// over many lines, many header fields to sort, long References, many
// recipients, multiparts nested deep or inside many parts and never closed,
// many quoted lines wrapped by the mailer, many header lines at the start of
// the body. Each shape runs at two sizes, the second twice the first: the
// time per iteration should double too, and a ratio of four says a pass
// became quadratic again.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "../fuzz/FuzzSupport.h"
#include "ProgramDir.h"
#include "SysUtils.h"
#include "uArtikel.h"
#include "uCharsets.h"
#include "uEinstellungen.h"
#include "uKorrigiereArtikel.h"
#include "uTools.h"
#include "uVQSkript.h"

namespace {

const std::string kHead =
    "From: Max Muster <max@example.org>\r\nNewsgroups: de.test\r\nMessage-ID: <m@example.org>\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";

// Every header correction on, no script; Adjust sets more.
void Correct(benchmark::State& state, const std::string& text,
             const std::function<void(TVQEinstellungen&)>& adjust = {}) {
  SetUpScratchOnce("bench-shapes");
  TVQEinstellungen settings;
  LoadNewProfile(settings);
  settings.AutoFunctions = true;
  settings.CheckFromReplyFormat = settings.DelDoubleRe = settings.CheckSubjectKillWasAfterRe = true;
  settings.CheckReplaceSubject8Bits = settings.RecreateRCPT_To = settings.RecreateRCPT_To_Always = true;
  settings.HamsterheaderFirst = settings.SetLines = settings.FoldingReferences = true;
  settings.MaxReferencesLength = 998;
  if (adjust) adjust(settings);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CorrectText(settings, text, "bench.msg"));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Loaded and written back, without corrections.
void LoadAndWrite(benchmark::State& state, const std::string& text) {
  SetUpScratchOnce("bench-shapes");
  for (auto _ : state) {
    TArtikel article("utf-8", "utf-8", "utf-8");
    article.LoadFromString(text);
    benchmark::DoNotOptimize(article.GetText());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// A Subject of encoded words, one per folded line, as mailers fold.
void FoldedSubject(benchmark::State& state) {
  std::string text = kHead + "Subject:";
  for (int64_t i = 0; i < state.range(0); ++i) text += " =?UTF-8?Q?W=C3=B6rt" + IntToStr(i) + "?=\r\n";
  Correct(state, text + "\r\nText.\r\n");
}

// A To field of addresses with encoded names, one per folded line.
void FoldedRecipients(benchmark::State& state) {
  std::string text = kHead + "Subject: x\r\nTo:";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += std::string(i ? ",\r\n" : "") + " =?UTF-8?Q?N=C3=A4me_" + IntToStr(i) + "?= <a" + IntToStr(i) +
            "@example.org>";
  Correct(state, text + "\r\n\r\nText.\r\n");
}

// Fields to sort, every other one under a name of the list.
void SortManyFields(benchmark::State& state) {
  std::string text = "Path: x\r\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += i % 2 ? "Newsgroups: de.test." + IntToStr(i) + "\r\n" : "X-Field-" + IntToStr(i) + ": value\r\n";
  Correct(state, text + kHead + "Subject: x\r\n\r\nText.\r\n",
          [](TVQEinstellungen& settings) { settings.SortHeader = "From,Subject,Newsgroups,To"; });
}

// References on one line, shortened and folded.
void LongReferences(benchmark::State& state) {
  std::string text = kHead + "Subject: Re: x\r\nReferences:";
  for (int64_t i = 0; i < state.range(0); ++i) text += " <id" + IntToStr(i) + ".abcdef@example.org>";
  Correct(state, text + "\r\n\r\nText.\r\n");
}

// Multiparts nested as deep as the argument, each with a text part of its
// own, none closed: the output closes every level.
void NestedOpenMultiparts(benchmark::State& state) {
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string b = "--b" + IntToStr(i) + "\r\n";
    text += b + "Content-Type: text/plain\r\n\r\nSome text of the level.\r\nAnd more of it.\r\n";
    text += b + "Content-Type: multipart/mixed; boundary=b" + IntToStr(i + 1) + "\r\n\r\n";
  }
  LoadAndWrite(state, text);
}

// Parts each holding a multipart never closed.
void PartsOpenInside(benchmark::State& state) {
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "--b\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  LoadAndWrite(state, text + "--b--\r\n");
}

// Quoted lines wrapped by the mailer, each joined with the next.
void WrappedQuoteLines(benchmark::State& state) {
  std::string text = kHead + "Subject: x\r\n\r\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "> Dies ist eine recht lange zitierte Zeile aus dem Artikel davor, mit\r\nWorten.\r\n";
  Correct(state, text, [](TVQEinstellungen& settings) { settings.KillOEWordWraps = true; });
}

// "X-" lines at the start of the body, taken into the header.
void HeaderLinesInTheBody(benchmark::State& state) {
  std::string text = kHead + "Subject: x\r\n\r\n";
  for (int64_t i = 0; i < state.range(0); ++i) text += "X-Body-" + IntToStr(i) + ": v\r\n";
  Correct(state, text + "\r\nText.\r\n", [](TVQEinstellungen& settings) { settings.AllowXHeader = true; });
}

}  // namespace

BENCHMARK(FoldedSubject)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FoldedRecipients)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SortManyFields)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongReferences)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(NestedOpenMultiparts)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartsOpenInside)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(WrappedQuoteLines)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(HeaderLinesInTheBody)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
