// Whole crawls of small sites served on 127.0.0.1: statuses, redirects,
// refreshes, repeats, authentication, robots.txt, scope, time-outs, delay,
// stop and continue. Every crawl must end with every record holding a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "support/crawl_runner.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace zel {
namespace {

using test::runCrawl;
using test::TestServer;

std::string link(const std::string& href, const std::string& text = "link") {
  return "<a href=\"" + href + "\">" + text + "</a>\n";
}

std::string page(const std::string& body, const std::string& title = "Page") {
  return "<html><head><title>" + title + "</title></head><body>\n" + body + "</body></html>";
}

size_t countRequests(const TestServer& s, const std::string& path, const std::string& method) {
  auto log = s.requestsTo(path);
  return std::count_if(log.begin(), log.end(),
                       [&](const test::LoggedRequest& r) { return r.method == method; });
}

// One site with the ordinary answers: broken internal and external links, an
// image, a redirect chain and a loop, header and meta refreshes, a HEAD the
// external server refuses, a page behind HTTP authentication that is off, 403s
// repeated once with cookies kept, and a folder robots.txt disallows.
TEST(CrawlE2E, OrdinaryAnswersOfOneSite) {
  TestServer site, other;
  // "localhost" names the other server as another host.
  auto otherUrl = [&other](const std::string& path) { return other.url(path).replace(7, 9, "localhost"); };
  const std::string gone = otherUrl("/gone"), zip = otherUrl("/file.zip");
  site.page("/", page(link("/a") + link("/missing") + link(gone) + link(otherUrl("/fine")) +
                      link(zip) + link("/r1") + link("/loop1") + link("/hdr0") + link("/hdr1") +
                      link("/meta") + link("/private") + link("/locked") + link("/cookie-wall") +
                      link("/robots-private/x") + link("/public") + "<img src=\"/logo.png\" alt=\"logo\">"));
  site.page("/a", page(link("/") + link("/missing")));
  site.rawPage("/logo.png", "\x89PNG", "image/png");
  other.page("/fine", page("fine"));
  other.route("/file.zip", [](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "HEAD") {
      res.status = 405;
      return;
    }
    res.set_content("PK", "application/zip");
  });
  site.redirect("/r1", 301, "/r2");
  site.redirect("/r2", 302, "/r3");
  site.redirect("/r3", 307, "/final");
  site.page("/final", page("arrived"));
  site.redirect("/loop1", 302, "/loop2");
  site.redirect("/loop2", 302, "/loop1");
  site.page("/hdr0", "body", "text/html", {{"Refresh", "0; URL=/target0"}});
  site.page("/target0", page("t0"));
  site.route("/hdr1", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Refresh", "1; url='/target1'");
    res.set_content("wait", "text/html");
  });
  site.page("/target1", page("t1"));
  site.page("/meta", "<html><head><meta http-equiv=\"refresh\" content=\"0;url=/metatarget\">"
                     "</head><body>moved</body></html>");
  site.page("/metatarget", page("here"));
  site.basicAuth("/private", "ann", "secret", "<html><body>members</body></html>");
  site.status("/locked", 403, "no");
  // Lets the second visit in only when it returns the cookie set by the first.
  site.route("/cookie-wall", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Cookie").find("visited=1") != std::string::npos) {
      res.set_content("<html><body>in</body></html>", "text/html");
    } else {
      res.status = 403;
      res.set_header("Set-Cookie", "visited=1; Path=/");
    }
  });
  site.page("/robots.txt", "User-agent: *\nDisallow: /robots-private/\n", "text/plain");
  site.page("/public", page("p"));
  site.page("/robots-private/x", page("secret"));
  auto run = runCrawl(site.url("/"), [](Defaults& d) {
    d.setBool("handleCookies", true);
    d.setBool("observeRobotsTxt", true);
    d.setBool("blacklistByRobotsTxt", true);
  });
  ASSERT_TRUE(run->finished);
  EXPECT_TRUE(run->everyRecordHasStatus());
  EXPECT_EQ(run->didFinishPosts, 1);
  ZelHub& hub = *run->hub;
  const std::pair<std::string, std::string> statuses[] = {
      {site.url("/missing"), "404 not found"},
      {gone, "404 not found"},
      {site.url("/a"), "200 no error"},
      {site.url("/private"), "401 unauthorized"},
      {zip, "200 no error"},
      {site.url("/locked"), "403 forbidden"},
      {site.url("/cookie-wall"), "200 no error"},
      {site.url("/public"), "200 no error"},
      {site.url("/r1"), "200 no error < 301 moved permanently"},
      {site.url("/robots-private/x"), "Disallowed by robots.txt"}};
  for (const auto& [url, status] : statuses) ASSERT_EQ(run->status(url), status) << url;
  ZelUrl* missing = run->record(site.url("/missing"));
  EXPECT_TRUE(missing->isInBadCollection());
  EXPECT_EQ(missing->getInboundInstances().size(), 2u);
  EXPECT_FALSE(run->record(gone)->isInternal());
  // /missing, /gone, the redirect loop, the page behind authentication and /locked.
  EXPECT_EQ(hub.getBadLinkCount(), 5);
  EXPECT_EQ(hub.getCheckedLinkCount(), hub.getTotalLinkCount());
  // Each page is fetched once however many links point at it.
  EXPECT_EQ(countRequests(site, "/a", "GET"), 1u);
  // External pages are not parsed: nothing on other's /fine is requested beyond it.
  EXPECT_EQ(other.requestsTo("/fine").size(), 1u);
  // A refused HEAD is repeated with GET.
  EXPECT_EQ(countRequests(other, "/file.zip", "HEAD"), 1u);
  EXPECT_EQ(countRequests(other, "/file.zip", "GET"), 1u);

  ZelUrl* chain = run->record(site.url("/r1"));
  ASSERT_EQ(chain->getRedirectCount(), 3);
  EXPECT_EQ(chain->getRedir(), site.url("/final"));
  EXPECT_FALSE(chain->isInBadCollection());
  EXPECT_EQ(chain->getRedirTable()->at(1).status, "302 found");
  ZelUrl* loop = run->record(site.url("/loop1"));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->getFinalStatus(), "recurring redirect");
  EXPECT_TRUE(loop->isInBadCollection());
  EXPECT_EQ(loop->getRedirectCount(), 26);

  ZelUrl* hdr0 = run->record(site.url("/hdr0"));
  ASSERT_NE(hdr0, nullptr);
  ASSERT_EQ(hdr0->getRedirectCount(), 1);
  EXPECT_EQ(hdr0->getRedirTable()->front().reason, 2);
  EXPECT_EQ(countRequests(site, "/hdr0", "GET"), 1u) << "delay 0 does not repeat";
  ZelUrl* hdr1 = run->record(site.url("/hdr1"));
  ASSERT_NE(hdr1, nullptr);
  EXPECT_EQ(hdr1->getRedir(), site.url("/target1"));
  EXPECT_EQ(hdr1->getFinalStatus(), "200 no error") << "repeated at the refresh target";
  ZelUrl* meta = run->record(site.url("/meta"));
  ASSERT_NE(meta, nullptr);
  ASSERT_GE(meta->getRedirectCount(), 1);
  EXPECT_EQ(meta->getRedirTable()->front().reason, 1);
  EXPECT_EQ(meta->getRedir(), site.url("/metatarget"));
  EXPECT_FALSE(meta->isInBadCollection());

  EXPECT_EQ(site.requestsTo("/locked").size(), 2u) << "one repeat only";
  // The loader asks once more itself when an answer sets the crawl's first cookie;
  // the crawl repeats the request once, with the cookie and a browser's agent.
  auto wall = site.requestsTo("/cookie-wall");
  ASSERT_GE(wall.size(), 2u);
  ASSERT_LE(wall.size(), 3u);
  EXPECT_EQ(wall.back().method, "GET");
  EXPECT_EQ(wall.back().cookies["visited"], "1");
  EXPECT_EQ(wall.front().header("User-Agent"), "ZelmoraTest/1.0");
  EXPECT_EQ(std::count_if(wall.begin(), wall.end(),
                          [](const auto& r) {
                            return r.header("User-Agent").value_or("").find("Mozilla/5.0") !=
                                   std::string::npos;
                          }),
            1);

  EXPECT_TRUE(run->record(site.url("/robots-private/x"))->isDisallowed());
  EXPECT_TRUE(site.requestsTo("/robots-private/x").empty());
  EXPECT_EQ(site.requestsTo("/robots.txt").size(), 1u);
}

