#include "saved_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "audit_session.h"
#include "cli_alerts.h"
#include "folder_server.h"
#include "interrupts.h"
#include "crawl_command.h"
#include "engine/zel_rechecker.h"
#include "request_limits.h"
#include "report/content_tables.h"
#include "report/rendered_tables.h"
#include "report/crawl_database_writer.h"
#include "report/file_lock.h"
#include "report/database_loader.h"
#include "report/exports.h"
#include "report/report_context.h"
#include "report/writers.h"
#include "settings_command.h"
#include "sitemap_audit.h"
#include "platform/text_format.h"
#include "zelmora/zelmora.h"

namespace zel::cli {

namespace {

constexpr const char* kHidden = "***";
// The window's hooks while it runs a command (the terminal's commands have none).
const CommandHooks* gHooks = nullptr;

// The window keeps Ctrl-C to itself and stops a command through its hooks.
bool stopAsked() { return gHooks ? gHooks->stopAsked() : InterruptWatch::interrupted(); }

int fail(const std::string& message) {
  std::fprintf(stderr, "zelmora: %s\n", message.c_str());
  return kExitUnusable;
}

// The crawl's own settings, then the command line. Secrets were not saved:
// the password comes again from --password-file, header values from --header
// (matched to the saved header of the same name).
Status savedSettings(const SavedCrawl& saved, const Options& options, MemoryDefaults& out,
                     FILE* notices) {
  std::vector<std::string> hidden;
  for (const auto& [key, value] : saved.settings.items()) {
    if (value.is_string() && value.get<std::string>() == kHidden)
      hidden.push_back(key);
    else
      out.setObject(key, value);
  }
  auto headerSlotNamed = [&](const std::string& name) -> int {
    for (int n = 1; n <= 3; ++n)
      if (equalsIgnoreCase(out.stringOrEmpty(strf("customHeaderKey%d", n)), name)) return n;
    return 0;
  };
  if (options.settingsFile) {
    JsonFileDefaults file(*options.settingsFile);
    if (Status s = file.load(); !s.ok()) return s;
    for (const auto& [key, value] : file.all()) out.setObject(key, value);
  }
  std::map<std::string, std::string> headers;  // from the command line, by name
  for (const auto& [key, value] : options.settings) {
    if (startsWith(key, "customHeaderKey") || startsWith(key, "customHeaderValue")) continue;
    out.setObject(key, value);
  }
  for (int n = 1; n <= 3; ++n)
    for (const auto& [key, value] : options.settings)
      if (key == strf("customHeaderKey%d", n))
        for (const auto& [k2, v2] : options.settings)
          if (k2 == strf("customHeaderValue%d", n) && value.is_string() && v2.is_string())
            headers[value.get<std::string>()] = v2.get<std::string>();
  for (const auto& [name, value] : headers) {
    int slot = headerSlotNamed(name);
    for (int n = 1; n <= 3 && slot == 0; ++n)
      if (!out.objectForKey(strf("customHeaderKey%d", n))) slot = n;
    if (slot == 0) return Status::Error("at most 3 headers can be sent; the crawl has 3 already");
    out.setString(strf("customHeaderKey%d", slot), name);
    out.setString(strf("customHeaderValue%d", slot), value);
    std::erase(hidden, strf("customHeaderValue%d", slot));
  }
  if (options.passwordFile || options.password) {
    std::string password = options.password.value_or("");
    if (!options.password)
      if (Status s = readPasswordFile(*options.passwordFile, password); !s.ok()) return s;
    out.setString("authenticationPassword", password);
    std::erase(hidden, "authenticationPassword");
  }
  for (const std::string& key : hidden) {
    if (startsWith(key, "customHeaderValue")) {
      // A header without its value is not sent at all.
      const std::string keyOfName = "customHeaderKey" + key.substr(17);
      if (notices)
        std::fprintf(notices, "zelmora: the value of the header %s was not saved; it is not sent "
                     "(give it again with --header)\n", out.stringOrEmpty(keyOfName).c_str());
      out.removeObject(keyOfName);
    } else if (notices && key == "authenticationPassword") {
      std::fprintf(notices, "zelmora: the password was not saved; give it again with "
                   "--password-file\n");
    } else if (notices) {
      std::fprintf(notices, "zelmora: %s was not saved; give it again with --set %s=...\n",
                   key.c_str(), key.c_str());
    }
  }
  if (options.verbosity > 0)
    out.setInteger("verbosity", out.integerForKey("verbosity") + options.verbosity);
  return Status::Ok();
}

}  // namespace

Session::~Session() {
#ifndef ZEL_FULL_TEARDOWN
  if (leftForExit) (void)hub.release();  // left for the OS, as a crawl leaves it
#endif
}

Status openSession(const Options& options, Session& session, FILE* notices) {
  if (Status s = openSavedCrawl(options.target, session.saved); !s.ok()) return s;
  if (!session.saved.servedFolder.empty()) {
    // Its addresses name that port: the folder is served there again.
    session.folder = std::make_unique<FolderServer>();
    const std::string index = session.saved.settings.value("defaultLocalFileName", "");
    if (Status s = session.folder->start(session.saved.servedFolder, session.saved.servedPort, index);
        !s.ok())
      return s;
  }
  auto defaults = std::make_unique<MemoryDefaults>();
  if (Status s = savedSettings(session.saved, options, *defaults, notices); !s.ok()) return s;
  // The password of a start address such as http://user:pass@host/ was not
  // stored either: --password-file gives it back to the start and its addresses.
  if (options.passwordFile || options.password)
    givePasswordBack(session.saved, defaults->stringOrEmpty("authenticationPassword"));
  else if (notices && session.saved.startUrl.find(":***@") != std::string::npos)
    std::fprintf(notices,
                 "zelmora: the start address's password was not saved; give it again "
                 "with --password-file\n");
  fitRequestsToMachine(*defaults, machineLimits(), stderr);
  session.settings = defaults.get();
  session.real = std::make_unique<RealPlatform>(std::move(defaults));
  session.platform = session.real->platform();
  if (Status s = applyLogOptions(options, *session.platform.log); !s.ok()) return s;
  session.alerts = std::make_unique<CliAlerts>(false);
  session.platform.alerts = session.alerts.get();
  session.hub = std::make_unique<ZelHub>(session.saved.startUrl, session.platform);
  session.audit = std::make_unique<AuditSession>(*session.hub, *session.settings);
  Status loaded = loadSavedCrawl(session.saved, *session.hub);
  if (loaded.ok()) loaded = loadSavedMarkup(session.saved, *session.hub, *session.audit);
  if (loaded.ok()) loaded = loadSavedContent(session.saved, *session.hub, *session.audit);
  if (loaded.ok()) loaded = loadSavedRendered(session.saved, *session.hub, *session.audit);
  session.saved.db.close();  // written back later through a connection of its own
  return loaded;
}

namespace {

// The database is written back in place: it and its folder (for the journal)
// must be writable before any request is sent.
Status checkRewritable(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (folder.empty()) folder = ".";
  if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0)
    return Status::Error("cannot write " + path + " (the file and its folder must be writable)");
  return Status::Ok();
}

// Turns the loop until `done` or Ctrl-C or the deadline; false when interrupted.
// `progress`, when set, gives the progress line shown (and cleared at the end).
bool runLoopUntil(RunLoop& loop, const bool& done, std::optional<double> maxTime,
                  const std::function<void()>& onStop,
                  const std::function<std::string(double seconds)>& progress = nullptr,
                  const std::function<bool()>& failed = nullptr) {
  const auto started = std::chrono::steady_clock::now();
  bool stopped = false;
  RunLoop::TimerId timer = 0;
  std::function<void()> tick = [&] {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (stopAsked() || (maxTime && secs >= *maxTime) || (failed && failed())) {
      stopped = true;
      onStop();
      loop.stop();
      return;
    }
    if (progress) {
      std::fprintf(stderr, "\r\033[K%s", progress(secs).c_str());
      std::fflush(stderr);
    }
    timer = loop.postAfter(0.25, tick);
  };
  timer = loop.postAfter(0.25, tick);
  if (!done) loop.run();
  loop.cancelTimer(timer);  // the tick refers to this frame
  if (progress) std::fprintf(stderr, "\r\033[K");
  return !stopped;
}

ZelUrl* findRecord(ZelHub& hub, const std::string& url) {
  auto same = [](const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.size() + 1 == b.size()) return b.back() == '/' && startsWith(b, a);
    if (b.size() + 1 == a.size()) return a.back() == '/' && startsWith(a, b);
    return false;
  };
  if (ZelUrl* r = hub.lookup(url)) return r;
  for (ZelUrl* r : hub.getLinksCollection())
    if (same(r->getLinkUrl(), url) || same(r->getActualLinkUrl(), url)) return r;
  return nullptr;
}

