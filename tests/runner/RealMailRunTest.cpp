// Real mail through the built runner, each message corrected twice: saved
// attachments, signed and encrypted mail, a multipart never closed, a broken
// header, folders reached through a link, and files named for reading that
// are no files.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Process.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The bytes the saved attachment must equal. The length 43 is passed explicitly because the
// literal holds zero bytes, and a plain `const char*` constructor would stop at the first of them.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00"
    "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);
// The attachment body as written in the message. `savedOnce` compares the file saved from it with
// `kGif`, so the two constants must stay in step.
const std::string kGifBase64 = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// Builds a whole message with a fixed header, with `type` as its Content-Type and `parts` as its
// raw body. The blank CRLF line it puts after the header is what `Body()` and `SignedPieces`
// search for. The subject "AW: Bild" is what `signedStays` later expects as "Re: Bild".
std::string Multipart(const std::string& type, const std::string& parts) {
  return "From: Max <max@example.org>\r\nTo: eva@example.org\r\nSubject: AW: Bild\r\n"
         "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + parts;
}

// One text part with trailing spaces and one base64 GIF attachment, properly closed by `--XX--`.
// Rows using it expect exactly `att/python.gif` after saving.
const std::string kImageMail = Multipart(
    "multipart/mixed; boundary=\"XX\"",
    "--XX\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nDas Bild.  \r\n\r\n--XX\r\n"
    "Content-Type: image/gif; name=\"python.gif\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"python.gif\"\r\n\r\n" + kGifBase64 +
    "\r\n--XX--\r\n");

// Content that every correction below would change.
const std::string kSignedPart =
    "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "X-No-Archive: yes\r\n\r\nMax schrieb:\r\n>>Frage  \r\nGr\xfc\xdf" "e  \r\n\r\n\r\n";

// Puts `kSignedPart` and a signature part between S1 boundaries, with the protocol parameter on a
// folded continuation line. `SignedPieces` depends on exactly this layout.
std::string Signed(const std::string& protocol, const std::string& signature) {
  return Multipart("multipart/signed; micalg=pgp-sha256;\r\n protocol=\"" + protocol +
                       "\"; boundary=\"S1\"",
                   "--S1\r\n" + kSignedPart + "\r\n--S1\r\n" + signature + "\r\n--S1--\r\n");
}

// The signed part and the signature of a multipart/signed message as written.
std::pair<std::string, std::string> SignedPieces(const std::string& message) {
  const size_t first = message.find("\r\n--S1\r\n") + 8;
  // The CRLF before the next boundary belongs to the boundary, so the cut holds exactly the bytes
  // gpg signed, including the trailing blank lines a correction would trim.
  const size_t second = message.find("\r\n--S1\r\n", first);
  // Skips the signature part's own header up to its blank line; the armoured text starts 4 bytes
  // later.
  const size_t sigBody = message.find("\r\n\r\n", second + 8) + 4;
  const size_t end = message.find("\r\n--S1--", sigBody);
  // A missing boundary yields two empty strings, so verification fails instead of reading out of
  // range.
  if (first < 8 || second == std::string::npos || end == std::string::npos) return {};
  return {message.substr(first, second - first), message.substr(sigBody, end - sigBody)};
}

// Between the blank line after the header and the end.
std::string Body(const std::string& message) {
  // The first blank line ends the header. Without one, the body is empty.
  const size_t at = message.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : message.substr(at + 4);
}

// The paths a row's plant and check callbacks work with. All of them lie under the row's temporary
// folder.
struct World {
  std::string dir;  // settings and script files, the runner's working folder
  std::string box;  // the message's folder
  std::string msg;
  std::string Read(const std::string& name) const { return ReadFile(dir + "/" + name); }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/" + folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Leaves a socket file at `path`: binding creates it, and closing the descriptor does not remove
// it.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying at most size-1 bytes keeps the zero that `addr{}` put at the end.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // A failing ASSERT here returns only from this helper, not from the test.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  close(fd);
}

}  // namespace

