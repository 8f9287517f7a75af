// Settings store, notifications, log gating, the run loop and memory kept in files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <thread>

#include "platform/defaults.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/run_loop.h"
#include "platform/spill_memory.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

using test::readWhole;

TEST(Defaults, MissingValuesAndLenientReads) {
  MemoryDefaults d;
  EXPECT_FALSE(d.boolForKey("checkImages"));
  EXPECT_EQ(d.integerForKey("numberOfThreads"), 0);
  EXPECT_EQ(d.doubleForKey("delay"), 0.0);
  EXPECT_FALSE(d.stringForKey("userAgentString").has_value());
  EXPECT_EQ(d.stringOrEmpty("userAgentString"), "");
  EXPECT_FALSE(d.stringArrayForKey("ignoreArray").has_value());
  EXPECT_FALSE(d.dictionaryForKey("x").has_value());

  // Lenient reads of neighbouring types.
  d.setInteger("a", 2);
  d.setString("b", "yes");
  d.setString("c", " 42abc");
  d.setDouble("e", 2.9);
  d.setObject("f", Json::array({"x", 3, "y"}));
  // Names the program does not know are read by name (a literal one does not compile).
  EXPECT_TRUE(d.boolForKey(SettingKey::named("a")));
  EXPECT_TRUE(d.boolForKey(SettingKey::named("b")));
  EXPECT_EQ(d.integerForKey(SettingKey::named("c")), 42);
  EXPECT_EQ(d.integerForKey(SettingKey::named("e")), 2);
  EXPECT_EQ(d.stringArrayForKey("f"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(d.stringForKey("a"), "2");
  d.removeObject("a");
  EXPECT_FALSE(d.objectForKey("a").has_value());

  // A known setting (read through its typed values) reads as an unknown key does,
  // after every write and removal.
  const Json values[] = {true, false, 0, 7, -3, 2.9, "yes", "no", " 42abc", "1.5", nullptr,
                         Json::array({1})};
  for (const Json& v : values) {
    SCOPED_TRACE(v.dump());
    d.setObject("delay", v);
    d.setObject("unknownKey", v);
    const SettingKey unknown = SettingKey::named("unknownKey");
    EXPECT_EQ(d.boolForKey("delay"), d.boolForKey(unknown));
    EXPECT_EQ(d.integerForKey("delay"), d.integerForKey(unknown));
    EXPECT_EQ(d.doubleForKey("delay"), d.doubleForKey(unknown));
  }
  d.setInteger("delay", 5);
  d.removeObject("delay");
  EXPECT_EQ(d.integerForKey("delay"), 0);
  MemoryDefaults copy = d;
  d.setInteger("delay", 9);
  EXPECT_EQ(copy.integerForKey("delay"), 0) << "a copy keeps its own values";
}

TEST(JsonFileDefaults, RoundTripsAndBadFilesFailClearlyUntouched) {
  test::TempDir tmp;
  const std::string path = tmp / "settings.json";
  {
    JsonFileDefaults d(path);
    ASSERT_TRUE(d.load().ok());  // missing file: empty store
    d.setInteger("numberOfThreads", 8);
    d.setStringArray("ignoreArray", {"logout", "*.zip"});
    ASSERT_TRUE(d.save().ok());
  }
  JsonFileDefaults again(path);
  ASSERT_TRUE(again.load().ok());
  EXPECT_EQ(again.integerForKey("numberOfThreads"), 8);
  EXPECT_EQ(again.stringArrayForKey("ignoreArray")->size(), 2u);

  // Bad files fail clearly and are not overwritten.
  struct Case {
    std::string text, mustMention;
  };
  const Case cases[] = {
      {"{\"numberOfThreads\": ", "not valid JSON"},
      {"[1,2]", "expected a JSON object"},
      {"{\"numberOfThreads\": \"many\"}", "numberOfThreads"},
      {"{\"checkImages\": \"yes\"}", "expected a boolean"},
      {"{\"ignoreArray\": [\"a\", 2]}", "array of strings"},
  };
  for (const auto& c : cases) {
    const std::string path = test::writeWhole(tmp / "bad.json", c.text);
    JsonFileDefaults d(path);
    Status s = d.load();
    EXPECT_FALSE(s.ok()) << c.text;
    EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.mustMention), std::string::npos) << s.message();
    EXPECT_TRUE(d.all().empty()) << "a failed load must load nothing";
    EXPECT_EQ(readWhole(path), c.text) << "a failed load must leave the file alone";
  }
}

