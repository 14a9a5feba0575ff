// Passwords and keys given to the tool: from the option, a private file or
// the environment, in that order; never shown in what the tool says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "peers/FakeServer.h"
#include "peers/TestSupport.h"
#include "tools/ToolRun.h"

namespace {

using kwinet::test::FakeConnection;
using kwinet::test::FakeServer;
using kwinet::test::OneErrorLine;
using kwinet::test::TempDir;
using kwinet::test::TEnvScope;
using kwinet::test::Tool;
using kwinet::test::WriteFileBytes;

// A file of the test's own with these rights.
std::string SecretFile(TempDir& dir, const std::string& name, const std::string& text, mode_t mode = 0600) {
  const std::string file = dir.File(name);
  WriteFileBytes(file, text);
  ::chmod(file.c_str(), mode);
  return file;
}

// The value of the query parameter Name in the request line of Request.
std::string QueryValue(const std::string& request, const std::string& name) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const auto at = line.find(name + "=");
  if (at == std::string::npos) return "(none)";
  const auto start = at + name.size() + 1;
  return line.substr(start, line.find_first_of("& ", start) - start);
}

TEST(SecretTool, AKeyComesFromTheOptionThenItsFileThenTheEnvironment) {
  FakeServer service([](FakeConnection& c) {
    if (c.ReadUntil("\r\n\r\n")) c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<string>Hallo</string>");
  });
  TempDir dir;
  const std::string file = SecretFile(dir, "key", "from-file \t\r\nsecond line\n");
  const TEnvScope env("KWINET_API_KEY", "from-env");
  struct Case {
    std::vector<std::string> options;
    std::string used;
  } cases[] = {
      {{"--app-id", "from-value", "--app-id-file", file}, "from-value"},
      {{"--app-id-file", file}, "from-file"},
      {{}, "from-env"},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {
        "translate", "--service", "microsoft", "--host", "http://127.0.0.1:" + std::to_string(service.Port()),
        "--to",      "de"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Hello");
    auto r = Tool(args);
    EXPECT_EQ(r.ExitCode, 0) << c.used << ": " << r.Err;
    EXPECT_EQ(r.Out, "Hallo\n");
    ASSERT_TRUE(service.WaitForConnections(++requests));
    EXPECT_EQ(QueryValue(service.Received(requests - 1), "appId"), c.used);
  }
}

TEST(SecretTool, AFileThatOthersMayReadOrThatHoldsNoSecretIsRefused) {
  FakeServer service([](FakeConnection& c) { c.ReadUntil("\r\n\r\n"); });
  const std::string host = "http://127.0.0.1:" + std::to_string(service.Port());
  TempDir dir;
  const std::string group = SecretFile(dir, "group", "k\n", 0640), others = SecretFile(dir, "others", "k\n", 0604);
  const std::string empty = SecretFile(dir, "empty", " \r\nsecond\n"), missing = dir.File("missing");
  const std::string open = "its group or others may read it; make it private first (chmod 600 ";
  struct Case {
    std::vector<std::string> args;
    std::string says;  // after "kwinet: "
  } cases[] = {
      {{"translate", "--service", "microsoft", "--host", host, "--to", "de", "x", "--app-id-file", group},
       "--app-id-file " + group + ": " + open + group + ")"},
      {{"track", "ups", "1Z", "--host", host, "--license-file", others},
       "--license-file " + others + ": " + open + others + ")"},
      {{"track", "fedex", "1", "--host", host, "--password-file", empty},
       "--password-file " + empty + ": its first line is empty"},
      {{"ls", "ftp://127.0.0.1:" + std::to_string(service.Port()) + "/", "--password-file", missing},
       "--password-file " + missing + ": No such file or directory"},
      {{"mail", "--server", "127.0.0.1", "--port", std::to_string(service.Port()), "--tls", "starttls", "--user",
        "u", "--password-file", group, "--from", "a@example.org", "--to", "b@example.org"},
       "--password-file " + group + ": " + open + group + ")"},
      {{"http", "--proxy", "127.0.0.1:" + std::to_string(service.Port()), "--proxy-user", "u",
        "--proxy-password-file", others, "http://127.0.0.1:1/"},
       "--proxy-password-file " + others + ": " + open + others + ")"},
  };
  for (const Case& c : cases) {
    auto r = Tool(c.args);
    EXPECT_EQ(r.ExitCode, 2) << c.says;
    EXPECT_EQ(r.Err, "kwinet: " + c.says + "\n");
  }
  EXPECT_EQ(service.ConnectionCount(), 0u);
}

// A server that wants the user u with the password pw.
FakeServer Protected() {
  return FakeServer([](FakeConnection& c) {
    if (!c.ReadUntil("\r\n\r\n")) return;
    if (c.Data().find("\r\nAuthorization: Basic dTpwdw==\r\n") != std::string::npos)  // u:pw
      c.Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    else
      c.Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
  });
}

TEST(SecretTool, AServerPasswordComesInTheSameOrderAndGoesOnlyWithAUser) {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(v);
  FakeServer server = Protected();
  TempDir dir;
  const std::string good = SecretFile(dir, "good", "pw\n"), bad = SecretFile(dir, "bad", "wrong\n");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/f";
  const std::string withUser = "http://u@127.0.0.1:" + std::to_string(server.Port()) + "/f";
  struct Case {
    std::vector<std::string> args;
    std::string env;  // KWINET_PASSWORD
    int code;
    bool sent;  // the password went to the server
  } cases[] = {
      {{"update", url, dir.File("a"), "--user", "u"}, "pw", 0, true},
      {{"update", withUser, dir.File("b")}, "pw", 0, true},
      {{"update", url, dir.File("c"), "--user", "u", "--password-file", good}, "wrong", 0, true},
      {{"update", url, dir.File("d"), "--user", "u", "--password", "pw", "--password-file", bad}, "wrong", 0, true},
      {{"get", url, "--user", "u"}, "pw", 0, true},
      {{"get", url, "--user", "u", "--password-file", good}, "wrong", 0, true},
      // No user named: the environment's password stays at home.
      {{"update", url, dir.File("e")}, "pw", 1, false},
      {{"get", url}, "pw", 0, false},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " " + c.args.back();
    const TEnvScope env("KWINET_PASSWORD", c.env);
    auto r = Tool(c.args);
    EXPECT_EQ(r.ExitCode, c.code) << what << ": " << r.Err;
    if (c.args[0] == "get") {
      EXPECT_EQ(r.Out, c.sent ? "body" : "") << what;
    }
    const std::size_t now = server.ConnectionCount();
    bool sent = false;
    // The password pw, with the user u or none.
    for (std::size_t i = seen; i < now; ++i)
      for (const char* basic : {"Basic dTpwdw==", "Basic OnB3"})
        sent = sent || server.Received(i).find(basic) != std::string::npos;
    EXPECT_EQ(sent, c.sent) << what;
    seen = now;
  }
}

TEST(SecretTool, MessagesShowNoPasswordOfAUrl) {
  TempDir dir;
  auto r = Tool({"update", "ftp://user:s3cret@127.0.0.1:99999/f", dir.File("f")});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Err, "kwinet: bad port in ftp://user:***@127.0.0.1:99999/f\n");
}

}  // namespace
