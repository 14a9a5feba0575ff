// The socket client base against in-process servers: what goes on the wire,
// the order of a job, its errors, and the bounds of the socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kwinet/core/StringList.h"
#include "kwinet/socket/KwIDNS.h"
#include "kwinet/socket/KwIHTTP.h"
#include "kwinet/socket/KwISMTP.h"
#include "kwinet/socket/KwISNTP.h"
#include "kwinet/socket/KwITime.h"
#include "kwinet/socket/KwInBase.h"
#include "kwinet/socket/KwWhoIs.h"
#include "kwinet/ui/ScriptedBackend.h"
#include "kwinet/utils/KwILogOn.h"
#include "kwinet/utils/KwInCnst.h"
#include "peers/FakeServer.h"

using namespace kwinet;
using kwinet::test::FakeConnection;
using kwinet::test::FakeServer;

namespace {

// The base with a query of the test's choice and its protected parts open.
class TTestClient : public TKwInetBase {
 public:
  explicit TTestClient(TComponent* owner = nullptr) : TKwInetBase(owner) {}
  String Query;
  std::vector<int> Steps;  // CurrentStep at each GetQuery
  String GetQuery() override {
    Steps.push_back(CurrentStep);
    return Query;
  }
  using TKwInetBase::StepCount;
  TClientSocket* ClientSocketForTest() const { return ClientSocket(); }
};

// Steps that each send one line and read one line back, so that several
// steps share one connection.
class TLineClient : public TTestClient {
 protected:
  void InternalExecute(String& Text) override {
    SendToSocket(GetQuery());
    Text.clear();
    char c;
    while (Text.empty() || Text.back() != u'\n') {
      if (ReceiveFromSocket(&c, 1) <= 0) throw Exception(u"closed early");
      Text.push_back(static_cast<unsigned char>(c));
    }
    CheckReplyStatus(Text);
  }
};

void PointAt(TKwInetBase& client, const FakeServer& server) {
  client.SetAddress(Str(server.Address()));
  client.SetPort(server.Port());
}

std::string U8(const String& s) {
  return StringToUtf8(s);
}

}  // namespace

TEST(SocketBase, DefaultsAfterConstruction) {
  TTestClient c;
  EXPECT_EQ(c.StepCount, 1);
  EXPECT_TRUE(c.LoginPrompt());
  EXPECT_FALSE(c.KeepConnection());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.ClientType(), ctBlocking);
  EXPECT_EQ(c.Port(), 0);
  EXPECT_EQ(c.Timeout(), 30000);
  EXPECT_EQ(c.MaxReplySize(), 64 * 1024 * 1024);
  EXPECT_FALSE(c.Proxy()->UseProxy());
  c.SetAbout(u"anything");
  EXPECT_EQ(c.About(), u"");
}

namespace {

// Sets no_proxy (and clears NO_PROXY) for a scope; the old values come back
// afterwards.
class TNoProxyScope {
 public:
  explicit TNoProxyScope(const char* value) {
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      const char* old = std::getenv(name);
      FSaved.push_back({name, old ? old : "", old != nullptr});
      ::unsetenv(name);
    }
    if (value) ::setenv("no_proxy", value, 1);
  }
  ~TNoProxyScope() {
    for (const auto& s : FSaved) s.had ? (void)::setenv(s.name, s.value.c_str(), 1) : (void)::unsetenv(s.name);
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> FSaved;
};

// A proxy that takes a CONNECT (then answers inside the tunnel) or a
// request for a URL, and answers "ok" either way.
FakeServer::ConnectionHandler OkProxy() {
  return [](FakeConnection& conn) {
    if (!conn.ReadUntil("\r\n\r\n")) return;
    if (conn.Data().rfind("CONNECT ", 0) == 0) {
      conn.Consume(conn.Data().find("\r\n\r\n") + 4);
      conn.Send("HTTP/1.0 200 Connection established\r\n\r\n");
      if (conn.ReadUntil("\r\n\r\n")) conn.Send("ok");
      return;
    }
    conn.Send("HTTP/1.0 200 OK\r\n\r\nok");
  };
}

}  // namespace

