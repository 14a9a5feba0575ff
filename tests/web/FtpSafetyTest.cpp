// FTP that says only what it is asked to: a host, user, password or path
// that holds a control character never reaches a server, and FTP over TLS
// (AUTH TLS or TLS from the first byte) checks the server as HTTPS does and
// never falls back to clear text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kwinet/core/Streams.h"
#include "kwinet/web/kwidir.h"
#include "kwinet/web/kwiupdate.h"
#include "peers/FakeServer.h"
#include "peers/FtpServer.h"
#include "peers/NginxSuite.h"
#include "peers/ServerProcess.h"
#include "peers/TestSupport.h"
#include "peers/Tinyproxy.h"

namespace kwinet {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Each cuts a value or ends an FTP command line early.
const std::vector<String> kControls = {u"\r\n", u"\r", u"\n", String(1, u'\0'), u"\x01", u"\t", u"\x1b", u"\x7f"};

bool RefusedForControl(const TKwCustomWebComponent& c) {
  return c.Status() == isFailed && StringToUtf8(c.ErrorText()).find("control character") != std::string::npos;
}

void AimAt(TKwCustomWebComponent& c, int port) {
  c.SetService(isFTP);
  c.SetHost(u"127.0.0.1");
  c.SetPort(static_cast<std::uint16_t>(port));
  c.SetUser(u"ftpuser");
  c.SetPassword(u"ftppass");
  c.SetTimeout(10000);
}

// What the server was sent since Mark (its log's length earlier).
std::string LogSince(const test::TFtpServer& ftp, std::size_t mark) {
  const std::string log = ftp.Log();
  return mark < log.size() ? log.substr(mark) : std::string();
}

// The connection values, over FTP and HTTP alike: nothing at all may go
// out, not even a connect.
TEST(FtpControlCharacterTest, AHostUserPasswordOrProxyWithOneIsRefusedBeforeAnyConnect) {
  test::ClearProxyEnvironment();
  test::FakeServer server(test::FakeServer::ReplyAndClose("220 ready\r\n", ""));
  test::TempDir dir;
  enum TField { fHost, fHttpHost, fUser, fPassword, fProxy };
  for (TField field : {fHost, fHttpHost, fUser, fPassword, fProxy}) {
    for (const String& c : kControls) {
      SCOPED_TRACE(testing::Message() << "field " << field << ", character " << static_cast<int>(c[0]));
      TKwWebUpdater u(nullptr);
      AimAt(u, server.Port());
      u.SetRemoteFileName(u"/ok.png");
      u.SetLocalFileName(Utf8ToString(dir.File("ok.png")));
      if (field == fHttpHost) {
        u.SetService(isHTTP);
        u.SetPort(static_cast<std::uint16_t>(server.Port()));
      }
      if (field == fHost || field == fHttpHost) u.SetHost(u"127.0.0.1" + c + u".evil");
      if (field == fUser) u.SetUser(u"ftpuser" + c + u"DELE precious.txt");
      if (field == fPassword) u.SetPassword(u"ftppass" + c + u"DELE precious.txt");
      if (field == fProxy) {
        u.SetService(isHTTP);
        u.SetPort(1);
        u.Proxy()->SetUseProxy(true);
        u.Proxy()->SetServer(u"127.0.0.1" + c + u".evil");
        u.Proxy()->SetPort(server.Port());
      }
      EXPECT_FALSE(u.Execute());
      EXPECT_TRUE(RefusedForControl(u)) << StringToUtf8(u.ErrorText());
    }
  }
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

// A writable server: what an injected command would do, it could do.
class FtpInjectionTest : public testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    ftp = std::make_unique<test::TFtpServer>();
    KWINET_REQUIRE_PEER(ftp->Started(), ftp->Error());
    WriteFileBytes(ftp->Root() + "/precious.txt", "keep me");
    WriteFileBytes(ftp->Root() + "/ok.png", "png");
    mark = ftp->Log().size();
  }
  // Nothing was deleted, and no command carried the injected text.
  void ExpectNothingInjected() {
    EXPECT_EQ(ReadFileBytes(ftp->Root() + "/precious.txt"), "keep me");
    const std::string log = LogSince(*ftp, mark);
    EXPECT_EQ(log.find("DELE"), std::string::npos) << log;
    EXPECT_EQ(log.find("precious"), std::string::npos) << log;
  }
  std::unique_ptr<test::TFtpServer> ftp;
  std::size_t mark = 0;
  test::TempDir dir;
};