TEST(RealMailRun, ASecondCorrectionChangesNothingMoreAndNothingIsLost) {
  TempDir bin;
  const std::string exe = InstallOnlyVQ(bin.Path());
  // A PGP/MIME signature of the test's own key over the signed part.
  SocketDir gnupg;
  // An empty result means no gpg. The key and signature are then skipped, and so is the row that
  // needs them.
  const std::string gpg = FindProgram("gpg");
  const std::vector<std::string> gpgEnv = {"GNUPGHOME=" + gnupg.Path(), "LC_ALL=C"};
  // Its destructor stops the agent for this gnupg home when the test ends, even when an ASSERT
  // returns early.
  struct StopAgent {
    std::string home;
    ~StopAgent() { StopGpgAgent(home); }
  } stopAgent{gnupg.Path()};
  std::string pgpSignature;
  if (!gpg.empty()) {
    const std::vector<std::string> batch = {"--batch", "--pinentry-mode", "loopback", "--passphrase", ""};
    // Prepends the non-interactive options to every gpg call. `args` is taken by value, so the
    // insert touches only this copy.
    auto gpgRun = [&](std::vector<std::string> args) {
      args.insert(args.begin(), batch.begin(), batch.end());
      return RunProcess(gpg, args, gpgEnv);
    };
    ProcessResult made = gpgRun({"--quick-gen-key", "Tidelarn Test <signer@example.org>", "ed25519", "sign", "never"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The detached signature must cover exactly the bytes `Signed()` places between the
    // boundaries.
    WriteFile(gnupg / "part", kSignedPart);
    ProcessResult signedPart =
        gpgRun({"--armor", "--digest-algo", "SHA256", "--detach-sign", "-o", gnupg / "part.asc", gnupg / "part"});
    ASSERT_EQ(signedPart.exitCode, 0) << signedPart.err;
    std::string armour = ReadFile(gnupg / "part.asc");
    // gpg writes LF line ends, and each LF becomes CRLF. Stepping p by 2 skips the inserted pair:
    // for "a\nb", p=1 turns it into "a\r\nb", and the next search starts at 3.
    for (size_t p = 0; (p = armour.find('\n', p)) != std::string::npos; p += 2) armour.replace(p, 1, "\r\n");
    pgpSignature = "Content-Type: application/pgp-signature; name=\"signature.asc\"\r\n"
                   "Content-Disposition: attachment; filename=\"signature.asc\"\r\n\r\n" + armour;
    while (pgpSignature.ends_with("\r\n")) pgpSignature.resize(pgpSignature.size() - 2);
  }
  SocketDir sockets;

  // Every correction that would touch a body is on.
  const std::string allOn =
      "RightTrimLines=1\r\nBlankBeforeSig=1\r\nSigFile=sig.txt\r\nDefaultEncoding=1\r\nConvert8Bit=1\r\n"
      "MinBodyCharset=1\r\nBodyCharsets=utf-8\r\nSaveAttachments=1\r\nSaveAttachmentsDir=att/\r\n";
  struct Row {
    const char* what;
    std::string keys;     // more profile keys
    std::string script;   // more lines of Sub main, which sets exit code 3
    std::string message;
    std::function<void(const World&)> plant;  // besides the message
    // Expected from both runs of the row.
    int exitCode;
    // Called after each run, always with the text the first run wrote.
    std::function<void(const World&, const std::string& first, const ProcessResult&)> check;
    // The row's message is then ignored and replaced by a PGP/MIME message signed with the test's
    // key.
    bool needsGpg = false;
    std::vector<std::string> traced = {};  // strace options: the run goes through strace
    const char* box = "box";          // the message's folder
  };
  // Ends at the equals sign so that each row appends its own value. Rows use 1 and 2, and in both
  // cases the second run must leave exactly one saved file.
  const std::string attKeys = "SaveAttachments=1\r\nSaveAttachmentsDir=att/\r\nActionIfAttExists=";
  // Checks that exactly one file was saved, that it equals the decoded GIF, and that the message
  // tells where it was saved, as a file URL.
  auto savedOnce = [&](const World& w, const std::string& first, const ProcessResult&) {
    EXPECT_EQ(w.Names("att"), std::vector<std::string>{"python.gif"});
    EXPECT_EQ(w.Read("att/python.gif"), kGif);
    EXPECT_NE(first.find("\r\nSaved as <file://localhost/"), std::string::npos) << first;
    EXPECT_NE(first.find("/att/python.gif>\r\n"), std::string::npos) << first;
  };
  // Even with every body correction on, the body stays byte for byte as sent. Only the subject
  // prefix changes, and no part is saved as an attachment.
  auto signedStays = [&](const World& w, const std::string& first, const ProcessResult&) {
    EXPECT_EQ(Body(first), Body(w.Read("original")));
    EXPECT_NE(first.find("\r\nSubject: Re: Bild\r\n"), std::string::npos) << first;
    EXPECT_TRUE(w.Names("att").empty()) << "a part was saved";
  };
  // Named with its reason; the message is not written without it.
  auto refused = [](std::string name) {
    // The message file keeps its original bytes, and stderr names the file with a reason in
    // parentheses.
    return [name](const World& w, const std::string&, const ProcessResult& r) {
      EXPECT_EQ(ReadFile(w.msg), w.Read("original"));
      EXPECT_NE(r.err.find(name + " kann nicht gelesen werden ("), std::string::npos) << r.err;
    };
  };
  // Its last body line refers to `box.txt`, the name the box-quote row turns into a FIFO.
  const std::string plain = "Subject: x\r\n\r\nText\r\nboxquote1:box.txt\r\n";
  const std::vector<Row> rows = {
      {"an image saved, then corrected again, overwriting", attKeys + "1\r\n", "", kImageMail, nullptr, 3,
       savedOnce},
      {"an image saved, then corrected again, renaming", attKeys + "2\r\n", "", kImageMail, nullptr, 3,
       savedOnce},
      {"a PGP/MIME signed message", allOn, "", "", nullptr, 3,
       [&](const World& w, const std::string& first, const ProcessResult& r) {
         // Beyond the body comparison, gpg checks the signature over the part cut from the
         // corrected text, proving those bytes survived.
         signedStays(w, first, r);
         const auto [part, signature] = SignedPieces(first);
         WriteFile(w.dir + "/part", part);
         WriteFile(w.dir + "/part.asc", signature);
         ProcessResult verified =
             RunProcess(gpg, {"--batch", "--status-fd", "1", "--verify", w.dir + "/part.asc", w.dir + "/part"}, gpgEnv);
         EXPECT_EQ(verified.exitCode, 0) << verified.err;
         EXPECT_NE(verified.out.find("[GNUPG:] GOODSIG "), std::string::npos) << verified.out;
       },
       true},
      {"an S/MIME signed message", allOn, "",
       Signed("application/pkcs7-signature",
              "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\nMIAGCSqGSIb3DQEHAqCAMIACAQEx"),
       nullptr, 3, signedStays},
      {"a PGP/MIME encrypted message", allOn, "",
       Multipart("multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=\"E\"",
                 "--E\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1  \r\n\r\n--E\r\n"
                 "Content-Type: application/octet-stream; name=\"encrypted.asc\"\r\n"
                 "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n\r\n"
                 "-----BEGIN PGP MESSAGE-----\r\n\r\nhF4DAAAAAAAAAAASAQdA  \r\n"
                 "-----END PGP MESSAGE-----\r\n\r\n--E--\r\n"),
       nullptr, 3, signedStays},
      {"a multipart whose last part is never closed", "SetLines=1\r\nRightTrimLines=1\r\n", "",
       Multipart("multipart/mixed; boundary=\"XX\"",
                 "--XX\r\nContent-Type: text/plain\r\n\r\nEins.  \r\n--XX\r\n"
                 "Content-Type: text/plain\r\n\r\nZwei.  "),
       nullptr, 3,
       [](const World&, const std::string& first, const ProcessResult&) {
         // The unclosed last part gets its closing boundary and loses its trailing spaces.
         EXPECT_TRUE(first.ends_with("\r\nZwei.\r\n--XX--\r\n")) << first;
         const std::string body = Body(first);
         // Every body line ends in CRLF, so counting CRs counts lines. "A\r\nB\r\n" gives 2.
         const std::string lines = std::to_string(std::count(body.begin(), body.end(), '\r'));
         EXPECT_NE(first.find("\r\nLines: " + lines + "\r\n"), std::string::npos) << first;
       }},
      {"a message cut short inside a multipart inside another", "RightTrimLines=1\r\n", "",
       Multipart("multipart/mixed; boundary=\"O\"",
                 "--O\r\nContent-Type: multipart/alternative;\r\n boundary=I\r\n\r\n--I\r\n"
                 "Content-Type: text/plain\r\n\r\nEins.\r\n--I--\r\n--O\r\n"
                 "Content-Type: multipart/alternative; boundary=\"I2\"\r\n\r\n--I2\r\n"
                 "Content-Type: text/plain\r\n\r\nZwei.\r\n--O\r\nContent-Type: text/plain\r\n\r\n"
                 "Drei.  \r\n--O\r\nContent-Type: multipart/related; boundary=\"I3\"\r\n\r\n--I3\r\n"
                 "Content-Type: text/plain\r\n\r\nVier."),
       nullptr, 3,
       [](const World&, const std::string& first, const ProcessResult&) {
         // Each inner multipart left open is closed before the next outer boundary. At the end,
         // the innermost boundary closes first, then the outer one.
         EXPECT_NE(first.find("\r\nEins.\r\n--I--\r\n--O\r\n"), std::string::npos) << first;
         EXPECT_NE(first.find("\r\nZwei.\r\n--I2--\r\n--O\r\n"), std::string::npos) << first;
         EXPECT_TRUE(first.ends_with("\r\nVier.\r\n--I3--\r\n--O--\r\n")) << first;
       }},
      {"a header that begins with a continuation", "SortHeader=From,Subject,Newsgroups,To\r\n", "",
       " From: James <j@example.org>\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nTo: eva@example.org\r\n"
       "Subject: hi\r\n\tthere\r\n\r\nText\r\n",
       nullptr, 3,
       [](const World&, const std::string& first, const ProcessResult&) {
         // The leading continuation line stays first. Subject, with its folded line, and To follow
         // in SortHeader order, and Date, not listed, comes last.
         EXPECT_EQ(first, " From: James <j@example.org>\r\nSubject: hi\r\n\tthere\r\nTo: eva@example.org\r\n"
                          "Date: Sat, 12 Dec 2026 10:00:00 +0000\r\n\r\nText\r\n");
       }},
      {"an mbox From line on top", "SortHeader=From,Subject,Newsgroups,To\r\n", "",
       "From max@example.org Sat Dec 12 10:00:00 2026\r\nTo: eva@example.org\r\nFrom: max@example.org\r\n"
       "\r\nText\r\n",
       nullptr, 3,
       [](const World&, const std::string& first, const ProcessResult&) {
         // The mbox From line stays on top, and only the real header fields are sorted.
         EXPECT_EQ(first, "From max@example.org Sat Dec 12 10:00:00 2026\r\nFrom: max@example.org\r\n"
                          "To: eva@example.org\r\n\r\nText\r\n");
       }},
      {"folders reached through a link", attKeys + "0\r\nMakeBak=1\r\n",
       "  Do Copy \"linked/box/m.msg\", \"linked/copies/c.msg\", false\r\n", kImageMail,
       [](const World& w) {
         fs::create_directories(w.dir + "/real/box");
         fs::create_directories(w.dir + "/real/copies");
         fs::create_symlink("real", w.dir + "/linked");
         fs::create_symlink("linked/att", w.dir + "/att");
         fs::create_directories(w.dir + "/real/att");
       },
       3,
       [&](const World& w, const std::string& first, const ProcessResult& r) {
         savedOnce(w, first, r);
         // The script's copy and the backup land in the real folders behind the links.
         EXPECT_EQ(w.Read("real/copies/c.msg"), kImageMail);
         EXPECT_EQ(w.Read("real/box/m.bak"), kImageMail);
       },
       false, {}, "linked/box"},
      {"a test run that keeps the message, in a folder reached through a link",
       "DontChangeRenameToExtension=tst\r\nEndAction=1\r\n", "", kImageMail,
       [](const World& w) {
         // The message folder is reached through `linked/box`, and the test file is expected to
         // land in `real/box`.
         fs::create_directories(w.dir + "/real/box");
         fs::create_symlink("real", w.dir + "/linked");
       },
       3,
       [](const World& w, const std::string& first, const ProcessResult&) {
         // The message stays as given, and the test file holds the same bytes.
         EXPECT_EQ(first, kImageMail);
         EXPECT_EQ(w.Read("real/box/m.tst"), kImageMail);
       },
       false, {}, "linked/box"},
      {"a folder as the signature file", "SigFile=sig.d\r\n", "", plain,
       [](const World& w) { fs::create_directory(w.dir + "/sig.d"); }, 1, refused("sig.d")},
      {"a FIFO as the signature file", "SigFile=sig.fifo\r\n", "", plain,
       [](const World& w) { mkfifo((w.dir + "/sig.fifo").c_str(), 0600); }, 1, refused("sig.fifo")},
      {"a socket as the signature file", "SigFile=" + (sockets / "sig") + "\r\n", "", plain,
       [&](const World&) { MakeSocket(sockets / "sig"); }, 1, refused(sockets / "sig")},
      {"a folder read with from", "", "  Set Intro from \"intro.d\"\r\n", plain,
       [](const World& w) { fs::create_directory(w.dir + "/intro.d"); }, 1, refused("intro.d")},
      {"a FIFO as a box-quote file", "ConvertBoxQuotes=1\r\n", "", plain,
       [](const World& w) {
         // Gives the box-quote conversion a definition, so that it goes on to read `box.txt`.
         WriteFile(w.dir + "/BoxQuotes.ini", "[BQ#1]\r\nBQFrom=F\r\n");
         mkfifo((w.dir + "/box.txt").c_str(), 0600);
       },
       1, refused("box.txt")},
      // Its status is read once as a file's; by the open it is gone.
      {"a signature file removed after the check", "SigFile=sig.txt\r\n", "", plain, nullptr, 3,
       [](const World&, const std::string& first, const ProcessResult& r) {
         EXPECT_NE(first.find("\r\nText\r\n"), std::string::npos) << first;
         EXPECT_NE(r.err.find("Sigfile \"sig.txt\" existiert nicht!"), std::string::npos) << r.err;
         EXPECT_EQ(r.err.find("kann nicht gelesen werden"), std::string::npos) << r.err;
       },
       false, {"-e", "trace=newfstatat,statx", "-e", "inject=newfstatat,statx:error=ENOENT:when=2+"}},
  };

  TempDir home;
  std::vector<std::string> skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Skipped rows are counted for the message at the end; the other rows still run.
    if ((row.needsGpg && gpg.empty()) || (!row.traced.empty() && !StraceWorks())) {
      skipped.push_back(row.what);
      continue;
    }
    TempDir dir;
    // The box may lie behind a link that the plant creates.
    World w{dir.Path(), dir / row.box, dir / (std::string(row.box) + "/m.msg")};
    // Planting comes first, so `create_directories` follows any planted link to a folder that
    // already exists.
    if (row.plant) row.plant(w);
    fs::create_directories(w.box);
    if (!fs::exists(dir / "att")) fs::create_directory(dir / "att");
    const std::string message = row.needsGpg ? Signed("application/pgp-signature", pgpSignature) : row.message;
    WriteFile(w.msg, message);
    // The unchanged copy that `signedStays` and `refused` compare against.
    WriteFile(dir / "original", message);
    WriteFile(dir / "sig.txt", "Max\n");
    WriteFile(dir / "Specials.ini", "[Charsets]\r\nInternal=windows-1252\r\n");
    // The row's keys come before `SetLines=0`. The message folder is the row's box.
    WriteFile(dir / "Tidelarn.ini", "[news]\r\nFilePath=" + dir.Path() + "/\r\nMessagePath=" + w.box +
                                        "/\r\nHeader.def=header.def\r\n" + row.keys + "SetLines=0\r\n");
    // The script sets exit code 3, and the row's lines run after that, before End Sub.
    WriteFile(dir / "header.def", "Sub main\r\n  %Exitcode% = 3\r\n" + row.script + "End Sub\r\n");
    // Home and config folders point at a temporary folder, and locale and time zone are fixed, so
    // that no user settings reach the runner.
    const std::vector<std::string> env = {
        "TIDELARN_HOME=" + dir.Path(), "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path(),
        "XDG_RUNTIME_DIR=" + home.Path(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC0"};
    const std::vector<std::string> args = {"Type:news", "Filename:" + w.msg};
    std::vector<std::string> traced = row.traced;
    // strace's trace goes to /dev/null, and `-P` limits tracing and injection to calls naming
    // `sig.txt`.
    if (!traced.empty()) traced.insert(traced.begin(), {"-o", "/dev/null", "-P", dir / "sig.txt"});
    auto run = [&] { return traced.empty() ? RunProcess(exe, args, env, w.dir) : RunTraced(traced, exe, args, env, w.dir); };
    ProcessResult r = run();
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    const std::string first = ReadFile(w.msg);
    row.check(w, first, r);
    // The same message once more: nothing changes, nothing on disk is lost.
    const std::vector<std::string> att = w.Names("att");
    r = run();
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    // The second run must write exactly what the first wrote.
    EXPECT_EQ(ReadFile(w.msg), first);
    row.check(w, first, r);
    EXPECT_EQ(w.Names("att"), att);
  }
  // Reports how many rows could not run. The rows that did run have already been checked.
  if (!skipped.empty()) GTEST_SKIP() << "without gpg or strace these rows did not run: " << skipped.size();
}
