// The MIME structure of real mail through the built runner: each message
// corrected twice, with the bundled sample profile and with every correction
// on, under the default and a windows-1252 internal charset. The first run
// must read the structure as readers do; the second must change nothing.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 (KOI8-R, Shift_JIS,
// UTF-8) from reaching std::tolower as negative values. The length never changes, so offsets found
// in the lowered copy hold in the original.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text converted by the system's converter; empty when it does not convert.
std::string Convert(const std::string& text, const char* from, const char* to) {
  // iconv_open takes the target charset first, then the source; a pair the system does not know
  // yields -1 and an empty result.
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return {};
  // The buffer is four times the input plus 16 bytes, so one iconv call has room for growth such
  // as single-byte text widening to UTF-8; if it still runs out, iconv fails with E2BIG and the
  // whole result is empty.
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  // iconv returns (size_t)-1 on an invalid or cut-off sequence as well as on a full buffer; any of
  // these empties the result, so a failed conversion looks like empty input.
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1);
  iconv_close(cd);
  // ol is the room still left, so out.size() - ol is what was written: a 9-byte input gets a
  // 52-byte buffer, and 11 bytes written leave ol at 41.
  out.resize(out.size() - ol);
  return ok ? out : std::string();
}

// Header and body of a message or part, split at the first empty line.
std::pair<std::string, std::string> Split(const std::string& text) {
  // Both separators are searched so CRLF and LF-only messages split alike; "\r\n\r\n" holds no
  // "\n\n", so the two never match at the same spot.
  const size_t crlf = text.find("\r\n\r\n"), lf = text.find("\n\n");
  // LF wins when it comes first or when there is no CRLF blank line; with neither found, npos <
  // npos is false but crlf == npos still picks this branch, and the whole text becomes the header
  // with an empty body.
  if (lf < crlf || crlf == std::string::npos) {
    if (lf == std::string::npos) return {text, ""};
    // The header keeps its last line end and the body starts after the blank line: "A: b\n\nX"
    // gives lf 4, header "A: b\n", body "X".
    return {text.substr(0, lf + 1), text.substr(lf + 2)};
  }
  // Likewise for CRLF: "A: b\r\n\r\nX" gives crlf 4, header "A: b\r\n", body "X".
  return {text.substr(0, crlf + 2), text.substr(crlf + 4)};
}

// The value of field Name (lower-case) as readers find it, whatever blanks
// follow the colon, and how often the header holds it.
std::string Field(const std::string& header, const std::string& name) {
  // The leading newline lets a field on the first header line match as a line start; in the
  // prefixed copy the match index is that newline, which puts the name at the same index in the
  // original, colon right after. Name must be lower-case, and only the first occurrence is read.
  const size_t at = ("\n" + Lower(header)).find("\n" + name + ":");
  if (at == std::string::npos) return {};
  // Skips spaces and tabs after the colon, so "Content-Type:\tmultipart/alternative" and
  // "Content-Type:   text/plain" both yield the bare type.
  const size_t start = header.find_first_not_of(" \t", at + name.size() + 1);
  // The value stops at the first CR or LF, so a folded continuation line is not part of it.
  return header.substr(start, header.find_first_of("\r\n", start) - start);
}
// Counts every line starting with the name and a colon in any case, so a field the run adds beside
// an existing one, with other spelling or spacing, counts as 2.
int Count(const std::string& header, const std::string& name) {
  int n = 0;
  const std::string lower = "\n" + Lower(header);
  // p is the newline of the last match; ++p steps past it so the same line is not found again.
  for (size_t p = 0; (p = lower.find("\n" + name + ":", p)) != std::string::npos; ++p) ++n;
  return n;
}