// A page read again has its links added to the old ones; only the set from
// its latest reading is kept. `before`: the page's outbound count when that
// reading began.
void keepLatestLinks(const std::unordered_map<ZelUrl*, size_t>& before) {
  for (const auto& [page, count] : before) {
    std::vector<ZelLinkInstance*> old;
    for (ZelLinkInstance* i : page->getOutboundInstances()) {
      if (old.size() == count) break;
      old.push_back(i);
    }
    for (ZelLinkInstance* i : old) {
      if (ZelUrl* target = i->target()) target->removeThisInstanceFromInboundArray(i);
      page->removeThisInstanceFromOutboundArray(i);
    }
  }
}

// After a recheck the counters are worked out from the records again.
void recount(ZelHub& hub) {
  int64_t done = 0;
  for (ZelUrl* r : hub.getLinksCollection())
    if (!r->getFinalStatus().empty()) ++done;
  hub.setNumberDone(done);
  hub.recountBadCollection();
}

// The host's side of the rechecker's progress indicator: requests in flight,
// and a call when one ends (whether or not it brought a new status).
class InFlightIndicator : public ProgressIndicator {
 public:
  explicit InFlightIndicator(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
  void startAnimation() override { ++inFlight_; }
  void stopAnimation() override {
    --inFlight_;
    onStop_();
  }
  int inFlight() const { return inFlight_; }

 private:
  std::function<void()> onStop_;
  int inFlight_ = 0;
};

// Only the status lines, many requests at a time; bodies are never read.
// False when interrupted.
bool recheckStatusLines(Session& session, const std::vector<ZelUrl*>& chosen,
                        std::optional<double> maxTime, bool showProgress) {
  RunLoop& loop = *session.platform.runLoop;
  const int64_t limit = std::max<int64_t>(1, session.settings->integerForKey("numberOfThreads"));
  std::deque<ZelUrl*> waiting(chosen.begin(), chosen.end());
  std::vector<std::unique_ptr<ZelRechecker>> checkers;
  std::unordered_map<ZelUrl*, std::string> old;
  bool done = false;
  std::function<void()> startMore;
  auto alive = std::make_shared<bool>(true);  // posted calls outlive this frame
  InFlightIndicator indicator([&] {
    loop.post([alive, &startMore] {
      if (*alive) startMore();
    });
  });
  startMore = [&] {
    while (indicator.inFlight() < limit && !waiting.empty()) {
      ZelUrl* r = waiting.front();
      waiting.pop_front();
      old[r] = r->getFinalStatus();
      checkers.push_back(std::make_unique<ZelRechecker>(r, &indicator));
      checkers.back()->go();
    }
    if (indicator.inFlight() == 0 && waiting.empty() && !done) {
      done = true;
      loop.stop();
    }
  };
  startMore();
  std::function<std::string(double)> progress;
  if (showProgress)
    progress = [&](double) {
      return strf("rechecked %zu of %zu",
                  chosen.size() - waiting.size() - static_cast<size_t>(indicator.inFlight()),
                  chosen.size());
    };
  const bool completed = runLoopUntil(loop, done, maxTime, [] {}, progress);
  *alive = false;
  for (auto& c : checkers) c->forgetProgIndicator();
  checkers.clear();  // cancels what is still in flight
  // A recheck that ended without an answer (a refused redirect) leaves the status it had.
  for (const auto& [r, status] : old)
    if (r->getFinalStatus().empty()) r->setStatus(status);
  return completed;
}

void printGroup(const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::printf("%s (%zu):\n", heading, lines.size());
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
}

// Follows one command for the window: the hooks are known while it runs, and
// told when it ends (on every way out).
class HooksInUse {
 public:
  explicit HooksInUse(const CommandHooks* hooks) { gHooks = hooks; }
  ~HooksInUse() {
    if (gHooks && gHooks->ended) gHooks->ended();
    gHooks = nullptr;
  }
  void started(ZelHub& hub, RunLoop& loop) const {
    if (gHooks && gHooks->started) gHooks->started(hub, loop);
  }
};

}  // namespace

