// The stand-alone rechecker: one GET per record, the status line from the
// head (the body is never waited for), 101 redirects and no more, nothing sent
// for an address above its root, and what the request carries.
#include <gtest/gtest.h>

#include "engine/zel_rechecker.h"
#include "support/hub_fixture.h"
#include "support/raw_server.h"
#include "support/test_server.h"

namespace zel {
namespace {

using test::TestServer;

class Rechecker : public test::HubFixture {
 protected:
  struct Indicator : ProgressIndicator {
    int starts = 0, stops = 0;
    void startAnimation() override { ++starts; }
    void stopAnimation() override { ++stops; }
  };

  void SetUp() override {
    tp.defaults.setDouble("timeout", 10);
    tp.defaults.setString("userAgentString", "ZelTest/1");
    tp.notifications.addObserver("ZelUrlStatusUpdated",
                                 [this](const Notification& n) { posted.push_back(n.object); });
  }
  // Runs one recheck of `record` to its end (at most 20 seconds).
  bool recheck(ZelUrl* record, ZelRechecker** out = nullptr) {
    checker = std::make_unique<ZelRechecker>(record, &indicator);
    if (out) *out = checker.get();
    checker->go();
    return tp.loop.runUntil([&] { return !checker->isRunning(); }, 20);
  }

  TestServer site;
  Indicator indicator;
  std::unique_ptr<ZelRechecker> checker;
  std::vector<const void*> posted;
};

TEST_F(Rechecker, TakesTheStatusLineWithoutWaitingForTheBody) {
  // The head at once, then a body that never comes while the server runs.
  site.route("/endless", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
      sink.write("<html>", 6);
      site.sleepUnlessStopping(60);
      sink.done();
      return true;
    });
  });
  ZelUrl* page = record(site.url("/endless"));
  page->setStatus(std::string("200 no error"));
  ASSERT_TRUE(recheck(page)) << "the body is not waited for";
  EXPECT_EQ(page->getStatus(), "404 not found");
  EXPECT_EQ(posted, std::vector<const void*>({checker.get()})) << "posted with the rechecker";
  EXPECT_EQ(indicator.starts, 1);
  EXPECT_EQ(indicator.stops, 1);
  EXPECT_EQ(page->getData(), nullptr) << "no body kept";

  // A refused connection is a status too.
  ZelUrl* closed = record("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/");
  ASSERT_TRUE(recheck(closed));
  EXPECT_FALSE(closed->getStatus().empty());
  EXPECT_EQ(posted.size(), 2u);
}

TEST_F(Rechecker, FollowsOneHundredAndOneRedirectsAndRefusesTheNext) {
  // /a/0 -> /a/1 -> ... -> /a/101 -> /end: 102 redirects. /b/1 starts one later: 101.
  for (int i = 0; i <= 101; ++i) {
    const std::string next = i == 101 ? "/end" : "/a/" + std::to_string(i + 1);
    site.redirect("/a/" + std::to_string(i), 302, next);
    if (i >= 1) site.redirect("/b/" + std::to_string(i), 302, i == 101 ? "/end" : "/b/" + std::to_string(i + 1));
  }
  site.page("/end", "<p>end</p>");

  ZelRechecker* c = nullptr;
  ZelUrl* ok = record(site.url("/b/1"));
  ASSERT_TRUE(recheck(ok, &c));
  EXPECT_EQ(c->numberOfRedirects(), 101);
  EXPECT_EQ(ok->getStatus(), "200 no error");
  EXPECT_EQ(posted.size(), 1u);
  const auto hops = site.requestsTo("/b/57");
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].header("Host"), "127.0.0.1") << "a redirect's Host has no port";

  site.clearLog();
  ZelUrl* tooMany = record(site.url("/a/0"));
  tooMany->setStatus(std::string("301 moved permanently"));
  ASSERT_TRUE(recheck(tooMany, &c));
  EXPECT_EQ(c->numberOfRedirects(), 101);
  EXPECT_EQ(tooMany->getStatus(), "") << "no new status";
  EXPECT_EQ(posted.size(), 1u) << "nothing posted";
  EXPECT_EQ(site.requestsTo("/a/101").size(), 1u);
  EXPECT_TRUE(site.requestsTo("/end").empty()) << "the 102nd redirect is not followed";
  EXPECT_EQ(indicator.stops, 2);

  // An address that redirects to itself is followed as far: the crawl's bound on
  // such hops is not the rechecker's.
  site.redirect("/self", 302, "/self");
  ASSERT_TRUE(recheck(record(site.url("/self")), &c));
  EXPECT_EQ(c->numberOfRedirects(), 101);
  EXPECT_EQ(site.requestsTo("/self").size(), 102u);
}

TEST_F(Rechecker, SendsNothingForAnAddressAboveItsRootAndNoCredentialsInTheReferer) {
  site.page("/target", "<p>t</p>");
  ZelUrl* above = record(site.url("/../up.html"));
  checker = std::make_unique<ZelRechecker>(above, &indicator);
  checker->go();
  EXPECT_FALSE(checker->isRunning());
  EXPECT_EQ(above->getStatus(), "badly formed url");
  tp.loop.runUntil([] { return false; }, 0.3);
  EXPECT_TRUE(site.requests().empty()) << "sent nowhere";
  EXPECT_TRUE(posted.empty());

  ZelUrl* page = record("http://ann:s3cret@127.0.0.1:" + std::to_string(site.port()) + "/page");
  ZelUrl* target = record(site.url("/target"));
  hub.addInstanceWithParent(page, target, std::string("t"), "", "", "", std::nullopt);
  ASSERT_TRUE(recheck(target));
  const auto got = site.requestsTo("/target");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].header("Referer"), site.url("/page")) << "user information removed";
  EXPECT_EQ(got[0].header("User-Agent"), "ZelTest/1");
  EXPECT_EQ(got[0].header("Host"), "127.0.0.1:" + std::to_string(site.port()));
  EXPECT_EQ(target->getStatus(), "200 no error");
}

}  // namespace
}  // namespace zel