TEST(NotificationCenter, PostsInRegistrationOrderAndHonoursRemovalEvenWhilePosting) {
  NotificationCenter nc;
  std::vector<std::string> seen;
  int object = 7;
  auto a = nc.addObserver("ZelDidUpdateLink", [&](const Notification& n) {
    seen.push_back("a:" + n.name);
    EXPECT_EQ(n.object, &object);
  });
  nc.addObserver("ZelDidUpdateLink", [&](const Notification&) { seen.push_back("b"); });
  nc.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
  nc.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });
  nc.post("ZelDidUpdateLink", &object);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:ZelDidUpdateLink", "b", "all:ZelDidUpdateLink"}));
  seen.clear();
  nc.removeObserver(a);
  nc.post("ZelDidUpdateLink", &object);
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "all:ZelDidUpdateLink"}));

  // An observer may remove another while being called.
  int calls = 0;
  NotificationCenter::ObserverId second = 0;
  nc.addObserver("N", [&](const Notification&) {
    ++calls;
    nc.removeObserver(second);
  });
  second = nc.addObserver("N", [&](const Notification&) { ++calls; });
  nc.post("N");
  EXPECT_EQ(calls, 1);
}

TEST(Log, WritesOnlyWhenVerbosityReachesLevel) {
  MemoryDefaults d;
  test::TempDir tmp;
  const std::string path = tmp / "log.txt";
  Log log(&d);
  ASSERT_TRUE(log.setFile(path));
  log.write(1, "hidden at verbosity 0");
  log.always("always shown");
  d.setInteger("verbosity", 2);
  log.write(2, "level two");
  log.write(3, "level three hidden");
  log.setStream(nullptr);
  EXPECT_EQ(readWhole(path), "always shown\nlevel two\n");

  // The password of any address in a line is not written.
  std::vector<std::string> lines;
  log.setCapture(&lines);
  const std::pair<const char*, const char*> kCases[] = {
      {"get http://ann:p&ss'w@h.example/a?u=x:y@z then https://b:c@d:8080",
       "get http://ann:***@h.example/a?u=x:y@z then https://b:***@d:8080"},
      {"mail ann@h.example, http://ann@h.example/ http://ann:@h/", ""},
      {"\"ftp://u:%40x@h\" <http://u:v@w>", "\"ftp://u:***@h\" <http://u:***@w>"},
  };
  for (const auto& [line, shown] : kCases) {
    log.always(line);
    EXPECT_EQ(lines.back(), *shown ? shown : line);
  }
}

TEST(RunLoop, PostedCallsAndTimersRunInOrderAndFileDescriptorsAreWatched) {
  PollRunLoop loop;
  std::vector<std::string> order;
  loop.postAfter(0.05, [&] { order.push_back("t50"); });
  loop.postAfter(0.01, [&] { order.push_back("t10a"); });
  loop.postAfter(0.01, [&] { order.push_back("t10b"); });
  auto cancelled = loop.postAfter(0.02, [&] { order.push_back("cancelled"); });
  loop.post([&] {
    order.push_back("p1");
    loop.post([&] { order.push_back("p3-next-turn"); });
    // After p1 returns, ahead of p2; what it posts first runs before p2 as well.
    loop.postFirst([&] {
      order.push_back("f1");
      loop.postFirst([&] { order.push_back("f2"); });
    });
    EXPECT_EQ(order.back(), "p1");
  });
  loop.post([&] { order.push_back("p2"); });
  loop.cancelTimer(cancelled);
  loop.postAfter(0.06, [&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(order, (std::vector<std::string>{"p1", "f1", "f2", "p2", "p3-next-turn", "t10a", "t10b",
                                             "t50"}));

  // File descriptors are watched until unwatched; runUntil times out.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  auto w = loop.watchFd(fds[0], RunLoop::kReadable, [&](unsigned ev) {
    EXPECT_TRUE(ev & RunLoop::kReadable);
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  });
  loop.postAfter(0.01, [&] { ASSERT_EQ(::write(fds[1], "hi", 2), 2); });
  EXPECT_TRUE(loop.runUntil([&] { return got == "hi"; }, 5));
  loop.unwatchFd(w);
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  ::close(fds[0]);
  ::close(fds[1]);
}

