// Web jobs off the calling thread: several at once, each with its events on
// the backend's thread, cancelled alone, or ended by its own Timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "kwinet/core/Jobs.h"
#include "kwinet/ui/ScriptedBackend.h"
#include "kwinet/utils/KwILogOn.h"
#include "kwinet/web/kwiupdate.h"
#include "peers/FakeServer.h"
#include "peers/TestSupport.h"
#include "support/TempDir.h"

namespace kwinet {
namespace {

using namespace std::chrono_literals;
using test::FakeConnection;
using test::FakeServer;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Generous: a job that misses it is stuck, not slow.
constexpr auto kLong = 60s;

std::string Answer(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nLast-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n" + body;
}

// What the servers saw, in the order it happened: "+N" when server N took a
// request in, "-N" when it had answered it.
class TServerLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard lock(FLock);
    FEntries.push_back(entry);
    FChanged.notify_all();
  }
  // Waits (bounded) until Count requests have arrived.
  void WaitForArrivals(std::size_t Count) {
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, 20s, [&] {
      std::size_t n = 0;
      for (const auto& e : FEntries) n += e[0] == '+';
      return n >= Count;
    });
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(FLock);
    return FEntries;
  }

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FEntries;
};

// A slow server: it answers only when every server of the log has a
// request in (or after 20 s, which a run one after the other would cost).
FakeServer::ConnectionHandler SlowServer(TServerLog& log, int index, std::size_t servers, std::string body) {
  return [&log, index, servers, body](FakeConnection& c) {
    if (!c.ReadHttpRequest()) return;
    log.Add("+" + std::to_string(index));
    log.WaitForArrivals(servers);
    c.Send(Answer(body));
    log.Add("-" + std::to_string(index));
  };
}

std::unique_ptr<TKwWebUpdater> Updater(int port, const std::string& local, std::uint32_t timeout = 10000) {
  auto u = std::make_unique<TKwWebUpdater>(nullptr);
  u->SetHost(u"127.0.0.1");
  u->SetPort(static_cast<std::uint16_t>(port));
  u->SetRemoteFileName(u"/file.bin");
  u->SetLocalFileName(Utf8ToString(local));
  u->SetLoginPrompt(false);
  u->SetTimeout(timeout);
  return u;
}

TEST(WebJobs, ThreeSlowServersServeTheirJobsAtOnce) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  TServerLog log;
  std::vector<std::unique_ptr<FakeServer>> servers;
  std::vector<std::unique_ptr<TKwWebUpdater>> updaters;
  std::vector<TJobHandle> jobs;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<FakeServer>(SlowServer(log, i, 3, "body " + std::to_string(i))));
    updaters.push_back(Updater(servers[i]->Port(), dir.File("f" + std::to_string(i))));
  }
  for (auto& u : updaters) jobs.push_back(u->ExecuteAsync());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(jobs[i]->Wait(kLong));
    EXPECT_EQ(jobs[i]->State(), jsDone) << StringToUtf8(jobs[i]->ErrorText());
    EXPECT_EQ(jobs[i]->Result(), u"isFinished");
    EXPECT_EQ(ReadFileBytes(dir.File("f" + std::to_string(i))), "body " + std::to_string(i));
  }
  // Every request was in before any was answered.
  const std::vector<std::string> entries = log.Entries();
  ASSERT_EQ(entries.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[i][0], '+') << i;
}

