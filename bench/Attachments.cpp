// Saving many attachments of one name with ActionIfAttExists=2: each part gets
// the next numbered name. The time per part stays the same when the number
// of parts doubles.
#include <benchmark/benchmark.h>

#include <filesystem>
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

const std::string& Home() { return SetUpScratchOnce("bench-attachments"); }

// Builds one multipart/mixed message: a plain text part, then Parts base64 parts that all carry
// the file name "same.bin", so every part after the first finds that name already taken.
std::string Message(int parts) {
  std::string text =
      "From: Max Muster <max@example.org>\r\nNewsgroups: de.test\r\nSubject: Anhang\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nDie Dateien.\r\n";
  for (int i = 0; i < parts; ++i)
    text += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"same.bin\"\r\n\r\nAAECAwQFBgc=\r\n";
  return text + "--b--\r\n";
}

void SaveAttachmentsOfOneName(benchmark::State& state) {
  const std::string folder = Home() + "att";
  TVQEinstellungen settings;
  LoadNewProfile(settings);
  settings.SaveAttachments = true;
  settings.SaveAttachmentsDir = folder;
  // 2 is the index of "Umbenennen", the third entry of the configuration window's list for an
  // existing file name.
  settings.ActionIfAttExists = 2;
  const std::string text = Message(int(state.range(0)));
  for (auto _ : state) {
    // Emptying the folder and loading the article are left out of the time, so each timed run
    // starts with no saved file and measures only the script and the correction.
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    TArtikel article(InternalCharsetName(), settings.BodyCharsets, settings.HeaderCharsets);
    article.LoadFromString(text);
    state.ResumeTiming();
    TVQSkript script("bench.msg", &article, &settings);
    benchmark::DoNotOptimize(KorrigiereArtikel(script, settings, article));
  }
  // Counting the parts as items turns the total into a rate per part, which can be compared across
  // both sizes.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(SaveAttachmentsOfOneName)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