TEST(SocketBase, QueryGoesOutWithTheHeaderLinesOfTheProxySetting) {
  struct Case {
    bool useProxy;
    String user, password;
    std::string expected;
  } cases[] = {
      {false, u"", u"", "X\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
      // UseProxy without a Server connects directly: the server is no proxy,
      // and the proxy's credentials are none of its business.
      {true, u"u", u"", "X\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
      {true, u"u", u"p", "X\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
  };
  for (const auto& tc : cases) {
    FakeServer server(FakeServer::ReplyAndClose("ok", "\r\n\r\n"));
    TTestClient c;
    c.Query = u"X\r\n";
    c.SetLoginPrompt(false);
    c.Proxy()->SetUseProxy(tc.useProxy);  // no Server: the connection stays direct
    c.Proxy()->SetUser(tc.user);
    c.Proxy()->SetPassword(tc.password);
    PointAt(c, server);
    EXPECT_EQ(U8(c.Execute()), "ok");
    ASSERT_TRUE(server.WaitForConnections(1));
    EXPECT_EQ(server.Received(0), tc.expected) << tc.expected;
  }
}

// The proxy's user and password go to the proxy, as Proxy-Authorization of
// the CONNECT or of the HTTP request it forwards, and never to the server:
// not on a direct connection (no Server, or no_proxy names the server) and
// not inside the tunnel.
TEST(SocketBase, ProxyCredentialsGoOnlyToTheProxy) {
  const std::string authorization = "Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5c2VjcmV0\r\n";
  struct Case {
    const char* name;
    bool http;
    bool server;          // Proxy.Server set
    const char* noProxy;  // the environment's no_proxy
    bool viaProxy;        // the connection goes to the proxy
  } cases[] = {
      {"base, no Server", false, false, nullptr, false},    // UseProxy alone connects directly
      {"base, no_proxy", false, true, "127.0.0.1", false},  // the server is not to be proxied
      {"base, tunnel", false, true, nullptr, true},         // CONNECT, then the query to the server
      {"http, no Server", true, false, nullptr, false},    {"http, no_proxy", true, true, "127.0.0.1", false},
      {"http, proxy", true, true, nullptr, true},  // the request itself goes to the proxy
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TNoProxyScope noProxy(tc.noProxy);
    FakeServer proxy(OkProxy());
    FakeServer server(FakeServer::ReplyAndClose("HTTP/1.0 200 OK\r\n\r\nok", "\r\n\r\n"));
    std::unique_ptr<TKwInetBase> c;
    if (tc.http) {
      auto h = std::make_unique<TKwIHTTPClient>(nullptr);
      h->SetRequest(u"/");
      c = std::move(h);
    } else {
      auto t = std::make_unique<TTestClient>();
      t->Query = u"X\r\n";
      c = std::move(t);
    }
    c->SetTimeout(5000);
    c->SetLoginPrompt(false);
    c->Proxy()->SetUseProxy(true);
    if (tc.server) c->Proxy()->SetServer(u"127.0.0.1");
    c->Proxy()->SetPort(proxy.Port());
    c->Proxy()->SetUser(u"proxyuser");
    c->Proxy()->SetPassword(u"proxysecret");
    PointAt(*c, server);
    EXPECT_NE(U8(c->Execute()).find("ok"), std::string::npos);

    const FakeServer& reached = tc.viaProxy ? proxy : server;
    ASSERT_TRUE(reached.WaitForConnections(1));
    EXPECT_EQ((tc.viaProxy ? server : proxy).ConnectionCount(), 0u);
    const std::string wire = reached.Received(0);
    // To the proxy: the credentials once, in the request's head; what goes
    // through a tunnel is the server's.
    const std::string head = wire.substr(0, wire.find("\r\n\r\n") + 4);
    const std::string toServer = tc.viaProxy ? (tc.http ? "" : wire.substr(head.size())) : wire;
    if (tc.viaProxy) {
      EXPECT_NE(head.find(authorization), std::string::npos) << head;
    }
    for (const char* secret : {"Username:", "Password:", "Proxy-Authorization", "proxyuser", "proxysecret"})
      EXPECT_EQ(toServer.find(secret), std::string::npos) << secret << " in " << toServer;
  }
}

TEST(SocketBase, LogonPromptAsksForTheProxyCredentialsOnlyWhenTheyGoToTheProxy) {
  TNoProxyScope noProxy(nullptr);
  TBackendScope<TScriptedBackend> ui;
  ui->QueueModal([](TCustomForm& form) {
    auto& f = static_cast<TfrmKwILogon&>(form);
    f.edLogin->SetText(u"alice");
    f.edPassword->SetText(u"secret");
    return mrOk;
  });
  FakeServer proxy(OkProxy());
  FakeServer server(FakeServer::ReplyAndClose("ok", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"X\r\n";
  c.Proxy()->SetUseProxy(true);
  c.Proxy()->SetUser(u"old");
  PointAt(c, server);
  // Direct (no Server): nothing to ask for.
  EXPECT_EQ(U8(c.Execute()), "ok");
  EXPECT_TRUE(ui->ModalForms.empty());
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), "X\r\nProxy-Connection: Keep-Alive\r\n\r\n");

  c.Proxy()->SetServer(u"127.0.0.1");
  c.Proxy()->SetPort(proxy.Port());
  EXPECT_EQ(U8(c.Execute()), "ok");
  ASSERT_EQ(ui->ModalForms.size(), 1u);
  EXPECT_EQ(ui->ModalForms[0].Caption, strKwInProxyLogon);
  EXPECT_EQ(c.Proxy()->User(), u"alice");
  ASSERT_TRUE(proxy.WaitForConnections(1));
  const std::string wire = proxy.Received(0);
  EXPECT_NE(wire.find("\r\nProxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n\r\nX\r\n\r\n"), std::string::npos) << wire;
}

TEST(SocketBase, ProxyCredentialsWithALineBreakAreRefused) {
  TNoProxyScope noProxy(nullptr);
  FakeServer proxy(OkProxy());
  const std::pair<String, String> credentials[] = {{u"u\r\nX-Injected: 1", u"p"}, {u"u", u"p\nq"}};
  for (const auto& [user, password] : credentials) {
    TTestClient c;
    c.Query = u"X\r\n";
    c.SetLoginPrompt(false);
    c.Proxy()->SetUseProxy(true);
    c.Proxy()->SetServer(u"127.0.0.1");
    c.Proxy()->SetPort(proxy.Port());
    c.Proxy()->SetUser(user);
    c.Proxy()->SetPassword(password);
    c.SetHost(u"127.0.0.1");
    c.SetPort(9);
    try {
      c.Execute();
      ADD_FAILURE() << "sent";
    } catch (const Exception& e) {
      EXPECT_EQ(U8(e.Message()), "The proxy's user name or password holds a line break");
    }
  }
  // The connections were made, but nothing was sent on them.
  ASSERT_TRUE(proxy.WaitForConnections(2));
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(proxy.Received(i), "");
}

TEST(SocketBase, EmptyQuerySendsNothingAndReadsWhatTheServerSays) {
  FakeServer server(FakeServer::SendOnConnect("hello"));
  TTestClient c;
  PointAt(c, server);
  EXPECT_EQ(U8(c.Execute()), "hello");
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), "");
}

TEST(SocketBase, ServerThatSendsNothingGivesEmptyTextThroughAfterExecute) {
  FakeServer server(FakeServer::SendOnConnect(""));
  TTestClient c;
  int calls = 0;
  c.SetOnAfterExecute([&](TObject*, String& text) {
    ++calls;
    EXPECT_EQ(text, u"");
  });
  PointAt(c, server);
  EXPECT_EQ(c.Execute(), u"");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(c.Connected());
}

TEST(SocketBase, FirstChunkStatusCodes) {
  struct Case {
    std::string reply;
    String result;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\nbody", u"File not found"},
      {"HTTP/1.0 401 Unauthorized\r\n", u"HTTP Server authorization required"},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n", u"Proxy Server authorization required"},
      {"HTTP/1.0 200 OK\r\n\r\nbody", u"HTTP/1.0 200 OK\r\n\r\nbody"},
      {"no-space-at-all", u"no-space-at-all"},
      {"x 40", u"x 40"},  // ends two characters after the space: 40 passes
      {"x 4O4", u"x 4O4"},
  };
  for (const auto& tc : cases) {
    FakeServer server(FakeServer::ReplyAndClose(tc.reply, "\r\n\r\n"));
    TTestClient c;
    c.Query = u"GET\r\n";
    PointAt(c, server);
    EXPECT_EQ(c.Execute(), tc.result) << tc.reply;
    const bool failed = tc.result != BytesToString(tc.reply);
    // An error ends the steps and leaves the connection as it is.
    EXPECT_EQ(c.Connected(), failed) << tc.reply;
  }
}

TEST(SocketBase, StatusIsReadOnlyFromAnHttpStatusLine) {
  // Each reply goes out in the given pieces, a pause between them, so the
  // check must wait for the whole first line.
  struct Case {
    std::vector<std::string> pieces;
    String result;
  } cases[] = {
      {{"Registrant: ACME, Suite 401\r\n", "Domain: x\r\n"}, u"Registrant: ACME, Suite 401\r\nDomain: x\r\n"},
      {{"% 404 no match for x.com\r\n"}, u"% 404 no match for x.com\r\n"},
      {{"\n60000 23-02-25 18:40:44 00 0 0 407.1 UTC(NIST) *\n"},
       u"\n60000 23-02-25 18:40:44 00 0 0 407.1 UTC(NIST) *\n"},
      {{"http/1.0 404 Not Found\r\n"}, u"http/1.0 404 Not Found\r\n"},
      {{"HTTP/1.0 40", "4 Not Found\r\n\r\nbody"}, u"File not found"},
      {{"HTTP/1.1 401 Unauthorized"}, u"HTTP Server authorization required"},  // no line end before the close
  };
  for (const auto& tc : cases) {
    FakeServer server([&tc](FakeConnection& c) {
      c.ReadUntil("\r\n\r\n");
      for (const auto& piece : tc.pieces) {
        c.Send(piece);
        c.Sleep(50);
      }
    });
    TTestClient c;
    c.Query = u"Q\r\n";
    PointAt(c, server);
    EXPECT_EQ(c.Execute(), tc.result) << tc.pieces[0];
  }
}

TEST(SocketBase, SeveralStepsShareOneConnection) {
  FakeServer server([](FakeConnection& c) {
    for (int i = 0; i < 2; ++i) {
      if (!c.ReadUntil("\n")) return;
      c.Consume(c.Data().find('\n') + 1);
      c.Send("reply" + std::to_string(i) + "\n");
    }
  });
  TLineClient c;
  c.StepCount = 2;
  c.Query = u"q\n";
  std::vector<String> seen;
  c.SetOnAfterExecute([&](TObject*, String& text) { seen.push_back(text); });
  PointAt(c, server);
  EXPECT_EQ(c.Execute(), u"reply0\nreply1\n");
  EXPECT_EQ(c.Steps, (std::vector<int>{0, 1}));
  EXPECT_EQ(seen, (std::vector<String>{u"reply0\n", u"reply1\n"}));
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(server.Received(0), "q\nq\n");
}

TEST(SocketBase, ErrorInTheSecondStepReturnsOnlyItsMessage) {
  FakeServer server([](FakeConnection& c) {
    c.ReadUntil("\n");
    c.Send("first\n");
    c.Consume(c.Data().size());
    c.ReadUntil("\n");
    c.Send("HTTP/1.0 404 gone\n");
  });
  TLineClient c;
  c.StepCount = 2;
  c.Query = u"q\n";
  PointAt(c, server);
  EXPECT_EQ(c.Execute(), u"File not found");
  EXPECT_TRUE(c.Connected());
}

TEST(SocketBase, JobFiresItsNotificationsInOrder) {
  FakeServer server(FakeServer::ReplyAndClose("answer", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"Q\r\n";
  std::vector<std::string> events;
  c.SetOnBeforeExecute([&](TObject*) { events.push_back("before"); });
  c.SetOnLookup([&](TObject*, TCustomWinSocket*) { events.push_back("lookup"); });
  c.SetOnConnecting([&](TObject*, TCustomWinSocket*) { events.push_back("connecting"); });
  c.SetOnConnect([&](TObject*, TCustomWinSocket*) { events.push_back("connect"); });
  c.SetOnAfterExecute([&](TObject*, String& t) { events.push_back("after:" + U8(t)); });
  c.SetOnDisconnect([&](TObject*, TCustomWinSocket*) { events.push_back("disconnect"); });
  c.SetHost(u"localhost");  // a name: resolved, so the lookup notification fires
  c.SetPort(server.Port());
  EXPECT_EQ(U8(c.Execute()), "answer");
  EXPECT_EQ(events,
            (std::vector<std::string>{"before", "lookup", "connecting", "connect", "after:answer", "disconnect"}));
}

TEST(SocketBase, MissingServerRaisesAfterTheBeforeNotification) {
  TTestClient c;
  bool before = false;
  c.SetOnBeforeExecute([&](TObject*) { before = true; });
  const String saved = strKwInEHost;
  strKwInEHost = u"no server given";
  try {
    c.Execute();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"no server given");
  }
  strKwInEHost = saved;
  EXPECT_TRUE(before);
}

TEST(SocketBase, HostAndAddressFollowAddrIsIP) {
  TTestClient c;
  c.SetHost(u"192.168.0.1");
  EXPECT_EQ(c.Host(), u"");
  EXPECT_EQ(c.Address(), u"192.168.0.1");
  c.SetAddress(u"example.com");
  EXPECT_EQ(c.Host(), u"example.com");
  EXPECT_EQ(c.Address(), u"");

  struct Case {
    const char16_t* text;
    bool ip;
  } cases[] = {{u"1.2.3.4", true},  {u"0.0.0.0", true},    {u"255.255.255.255", true},
               {u"1.2.3", false},   {u"1.2.3.4.5", false}, {u"256.1.1.1", false},
               {u"1..2.3", false},  {u"1.2.3.4.", false},  {u"", false},
               {u"a.b.c.d", false}, {u"::1", false},       {u"1.2.3.-1", false}};
  for (const auto& tc : cases) EXPECT_EQ(TKwInetBase::AddrIsIP(tc.text), tc.ip) << U8(tc.text);
}

TEST(SocketBase, ProxyAssignCopiesTheFiveValuesIntoTheOwnRecord) {
  TTestClient c;
  TKwInetProxy* own = c.Proxy();
  TKwInetProxy other;
  other.SetUseProxy(true);
  other.SetServer(u"proxy.local");
  other.SetUser(u"u");
  other.SetPassword(u"p");
  other.SetPort(3128);
  c.SetProxy(&other);
  EXPECT_EQ(c.Proxy(), own);
  EXPECT_TRUE(own->UseProxy());
  EXPECT_EQ(own->Server(), u"proxy.local");
  EXPECT_EQ(own->User(), u"u");
  EXPECT_EQ(own->Password(), u"p");
  EXPECT_EQ(own->Port(), 3128);

  TStringList notAProxy;
  EXPECT_THROW(own->Assign(&notAProxy), EConvertError);
}

TEST(SocketBase, ConnectsThroughTheProxyUnlessNoProxyNamesTheServer) {
  // A proxy that opens the tunnel and then answers as the server would.
  FakeServer proxy([](FakeConnection& conn) {
    if (!conn.ReadUntil("\r\n\r\n")) return;
    conn.Consume(conn.Data().find("\r\n\r\n") + 4);
    conn.Send("HTTP/1.0 200 Connection established\r\n\r\n");
    if (conn.ReadUntil("\r\n\r\n")) conn.Send("via proxy");
  });
  FakeServer direct(FakeServer::ReplyAndClose("direct", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"Q\r\n";
  c.SetLoginPrompt(false);
  c.Proxy()->SetUseProxy(true);
  c.Proxy()->SetServer(u"127.0.0.1");
  c.Proxy()->SetPort(proxy.Port());
  c.SetHost(u"127.0.0.1");
  c.SetPort(direct.Port());
  // The environment's no_proxy is put back afterwards.
  struct Saved {
    std::string lower, upper;
    bool hadLower, hadUpper;
    Saved() : hadLower(std::getenv("no_proxy")), hadUpper(std::getenv("NO_PROXY")) {
      if (hadLower) lower = std::getenv("no_proxy");
      if (hadUpper) upper = std::getenv("NO_PROXY");
    }
    ~Saved() {
      hadLower ? (void)::setenv("no_proxy", lower.c_str(), 1) : (void)::unsetenv("no_proxy");
      hadUpper ? (void)::setenv("NO_PROXY", upper.c_str(), 1) : (void)::unsetenv("NO_PROXY");
    }
  } saved;
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  EXPECT_EQ(U8(c.Execute()), "via proxy");
  ASSERT_TRUE(proxy.WaitForConnections(1));
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(direct.Port()) + " HTTP/1.0\r\n";
  EXPECT_EQ(proxy.Received(0).substr(0, connect.size()), connect);
  // The properties keep naming the server, not the proxy.
  EXPECT_EQ(c.Address(), u"127.0.0.1");
  EXPECT_EQ(c.Port(), direct.Port());

  ::setenv("no_proxy", "localhost,127.0.0.1", 1);
  EXPECT_EQ(U8(c.Execute()), "direct");
  ::unsetenv("no_proxy");

  // Switching the proxy off goes back to the server itself.
  c.Proxy()->SetUseProxy(false);
  EXPECT_EQ(U8(c.Execute()), "direct");
}

TEST(SocketBase, TunnelOpensOnA2xxAnswerAndLeavesTheServersFirstBytesToTheStep) {
  // The proxy's answer and the server's first bytes come in one segment.
  struct Case {
    std::string answer;
    std::string result;  // the step's text, or the message Execute raises
    bool raises;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\nhello;", "hello;served", false},
      {"HTTP/1.1 200 OK\nProxy-Agent: x\n\nhello;", "hello;served", false},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", "Proxy Server authorization required", true},
      {"HTTP/1.0 403 Forbidden\r\n\r\n", "The proxy refused the tunnel to 127.0.0.1:9: HTTP/1.0 403 Forbidden", true},
      // Not HTTP: refused at its first line, not when the proxy gives up.
      {"SSH-2.0-OpenSSH_9.2\r\n", "The proxy's answer to CONNECT 127.0.0.1:9 is not HTTP: SSH-2.0-OpenSSH_9.2", true},
  };
  struct NoProxyUnset {
    std::string lower, upper;
    bool hadLower, hadUpper;
    NoProxyUnset() : hadLower(std::getenv("no_proxy")), hadUpper(std::getenv("NO_PROXY")) {
      if (hadLower) lower = std::getenv("no_proxy");
      if (hadUpper) upper = std::getenv("NO_PROXY");
      ::unsetenv("no_proxy");
      ::unsetenv("NO_PROXY");
    }
    ~NoProxyUnset() {
      if (hadLower) ::setenv("no_proxy", lower.c_str(), 1);
      if (hadUpper) ::setenv("NO_PROXY", upper.c_str(), 1);
    }
  } noProxyUnset;
  for (const auto& tc : cases) {
    FakeServer proxy([&](FakeConnection& conn) {
      if (!conn.ReadUntil("\r\n\r\n")) return;
      conn.Consume(conn.Data().find("\r\n\r\n") + 4);
      conn.Send(tc.answer);
      if (conn.ReadUntil("\r\n\r\n")) conn.Send("served");
    });
    TTestClient c;
    c.Query = u"Q\r\n";
    c.SetTimeout(5000);
    c.SetLoginPrompt(false);
    c.Proxy()->SetUseProxy(true);
    c.Proxy()->SetServer(u"127.0.0.1");
    c.Proxy()->SetPort(proxy.Port());
    c.SetHost(u"127.0.0.1");
    c.SetPort(9);
    std::string result;
    bool raised = false;
    try {
      result = U8(c.Execute());
    } catch (const Exception& e) {
      raised = true;
      result = U8(e.Message());
    }
    EXPECT_EQ(result, tc.result) << tc.answer;
    EXPECT_EQ(raised, tc.raises) << tc.answer;
    EXPECT_EQ(c.Connected(), false) << tc.answer;
  }
}

TEST(SocketBase, KeptConnectionWhosePeerHasClosedIsOpenedAnew) {
  FakeServer server(FakeServer::ReplyAndClose("reply", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"Q\r\n";
  c.SetKeepConnection(true);
  int disconnects = 0;
  c.SetOnDisconnect([&](TObject*, TCustomWinSocket*) { ++disconnects; });
  PointAt(c, server);
  EXPECT_EQ(U8(c.Execute()), "reply");
  EXPECT_TRUE(c.Connected());  // the server has ended its side meanwhile
  EXPECT_EQ(U8(c.Execute()), "reply");
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(server.ConnectionCount(), 2u);
}

TEST(SocketBase, StallingServerEndsTheStepWithTheTimeoutMessage) {
  FakeServer server(FakeServer::Stall());
  TTestClient c;
  c.Query = u"Q\r\n";
  c.SetTimeout(300);
  std::vector<TErrorEvent> errors;
  c.SetOnError([&](TObject*, TCustomWinSocket*, TErrorEvent e, int& code) {
    errors.push_back(e);
    EXPECT_EQ(code, ETIMEDOUT);
  });
  PointAt(c, server);
  const std::string result = U8(c.Execute());
  EXPECT_NE(result.find("Read from 127.0.0.1:" + std::to_string(server.Port()) + " timed out after 300 ms"),
            std::string::npos)
      << result;
  EXPECT_EQ(errors, std::vector<TErrorEvent>{eeReceive});
  EXPECT_FALSE(c.Connected());
}

// A server that answers one byte every 200 ms for as long as the client
// stays (10 s at most): each read returns in time, but the reply does not
// end in time. Timeout must bound the whole exchange, not each read.
TEST(SocketBase, TricklingServerIsCutOffAtTheExchangeTimeout) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TKwInetBase>()> make;
  };
  const Case cases[] = {
      {"whois",
       [] {
         auto w = std::make_unique<TKwWhoIs>(nullptr);
         w->SetDomain(u"example.com");
         return std::unique_ptr<TKwInetBase>(std::move(w));
       }},
      {"http",
       [] {
         auto h = std::make_unique<TKwIHTTPClient>(nullptr);
         h->SetRequest(u"/");
         return std::unique_ptr<TKwInetBase>(std::move(h));
       }},
      {"dns over tcp",
       [] {
         auto d = std::make_unique<TKwIDNSResolver>(nullptr);
         d->SetDomain(u"example.com");
         d->SetRequests({irA});
         d->SetUseTCP(true);
         return std::unique_ptr<TKwInetBase>(std::move(d));
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeServer server([](FakeConnection& c) {
      for (int i = 0; i < 50 && c.Send("x") && c.Sleep(200); ++i) {  // 10 s: without the bound a test fails, not hangs
      }
    });
    auto client = tc.make();
    PointAt(*client, server);
    client->SetTimeout(1000);
    const auto start = std::chrono::steady_clock::now();
    const std::string result = U8(client->Execute());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(result.find("timed out after 1000 ms"), std::string::npos) << result;
  }
}

TEST(SocketBase, ErrorHandlerThatClearsTheCodeKeepsTheTextReadSoFar) {
  FakeServer server([](FakeConnection& c) {
    c.ReadUntil("\r\n\r\n");
    c.Send("partial");
    c.WaitForClientClose(10000);
  });
  TTestClient c;
  c.Query = u"Q\r\n";
  c.SetTimeout(300);
  c.SetOnError([](TObject*, TCustomWinSocket*, TErrorEvent, int& code) { code = 0; });
  PointAt(c, server);
  EXPECT_EQ(c.Execute(), u"partial");
}

TEST(SocketBase, ServerThatResetsMidAnswerGivesTheReadError) {
  FakeServer server(FakeServer::CloseMidAnswer("HTTP/1.0 200 OK\r\n\r\npart", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"Q\r\n";
  bool error = false;
  c.SetOnError([&](TObject*, TCustomWinSocket*, TErrorEvent e, int& code) {
    error = true;
    EXPECT_EQ(e, eeReceive);
    EXPECT_EQ(code, ECONNRESET);
  });
  PointAt(c, server);
  const std::string result = U8(c.Execute());
  EXPECT_TRUE(error);
  EXPECT_NE(result.find("failed"), std::string::npos) << result;
  EXPECT_FALSE(c.Connected());
}

TEST(SocketBase, ReplyPastMaxReplySizeEndsTheStep) {
  FakeServer server(FakeServer::Endless());
  TTestClient c;
  c.SetMaxReplySize(100000);
  PointAt(c, server);
  const std::string result = U8(c.Execute());
  EXPECT_NE(result.find("larger than 100000 bytes"), std::string::npos) << result;

  // Exactly at the bound is still a reply.
  FakeServer exact(FakeServer::SendOnConnect(std::string(1000, 'y')));
  c.SetMaxReplySize(1000);
  PointAt(c, exact);
  EXPECT_EQ(c.Execute().size(), 1000u);
}

TEST(SocketBase, SendToAPeerThatHasGoneFailsWithoutSignal) {
  FakeServer server([](FakeConnection& c) { c.Reset(); });
  TTestClient c;
  PointAt(c, server);
  c.Connect();
  ASSERT_TRUE(server.WaitForConnections(1));
  std::vector<TErrorEvent> errors;
  c.SetOnError([&](TObject*, TCustomWinSocket*, TErrorEvent e, int&) { errors.push_back(e); });
  // The first send may still be taken by the kernel; the reset makes a
  // later one fail. Either way the process gets no SIGPIPE.
  int last = 1;
  for (int i = 0; i < 20 && last > 0; ++i) {
    last = c.SendToSocket(String(1000, u'z'));
    if (last > 0) ::usleep(20000);
  }
  EXPECT_LE(last, 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), eeSend);
  EXPECT_FALSE(c.Connected());
}

TEST(SocketBase, RefusedConnectionReachesTheCaller) {
  int port;
  {
    FakeServer gone(FakeServer::Stall());
    port = gone.Port();
  }
  TTestClient c;
  c.SetAddress(u"127.0.0.1");
  c.SetPort(port);
  std::vector<TErrorEvent> errors;
  c.SetOnError([&](TObject*, TCustomWinSocket*, TErrorEvent e, int&) { errors.push_back(e); });
  EXPECT_THROW(c.Execute(), ESocketError);
  EXPECT_EQ(errors, std::vector<TErrorEvent>{eeConnect});

  // A handler that clears the code lets Execute go on without a connection.
  c.SetOnError([](TObject*, TCustomWinSocket*, TErrorEvent, int& code) { code = 0; });
  EXPECT_NO_THROW(c.Execute());
}

TEST(SocketBase, ConnectThatNeverCompletesTimesOut) {
  // A listener with a full backlog that never accepts: further handshakes
  // are not answered, so the connect waits until its bound.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  ::usleep(50000);
  TTestClient c;
  c.SetAddress(u"127.0.0.1");
  c.SetPort(ntohs(a.sin_port));
  c.SetTimeout(300);
  bool connected = false;
  try {
    c.Execute();
    connected = true;
  } catch (const ESocketError& e) {
    EXPECT_NE(
        U8(e.Message()).find("Connect to 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + " timed out after 300 ms"),
        std::string::npos)
        << U8(e.Message());
  }
  for (int f : fillers) ::close(f);
  ::close(listener);
  if (connected) GTEST_SKIP() << "this kernel completes handshakes past a full backlog";
}

TEST(SocketBase, ReachesAnIPv6Server) {
  std::unique_ptr<FakeServer> server;
  try {
    server = std::make_unique<FakeServer>(FakeServer::ReplyAndClose("six", "\r\n\r\n"), "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  TTestClient c;
  c.Query = u"Q\r\n";
  c.SetHost(u"::1");
  c.SetPort(server->Port());
  EXPECT_EQ(U8(c.Execute()), "six");
}

TEST(SocketBase, EachConnectionStartsWithThePlainTransport) {
  // A transport that marks what it sends, as TLS would change it.
  struct Marking : TSocketTransport {
    ssize_t Write(int fd, const void* buf, std::size_t count) override {
      std::string s = "!" + std::string(static_cast<const char*>(buf), count);
      return TSocketTransport::Write(fd, s.data(), s.size()) > 0 ? static_cast<ssize_t>(count) : -1;
    }
  };
  FakeServer server(FakeServer::ReplyAndClose("ok", "\r\n\r\n"));
  TTestClient c;
  c.Query = u"Q\r\n";
  PointAt(c, server);
  c.Connect();
  c.ClientSocketForTest()->Socket()->SetTransport(std::make_unique<Marking>());
  c.Execute();
  c.Execute();  // a new connection: plain again
  ASSERT_TRUE(server.WaitForConnections(2));
  EXPECT_EQ(server.Received(0).substr(0, 2), "!Q");
  EXPECT_EQ(server.Received(1).substr(0, 2), "Q\r");
}

// A server name that holds a control character is refused before anything
// connects: a NUL would cut the name short at the resolver (127.0.0.1, NUL,
// .evil would reach 127.0.0.1), a line break would end the request line to
// a proxy. Every client of the family, over TCP and UDP.
TEST(SocketBase, ServerNamesWithControlCharactersAreRefusedBeforeAnyConnection) {
  struct Client {
    const char* name;
    bool udp;
    std::function<std::unique_ptr<TKwInetBase>()> make;
  };
  const Client clients[] = {
      {"whois", false,
       [] {
         auto w = std::make_unique<TKwWhoIs>(nullptr);
         w->SetDomain(u"example.com");
         return std::unique_ptr<TKwInetBase>(std::move(w));
       }},
      {"daytime", false, [] { return std::unique_ptr<TKwInetBase>(std::make_unique<TKwInetDateTime>(nullptr)); }},
      {"sntp", true, [] { return std::unique_ptr<TKwInetBase>(std::make_unique<TKwInetSNTP>(nullptr)); }},
      {"dns", true,
       [] {
         auto d = std::make_unique<TKwIDNSResolver>(nullptr);
         d->SetDomain(u"example.com");
         d->SetRequests({irA});
         return std::unique_ptr<TKwInetBase>(std::move(d));
       }},
      {"dns over tcp", false,
       [] {
         auto d = std::make_unique<TKwIDNSResolver>(nullptr);
         d->SetDomain(u"example.com");
         d->SetRequests({irA});
         d->SetUseTCP(true);
         return std::unique_ptr<TKwInetBase>(std::move(d));
       }},
      {"http", false,
       [] {
         auto h = std::make_unique<TKwIHTTPClient>(nullptr);
         h->SetRequest(u"/");
         return std::unique_ptr<TKwInetBase>(std::move(h));
       }},
      {"smtp", false,
       [] {
         auto m = std::make_unique<TKwISMTP>(nullptr);
         m->From()->SetAddress(u"a@test.invalid");
         m->Recipients()->Add()->SetAddress(u"b@test.invalid");
         return std::unique_ptr<TKwInetBase>(std::move(m));
       }},
  };
  struct Name {
    String text;
    std::string shown;
  };
  const Name names[] = {
      {String(u"127.0.0.1\0.evil", 15), "127.0.0.1\\x00.evil"},
      {u"127.0.0.1\r\nX: y", "127.0.0.1\\x0d\\x0aX: y"},
      {u"localhost\n", "localhost\\x0a"},
      {u"127.0.0.1\t", "127.0.0.1\\x09"},
  };
  FakeServer tcp(FakeServer::ReplyAndClose("x", ""));
  FakeServer udp([](const std::string&) { return std::vector<std::string>{}; });
  TNoProxyScope noProxy(nullptr);
  for (const auto& client : clients) {
    for (const auto& name : names) {
      for (const bool viaProxy : {false, true}) {
        if (client.udp && viaProxy) continue;  // datagrams never go through the proxy
        SCOPED_TRACE(std::string(client.name) + ", " + name.shown + (viaProxy ? ", via the proxy" : ""));
        auto c = client.make();
        c->SetTimeout(2000);
        c->SetLoginPrompt(false);
        c->SetPort(client.udp ? udp.Port() : tcp.Port());
        c->SetHost(name.text);
        if (viaProxy) {
          c->Proxy()->SetUseProxy(true);
          c->Proxy()->SetServer(u"127.0.0.1");
          c->Proxy()->SetPort(tcp.Port());
        }
        std::string result;
        try {
          result = U8(c->Execute());
        } catch (const Exception& e) {
          result = U8(e.Message());
        }
        // The HTTP client has refused such a name in its request line all
        // along, with a message of its own.
        if (std::string(client.name) == "http") {
          EXPECT_NE(result.find("holds a space, a control character"), std::string::npos) << result;
        } else {
          EXPECT_EQ(result, "The server name \"" + name.shown + "\" holds a control character");
        }
      }
    }
  }
  // The proxy's own name is held to the same rule.
  TTestClient c;
  c.Query = u"Q\r\n";
  PointAt(c, tcp);
  c.Proxy()->SetUseProxy(true);
  c.Proxy()->SetServer(String(u"127.0.0.1\0.evil", 15));
  c.Proxy()->SetPort(tcp.Port());
  EXPECT_THROW(c.Execute(), ESocketError);
  EXPECT_EQ(tcp.ConnectionCount(), 0u);
  EXPECT_EQ(udp.ConnectionCount(), 0u);
}