// A worker's hand-overs all arrive, in its order, while the loop waits in poll.
// Then each of 200 finds the loop asleep in a long poll, so a lost wake-up shows
// as a turn that waits out its 30 s instead of returning at once.
TEST(RunLoop, HandOversFromAnotherThreadArriveInOrderAndEachWakesTheLoop) {
  PollRunLoop loop;
  std::vector<int> got;
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) loop.postFromAnyThread([&got, i] { got.push_back(i); });
  });
  EXPECT_TRUE(loop.runUntil([&] { return got.size() == 500; }, 3600));
  worker.join();
  std::vector<int> expected(500);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(got, expected);

  std::atomic<int> ran{0};
  std::atomic<bool> givenUp{false};
  std::thread waker([&] {
    for (int i = 0; i < 200 && !givenUp.load(); ++i) {
      loop.postFromAnyThread([&ran] { ++ran; });
      while (ran.load() <= i && !givenUp.load()) std::this_thread::yield();
    }
  });
  const std::function<bool()> allRan = [&ran] { return ran.load() == 200; };
  const double start = loop.now();
  while (!allRan() && loop.now() - start < 60) loop.runOnce(30, &allRan);
  givenUp = true;
  waker.join();
  EXPECT_EQ(ran.load(), 200);
  EXPECT_LT(loop.now() - start, 29) << "a turn waited for its full time: a wake-up was lost";
}

// An array that outgrows the heap moves to a file, keeps every value through
// its pages being given back and through a move, and can be cut short.
TEST(SpillArray, KeepsItsValuesInAFile) {
  SpillArray<uint64_t> a;
  const size_t n = 3 * SpillArray<uint64_t>::kHeapBytes / sizeof(uint64_t) + 17;
  const uint64_t k = 2654435761u;
  for (uint64_t i = 0; i < n; ++i) a.push_back(i * k);
  const uint64_t* const first = a.data();
  // The values sit in a shared mapping of a file, not in the heap.
  std::ifstream maps("/proc/self/maps");
  std::string mapping;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 &&
        reinterpret_cast<uintptr_t>(first) >= from && reinterpret_cast<uintptr_t>(first) < to)
      mapping = line;
  }
  EXPECT_NE(mapping.find(" rw-s "), std::string::npos) << mapping;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the releaser ran
  SpillArray<uint64_t> b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.data(), first) << "a move keeps the values where they are";
  ASSERT_EQ(b.size(), n);
  for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(b[i], i * k) << i;
  b.shrinkTo(5);
  EXPECT_EQ(std::vector<uint64_t>(b.begin(), b.end()),
            (std::vector<uint64_t>{0, k, 2 * k, 3 * k, 4 * k}));
  // Texts appended in pieces across the move to a file read back whole.
  SpillArray<char> texts;
  std::string expected;
  for (int i = 0; expected.size() < 3 * SpillArray<char>::kHeapBytes; ++i) {
    const std::string piece = "detail " + std::to_string(i) + std::string(i % 300, 'x');
    texts.append(piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_EQ(std::string_view(texts.data(), texts.size()), expected);
  // A directory that takes no file: no region, and the caller keeps the heap.
  EXPECT_EQ(SpillRegion::create("/nonexistent-dir", 1 << 20, 4), nullptr);
}

}  // namespace
}  // namespace zel