// Answers that need care, each on its own path of one site: blocking services,
// rate limiting (repeated once, then reported), a body without Content-Length,
// a redirect to mailto:, a chain of meta refreshes that never ends, an
// external page whose body is not wanted, and a page slower than the time-out
// (tried once more, then bad).
TEST(CrawlE2E, AnswersThatNeedCare) {
  TestServer site, other;
  other.page("/ext", page(std::string(5000, 'e')));
  // "127.1" is 127.0.0.1 under another host name: another site without DNS.
  const std::string external = "http://127.1:" + std::to_string(other.port()) + "/ext";
  int busyCalls = 0;
  site.route("/busy", [&busyCalls](const httplib::Request&, httplib::Response& res) {
    if (++busyCalls == 1) {
      res.status = 429;
      res.set_header("Retry-After", "1");
      res.set_content("slow down", "text/plain");
    } else {
      res.set_content(page("ok"), "text/html");
    }
  });
  site.status("/always429", 429, "no");
  site.status("/linkedin/profile", 999, "");
  site.status("/cf", 403, "denied", "text/html", {{"Server", "cloudflare"}});
  site.page("/incap", "<html><script src=\"/_Incapsula_Resource?x\"></script></html>");
  site.route("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
      const std::string body = page(std::string(5000, 'c'));
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  });
  site.redirect("/mail", 302, "mailto:someone@example.test");
  site.slow("/slow", 10, page("late"));
  // Ten server redirects and then a header refresh: the eleventh entry stops it.
  for (int i = 0; i < 10; ++i)
    site.redirect("/rf" + std::to_string(i), 302, "/rf" + std::to_string(i + 1));
  site.page("/rf10", page("x"), "text/html", {{"Refresh", "1; url=/rf0"}});
  for (int i = 0; i < 12; ++i)
    site.page("/m" + std::to_string(i),
              "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/m" +
                  std::to_string(i + 1) + "\"></head><body>x</body></html>");
  site.page("/", page(link("/busy") + link("/always429") + link("/linkedin/profile") +
                      link("/cf") + link("/incap") + link("/chunked") + link("/mail") +
                      link("/m0") + link("/rf0") + link(external) + link("/slow")));
  auto run = runCrawl(site.url("/"), [](Defaults& d) {
    d.setBool("alwaysUseGET", true);
    d.setDouble("timeout", 1);
  }, 60);
  ASSERT_TRUE(run->finished);
  EXPECT_TRUE(run->everyRecordHasStatus());
  const std::pair<std::string, std::string> finalStatus[] = {
      {site.url("/busy"), "200 no error"},
      {site.url("/always429"), "429 too many requests"},
      {site.url("/cf"), "blocked by Cloudflare"},
      {site.url("/incap"), "blocked by Incapsula"},
      {site.url("/mail"), "Not checked"},
      {site.url("/linkedin/profile"), "blocked by LinkedIn"},
      {site.url("/m0"), "recurring redirect"},
      {site.url("/rf0"), "recurring refresh"},
      {external, "200 no error"}};
  for (const auto& [url, status] : finalStatus) {
    ZelUrl* r = run->record(url);
    ASSERT_NE(r, nullptr) << url;
    EXPECT_EQ(r->getFinalStatus(), status) << url;
  }
  EXPECT_EQ(busyCalls, 2);
  ZelUrl* busy = run->record(site.url("/busy"));
  ASSERT_NE(busy->getWarnings(), nullptr);
  EXPECT_EQ(busy->getWarnings()->front(),
            "The server has returned 429 and asked us to retry after a delay of 1 seconds");
  EXPECT_EQ(site.requestsTo("/always429").size(), 2u) << "repeated once";
  EXPECT_EQ(site.requestsTo("/linkedin/profile").size(), 1u) << "never repeated";
  EXPECT_GT(run->tp.timesPosted("ZelRateLimitingEncountered"), 0u);
  EXPECT_EQ(run->record(site.url("/chunked"))->fileSizeCompressedKB(), 4)
      << "no Content-Length: the body's length stands in";
  EXPECT_EQ(run->record(external)->getFileSizeInBytes(), 0)
      << "an external page is cancelled after its head";
  ZelUrl* slow = run->record(site.url("/slow"));
  EXPECT_TRUE(slow->isInBadCollection());
  EXPECT_EQ(slow->getRetryCount(), 1) << "a time-out is tried once more";
  EXPECT_EQ(site.requestsTo("/slow").size(), 2u);
}