TEST_F(FtpInjectionTest, ACommandInTheUserPasswordOrPathIsNeverSent) {
  enum TField { fUser, fPassword, fFile, fDirectory, fWildCard };
  for (TField field : {fUser, fPassword, fFile, fDirectory, fWildCard}) {
    for (const String& c : kControls) {
      SCOPED_TRACE(testing::Message() << "field " << field << ", character " << static_cast<int>(c[0]));
      const String injected = c + u"DELE precious.txt";
      if (field == fDirectory || field == fWildCard) {
        TKwRemoteFiles lister(nullptr);
        AimAt(lister, ftp->Port());
        if (field == fDirectory) lister.SetDirectory(u"/" + injected);
        if (field == fWildCard) lister.SetWildCard(u"*" + injected);
        EXPECT_FALSE(lister.Execute());
        EXPECT_TRUE(RefusedForControl(lister)) << StringToUtf8(lister.ErrorText());
        continue;
      }
      TKwWebUpdater u(nullptr);
      AimAt(u, ftp->Port());
      u.SetRemoteFileName(u"/ok.png");
      u.SetLocalFileName(Utf8ToString(dir.File("ok.png")));
      if (field == fUser) u.SetUser(u"ftpuser" + injected);
      if (field == fPassword) u.SetPassword(u"ftppass" + injected);
      if (field == fFile) u.SetRemoteFileName(u"/ok.png" + injected);
      EXPECT_FALSE(u.Execute());
      EXPECT_TRUE(RefusedForControl(u)) << StringToUtf8(u.ErrorText());
      EXPECT_FALSE(std::filesystem::exists(dir.File("ok.png")));
    }
  }
  ExpectNothingInjected();
  // A user or password refused sends nothing at all: no logon was tried.
  EXPECT_EQ(LogSince(*ftp, mark).find("<- USER ftpuser\r"), std::string::npos);
}

// The same through a whole URL: written as it is or percent-encoded.
TEST_F(FtpInjectionTest, AURLWithOneInItsUserInformationHostOrFtpPathIsRefused) {
  const std::string at = "@127.0.0.1:" + std::to_string(ftp->Port());
  const std::string urls[] = {
      "ftp://ftpuser:ftppass%0d%0aDELE%20precious.txt" + at + "/ok.png",
      "ftp://ftpuser%0aDELE%20precious.txt:ftppass" + at + "/ok.png",
      "ftp://ftpuser:ftppass" + at + "/ok.png%0d%0aDELE%20precious.txt",
      "ftp://ftpuser:ftppass" + at + "/ok.png\r\nDELE precious.txt",
      "ftp://ftpuser:ftppass@127.0.0.1%00.evil:" + std::to_string(ftp->Port()) + "/ok.png",
      "ftp://ftpuser:ftp%7fpass" + at + "/ok.png",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    TKwWebUpdater web(nullptr);
    web.SetTimeout(10000);
    TStringStream out(String(), teANSI);
    EXPECT_FALSE(web.ReadHTTPGetResponse(Utf8ToString(url), out));
    EXPECT_NE(StringToUtf8(web.ErrorText()).find("control character"), std::string::npos)
        << StringToUtf8(web.ErrorText());
    EXPECT_EQ(out.Size(), 0);
  }
  ExpectNothingInjected();
  EXPECT_EQ(LogSince(*ftp, mark).find("session opened"), std::string::npos);
}

// --- FTP over TLS ----------------------------------------------------------------

class FtpTlsTest : public testing::Test {
 protected:
  void SetUp() override { test::ClearProxyEnvironment(); }

  // A server with a.txt and pub/b.txt; null (the test skipped) when it
  // cannot be had.
  static std::unique_ptr<test::TFtpServer> Server(test::TFtpOptions::TTls tls, bool wrongName = false) {
    test::TFtpOptions options;
    options.Tls = tls;
    options.WrongName = wrongName;
    auto ftp = std::make_unique<test::TFtpServer>(options);
    if (ftp->Started()) {
      std::filesystem::create_directories(ftp->Root() + "/pub");
      WriteFileBytes(ftp->Root() + "/a.txt", std::string(100000, 'a'));
      WriteFileBytes(ftp->Root() + "/pub/b.txt", "b");
    }
    return ftp;
  }