// ---- recheck ----------------------------------------------------------------------------

// The crawl's served folder, for the database written again.
std::optional<ServedFolder> servedFolderOf(const Session& session) {
  if (!session.folder) return std::nullopt;
  return ServedFolder{session.folder->folder(), session.folder->port()};
}

int runRecheck(const Options& options, const CommandHooks* hooks) {
  std::optional<InterruptWatch> interrupts;
  if (!hooks) interrupts.emplace();
  if (Status s = options.exports.check(); !s.ok()) return fail(s.message());
  Session session;
  session.leftForExit = !hooks;
  if (Status s = openSession(options, session); !s.ok()) return fail(s.message());
  const HooksInUse following(hooks);
  const std::string& path = session.saved.path;
  if (Status s = checkRewritable(path); !s.ok()) return fail(s.message());
  FileLock lock;  // held until the file is written back
  if (Status s = lock.lockExclusive(path, false); !s.ok()) return fail(s.message());
  ZelHub& hub = *session.hub;
  RunLoop& loop = *session.platform.runLoop;
  NotificationCenter& nc = *session.platform.notifications;

  std::vector<ZelUrl*> chosen;
  if (options.recheckUrl) {
    ZelUrl* r = findRecord(hub, *options.recheckUrl);
    if (!r) return fail(*options.recheckUrl + " is not in " + path);
    if (r->isExempt()) {
      std::printf("%s: %s (the crawl's rules leave it unchecked)\n",
                  withoutPasswords(r->getLinkUrl()).c_str(),
                  r->getStatus().c_str());
      return hub.getBadLinkCount() > 0 ? 1 : 0;
    }
    chosen.push_back(r);
  } else {
    for (ZelUrl* r : hub.getLinksCollection())
      if (options.recheckAll ? !r->isExempt() : r->isInBadCollection()) chosen.push_back(r);
  }
  if (chosen.empty()) {
    std::printf("nothing to recheck: %s has no bad links\n", path.c_str());
    return 0;
  }

  struct Before {
    std::string status;
    bool bad;
  };
  std::unordered_map<ZelUrl*, Before> before;
  for (ZelUrl* r : chosen) before[r] = {r->getStatus(), r->isInBadCollection()};
  const size_t knownRecords = hub.getLinksCollection().size();

  // Pages read again, with the number of links they had when that reading began.
  std::unordered_map<ZelUrl*, size_t> reread;
  nc.addObserver("ZelUrlHasData", [&](const Notification& n) {
    auto* page = const_cast<ZelUrl*>(static_cast<const ZelUrl*>(n.object));
    if (page) reread[page] = page->outboundLinkCount();
  });
  bool rechecked = false;
  nc.addObserver("ZelRecheckDidFinish", [&](const Notification&) {
    rechecked = true;
    loop.stop();
  });

  following.started(hub, loop);
  const auto started = std::chrono::steady_clock::now();
  std::vector<ZelUrl*> queue = chosen;
  bool interrupted = false;
  if (options.statusOnly) {
    interrupted = !recheckStatusLines(session, chosen, options.maxTime, showsProgressLine(options));
    queue.clear();
  }
  // Pages that now answer may link to URLs the crawl never saw: those are
  // checked too, a round at a time (bounded: each round is one click deeper).
  for (int round = 0; round < 20 && !queue.empty() && !interrupted; ++round) {
    rechecked = false;
    for (ZelUrl* r : queue) r->recheckLink();
    std::optional<double> left;
    if (options.maxTime)
      left = *options.maxTime -
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::function<std::string(double)> progress;
    if (showsProgressLine(options))
      progress = [&](double) {
        size_t answered = 0;
        for (ZelUrl* r : queue) answered += !r->getFinalStatus().empty();
        return strf("rechecked %zu of %zu", answered, queue.size());
      };
    interrupted = !runLoopUntil(loop, rechecked, left, [&] { hub.stop(); }, progress);
    queue.clear();
    for (ZelUrl* r : hub.getLinksCollection())
      if (r->getFinalStatus().empty() && !r->isExempt() && !r->hasConnection()) queue.push_back(r);
  }
  if (interrupted) {
    std::fprintf(stderr, "zelmora: recheck stopped by %s before it was finished; %s is left as it was\n",
                 hooks                          ? "the window"
                 : InterruptWatch::interrupted() ? InterruptWatch::cause().c_str()
                                                 : "the --max-time deadline",
                 path.c_str());
    return kExitStopped;
  }
  keepLatestLinks(reread);
  recount(hub);
  // A URL read again that is now one of the site's pages joins them, as the
  // crawl would have counted it (the engine leaves the pages alone while it
  // rechecks); the page count and order written back include it.
  if (session.settings->stringOrEmpty("filterSitemapByTerm").empty())
    for (const auto& [page, count] : reread)
      if (hub.shouldBeInSitemapCollection(page)) hub.seoManager().add(page);

  std::vector<std::string> fixed, stillBroken, newlyBroken, found;
  for (ZelUrl* r : chosen) {
    const Before& b = before[r];
    const std::string now = r->getStatus();
    const std::string line =
        withoutPasswords(r->getLinkUrl()) + "  " + (b.status == now ? now : b.status + " -> " + now);
    if (b.bad && !r->isInBadCollection()) fixed.push_back(line);
    else if (b.bad) stillBroken.push_back(line);
    else if (r->isInBadCollection()) newlyBroken.push_back(line);
  }
  const auto& all = hub.getLinksCollection();
  for (size_t i = knownRecords; i < all.size(); ++i)
    found.push_back(withoutPasswords(all[i]->getLinkUrl()) + "  " + all[i]->getStatus());
  if (hooks && hooks->rechecked) hooks->rechecked(fixed, stillBroken, newlyBroken, found);
  if (!options.quiet) {
    printGroup("fixed", fixed);
    printGroup("still broken", stillBroken);
    printGroup("newly broken", newlyBroken);
    printGroup("new URLs", found);
    std::printf("rechecked %s: %zu fixed, %zu still broken, %zu newly broken, %zu new; "
                "%s in the crawl\n",
                countOf(static_cast<long long>(chosen.size()), "URL").c_str(), fixed.size(),
                stillBroken.size(), newlyBroken.size(), found.size(),
                countOf(hub.getBadLinkCount(), "bad link").c_str());
  }

  CrawlTiming timing{session.saved.seconds, session.saved.stopped, session.saved.startedAt,
                     session.saved.endedAt, std::nullopt};
  session.audit->run();
  ReportContext report(hub, *session.settings, timing);
  report.setAudit(session.audit.get());
  report.setServedFolder(servedFolderOf(session));
  std::unordered_set<const ZelUrl*> pending;
  for (ZelUrl* r : session.saved.linksPending)
    if (!reread.count(r)) pending.insert(r);
  report.setLinksPending(std::move(pending));
  if (Status s = rewriteCrawlDatabase(report, path); !s.ok()) return fail(s.message());
  if (!writeExports(options.exports, report, stderr)) return 2;
  return hub.getBadLinkCount() > 0 || failsAudit(options, report) ? 1 : 0;
}