// The start redirected to another host takes the site with it; a first redirect
// that only adds the trailing slash being ignored is no redirect at all.
TEST(CrawlE2E, StartRedirectedToAnotherHostAndARedirectToItself) {
  TestServer site;
  const std::string moved = "http://127.1:" + std::to_string(site.port());
  site.redirect("/", 301, moved + "/home");
  site.page("/home", page(link("/a") + link("/b")));
  site.redirect("/a", 302, "/a/");
  site.page("/a/", page("a"));
  site.page("/b", page("b"));
  auto run = runCrawl(site.url("/"), [](Defaults& d) { d.setBool("shouldIgnoreSlash", true); });
  ASSERT_TRUE(run->finished);
  EXPECT_TRUE(run->everyRecordHasStatus());
  const auto& domains = run->hub->getDomains();
  EXPECT_NE(std::find(domains.begin(), domains.end(), "127.1"), domains.end());
  ASSERT_FALSE(run->hub->getLinksCollection().empty());
  ZelUrl* start = run->hub->getLinksCollection().front();
  ASSERT_TRUE(start->isStartingPoint());
  EXPECT_TRUE(start->isInternal());
  EXPECT_EQ(start->getRedir(), moved + "/home");
  for (const char* path : {"/a", "/b"}) {
    ZelUrl* r = run->record(moved + path);
    ASSERT_NE(r, nullptr) << path;
    EXPECT_TRUE(r->isInternal()) << path;
    EXPECT_EQ(r->getFinalStatus(), "200 no error") << path;
  }
  ZelUrl* a = run->record(moved + "/a");
  EXPECT_EQ(a->getRedirectCount(), 0);
  EXPECT_EQ(a->getRedir(), "");
  EXPECT_EQ(a->getLinkUrl(), moved + "/a");
  EXPECT_EQ(site.requestsTo("/a/").size(), 1u);
}