TEST(WebJobs, EventsArriveOnTheBackendThreadInTheOrderOfTheBlockingForm) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  FakeServer server([](FakeConnection& c) {
    if (c.ReadHttpRequest()) c.Send(Answer(std::string(10000, 'x')));
  });
  const auto ui = std::this_thread::get_id();
  auto record = [&](TKwWebUpdater& u, std::vector<std::string>& names, std::vector<std::thread::id>& threads) {
    auto note = [&names, &threads](std::string name) {
      names.push_back(std::move(name));
      threads.push_back(std::this_thread::get_id());
    };
    u.OnBeforeExecute = [note](TObject*) { note("before"); };
    u.OnAfterExecute = [note](TObject*) { note("after"); };
    u.OnActionChange = [note, &u](TObject*) { note("action " + std::to_string(int(u.Action()))); };
    u.OnStatusChange = [note, &u](TObject*) { note("status " + StringToUtf8(KwIStatusName(u.Status()))); };
    u.OnProgress = [&threads](TObject*, std::int32_t, std::int32_t, bool&) {
      threads.push_back(std::this_thread::get_id());
    };
  };
  std::vector<std::string> blocking, async;
  std::vector<std::thread::id> blockingThreads, asyncThreads;
  {
    auto u = Updater(server.Port(), dir.File("blocking"));
    record(*u, blocking, blockingThreads);
    ASSERT_TRUE(u->Execute());
  }
  {
    auto u = Updater(server.Port(), dir.File("async"));
    record(*u, async, asyncThreads);
    auto job = u->ExecuteAsync();
    ASSERT_TRUE(job->Wait(kLong));
    EXPECT_EQ(job->State(), jsDone);
  }
  EXPECT_GT(blocking.size(), 4u);
  EXPECT_EQ(async, blocking);
  for (const auto& id : asyncThreads) EXPECT_EQ(id, ui);
}

// A 401 in a job: the logon prompt is shown by the backend's thread and its
// answer reaches the job, which then fetches the file.
TEST(WebJobs, TheLogonPromptOfAJobIsAskedOnTheBackendThread) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  FakeServer server([](FakeConnection& c) {
    if (!c.ReadHttpRequest()) return;
    // kwuser:kwpass
    if (c.Data().find("\r\nAuthorization: Basic a3d1c2VyOmt3cGFzcw==\r\n") != std::string::npos)
      c.Send(Answer("private"));
    else
      c.Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"jobs\"\r\nContent-Length: 0\r\n\r\n");
  });
  std::thread::id asked;
  backend->QueueModal([&asked](TCustomForm& form) {
    asked = std::this_thread::get_id();
    auto& logon = dynamic_cast<TfrmKwILogon&>(form);
    logon.edLogin->SetText(u"kwuser");
    logon.edPassword->SetText(u"kwpass");
    return mrOk;
  });
  auto u = Updater(server.Port(), dir.File("private"));
  u->SetLoginPrompt(true);
  auto job = u->ExecuteAsync();
  ASSERT_TRUE(job->Wait(kLong));
  EXPECT_EQ(job->State(), jsDone) << StringToUtf8(job->ErrorText());
  EXPECT_EQ(backend->ModalForms.size(), 1u);
  EXPECT_EQ(asked, std::this_thread::get_id());
  EXPECT_EQ(ReadFileBytes(dir.File("private")), "private");
}

TEST(WebJobs, CancellingOneLeavesTheOthersFinishingAndItsOldCopyIntact) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  TServerLog log;
  FakeServer a(SlowServer(log, 0, 2, "first"));
  FakeServer b(SlowServer(log, 1, 2, "second"));
  // The third sends a part of its body, then nothing until it stops.
  FakeServer dripping([](FakeConnection& c) {
    if (!c.ReadHttpRequest()) return;
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\nLast-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n" +
           std::string(5000, 'p'));
    c.Sleep(60000);
  });
  const std::string old = "the previous good copy";
  WriteFileBytes(dir.File("dripped"), old);
  auto ua = Updater(a.Port(), dir.File("a"));
  auto ub = Updater(b.Port(), dir.File("b"));
  auto uc = Updater(dripping.Port(), dir.File("dripped"));
  TJobHandle jc;
  bool cancelled = false;
  // The first piece of the dripped body cancels its job, from the handler
  // on the backend's thread.
  uc->OnProgress = [&](TObject*, std::int32_t cur, std::int32_t, bool&) {
    if (cur > 0 && !cancelled) {
      cancelled = true;
      jc->Cancel();
    }
  };
  jc = uc->ExecuteAsync();
  auto ja = ua->ExecuteAsync();
  auto jb = ub->ExecuteAsync();
  ASSERT_TRUE(jc->Wait(kLong));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(jc->State(), jsCancelled);
  EXPECT_EQ(ReadFileBytes(dir.File("dripped")), old);
  ASSERT_TRUE(ja->Wait(kLong));
  ASSERT_TRUE(jb->Wait(kLong));
  EXPECT_EQ(ja->State(), jsDone);
  EXPECT_EQ(jb->State(), jsDone);
  EXPECT_EQ(ReadFileBytes(dir.File("a")), "first");
  EXPECT_EQ(ReadFileBytes(dir.File("b")), "second");
  // The component is free for the next job.
  EXPECT_EQ(uc->Status(), isFailed);
}

