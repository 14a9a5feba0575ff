// Both families take the same route for each proxy variable: the socket
// family's HTTP client (its proxy record filled from the system's setting),
// the transfer layer opened with the system's setting, and the web updater.
// The route shows in tinyproxy's log, which notes every connection it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kwinet/socket/KwIHTTP.h"
#include "kwinet/web/KwInet.h"
#include "kwinet/web/kwiupdate.h"
#include "peers/Nginx.h"
#include "peers/Tinyproxy.h"

namespace kwinet {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Clears every proxy variable for a scope, then sets the given ones; the
// old values come back afterwards.
class TProxyEnvironment {
 public:
  explicit TProxyEnvironment(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const char* old = std::getenv(name);
      FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~TProxyEnvironment() {
    for (const auto& [name, value] : FSaved)
      value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

class ProxyRoutingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::TNginxOptions options;
    options.Https = true;
    nginx = new test::TNginx(options);
    proxy = new test::TTinyproxy("proxyuser", "proxypass");
    if (nginx->Started()) WriteFileBytes(nginx->Root() + "/r.txt", "routed");
    // The probe that saw the proxy's port open is a connection too: it must
    // be in the log before anything is counted.
    for (int i = 0; proxy->Started() && i < 200 && ProxyConnections() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  static void TearDownTestSuite() {
    delete proxy;
    delete nginx;
    proxy = nullptr;
    nginx = nullptr;
  }
  void SetUp() override {
    KWINET_REQUIRE_PEER(nginx->Started(), nginx->Error());
    KWINET_REQUIRE_PEER(proxy->Started(), proxy->Error());
  }

  // The connections the proxy has taken so far, by its log.
  static std::size_t ProxyConnections() {
    const std::string log = proxy->Log();
    std::size_t count = 0;
    for (std::size_t at = log.find("Connect (file descriptor"); at != std::string::npos;
         at = log.find("Connect (file descriptor", at + 1))
      ++count;
    return count;
  }

  // "proxy" or "direct" by the proxy's log, "failed: ..." when the body
  // did not come whole.
  static std::string Route(const std::function<std::string()>& fetch) {
    const std::size_t before = ProxyConnections();
    const std::string got = fetch();
    if (got != "routed") return "failed: " + got;
    // The proxy logs a connection when it takes it, before it answers;
    // the short wait only covers the file write.
    for (int i = 0; i < 20 && ProxyConnections() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ProxyConnections() > before ? "proxy" : "direct";
  }

  static std::string SocketClient() {
    TKwIHTTPClient http(nullptr);
    http.SetHost(u"127.0.0.1");
    http.SetPort(nginx->Port());
    http.SetTimeout(5000);
    http.SetAction(haGet);
    http.SetRequest(u"/r.txt");
    http.SetLoginPrompt(false);
    http.Proxy()->FillProxyInfo();
    return StringToUtf8(http.Execute());
  }

  static std::string InetLayer(bool https) {
    const TInternetHandle root(InternetOpen(u"t", INTERNET_OPEN_TYPE_PRECONFIG, String()));
    InternetSetOption(root, INTERNET_OPTION_TIMEOUT, u"5000");
    InternetSetOption(root, INTERNET_OPTION_CA_FILE, Utf8ToString(nginx->CAFile()));
    const std::string url = https ? "https://localhost:" + std::to_string(nginx->HttpsPort()) + "/r.txt"
                                  : "http://127.0.0.1:" + std::to_string(nginx->Port()) + "/r.txt";
    const TInternetHandle h(InternetOpenUrl(root, Utf8ToString(url), INTERNET_FLAG_RELOAD));
    if (!h) return "no handle: " + StringToUtf8(InternetGetLastErrorText());
    std::string body(64, '\0');
    std::uint32_t n = 0;
    if (!InternetReadFile(h, body.data(), static_cast<std::uint32_t>(body.size()), n)) return "read failed";
    body.resize(n);
    return body;
  }

  std::string Updater(bool https) {
    const std::string local = dir.File("local" + std::to_string(++files));
    TKwWebUpdater u(nullptr);
    u.SetService(https ? isHTTPS : isHTTP);
    u.SetHost(https ? u"localhost" : u"127.0.0.1");
    u.SetPort(static_cast<std::uint16_t>(https ? nginx->HttpsPort() : nginx->Port()));
    u.SetCACertFile(Utf8ToString(nginx->CAFile()));
    u.SetRemoteFileName(u"/r.txt");
    u.SetLocalFileName(Utf8ToString(local));
    u.SetLoginPrompt(false);
    u.SetTimeout(5000);
    if (!u.Execute()) return "status " + StringToUtf8(KwIStatusName(u.Status()));
    return ReadFileBytes(local);
  }

  static test::TNginx* nginx;
  static test::TTinyproxy* proxy;
  test::TempDir dir;
  int files = 0;
};
test::TNginx* ProxyRoutingTest::nginx = nullptr;
test::TTinyproxy* ProxyRoutingTest::proxy = nullptr;

TEST_F(ProxyRoutingTest, EveryVariableRoutesBothFamiliesAlike) {
  // The proxy wants basic authorization: the user information of the
  // variable must reach it.
  const std::string p = "http://proxyuser:proxypass@127.0.0.1:" + std::to_string(proxy->Port());
  const std::string dead = "127.0.0.1:1";  // refuses: taking it fails the fetch
  const std::string httpsTarget = "localhost:" + std::to_string(nginx->HttpsPort());
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    bool httpViaProxy;   // to http://127.0.0.1
    bool httpsViaProxy;  // to https://localhost
  } cases[] = {
      {{}, false, false},
      {{{"http_proxy", p}}, true, false},
      {{{"HTTP_PROXY", p}}, true, false},
      {{{"https_proxy", p}}, false, true},
      {{{"HTTPS_PROXY", p}}, false, true},
      {{{"all_proxy", p}}, true, true},
      {{{"ALL_PROXY", p}}, true, true},
      {{{"ftp_proxy", dead}}, false, false},
      {{{"http_proxy", p}, {"HTTP_PROXY", dead}}, true, false},                    // lower case first
      {{{"all_proxy", dead}, {"http_proxy", p}, {"https_proxy", p}}, true, true},  // the scheme's own first
      {{{"http_proxy", "ftp=" + dead + ";http=" + p}}, true, false},               // per-protocol list
      {{{"all_proxy", p}, {"no_proxy", "127.0.0.1"}}, false, true},                // exact host
      {{{"all_proxy", p}, {"no_proxy", ".other.org, localhost"}}, true, false},    // list, name
      {{{"all_proxy", p}, {"NO_PROXY", httpsTarget}}, true, false},                // host and port
      {{{"all_proxy", p}, {"no_proxy", "localhost:1"}}, true, true},               // another port
      {{{"all_proxy", p}, {"no_proxy", "*"}}, false, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.vars) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    TProxyEnvironment env(c.vars);
    const std::string http = c.httpViaProxy ? "proxy" : "direct";
    const std::string https = c.httpsViaProxy ? "proxy" : "direct";
    EXPECT_EQ(Route([] { return SocketClient(); }), http) << "socket client";
    EXPECT_EQ(Route([] { return InetLayer(false); }), http) << "transfer layer, http";
    EXPECT_EQ(Route([this] { return Updater(false); }), http) << "updater, http";
    EXPECT_EQ(Route([] { return InetLayer(true); }), https) << "transfer layer, https";
    EXPECT_EQ(Route([this] { return Updater(true); }), https) << "updater, https";
  }
}

}  // namespace
}  // namespace kwinet