// The start is sent as the login form's POST: each character that is not
// 7-bit ASCII becomes one "?". The same credentials answer an HTTP challenge
// once; a page that rejects them is "requires authentication" (with
// authentication off it is a 401: OrdinaryAnswersOfOneSite). A custom header key
// without a value takes that header off; without an agent setting no User-Agent
// of ours is sent. The credentials of the start address never reach a Referer.
TEST(CrawlE2E, LoginFormHttpAuthenticationCustomHeadersAndReferers) {
  TestServer site, other;
  other.page("/x", page("elsewhere"));
  site.page("/", page(link("/a") + link(other.url("/x")) + link("/private") + link("/wrong")));
  site.page("/a", page("a"));
  site.basicAuth("/private", "zo\u00eb", "p\u00e4ss\u20ac", "<html><body>members</body></html>");
  site.basicAuth("/wrong", "ann", "secret", "<html><body>members</body></html>");
  const std::string start = "http://me:secret@127.0.0.1:" + std::to_string(site.port()) + "/";
  auto run = runCrawl(start, [](Defaults& d) {
    d.setBool("attemptAuthenticate", true);
    d.setString("authenticationUserNameFieldName", "user");
    d.setString("authenticationUserName", "zo\u00eb");
    d.setString("authenticationPasswordFieldName", "pass");
    d.setString("authenticationPassword", "p\u00e4ss\u20ac");
    d.setString("customPostKey1", "remember");
    d.setString("customPostValue1", "1");
    d.setString("customHeaderKey1", "X-Team");
    d.setString("customHeaderValue1", "blue");
    d.setString("customHeaderKey2", "Cache-Control");
    d.removeObject("userAgentString");
  });
  ASSERT_TRUE(run->finished);
  EXPECT_TRUE(run->everyRecordHasStatus());
  auto sent = site.requestsTo("/");
  std::erase_if(sent, [](const test::LoggedRequest& r) { return r.method != "POST"; });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "user=zo?&pass=p?ss?&remember=1");
  EXPECT_EQ(sent[0].header("X-Team").value_or(""), "blue");
  EXPECT_FALSE(sent[0].header("Cache-Control"));
  EXPECT_FALSE(sent[0].header("User-Agent"));
  for (const auto& [path, status] :
       {std::pair{"private", "200 no error"}, std::pair{"wrong", "requires authentication"}}) {
    ZelUrl* r = run->record(start + path);
    ASSERT_NE(r, nullptr) << path;
    EXPECT_EQ(r->getStatus(), status) << path;
    EXPECT_EQ(r->isInBadCollection(), std::string(path) == "wrong") << path;
  }
  int referers = 0;
  for (const TestServer* s : {&site, &other})
    for (const auto& req : s->requests())
      if (auto referer = req.header("Referer")) {
        ++referers;
        EXPECT_EQ(referer->find("secret"), std::string::npos) << *referer;
        EXPECT_EQ(referer->find("me@"), std::string::npos) << *referer;
      }
  EXPECT_GE(referers, 2);
}