  // Downloads a.txt and lists the tree with FtpTLS and, when ca, the test
  // CA; true when both worked.
  bool DownloadAndList(const test::TFtpServer& ftp, TKwIFtpTLS tls, bool ca, std::string* why = nullptr) {
    TKwWebUpdater u(nullptr);
    AimAt(u, ftp.Port());
    u.SetFtpTLS(tls);
    if (ca) u.SetCACertFile(Utf8ToString(ftp.CAFile()));
    u.SetRemoteFileName(u"/a.txt");
    u.SetLocalFileName(Utf8ToString(dir.File("a.txt")));
    std::filesystem::remove(dir.File("a.txt"));
    const bool downloaded =
        u.Execute() && u.Status() == isFinished && ReadFileBytes(dir.File("a.txt")) == std::string(100000, 'a');
    TKwRemoteFiles lister(nullptr);
    AimAt(lister, ftp.Port());
    lister.SetFtpTLS(tls);
    if (ca) lister.SetCACertFile(Utf8ToString(ftp.CAFile()));
    lister.SetSubFolders(true);
    lister.SetDirectory(u"/");
    const bool listed = lister.Execute() && lister.FileList()->IndexOf(u"/pub/b.txt") >= 0;
    if (why) *why = StringToUtf8(u.ErrorText()) + " | " + StringToUtf8(lister.ErrorText());
    return downloaded && listed;
  }

  test::TempDir dir;
};

TEST_F(FtpTlsTest, ExplicitAndImplicitTlsDownloadAndListWithTheTestCA) {
  struct Case {
    test::TFtpOptions::TTls server;
    TKwIFtpTLS client;
  } cases[] = {{test::TFtpOptions::tlsExplicit, ftExplicit}, {test::TFtpOptions::tlsImplicit, ftImplicit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.client));
    auto ftp = Server(c.server);
    KWINET_REQUIRE_PEER(ftp->Started(), ftp->Error());
    std::string why;
    EXPECT_TRUE(DownloadAndList(*ftp, c.client, true, &why)) << why;
    // The server demands TLS before the logon and for every data
    // connection: it would have refused anything in clear.
    const std::string log = ftp->Log();
    EXPECT_NE(log.find("USER 'ftpuser' logged in"), std::string::npos) << log;
    EXPECT_NE(log.find("<- PROT P"), std::string::npos) << log;
    if (c.client == ftExplicit) {
      EXPECT_LT(log.find("<- AUTH TLS"), log.find("<- USER")) << log;
    }
  }
}

// No logon unless the channel is TLS with a server the CA vouches for.
TEST_F(FtpTlsTest, AnUntrustedServerOrOneWithoutTlsGetsNoLogon) {
  struct Case {
    const char* what;
    test::TFtpOptions::TTls server;
    bool wrongName;
    TKwIFtpTLS client;
    bool ca;
  } cases[] = {
      {"no CA given (the system's store)", test::TFtpOptions::tlsExplicit, false, ftExplicit, false},
      {"no CA given, implicit", test::TFtpOptions::tlsImplicit, false, ftImplicit, false},
      {"a certificate for another name", test::TFtpOptions::tlsExplicit, true, ftExplicit, true},
      {"a server without AUTH TLS", test::TFtpOptions::tlsNone, false, ftExplicit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ftp = Server(c.server, c.wrongName);
    KWINET_REQUIRE_PEER(ftp->Started(), ftp->Error());
    EXPECT_FALSE(DownloadAndList(*ftp, c.client, c.ca));
    const std::string log = ftp->Log();
    EXPECT_EQ(log.find("<- USER"), std::string::npos) << log;
    EXPECT_EQ(log.find("<- PASS"), std::string::npos) << log;
    if (c.server == test::TFtpOptions::tlsNone) {
      EXPECT_NE(log.find("<- AUTH TLS"), std::string::npos) << log;
    }
  }
}

// A proxy that fetched the file for us would speak FTP to the server in
// clear: through a proxy, FTP over TLS goes only as a tunnel.
TEST_F(FtpTlsTest, ThroughAProxyTheTlsGoesThroughATunnel) {
  auto ftp = Server(test::TFtpOptions::tlsExplicit);
  KWINET_REQUIRE_PEER(ftp->Started(), ftp->Error());
  test::TTinyproxy proxy("");
  KWINET_REQUIRE_PEER(proxy.Started(), proxy.Error());
  TKwWebUpdater u(nullptr);
  AimAt(u, ftp->Port());
  u.SetFtpTLS(ftExplicit);
  u.SetCACertFile(Utf8ToString(ftp->CAFile()));
  u.Proxy()->SetUseProxy(true);
  u.Proxy()->SetServer(u"127.0.0.1");
  u.Proxy()->SetPort(proxy.Port());
  u.SetRemoteFileName(u"/a.txt");
  u.SetLocalFileName(Utf8ToString(dir.File("a.txt")));
  EXPECT_TRUE(u.Execute()) << StringToUtf8(u.ErrorText());
  EXPECT_TRUE(ReadFileBytes(dir.File("a.txt")) == std::string(100000, 'a'));
  EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
  EXPECT_LT(ftp->Log().find("<- AUTH TLS"), ftp->Log().find("<- USER")) << ftp->Log();
}

}  // namespace
}  // namespace kwinet