// ---- continue ---------------------------------------------------------------------------

int runContinue(const Options& options, const CommandHooks* hooks) {
  std::optional<InterruptWatch> interrupts;
  if (!hooks) interrupts.emplace();
  if (Status s = options.exports.check(); !s.ok()) return fail(s.message());
  Session session;
  session.leftForExit = !hooks;
  if (Status s = openSession(options, session); !s.ok()) return fail(s.message());
  const HooksInUse following(hooks);
  const std::string& path = session.saved.path;
  if (!session.saved.stopped)
    return fail(path + " holds a crawl that finished: there is nothing to continue "
                "('zelmora recheck' checks its links again)");
  if (Status s = checkRewritable(path); !s.ok()) return fail(s.message());
  FileLock lock;
  if (Status s = lock.lockExclusive(path, false); !s.ok()) return fail(s.message());
  ZelHub& hub = *session.hub;
  RunLoop& loop = *session.platform.runLoop;

  // A site that cannot be reached now would turn every URL left into a bad
  // link: the crawl is left as it was, to be continued when the site is back.
  const std::string start =
      hub.getFirstItem() ? hub.getFirstItem()->getLinkUrl() : session.saved.startUrl;
  if (auto why = probeUnreachable(*session.platform.loader, *session.settings, start)) {
    std::fprintf(stderr, "zelmora: cannot reach %s (%s); %s left stopped\n",
                 withoutPasswords(start).c_str(), why->c_str(), path.c_str());
    return kExitStopped;
  }

  // Written as it goes on, like a crawl, from what the file holds now.
  CrawlDatabaseWriter database(hub, *session.settings);
  if (Status s = database.startContinued(path, std::move(lock), servedFolderOf(session),
                                         session.saved.startedAt, session.saved.seconds);
      !s.ok())
    return fail(s.message());

  // Deliberately unlike the crawl's own walk, which passes over good records: a
  // page that answered before the stop has a good status but its links were
  // never read, so it is fetched again.
  for (ZelUrl* r : session.saved.linksPending) {
    hub.decNumberDone(r);
    r->setIsInBadCollection(false);
    r->setStatus(std::string());
    r->clearRedir();
  }
  // A page whose links were read just before the stop (its slot not yet given
  // back) is read again: it keeps one set of links.
  std::unordered_map<ZelUrl*, size_t> reread;
  session.platform.notifications->addObserver("ZelUrlHasData", [&](const Notification& n) {
    auto* page = const_cast<ZelUrl*>(static_cast<const ZelUrl*>(n.object));
    if (page) reread[page] = page->outboundLinkCount();
  });
  bool finished = false;
  session.platform.notifications->addObserver("ZelCrawlDidFinish", [&](const Notification&) {
    finished = true;
    loop.stop();
  });
  following.started(hub, loop);
  const auto started = std::chrono::steady_clock::now();
  database.attach(loop, *session.platform.notifications);
  hub.continueCrawl();
  std::function<std::string(double)> progress;
  if (showsProgressLine(options))
    progress = [&hub, checked = hub.getCheckedLinkCount()](double seconds) {
      return crawlProgressLine(hub, seconds, checked);
    };
  bool databaseFailed = false;
  if (!finished)
    runLoopUntil(
        loop, finished, options.maxTime, [&] { hub.stop(); }, progress,
        [&] {
          databaseFailed = database.failure().has_value();
          return databaseFailed;
        });
  database.crawlEnded();
  database.detach();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  keepLatestLinks(reread);

  CrawlTiming timing{session.saved.seconds + seconds, !finished, session.saved.startedAt,
                     std::time(nullptr), std::nullopt};
  if (!finished && options.maxTime && !stopAsked())
    timing.deadline = options.maxTime;
  std::optional<audit::SitemapReading> sitemaps;
  if (finished && session.audit->enabled() && session.settings->boolForKey("auditSitemaps"))
    sitemaps = SitemapAudit(hub, session.platform, *session.settings).run([&] {
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      return InterruptWatch::interrupted() || (options.maxTime && secs >= *options.maxTime);
    });
  session.audit->run(std::move(sitemaps));
  ReportContext report(hub, *session.settings, timing);
  report.setAudit(session.audit.get());
  report.setServedFolder(servedFolderOf(session));
  if (!options.quiet) printTerminalReport(options.exports.usesStdout() ? stderr : stdout, report);
  if (Status s = database.finish(report); !s.ok()) return fail(s.message());
  if (!writeExports(options.exports, report, stderr)) return kExitUnusable;
  if (!finished) {
    std::fprintf(stderr, "zelmora: stopped again by %s; 'zelmora continue %s' goes on\n",
                 databaseFailed    ? "a failed write of the crawl database"
                 : timing.deadline ? "the --max-time deadline"
                 : hooks           ? "the window"
                                   : InterruptWatch::cause().c_str(),
                 path.c_str());
    return kExitStopped;
  }
  return hub.getBadLinkCount() > 0 || failsAudit(options, report) ? kExitBadLinks : kExitClean;
}