// The run loop of a crawl, noting the delay of every deferred call.
class DelayNotingLoop : public RunLoop {
 public:
  explicit DelayNotingLoop(RunLoop& real) : real_(real) {}
  void post(Task task) override { real_.post(std::move(task)); }
  void postFirst(Task task) override { real_.postFirst(std::move(task)); }
  void postFromAnyThread(Task task) override { real_.postFromAnyThread(std::move(task)); }
  TimerId postAfter(double seconds, Task task) override {
    delays.push_back(seconds);
    return real_.postAfter(seconds, std::move(task));
  }
  void cancelTimer(TimerId id) override { real_.cancelTimer(id); }
  WatchId watchFd(int fd, unsigned events, std::function<void(unsigned)> callback) override {
    return real_.watchFd(fd, events, std::move(callback));
  }
  void unwatchFd(WatchId id) override { real_.unwatchFd(id); }
  void run() override { real_.run(); }
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds) override {
    return real_.runUntil(done, timeoutSeconds);
  }
  void stop() override { real_.stop(); }
  double now() const override { return real_.now(); }
  std::vector<double> delays;

 private:
  RunLoop& real_;
};

// Every request after the start's is sent the set delay later.
TEST(CrawlE2E, DelayDefersEachSendAfterTheStart) {
  TestServer site;
  site.page("/", page(link("/1") + link("/2") + link("/3")));
  for (const char* p : {"/1", "/2", "/3"}) site.page(p, page(p));
  std::unique_ptr<DelayNotingLoop> loop;
  auto run = test::runCrawlWith(
      site.url("/"),
      [&loop](test::CrawlRun& r) {
        loop = std::make_unique<DelayNotingLoop>(r.tp.loop);
        r.tp.useRunLoop(loop.get());
      },
      [](Defaults& d) {
        d.setDouble("delay", 0.2);
        d.setInteger("numberOfThreads", 1);
      });
  ASSERT_TRUE(run->finished);
  EXPECT_TRUE(run->everyRecordHasStatus());
  EXPECT_EQ(std::count(loop->delays.begin(), loop->delays.end(), 0.2), 3) << "one per page";
  for (const char* p : {"/1", "/2", "/3"}) EXPECT_EQ(site.requestsTo(p).size(), 1u) << p;
}