// Finds "name=" anywhere in the lower-cased value. A quoted value keeps its case, since a boundary
// must match the delimiter lines byte for byte; an unquoted one is lower-cased and ends at ';', a
// blank or a line end: boundary="XX" gives "XX", charset=Shift_JIS gives "shift_jis".
std::string Param(const std::string& value, const std::string& name) {
  size_t at = Lower(value).find(name + "=");
  if (at == std::string::npos) return {};
  at += name.size() + 1;
  if (value[at] == '"') return value.substr(at + 1, value.find('"', at + 1) - at - 1);
  return Lower(value.substr(at, value.find_first_of("; \t\r\n", at) - at));
}

// Decodes quoted-printable: "=XX" becomes one byte, and "=" before a line end is a soft break that
// vanishes.
std::string Unquote(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '=' with fewer than two characters after it is copied as is, so a trailing "=" or "=A"
    // never reads past the end.
    if (text[i] != '=' || i + 2 >= text.size()) {
      out += text[i];
    } else if (text[i + 1] == '\r' || text[i + 1] == '\n') {
      // Skips the soft break's line end: two characters for "=\r\n", one for "=\n".
      i += text[i + 1] == '\r' ? 2 : 1;
    } else {
      // Two hex digits make one byte: "Gr=FC=DFe" becomes G, r, 0xFC, 0xDF, e, which the checks
      // read as "Grüße".
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

// The text parts of a message in UTF-8, one after the other.
std::string Text(const std::string& message) {
  // Recursive calls pass each part with its own header, so nested multiparts are flattened depth
  // first.
  const auto [header, body] = Split(message);
  const std::string type = Field(header, "content-type");
  const std::string boundary = Param(type, "boundary");
  // A boundary parameter alone marks a multipart; its parts are walked by "--boundary" lines
  // whatever the declared type.
  if (!boundary.empty()) {
    std::string all;
    const std::string dashes = "--" + boundary;
    for (size_t p = body.find(dashes); p != std::string::npos;) {
      // "--boundary--" closes the walk, so text after it is ignored.
      if (body.compare(p + dashes.size(), 2, "--") == 0) break;
      // The part starts after the delimiter line's newline and runs to the next delimiter, so the
      // line end before that delimiter stays inside the part.
      const size_t start = body.find('\n', p) + 1;
      const size_t next = body.find(dashes, start);
      // Each part's text is followed by "|", including non-text parts that give nothing: text,
      // HTML and GIF parts yield "text|page||".
      all += Text(body.substr(start, next == std::string::npos ? std::string::npos : next - start)) + "|";
      p = next;
    }
    return all;
  }
  if (!type.empty() && !Lower(type).starts_with("text/")) return {};
  // Only quoted-printable is decoded; base64 and 8bit bodies are taken as they stand.
  const std::string bytes =
      Lower(Field(header, "content-transfer-encoding")) == "quoted-printable" ? Unquote(body) : body;
  std::string charset = Param(type, "charset");
  // Without a charset the bytes are tried as UTF-8: Convert empties invalid input, so sizes match
  // only for valid UTF-8 or an empty body; otherwise windows-1252 is assumed, as for the
  // "Gr=FC=DFe" mail with no Content-Type.
  if (charset.empty())
    charset = Convert(bytes, "UTF-8", "UTF-8").size() == bytes.size() ? "utf-8" : "windows-1252";
  // An unknown charset or bytes invalid in it give an empty string, in which the checks then find
  // nothing.
  return Convert(bytes, charset.c_str(), "UTF-8");
}

struct World {
  bool allOn;  // every correction on, else the sample profile
  std::string dir;
  // Sorted so listings from both runs compare equal whatever the directory order; the att folder
  // must exist, which the setup creates.
  std::vector<std::string> Saved() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/att")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// name is both the file stem under messages/ and the trace label; check sees the original text and
// the first run's output.
struct Mail {
  const char* name;
  std::string text;
  std::function<void(const World&, const std::string& original, const std::string& first)> check;
};

// fields must bring the header's blank line itself; eol lets LF-only messages be built. The "AW:"
// subject is what some checks expect to read "Re: Test" after the run.
std::string Head(const std::string& name, const std::string& fields, const std::string& eol = "\r\n") {
  return "From: Ben <ben@example.org>" + eol + "Newsgroups: de.test" + eol + "Subject: AW: Test" + eol +
         "Message-ID: <" + name + "@example.org>" + eol + fields;
}

// The mails in one folder, corrected twice under each profile and internal charset.
void CorrectTwice(const std::vector<Mail>& mails) {
  // The sample profile and header.def come from the source tree, not the build folder.
  const fs::path sample = fs::path(TIDELARN_SOURCE_DIR) / "data/sample";
  // Four settings per call: sample profile or every correction, each with the default internal
  // charset ("") and windows-1252.
  for (const bool allOn : {false, true}) {
    for (const char* internal : {"", "windows-1252"}) {
      SCOPED_TRACE(std::string(allOn ? "every correction" : "sample profile") + ", internal '" + internal +
                   "'");
      PlainDir dir;  // its path goes into a script line (the signature file)
      TempDir home;
      const std::string exe = InstallOnlyVQ(dir.Path());
      std::string ini = ReadFile((sample / "Tidelarn.ini").string());
      // Every @WORK@ becomes the work folder's path; 6 is the placeholder's length.
      for (size_t p; (p = ini.find("@WORK@")) != std::string::npos;) ini.replace(p, 6, dir.Path());
      const std::string work = dir.Path();
      // Appended after the sample's text: the signature, saved pages and attachments all point
      // into the work folder, attachments into att/, which Saved() lists.
      if (allOn)
        ini += "RightTrimLines=1\r\nBlankBeforeSig=1\r\nSigFile=" + work + "/sig.txt\r\nDefaultEncoding=1\r\n"
               "Convert8Bit=1\r\nConvertQP=1\r\nConvertBase64=1\r\nMinBodyCharset=1\r\nHTML2Text=1\r\n"
               "SaveHTMLAs=" + work + "/html/*.html\r\nSaveAttachments=1\r\nSaveAttachmentsDir=" + work +
               "/att/\r\nKillOEWordWraps=1\r\nCheckMIMEHeaders=1\r\nSetLines=1\r\n";
      WriteFile(dir / "Tidelarn.ini", ini);
      WriteFile(dir / "sig.txt", "Max\r\n");
      // The default internal charset is tested by writing no Specials.ini at all.
      if (*internal)
        WriteFile(dir / "Specials.ini", std::string("[Charsets]\r\nInternal=") + internal + "\r\n");
      fs::copy_file(sample / "header.def", dir / "header.def");
      fs::create_directories(dir / "messages");
      fs::create_directories(dir / "att");
      // The same files serve both runs: the second run reads what the first wrote.
      for (const Mail& m : mails) WriteFile(dir / ("messages/" + std::string(m.name) + ".msg"), m.text);
      const World world{allOn, dir.Path()};
      std::map<std::string, std::string> first;
      std::vector<std::string> saved;
      for (int run = 1; run <= 2; ++run) {
        // Empty DISPLAY and WAYLAND_DISPLAY keep the runner windowless, fixed locale and time zone
        // keep output machine-independent, and HOME and the XDG folders point into a temporary
        // folder.
        const ProcessResult r = RunProcess(
            exe, {"News"},
            {"TIDELARN_HOME=" + dir.Path(), "TIDELARN_NEWSSERVER=" + dir.Path(), "HOME=" + home.Path(),
             "XDG_CONFIG_HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + home.Path(),
             "DISPLAY=", "WAYLAND_DISPLAY=", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC0"},
            dir.Path());
        // An ASSERT in this helper returns from it, so a failed run also skips the remaining
        // settings.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const Mail& m : mails) {
          SCOPED_TRACE(m.name);
          const std::string out = ReadFile(dir / ("messages/" + std::string(m.name) + ".msg"));
          if (run == 1) {
            // Checks see only the first output; that output becomes the reference for the second
            // run.
            m.check(world, m.text, out);
            first[m.name] = out;
          } else {
            EXPECT_EQ(out, first[m.name]) << "changed again";
          }
        }
        if (run == 1) saved = world.Saved();
      }
      // The second run must neither save another attachment nor remove one: p.gif saved once stays
      // the only file.
      EXPECT_EQ(world.Saved(), saved);
    }
  }
}

std::string Koi8(const std::string& utf8) {
  return Convert(utf8, "UTF-8", "KOI8-R");
}

// Body of the image/gif attachment in the multipart mail, expected in att/ as p.gif.
const std::string kGifBase64 = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// The text reads as Want (blanks, quote marks and line ends aside), from its start.
void ReadsAs(const std::string& out, const std::string& want) {
  // CoreText is applied to both sides and the position must be 0: the wanted text must begin the
  // message's text, not merely occur in it; no match gives npos and fails.
  EXPECT_EQ(CoreText(Text(out)).find(CoreText(want)), 0u) << out;
}

}  // namespace

TEST(MimeStructureRun, MimeFieldsWithoutMimeVersionMakeItMime) {
  const std::string koi8Text = "Вася писал:\r\n>Привет  \r\n\r\nОтвет.  \r\n";
  CorrectTwice({
      {"koi8",
       Head("koi8", "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
           Koi8(koi8Text),
       [&](const World&, const std::string&, const std::string& out) {
         ReadsAs(out, koi8Text);
         // The run may add a MIME-Version but never a second one, and no Content-Type beside the
         // existing one.
         EXPECT_LE(Count(Split(out).first, "mime-version"), 1) << out;
         EXPECT_EQ(Count(Split(out).first, "content-type"), 1) << out;
       }},
      {"encoding", Head("encoding", "Content-Transfer-Encoding: quoted-printable\r\n\r\n") + "Gr=FC=DFe  \r\n",
       [](const World&, const std::string&, const std::string& out) { ReadsAs(out, "Grüße"); }},
      {"multipart",
       Head("multipart", "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n") +
           "--XX\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHallo  \r\n\r\n--XX\r\n"
           "Content-Type: text/html; charset=us-ascii\r\n\r\n<html><body><p>Hallo Welt</p></body></html>\r\n"
           "--XX\r\nContent-Type: image/gif; name=\"p.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"p.gif\"\r\n\r\n" +
           kGifBase64 + "\r\n--XX--\r\n",
       [](const World& w, const std::string&, const std::string& out) {
         // The closing delimiter and its CRLF must stay at the very end.
         EXPECT_TRUE(out.ends_with("\r\n--XX--\r\n")) << out;
         EXPECT_LE(Count(Split(out).first, "mime-version"), 1) << out;
         if (!w.allOn) return;
         // The signature goes into the text part, the page becomes text and
         // the image is saved, all in the first run.
         EXPECT_LT(out.find("-- \r\nMax\r\n"), out.find("\r\n--XX", out.find("--XX") + 4)) << out;
         // No text/html anywhere means the page was replaced by text, not merely joined by it.
         EXPECT_EQ(Lower(out).find("text/html"), std::string::npos) << out;
         EXPECT_EQ(w.Saved(), std::vector<std::string>{"p.gif"});
       }},
  });
}

TEST(MimeStructureRun, FlowedTextKeepsItsSoftBreaks) {
  const std::string body =
      "Anna schrieb:\r\n> Ein Satz, der   \r\n> weitergeht.\r\n\r\nGrüße und ein Absatz, \r\n"
      "der weitergeht.  \r\n\r\n-- \r\nBen\r\n";
  const std::string cjk = "日本語の文章が   \r\n続きます。\r\nWort   \r\nEnde  \r\n";
  CorrectTwice({
      {"flowed",
       Head("flowed",
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8; format=flowed\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n") +
           body,
       [](const World&, const std::string&, const std::string& out) {
         const std::string text = Text(out);
         // Blanks before a soft break shrink to the one that marks it: "der   " becomes "der ",
         // "weitergeht.  " becomes "weitergeht. ".
         EXPECT_NE(text.find("> Ein Satz, der \r\n> weitergeht.\r\n"), std::string::npos) << text;
         EXPECT_NE(text.find("ein Absatz, \r\nder weitergeht. \r\n"), std::string::npos) << text;
         // The signature separator keeps its one blank.
         EXPECT_NE(text.find("\r\n-- \r\nBen"), std::string::npos) << text;
       }},
      // Plain ASCII keeps the label that makes it flowed.
      {"ascii",
       Head("ascii", "MIME-Version: 1.0\r\nContent-Type: text/plain; format=flowed\r\n\r\n") +
           "Ein Absatz,   \r\nder weitergeht.\r\n",
       [](const World&, const std::string&, const std::string& out) {
         // The format=flowed label must survive in Content-Type even without a charset.
         EXPECT_NE(Field(Split(out).first, "content-type").find("format=flowed"), std::string::npos) << out;
         EXPECT_NE(Text(out).find("Absatz, \r\nder"), std::string::npos) << out;
       }},
      // With delsp=yes the soft break's blank is no text: the one before it is.
      {"delsp",
       Head("delsp",
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8; format=flowed; "
            "delsp=yes\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
           cjk,
       [](const World&, const std::string&, const std::string& out) {
         const std::string text = Text(out);
         // "が   " keeps two blanks: reading drops one as the soft break's and keeps the other as
         // text; "Ende  " stays as it was.
         EXPECT_NE(text.find("日本語の文章が  \r\n続きます。\r\nWort  \r\nEnde  \r\n"), std::string::npos)
             << text;
       }},
  });
}

TEST(MimeStructureRun, WrappedQuoteLinesAreJoinedInOneRun) {
  // The quote line is 60 characters: "> ", 56 a's and "xx".
  const std::string quoted = "> " + std::string(56, 'a') + "xx";
  CorrectTwice({
      {"wrapped",
       Head("wrapped", "") + "\r\nAnna schrieb:\r\n" + quoted +
           "\r\nAbsender und\r\nEnde davon.\r\n\r\nAntwort.\r\n",
       [&](const World& w, const std::string&, const std::string& out) {
         // The two unquoted lines after it are its wrapped rest, joined back with single blanks.
         const std::string joined = quoted + " Absender und Ende davon.\r\n";
         // Comparing with allOn checks both ways: joined with every correction, left apart under
         // the sample profile.
         EXPECT_EQ(out.find(joined) != std::string::npos, w.allOn) << out;
       }},
  });
}

TEST(MimeStructureRun, TextAfterTheEndOfAPageIsKept) {
  CorrectTwice({
      {"footer",
       Head("footer", "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"A\"\r\n\r\n") +
           "--A\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHallo\r\n--A\r\n"
           "Content-Type: text/html; charset=us-ascii\r\n\r\n<HTML><BODY><p>Hallo</p></BODY></HTML>\r\n"
           "Get more from the Web\r\n--A--\r\n",
       [](const World& w, const std::string&, const std::string& out) {
         // The page turned into text keeps it.
         if (w.allOn) {
           // Under the sample profile only the two-run stability is checked here.
           EXPECT_EQ(Lower(out).find("text/html"), std::string::npos) << out;
           EXPECT_NE(Text(out).find("Get more from the Web"), std::string::npos) << out;
         }
       }},
  });
}

TEST(MimeStructureRun, SignedAndEncryptedBytesStayInAnLfFile) {
  // Complete multipart/signed with CRLF ends, put into LF files below, where its bytes must stay
  // as they are.
  const std::string signedPart =
      "Content-Type: multipart/signed; micalg=pgp-sha256; protocol=\"application/pgp-signature\"; "
      "boundary=\"S1\"\r\n\r\n--S1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nText  "
      "\r\n>>quote\r\n\r\n"
      "--S1\r\nContent-Type: application/pgp-signature\r\n\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\niQ\r\n"
      "-----END PGP SIGNATURE-----\r\n\r\n--S1--\r\n";
  const std::string smime =
      "Content-Type: application/x-pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n"
      "MIAGCSqGSIb3DQEHAqCAMIACAQEx  \r\nDzANBglg\r\n";
  // The body must equal the original byte for byte while the header still takes corrections: the
  // subject must read "Re: Test".
  auto bodyStays = [](const World&, const std::string& original, const std::string& out) {
    EXPECT_EQ(Split(out).second, Split(original).second);
    EXPECT_NE(out.find("Subject: Re: Test"), std::string::npos) << out;
  };
  // The signed or S/MIME part must appear unchanged, the plain part before it must lose its
  // trailing blanks ("Text  " to "Text"), and nothing may be saved, even with attachments saved
  // otherwise.
  auto keeps = [](std::string inner) {
    return [inner](const World& w, const std::string&, const std::string& out) {
      EXPECT_NE(out.find(inner), std::string::npos) << out;
      EXPECT_NE(out.find("\nText\n"), std::string::npos) << out;
      EXPECT_TRUE(w.Saved().empty());
    };
  };
  // In "signed-lf" the multipart/signed Content-Type line ends an LF header followed by "\n\n",
  // while the body keeps its CRLF lines.
  CorrectTwice({
      {"signed-lf",
       Head("signed-lf", "MIME-Version: 1.0\n", "\n") + signedPart.substr(0, signedPart.find("\r\n\r\n")) +
           "\n\n" + signedPart.substr(signedPart.find("\r\n\r\n") + 4),
       bodyStays},
      {"nested-signed-lf",
       Head("nested-signed-lf", "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n",
            "\n") +
           "--M\nContent-Type: text/plain\n\nText  \n\n--M\n" + signedPart + "\n--M--\n",
       keeps(signedPart)},
      {"deeper-signed-lf",
       Head("deeper-signed-lf", "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n",
            "\n") +
           "--M\nContent-Type: text/plain\n\nText  \n\n--M\nContent-Type: multipart/mixed; boundary=N\n\n"
           "--N\n" + signedPart + "\n--N--\n\n--M--\n",
       keeps(signedPart)},
      {"smime-lf",
       Head("smime-lf", "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n", "\n") +
           "--M\nContent-Type: text/plain\n\nText  \n\n--M\n" + smime + "\n--M--\n",
       keeps(smime)},
      {"pkcs7",
       Head("pkcs7",
            "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data; "
            "name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n") +
           "MIAGCSqGSIb3DQEHA6CAMIACAQAx  \r\n",
       bodyStays},
      {"pgp-encrypted",
       Head("pgp-encrypted", "MIME-Version: 1.0\r\nContent-Type: application/pgp-encrypted\r\n\r\n") +
           "Version: 1  \r\n",
       bodyStays},
  });
}

TEST(MimeStructureRun, MimeFieldsWithoutABlankAfterTheColon) {
  const std::string koi8Text = "Вася писал:\r\n>Привет  \r\n\r\nОтвет.  \r\n";
  const std::string japanese = "こんにちは、元気ですか。\r\n";
  const std::string sjis = Convert(japanese, "UTF-8", "SHIFT_JIS");
  // Count matches the name and colon whatever follows, so a duplicate with a blank after the colon
  // is counted beside an original without one.
  auto oneOfEach = [](const std::string& out) {
    const std::string header = Split(out).first;
    EXPECT_EQ(Count(header, "mime-version"), 1) << out;
    EXPECT_EQ(Count(header, "content-type"), 1) << out;
    EXPECT_LE(Count(header, "content-transfer-encoding"), 1) << out;
  };
  CorrectTwice({
      {"none",
       Head("none",
            "MIME-Version:1.0\r\nContent-Type:text/plain; charset=koi8-r\r\n"
            "Content-Transfer-Encoding:8bit\r\n\r\n") +
           Koi8(koi8Text),
       [&](const World&, const std::string&, const std::string& out) {
         oneOfEach(out);
         ReadsAs(out, koi8Text);
         // A field the run does not change keeps its bytes.
         EXPECT_NE(out.find("\r\nMIME-Version:1.0\r\n"), std::string::npos) << out;
       }},
      {"several",
       Head("several",
            "MIME-Version: 1.0\r\nContent-Type:   text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding:   quoted-printable\r\n\r\n") +
           "Gr=FC=DFe  \r\n",
       [&](const World&, const std::string&, const std::string& out) {
         oneOfEach(out);
         ReadsAs(out, "Grüße");
       }},
      {"tab",
       Head("tab", "MIME-Version: 1.0\r\nContent-Type:\tmultipart/alternative; boundary=\"b1\"\r\n\r\n") +
           "--b1\r\nContent-Type:text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding:8bit\r\n\r\n" +
           sjis +
           "\r\n--b1\r\nContent-Type:text/html; "
           "charset=Shift_JIS\r\nContent-Transfer-Encoding:8bit\r\n\r\n<html><body>" +
           sjis + "</body></html>\r\n\r\n--b1--\r\n",
       [&](const World&, const std::string&, const std::string& out) {
         oneOfEach(out);
         // No quoted-printable "=3D" may appear anywhere in the output.
         EXPECT_EQ(out.find("=3D"), std::string::npos) << out;
         // Param lower-cases Shift_JIS, which iconv accepts; the first part's text must begin the
         // message's text.
         ReadsAs(out, japanese);
         EXPECT_TRUE(out.ends_with("\r\n--b1--\r\n")) << out;
       }},
  });
}

TEST(MimeStructureRun, RawFileNamesReadInTheDeclaredCharset) {
  // The name's raw Shift_JIS bytes go unencoded into both the name and filename parameters.
  const std::string name = Convert("資料.pdf", "UTF-8", "SHIFT_JIS");
  CorrectTwice({
      {"sjis-name",
       Head("sjis-name", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n") +
           "--B\r\nContent-Type: text/plain; charset=shift_jis\r\n\r\n" +
           Convert("添付します。", "UTF-8", "SHIFT_JIS") + "\r\n--B\r\nContent-Type: application/pdf; name=\"" +
           name + "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--B--\r\n",
       [](const World& w, const std::string&, const std::string& out) {
         // Attachments are saved only with every correction on.
         if (!w.allOn) return;
         EXPECT_EQ(w.Saved(), std::vector<std::string>{"資料.pdf"});
         // The message must point to the saved file by its UTF-8 path, ending in "/att/資料.pdf" and
         // '>'.
         EXPECT_NE(out.find("/att/資料.pdf>"), std::string::npos) << out;
       }},
  });
}

TEST(MimeStructureRun, InlineSignedTextKeepsItsCharsetAndLines) {
  // A 70-character quote line and a short line after it, the shape that wrap joining merges;
  // inside a signed block both must stay.
  const std::string wrapped = "> " + std::string(60, 'a') + " bbbbbbb\r\nccccccc dddd\r\n";
  // The literal is split after \x9F because a \x escape takes every hex digit that follows, and
  // "\x9Fe" would be one escape.
  const std::string block =
      "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nAnna schrieb:\r\n" + wrapped +
      "\r\nGr\xC3\xBC\xC3\x9F" "e\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\niHUEARYIAB0WIQ\r\n"
      "-----END PGP SIGNATURE-----\r\n";
  CorrectTwice({
      {"clearsigned",
       Head("clearsigned",
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n") +
           block,
       [&](const World&, const std::string&, const std::string& out) {
         // The signature covers the text's UTF-8 bytes and its lines as they stand.
         EXPECT_NE(Lower(Field(Split(out).first, "content-type")).find("utf-8"), std::string::npos) << out;
         // The whole signed text up to the signature, its "Hash:" line and both wrapped lines
         // included, must occur unchanged.
         EXPECT_NE(Text(out).find(block.substr(0, block.find("-----BEGIN PGP SIGNATURE"))), std::string::npos)
             << out;
       }},
  });
}
