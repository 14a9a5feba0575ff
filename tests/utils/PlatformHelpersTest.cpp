// Content type by extension, the proxy policy and the system proxy from the
// environment, and the self-deleting script.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "kwinet/core/Exceptions.h"
#include "kwinet/utils/KwInProxy.h"
#include "kwinet/utils/ProxyPolicy.h"
#include "kwinet/utils/kwiutil.h"
#include "peers/TestSupport.h"

extern char** environ;

using namespace kwinet;
using kwinet::test::TempDir;

namespace {

// Sets (or, with nullptr, removes) environment variables for a scope.
class EnvScope {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

}  // namespace

TEST(ContentTypeByFile, LooksUpTheExtensionInTheTypesFiles) {
  TempDir dir;
  kwinet::test::WriteFileBytes(dir.File("user.types"), "# mine\ntext/x-mine\tmine TXT\n");
  kwinet::test::WriteFileBytes(dir.File("system.types"),
                               "# comment\ntext/plain txt text\nimage/png\tpng\napplication/x-empty\n");
  const std::vector<String> files = {Utf8ToString(dir.File("user.types")), Utf8ToString(dir.File("system.types")),
                                     u"/nonexistent/mime.types"};
  struct Case {
    const char16_t* name;
    const char16_t* type;
  } cases[] = {
      {u"a.png", u"image/png"},
      {u"/some/dir.d/A.PNG", u"image/png"},
      {u"notes.txt", u"text/x-mine"},  // the earlier file wins
      {u"notes.text", u"text/plain"},
      {u"x.mine", u"text/x-mine"},
      {u"noextension", u"application/octet-stream"},
      {u"dir.d/noextension", u"application/octet-stream"},
      {u"", u"application/octet-stream"},
      {u"file.", u"application/octet-stream"},
      {u"file.unknownext", u"application/octet-stream"},
  };
  for (const auto& tc : cases) EXPECT_EQ(ContentTypeByFile(tc.name, files), tc.type) << StringToUtf8(tc.name);
}

TEST(ContentTypeByFile, SystemTableKnowsCommonTypes) {
  if (::access("/etc/mime.types", R_OK) != 0) {
    if (kwinet::test::InCI()) FAIL() << "/etc/mime.types is missing (install media-types)";
    GTEST_SKIP() << "/etc/mime.types is missing (install media-types)";
  }
  EXPECT_EQ(ContentTypeByFile(u"index.html"), u"text/html");
  EXPECT_EQ(ContentTypeByFile(u"photo.jpg"), u"image/jpeg");
}

TEST(ReadProxyInfo, ParsesTheEnvironmentProxy) {
  struct Case {
    const char* env;  // http_proxy; nullptr = unset
    bool useIn;
    const char16_t* serverIn;
    bool use;
    const char16_t* server;
    int port;
  } cases[] = {
      {"proxy:8080", false, u"", true, u"proxy", 8080},
      {"http://user:pa:ss@proxy.example:3128/", false, u"", true, u"proxy.example", 3128},
      {"http=web:3128;ftp=f:21", false, u"", true, u"web", 3128},
      {"proxy", false, u"", true, u"proxy", 7},               // no port: the caller's stays
      {"proxy:abc", false, u"", true, u"proxy", 0},           // not a number
      {"http://[::1]:3128", false, u"", true, u"::1", 3128},  // brackets keep the colons
      {nullptr, false, u"given:99", false, u"given:99", 7},   // no proxy in use: as given
      {nullptr, true, u"given:99", true, u"given", 99},
  };
  for (const auto& tc : cases) {
    EnvScope env;
    env.Set("http_proxy", tc.env);
    env.Set("HTTP_PROXY", nullptr);
    String server = tc.serverIn;
    bool use = tc.useIn;
    int port = 7;
    ReadProxyInfo(server, use, port);
    EXPECT_EQ(server, tc.server) << (tc.env ? tc.env : "(unset)");
    EXPECT_EQ(use, tc.use) << (tc.env ? tc.env : "(unset)");
    EXPECT_EQ(port, tc.port) << (tc.env ? tc.env : "(unset)");
  }
  EnvScope env;
  env.Set("http_proxy", nullptr);
  env.Set("HTTP_PROXY", "upper:1");
  String server;
  bool use = false;
  int port = 0;
  ReadProxyInfo(server, use, port);
  EXPECT_EQ(server, u"upper");
  EXPECT_EQ(port, 1);
}

TEST(ProxyBypassed, FollowsNoProxy) {
  struct Case {
    const char* list;
    const char16_t* host;
    bool bypass;
  } cases[] = {
      {"", u"a.example", false},
      {"*", u"anything", true},
      {"example.com", u"example.com", true},
      {"example.com", u"www.EXAMPLE.com", true},
      {".example.com", u"www.example.com", true},
      {"example.com", u"badexample.com", false},
      {"localhost, 127.0.0.1", u"127.0.0.1", true},
      {"example.com:8080", u"example.com", true},
      {"::1", u"::1", true},
      {"[::1]", u"::1", true},
      {"other.org", u"example.com", false},
  };
  for (const auto& tc : cases) {
    EnvScope env;
    env.Set("no_proxy", tc.list);
    env.Set("NO_PROXY", nullptr);
    EXPECT_EQ(ProxyBypassed(tc.host), tc.bypass) << tc.list << " / " << StringToUtf8(tc.host);
  }
}

// The policy alone, over variables of its own: the route for a scheme,
// host and port, as "scheme://host:port user:password" or "direct".
TEST(ProxyPolicy, RoutesBySchemeVariableThenAllProxyAndSkipsNoProxyHosts) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* scheme;
    const char* host;
    int port;
    const char* route;
  } cases[] = {
      {{}, "http", "h", 80, "direct"},
      {{{"http_proxy", "p:1"}}, "http", "h", 80, "http://p:1"},
      {{{"HTTP_PROXY", "p:2"}}, "http", "h", 80, "http://p:2"},
      {{{"http_proxy", "a:1"}, {"HTTP_PROXY", "b:2"}}, "http", "h", 80, "http://a:1"},
      {{{"http_proxy", " "}, {"HTTP_PROXY", "b:2"}}, "http", "h", 80, "http://b:2"},
      {{{"http_proxy", "a:1"}}, "https", "h", 443, "direct"},
      {{{"HTTPS_PROXY", "s:3"}}, "https", "h", 443, "http://s:3"},
      {{{"ftp_proxy", "f:4"}}, "ftp", "h", 21, "http://f:4"},
      {{{"all_proxy", "x:9"}, {"https_proxy", "s:3"}}, "https", "h", 443, "http://s:3"},
      {{{"ALL_PROXY", "x:9"}, {"https_proxy", "s:3"}}, "ftp", "h", 21, "http://x:9"},
      {{{"all_proxy", "x:9"}}, "gopher", "h", 70, "http://x:9"},
      {{{"all_proxy", "socks5://u:p%40ss@[::1]:1080/path"}}, "http", "h", 80, "socks5://[::1]:1080 u:p@ss"},
      {{{"http_proxy", "HTTP://user@p"}}, "http", "h", 80, "http://p user:"},
      {{{"http_proxy", "http=w:3128;https=s:443;ftp=f:21"}}, "http", "h", 80, "http://w:3128"},
      {{{"all_proxy", "http=w:3128; ftp=f:21"}}, "https", "h", 443, "http://w:3128"},  // http tunnels https
      {{{"all_proxy", "http=w:3128; ftp=f:21"}}, "ftp", "h", 21, "http://f:21"},
      {{{"all_proxy", "d:1;ftp=f:21"}}, "http", "h", 80, "http://d:1"},  // an entry without a name
      {{{"http_proxy", "ftp=f:21"}}, "http", "h", 80, "direct"},
      {{{"http_proxy", "ftp=f:21"}, {"all_proxy", "x:9"}}, "http", "h", 80, "http://x:9"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "example.com"}}, "http", "www.Example.com", 80, "direct"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "example.com"}}, "http", "badexample.com", 80, "http://x:9"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "*.example.com"}}, "http", "a.example.com", 80, "direct"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "example.com:8080"}}, "http", "example.com", 80, "http://x:9"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "example.com:8080"}}, "http", "example.com", 8080, "direct"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "[::1]:8080"}}, "http", "[::1]", 8080, "direct"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "[::1]:8080"}}, "http", "::1", 80, "http://x:9"},
      {{{"all_proxy", "x:9"}, {"no_proxy", "a.org,::1"}}, "http", "::1", 80, "direct"},
      {{{"all_proxy", "x:9"}, {"no_proxy", ""}, {"NO_PROXY", "h"}}, "http", "h", 80, "direct"},
      {{{"all_proxy", "x:9"}, {"NO_PROXY", "*"}}, "ftp", "anything", 21, "direct"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.vars) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace + "/ " + c.scheme + " " + c.host + ":" + std::to_string(c.port));
    const TProxyPolicy policy = TProxyPolicy::FromEnvironment([&](const char* name) {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    });
    const TProxyAddress a = policy.Route(c.scheme, c.host, c.port);
    std::string route = a.Empty() ? "direct" : a.Url();
    if (a.HasUserInfo) route += " " + a.User + ":" + a.Password;
    EXPECT_EQ(route, c.route);
  }
}