// Stopped, requests in flight complete but nothing new is handed out and nothing
// finishes; continued, the crawl ends, with no record left waiting for a host the
// stop forgot. Never more than maxRequestsPerHost requests go to one host at once,
// however many threads there are, retries included.
TEST(CrawlE2E, StopThenContinueWithTwoRequestsPerHost) {
  TestServer site;
  std::atomic<int> now{0}, most{0};
  std::array<std::atomic<int>, 30> hits{};
  std::string links;
  for (int i = 0; i < 30; ++i) {
    const std::string path = "/p" + std::to_string(i);
    links += link(path);
    site.route(path, [&, i](const httplib::Request&, httplib::Response& res) {
      const int n = ++now;
      for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
      }
      site.sleepUnlessStopping(0.05);
      --now;
      // Every third page refuses its first request: the retry waits for the host too.
      if (i % 3 == 0 && hits[i]++ == 0) res.status = 403;
      res.set_content(page(link("/c" + std::to_string(i))), "text/html");
    });
    site.page("/c" + std::to_string(i), page("x"));
  }
  // The head comes at once and the body later: stopped in between, the page has a
  // good status and its links were never read.
  site.route("/slowbody", [&site](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/html", [&site](size_t, httplib::DataSink& sink) {
      site.sleepUnlessStopping(0.3);
      const std::string body = page(link("/deep"));
      sink.write(body.data(), body.size());
      sink.done();
      return true;
    });
  });
  site.page("/deep", page("deep"));
  site.page("/", page(link("/slowbody") + links));
  // No time to run: go() only.
  auto run = runCrawl(
      site.url("/"),
      [](Defaults& d) {
        d.setInteger("numberOfThreads", 8);
        d.setInteger("maxRequestsPerHost", 2);
      },
      0);
  ZelHub& hub = *run->hub;
  const std::string slow = site.url("/slowbody");
  run->tp.loop.runUntil([&] { return run->record(slow) && !run->record(slow)->getStatus().empty(); },
                        20);
  hub.stop();
  EXPECT_TRUE(hub.stopPressed());
  run->tp.loop.runUntil([] { return false; }, 0.6);
  EXPECT_FALSE(run->finished);
  const int64_t doneWhileStopped = hub.getCheckedLinkCount();
  EXPECT_LT(doneWhileStopped, hub.getTotalLinkCount());
  hub.continueCrawl();
  ASSERT_TRUE(run->runUntilFinished(30));
  EXPECT_TRUE(run->everyRecordHasStatus());
  EXPECT_EQ(run->didFinishPosts, 1);
  EXPECT_EQ(hub.getBadLinkCount(), 0);
  for (int i = 0; i < 30; ++i)
    for (const char* kind : {"/p", "/c"}) {
      const ZelUrl* r = run->record(site.url(kind + std::to_string(i)));
      ASSERT_NE(r, nullptr) << kind << i << ": the link of a page answered around the stop";
      EXPECT_EQ(r->getStatus(), "200 no error") << kind << i;
    }
  ASSERT_NE(run->record(site.url("/deep")), nullptr) << "the slow page was read after all";
  EXPECT_EQ(site.requestsTo("/slowbody").size(), 2u);
  EXPECT_GT(run->tp.timesPosted("ZelCrawlWillContinue"), 0u);
  EXPECT_EQ(most.load(), 2) << "never more than two at once, and two at a time";
}

// Each kind of start and the statuses it leaves: a page in
// a folder (links out of it checked, not followed), a sitemap (entries checked,
// not followed), a list of addresses, a local folder, a self-signed HTTPS site.
TEST(CrawlE2E, KindsOfStart) {
  TestServer site, secure(TestServer::kHttps);
  ASSERT_TRUE(secure.ok());
  site.page("/docs/guide.html", page(link("intro.html") + link("/blog/post.html")));
  site.page("/docs/intro.html", page(link("guide.html")));
  site.page("/blog/post.html", page(link("/blog/other.html")));
  const std::string post = site.url("/blog/post.html"), missing = site.url("/missing");
  site.page("/sitemap.xml",
            "<?xml version=\"1.0\"?><urlset><url><loc>" + post + "</loc></url><url><loc><![CDATA[" +
                missing + "]]></loc></url></urlset>",
            "application/xml");
  test::TempDir dir;
  const std::string list = test::writeWhole(dir / "list.txt", post + "\n" + missing + "\n");
  secure.page("/", page(link("/a") + link("/b")));
  secure.page("/a", page("a"));
  secure.status("/b", 500, "oops");
  const std::string folder = std::string("file://") + ZEL_FIXTURES_DIR + "/sites/small/";
  const std::string ok = "200 no error", notFound = "404 not found";
  const struct {
    std::string start;
    std::vector<std::pair<std::string, std::string>> statuses;
    int64_t bad;
  } cases[] = {
      {site.url("/docs/guide.html"),
       {{site.url("/docs/intro.html"), ok},
        {post, ok},
        {site.url("/blog/other.html"), "(no record)"}},
       0},
      {site.url("/sitemap.xml"),
       {{post, ok}, {missing, notFound}, {site.url("/blog/other.html"), "(no record)"}},
       1},
      {"file://" + list,
       {{post, ok}, {missing, notFound}, {site.url("/blog/other.html"), notFound}},
       2},
      {folder, {{folder + "about.html", "200 no error (not http)"}}, 1},
      {secure.url("/"),
       {{secure.url("/"), ok},
        {secure.url("/a"), ok},
        {secure.url("/b"), "500 internal server error"}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    auto run = runCrawl(c.start);
    ASSERT_TRUE(run->finished);
    EXPECT_TRUE(run->everyRecordHasStatus());
    EXPECT_EQ(run->hub->startingPointWasXML(), c.start == site.url("/sitemap.xml"));
    for (const auto& [url, status] : c.statuses) EXPECT_EQ(run->status(url), status) << url;
    EXPECT_EQ(run->hub->getBadLinkCount(), c.bad);
  }
}

}  // namespace
}  // namespace zel