// ---- diff ---------------------------------------------------------------------------------

namespace {

struct UrlFacts {
  std::string status, title, description;
};

Status readUrlFacts(SavedCrawl& saved, std::vector<std::pair<std::string, UrlFacts>>& out) {
  Status error;
  SqliteStatement st = saved.db.prepare(
      "SELECT url, status, coalesce(title, ''), coalesce(meta_description, '') FROM urls "
      "ORDER BY id",
      &error);
  if (!st.ok()) return Status::Error(saved.path + " is not a usable crawl database: " + error.message());
  while (st.step(&error))
    out.emplace_back(st.columnText(0), UrlFacts{st.columnText(1), st.columnText(2), st.columnText(3)});
  if (!error.ok()) return Status::Error(saved.path + " is not a usable crawl database: " + error.message());
  return Status::Ok();
}

}  // namespace

// Two crawls of a local folder over http ran on ports of their own: their
// addresses are compared by path.
std::string comparable(const SavedCrawl& crawl, const std::string& url) {
  if (crawl.servedFolder.empty()) return url;
  const std::string origin = strf("http://127.0.0.1:%d", crawl.servedPort);
  return startsWith(url, origin) ? url.substr(origin.size()) : url;
}

Status diffSavedCrawls(const std::string& olderPath, const std::string& newerPath, Json& doc) {
  SavedCrawl older, newer;
  if (Status s = openSavedCrawl(olderPath, older); !s.ok()) return s;
  if (Status s = openSavedCrawl(newerPath, newer); !s.ok()) return s;
  std::vector<std::pair<std::string, UrlFacts>> a, b;
  if (Status s = readUrlFacts(older, a); !s.ok()) return s;
  if (Status s = readUrlFacts(newer, b); !s.ok()) return s;
  if (!older.servedFolder.empty() && !newer.servedFolder.empty()) {
    for (auto& [url, facts] : a) url = comparable(older, url);
    for (auto& [url, facts] : b) url = comparable(newer, url);
  }
  const std::string oldStart = withoutPasswords(comparable(older, older.startUrl)),
                    newStart = withoutPasswords(comparable(newer, newer.startUrl));
  const bool differentStarts = oldStart != newStart;
  std::unordered_map<std::string, const UrlFacts*> inOld, inNew;
  for (const auto& [url, facts] : a) inOld.emplace(url, &facts);
  for (const auto& [url, facts] : b) inNew.emplace(url, &facts);

  Json added = Json::array(), removed = Json::array(), status = Json::array(),
       title = Json::array(), description = Json::array();
  for (const auto& [url, facts] : b) {
    auto old = inOld.find(url);
    if (old == inOld.end()) {
      added.push_back({{"url", withoutPasswords(url)}, {"status", facts.status}});
      continue;
    }
    auto change = [&, &url = url](Json& list, const std::string& before, const std::string& after) {
      if (before != after)
        list.push_back({{"url", withoutPasswords(url)}, {"old", before}, {"new", after}});
    };
    change(status, old->second->status, facts.status);
    change(title, old->second->title, facts.title);
    change(description, old->second->description, facts.description);
  }
  for (const auto& [url, facts] : a)
    if (!inNew.count(url))
      removed.push_back({{"url", withoutPasswords(url)}, {"status", facts.status}});

  doc = {{"old", older.path},         {"new", newer.path},
         {"oldStart", oldStart},       {"newStart", newStart},
         {"startsDiffer", differentStarts},
         {"added", added},             {"removed", removed},
         {"statusChanged", status},    {"titleChanged", title},
         {"descriptionChanged", description}};
  return Status::Ok();
}