// A Cancel while the data keeps coming (a fast server, a local path) stops
// the copy there: the old local file stays as it was.
TEST(WebJobs, ACancelStopsADownloadWhoseDataKeepsComing) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  const std::string body(8 << 20, 'n');
  FakeServer fast([&body](FakeConnection& c) {
    if (c.ReadHttpRequest()) c.Send(Answer(body));
  });
  WriteFileBytes(dir.File("remote.bin"), body);
  const std::string old = "the previous good copy";
  for (const bool local : {false, true}) {
    SCOPED_TRACE(local ? "local path" : "HTTP");
    const std::string name = dir.File(local ? "from-path" : "from-http");
    WriteFileBytes(name, old);
    auto u = Updater(fast.Port(), name);
    if (local) {
      u->SetService(isNetwork);
      u->SetRemoteFileName(Utf8ToString(dir.File("remote.bin")));
    }
    u->OnFileCompare = [](TObject*, bool& equal) { equal = false; };
    TJobHandle job;
    // Handled on the backend's thread while the job waits for it, just
    // before the first byte is read.
    u->OnActionChange = [&](TObject*) {
      if (u->Action() == iaDownloading) job->Cancel();
    };
    job = u->ExecuteAsync();
    ASSERT_TRUE(job->Wait(kLong));
    EXPECT_EQ(job->State(), jsCancelled);
    // (Not printed when it differs: megabytes.)
    EXPECT_TRUE(ReadFileBytes(name) == old);
  }
}

// The progress dialog of a job is shown and changed on the backend's thread,
// and a cancelled job's dialog is still hidden there (its own events are
// dropped, the dialog is not left on the screen).
TEST(WebJobs, TheProgressDialogOfACancelledJobIsHiddenOnTheBackendThread) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  FakeServer dripping([](FakeConnection& c) {
    if (!c.ReadHttpRequest()) return;
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'p'));
    c.Sleep(60000);
  });
  const auto ui = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  backend->OnFormChanged = [&](TCustomForm&) { threads.push_back(std::this_thread::get_id()); };
  auto u = Updater(dripping.Port(), dir.File("dripped"));
  u->StatusDialog()->SetEnabled(true);
  TJobHandle job;
  u->OnProgress = [&](TObject*, std::int32_t cur, std::int32_t, bool&) {
    if (cur > 0) job->Cancel();
  };
  job = u->ExecuteAsync();
  ASSERT_TRUE(job->Wait(kLong));
  EXPECT_EQ(job->State(), jsCancelled);
  Application->ProcessMessages();
  EXPECT_FALSE(backend->Shown.empty());
  EXPECT_EQ(backend->HiddenCount, 1);
  EXPECT_FALSE(threads.empty());
  for (const auto& id : threads) EXPECT_EQ(id, ui);
}

TEST(WebJobs, AJobWhoseServerStallsEndsAtItsTimeoutAndASecondJobIsRefused) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  FakeServer stalled(FakeServer::Stall());
  auto u = Updater(stalled.Port(), dir.File("never"), 300);
  auto job = u->ExecuteAsync();
  EXPECT_THROW(u->ExecuteAsync(), EInvalidOperation);
  ASSERT_TRUE(job->Wait(kLong));
  EXPECT_EQ(job->State(), jsFailed);
  EXPECT_FALSE(job->ErrorText().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
}

TEST(WebJobs, FreeingAComponentCancelsItsJobAndWaitsForIt) {
  TBackendScope<TScriptedBackend> backend;
  support::TempDir dir;
  FakeServer stalled(FakeServer::Stall());
  auto u = Updater(stalled.Port(), dir.File("never"), 0);
  u->SetLowSpeedTime(0);
  auto job = u->ExecuteAsync();
  u.reset();
  EXPECT_EQ(job->State(), jsCancelled);
}

}  // namespace
}  // namespace kwinet
