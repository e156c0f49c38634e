// Header fields of real mail through the built runner, under the bundled
// sample profile and with every correction on, under the default and a
// windows-1252 internal charset, each message corrected twice: addresses,
// message ids and file names stay where readers find them, raw 8-bit header
// text is read in the charset the message declares, and bytes that
// windows-1252 has no character for keep their value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Row {
  const char* name;
  std::string message;
  // Lines (or pieces of them) the corrected message holds.
  std::vector<std::string> holds;
};

std::string Attachment(const std::string& top) {
  return "From: Max <max@example.org>\r\nTo: eva@example.org\r\nSubject: Datei\r\nMIME-Version: 1.0\r\n" + top;
}

const char* const kParts =
    "Content-Type: application/octet-stream; name=\"Fr\xc3\xb6sche.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"Fr\xc3\xb6sche.txt\"\r\n\r\nSGFsbG8K\r\n";

}  // namespace

TEST(HeaderFieldsRun, AddressesIdsAndNamesStayReadableThroughTwoCorrections) {
  const std::string resent =
      "Resent-From: =?utf-8?B?0JDQvdC90LA=?= <anna@example.net>, =?utf-8?B?0JDQvdC90LA=?= <anna@example.com>\r\n";
  // A header line of a binary file taken for a message: not UTF-8, with bytes
  // windows-1252 has no character for, and a NUL.
  const std::string binary = "X-Bin: " +
                             std::string("\xc8\xbd\x3b\x12\x0b\x63\x5e\x3f\xf5\x6b\x1f\x0b\xd9\x33\x85\x23"
                                         "\x71\x24\x9a\xb3\xdf\x5c\x1f\xef\x14\x33\xc8\x66\x85\xb7\xf0\x56"
                                         "\x68\x1d\x51\x52\xaf\x80\x3c\xe2\x59\x06\xf1\xd1\x9f\xb6\xc6\x80"
                                         "\x4e\x06\xea\x28\xab\x17\x8f\x45\x7a\xf6\xb4\x93\xb7\x43\x9e\xc6"
                                         "\xd4\x29\x00\x62\xab\x51\x7a\x72\xe5\xc1\xd4\x10",
                                         76) +
                             "\r\n\r\nx\r\n";
  const std::vector<Row> rows = {
      {"addresses",
       "From: J\xc3\xb8ran \xc3\x98yg\xc3\xa5rdv\xc3\xa6r <j\xc3\xb8ran@example.com>\r\n" + resent +
           "To: eva@example.org\r\nSubject: Test\r\nMessage-ID: <a1@example.org>\r\n"
           "References: <1451@\xe2\x80\xbe/Mail/drafts> <gFqTf@example.org>\r\n\r\nText\r\n",
       {"From: =?iso-8859-1?Q?J=F8ran_=D8yg=E5rdv=E6r?= <j\xc3\xb8ran@example.com>\r\n", resent,
        "References: <1451@\xe2\x80\xbe/Mail/drafts> <gFqTf@example.org>\r\n"}},
      {"name-top",
       Attachment(kParts),
       {"\r\nContent-Type: application/octet-stream;\r\n name=\"=?utf-8?Q?Fr=C3=B6sche.txt?=\";\r\n"
        " name*=utf-8''Fr%C3%B6sche.txt\r\n",
        "\r\nContent-Disposition: attachment;\r\n filename*=utf-8''Fr%C3%B6sche.txt\r\n"}},
      {"name-part",
       Attachment("Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\n"
                  "Content-Type: text/plain; charset=iso-8859-1\r\n\r\nDie Datei.\r\n--XX\r\n" +
                  std::string(kParts) + "--XX--\r\n"),
       {}},
      {"korean",
       "From: Kim <kim@example.org>\r\nTo: eva@example.org\r\nSubject: [\xc1\xd6\xb8\xbb] \xbe\xc8\xb3\xe7\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=euc-kr\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "\xbe\xc8\xb3\xe7\r\n",
       {"\r\nSubject: =?utf-8?Q?[=EC=A3=BC=EB=A7=90]_=EC=95=88=EB=85=95?=\r\n"}},
      {"koi8-phone",
       "From: a@example.org\r\nSubject: \xf7\xc1\xd3\xd1\r\nMIME-Version:1.0\r\n"
       "Content-Type:text/plain; charset=koi8-r\r\n\r\n\xf7\xc1\xd3\xd1\r\n",
       {"\r\nSubject: =?utf-8?Q?=D0=92=D0=B0=D1=81=D1=8F?=\r\n"}},
      {"unassigned", "From: a@example.org\r\nSubject: caf\x81 x\x9d y\r\n\r\nText\r\n",
       {"\r\nSubject: =?iso-8859-1?Q?caf=81_x=9D?= y\r\n"}},
      {"binary", binary, {}},
  };
  for (const char* internal : {"", "windows-1252"}) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string("internal '") + internal + (all ? "', every correction" : "', sample profile"));
      TempDir dir, home;
      InstallOnlyVQ(dir.Path());
      std::string ini = SampleProfile(dir.Path());
      if (all)
        ini += "CheckFromReplyFormat=1\r\nSigFile=" + dir.Path() +
               "/sig.txt\r\nDefaultEncoding=1\r\nConvert8Bit=1\r\nConvertQP=1\r\nConvertBase64=1\r\n"
               "MinBodyCharset=1\r\nBodyCharsets=utf-8\r\nSaveAttachments=1\r\nSaveAttachmentsDir=" +
               dir.Path() + "/att/\r\nActionIfAttExists=2\r\nHTML2Text=1\r\nSetLines=1\r\nMakeBak=0\r\n";
      WriteFile(dir / "Tidelarn.ini", ini);
      WriteFile(dir / "sig.txt", "Max\r\n");
      if (*internal) WriteFile(dir / "Specials.ini", std::string("[Charsets]\r\nInternal=") + internal + "\r\n");
      fs::create_directories(dir / "messages");
      fs::create_directories(dir / "att");
      for (const Row& row : rows) WriteFile(dir / ("messages/" + std::string(row.name) + ".msg"), row.message);
      std::vector<std::string> first;
      for (int run = 1; run <= 2; ++run) {
        ProcessResult r = RunNewsProfile(dir.Path(), home.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (size_t i = 0; i < rows.size(); ++i) {
          const Row& row = rows[i];
          SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(run));
          const std::string out = ReadFile(dir / ("messages/" + std::string(row.name) + ".msg"));
          if (run == 1) {
            first.push_back(out);
            for (const std::string& piece : row.holds) EXPECT_NE(out.find(piece), std::string::npos) << out;
          } else {
            EXPECT_EQ(out, first[i]);
          }
        }
      }
      // Both attachments are saved under their name (the second one beside
      // the first), with their bytes.
      std::vector<std::string> saved;
      for (const auto& e : fs::directory_iterator(dir / "att")) {
        saved.push_back(e.path().filename());
        EXPECT_EQ(ReadFile(e.path()), "Hallo\n");
      }
      EXPECT_EQ(saved.size(), all ? 2u : 0u);
      for (const std::string& name : saved) EXPECT_TRUE(name.starts_with("Fr\xc3\xb6sche")) << name;
      EXPECT_EQ(!all || fs::exists(dir / "att/Fr\xc3\xb6sche.txt"), true);
    }
  }
}