TEST(ProxyPolicy, GivenSettingAndHostOnlyNoProxyList) {
  const TProxyPolicy given = TProxyPolicy::FromSetting("http=w:1;ftp=f:2", "a.com, b.org:80 [::1] [::2]:9");
  EXPECT_EQ(given.Route("https", "x", 443).Url(), "http://w:1");
  EXPECT_EQ(given.Route("ftp", "x", 21).Url(), "http://f:2");
  EXPECT_TRUE(given.Route("http", "b.org", 80).Empty());
  EXPECT_EQ(given.Route("http", "b.org", 81).Url(), "http://w:1");
  // Entries with a port are left out: a matcher without ports must not
  // skip the proxy for b.org on every port.
  EXPECT_EQ(given.NoProxyHostsOnly(), "a.com,::1");
  EXPECT_EQ(TProxyPolicy::FromSetting("", "a\t*").NoProxyHostsOnly(), "a,*");
  EXPECT_TRUE(TProxyPolicy().Route("http", "x").Empty());
  EXPECT_TRUE(ParseProxyAddress("http://:8080").Empty());
  EXPECT_EQ(ParseProxyAddress("p:abc").Port, 0);  // not a number
}

TEST(ProxyPolicy, FillProxyInfoTakesTheSchemesSettingWithItsUserInformation) {
  EnvScope env;
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.Set(v, nullptr);
  env.Set("all_proxy", "http://ann:s%3Acret@all.example:3128");
  env.Set("https_proxy", "tls.example:8443");
  TKwInetProxy proxy;
  proxy.SetUser(u"kept");
  proxy.SetPassword(u"kept");
  proxy.FillProxyInfo(u"https");
  EXPECT_TRUE(proxy.UseProxy());
  EXPECT_EQ(proxy.Server(), u"tls.example");
  EXPECT_EQ(proxy.Port(), 8443);
  EXPECT_EQ(proxy.User(), u"kept");  // the setting has none
  proxy.FillProxyInfo();             // http: all_proxy
  EXPECT_EQ(proxy.Server(), u"all.example");
  EXPECT_EQ(proxy.Port(), 3128);
  EXPECT_EQ(proxy.User(), u"ann");
  EXPECT_EQ(proxy.Password(), u"s:cret");
  String server;
  bool use = false;
  int port = 0;
  ReadProxyInfo(server, use, port);
  EXPECT_EQ(server, u"all.example");
}

TEST(DeleteExe, ScriptWaitsForTheProcessThenDeletesTheFileAndItself) {
  TempDir dir;
  const std::string exe = dir.File("my app's.bin");  // a blank and a quote in the name
  const std::string script = dir.File("my app's.sh");
  kwinet::test::WriteFileBytes(exe, "binary");

  // A stand-in for the program: a child that sleeps until told to end.
  pid_t child = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);

  DeleteFileAfterProcess(Utf8ToString(exe), Utf8ToString(script), child);
  const std::string text = kwinet::test::ReadFileBytes(script);
  EXPECT_NE(text.find("'" + dir.Path() + "/my app'\\''s.bin'"), std::string::npos) << text;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(::access(exe.c_str(), F_OK), 0) << "deleted while the process still ran";

  ::kill(child, SIGTERM);
  int status;
  ::waitpid(child, &status, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::access(exe.c_str(), F_OK) != 0 && ::access(script.c_str(), F_OK) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone);
}

TEST(DeleteExe, UnwritableScriptRaisesTheFileError) {
  EXPECT_THROW(DeleteFileAfterProcess(u"/nonexistent/a", u"/nonexistent/dir/a.sh", 1), EFCreateError);
}