int runDiff(const Options& options) {
  Json doc;
  if (Status s = diffSavedCrawls(options.target, options.target2, doc); !s.ok())
    return fail(s.message());
  const Json &added = doc["added"], &removed = doc["removed"], &status = doc["statusChanged"],
             &title = doc["titleChanged"], &description = doc["descriptionChanged"];
  const bool same = added.empty() && removed.empty() && status.empty() && title.empty() &&
                    description.empty();
  if (doc["startsDiffer"].get<bool>() && !options.diffJson)
    std::printf("the crawls start at different addresses: %s and %s\n",
                doc["oldStart"].get<std::string>().c_str(),
                doc["newStart"].get<std::string>().c_str());
  if (options.diffJson) {
    std::printf("%s\n", doc.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return same ? 0 : 1;
  }
  auto lines = [](const Json& list, bool changed) {
    std::vector<std::string> out;
    for (const Json& item : list) {
      const std::string url = item["url"];
      if (!changed) {
        out.push_back(url + "  " + item["status"].get<std::string>());
      } else {
        out.push_back(url + "  \"" + item["old"].get<std::string>() + "\" -> \"" +
                      item["new"].get<std::string>() + "\"");
      }
    }
    return out;
  };
  printGroup("new URLs", lines(added, false));
  printGroup("gone URLs", lines(removed, false));
  printGroup("status changed", lines(status, true));
  printGroup("title changed", lines(title, true));
  printGroup("description changed", lines(description, true));
  std::printf("%zu new, %zu gone, %zu with a new status, %zu with a new title, %zu with a new "
              "description\n",
              added.size(), removed.size(), status.size(), title.size(), description.size());
  return same ? 0 : 1;
}

}  // namespace zel::cli
