// The tool's FTP commands against pyftpdlib: a control character in a user,
// password, host or path is a usage error before anything connects, and
// ftps:// and --ftp-tls speak TLS with a server the CA vouches for or not
// at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "peers/FakeServer.h"
#include "peers/FtpServer.h"
#include "peers/ServerProcess.h"
#include "peers/TestSupport.h"
#include "tools/ToolRun.h"

namespace {

using kwinet::test::OneErrorLine;
using kwinet::test::ReadFileBytes;
using kwinet::test::Tool;
using kwinet::test::WriteFileBytes;
using Tls = kwinet::test::TFtpOptions::TTls;

std::string Since(const kwinet::test::TFtpServer& ftp, std::size_t mark) {
  const std::string log = ftp.Log();
  return mark < log.size() ? log.substr(mark) : std::string();
}

TEST(FtpSafetyTool, AControlCharacterInAUserPasswordHostOrPathIsAUsageErrorAndNothingConnects) {
  kwinet::test::TFtpServer ftp;  // writable: an injected DELE would work
  KWINET_REQUIRE_PEER(ftp.Started(), ftp.Error());
  WriteFileBytes(ftp.Root() + "/precious.txt", "keep me");
  WriteFileBytes(ftp.Root() + "/ok.png", "png");
  kwinet::test::TempDir dir;
  const std::string hostPort = "127.0.0.1:" + std::to_string(ftp.Port());
  const std::string logon = "ftp://ftpuser:ftppass@" + hostPort;
  const std::string dele = "%0d%0aDELE%20precious.txt";
  const std::string local = dir.File("local");
  const std::vector<std::vector<std::string>> cases = {
      {"image", "ftp://ftpuser:ftppass" + dele + "@" + hostPort + "/ok.png"},
      {"rss", "ftp://ftpuser" + dele + ":ftppass@" + hostPort + "/ok.png"},
      {"links", logon + "/ok.png" + dele},
      {"news", logon + "/ok.png%00"},
      {"update", "ftp://ftpuser:ftp%7fpass@" + hostPort + "/ok.png", local},
      {"get", "ftp://ftpuser:ftppass" + dele + "@" + hostPort + "/ok.png"},
      {"image", logon + "/ok.png\r\nDELE precious.txt"},
      {"ls", "ftp://ftpuser:ftppass@127.0.0.1%00.evil:" + std::to_string(ftp.Port()) + "/"},
      {"ls", logon + "/pub" + dele},
      {"ls", "--user", "ftpuser", "--password", "ftppass\r\nDELE precious.txt", "ftp://" + hostPort + "/"},
      {"ls", "--user", "ftpuser\x01", "--password", "ftppass", "ftp://" + hostPort + "/"},
      {"update", "--password", "ftppass\x7f", "ftp://ftpuser@" + hostPort + "/ok.png", local},
  };
  const std::size_t mark = ftp.Log().size();
  for (const auto& args : cases) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    const auto r = Tool(args);
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_TRUE(OneErrorLine(r)) << r.Err;
    EXPECT_NE(r.Err.find("control character"), std::string::npos) << r.Err;
    // The reason names the value, never repeats it.
    EXPECT_EQ(r.Err.find("DELE"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(ReadFileBytes(ftp.Root() + "/precious.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_EQ(Since(ftp, mark).find("session opened"), std::string::npos) << Since(ftp, mark);
}

// A stored form is no safer a source: a NUL that would cut the host name
// and a CRLF that would add a command both stop the job before it connects.
TEST(FtpSafetyTool, AStoredFormWithAControlCharacterInAHostOrPasswordConnectsNowhere) {
  kwinet::test::FakeServer server(kwinet::test::FakeServer::ReplyAndClose("220 ready\r\n", ""));
  kwinet::test::TempDir dir;
  const std::string port = std::to_string(server.Port());
  const std::string form = dir.File("jobs.form");
  WriteFileBytes(form,
                 "object Form1: TForm\n"
                 "  object Fetch: TKwWebUpdater\n"
                 "    Host = '127.0.0.1'#0'.evil'\n"
                 "    Port = " +
                     port +
                     "\n"
                     "    RemoteFileName = '/a.txt'\n"
                     "    LocalFileName = '" +
                     dir.File("a.txt") +
                     "'\n"
                     "    Timeout = 5000\n"
                     "  end\n"
                     "  object List: TKwRemoteFiles\n"
                     "    Service = isFTP\n"
                     "    Host = '127.0.0.1'\n"
                     "    Port = " +
                     port +
                     "\n"
                     "    User = 'ftpuser'\n"
                     "    Password = 'ftppass'#13#10'DELE precious.txt'\n"
                     "    Timeout = 5000\n"
                     "  end\n"
                     "end\n");
  const auto r = Tool({"run", form});
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("Fetch"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("List"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("host name holds a control character"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("password holds a control character"), std::string::npos) << r.Err;
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(FtpSafetyTool, FtpsAndFtpTlsDownloadAndListOnlyWithATrustedServerThatSpeaksTls) {
  kwinet::test::TFtpOptions explicitOptions, implicitOptions;
  explicitOptions.Tls = Tls::tlsExplicit;
  implicitOptions.Tls = Tls::tlsImplicit;
  kwinet::test::TFtpServer expl(explicitOptions), impl(implicitOptions), plain;
  for (const auto* s : {&expl, &impl, &plain}) {
    KWINET_REQUIRE_PEER(s->Started(), s->Error());
    std::filesystem::create_directories(s->Root() + "/pub");
    WriteFileBytes(s->Root() + "/a.txt", "over TLS\n");
    WriteFileBytes(s->Root() + "/pub/b.txt", "b");
  }
  kwinet::test::TempDir dir;
  const std::string local = dir.File("a.txt");
  auto at = [](const kwinet::test::TFtpServer& s) { return "127.0.0.1:" + std::to_string(s.Port()); };
  const std::string ca = expl.CAFile(), implCa = impl.CAFile();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // standard output, or for update the local file
    const kwinet::test::TFtpServer* server;
  } cases[] = {
      {{"update", "--ftp-tls", "--ca", ca, "ftp://ftpuser:ftppass@" + at(expl) + "/a.txt", local},
       0,
       "over TLS\n",
       &expl},
      {{"ls", "-r", "--ftp-tls", "--ca", ca, "--user", "ftpuser", "--password", "ftppass", "ftp://" + at(expl) + "/"},
       0,
       "a.txt\npub\n/pub/b.txt\n",
       &expl},
      {{"get", "--ca", implCa, "ftps://ftpuser:ftppass@" + at(impl) + "/a.txt"}, 0, "over TLS\n", &impl},
      {{"ls", "-r", "--ca", implCa, "ftps://ftpuser:ftppass@" + at(impl) + "/"}, 0, "a.txt\npub\n/pub/b.txt\n", &impl},
      // Not trusted: the test CA is not in the system's store.
      {{"ls", "--ftp-tls", "ftp://ftpuser:ftppass@" + at(expl) + "/"}, 1, "", &expl},
      {{"update", "ftps://ftpuser:ftppass@" + at(impl) + "/a.txt", local}, 1, "", &impl},
      // A server without AUTH TLS gets no logon in clear.
      {{"update", "--ftp-tls", "--ca", ca, "ftp://ftpuser:ftppass@" + at(plain) + "/a.txt", local}, 1, "", &plain},
      {{"ls", "--ftp-tls", "--ca", ca, "ftp://ftpuser:ftppass@" + at(plain) + "/"}, 1, "", &plain},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    std::filesystem::remove(local);
    const std::size_t mark = c.server->Log().size();
    const auto r = Tool(c.args);
    EXPECT_EQ(r.ExitCode, c.code) << r.Err;
    const std::string log = Since(*c.server, mark);
    if (c.code != 0) {
      EXPECT_TRUE(OneErrorLine(r)) << r.Err;
      EXPECT_EQ(log.find("<- USER"), std::string::npos) << log;
      EXPECT_EQ(log.find("<- PASS"), std::string::npos) << log;
      EXPECT_FALSE(std::filesystem::exists(local));
    } else if (c.args[0] == "update") {
      EXPECT_EQ(ReadFileBytes(local), c.out);
    } else {
      std::string out = r.Out;
      if (c.args[0] == "ls") {
        // The server lists a folder in the order it likes.
        EXPECT_NE(out.find("a.txt\n"), std::string::npos) << out;
        EXPECT_NE(out.find("pub\n"), std::string::npos) << out;
        EXPECT_NE(out.find("/pub/b.txt\n"), std::string::npos) << out;
      } else {
        EXPECT_EQ(out, c.out);
      }
    }
    if (c.code == 0) {
      EXPECT_NE(log.find("<- PROT P"), std::string::npos) << log;
    }
  }
}

}  // namespace
