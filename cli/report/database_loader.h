#pragma once
// Reads a crawl database back: first the crawl's own row (its settings, start
// and state), so that the caller can make a hub with those settings; then every
// table into that hub, leaving it in the state the crawl ended in.
#include <ctime>
#include <string>
#include <vector>

#include "platform/defaults.h"
#include "platform/sqlite_database.h"
#include "platform/status.h"

namespace zel {
class ZelHub;
class ZelUrl;
}  // namespace zel

namespace zel::cli {

class AuditSession;

struct SavedCrawl {
  std::string path;
  int schemaVersion = 0;
  std::string startUrl;
  Json settings;  // as saved: secrets are "***"
  bool stopped = false;
  // Written as the crawl ran, and that crawl never ended (it crashed, or the
  // disk filled up): continued like a stopped one.
  bool running = false;
  std::time_t startedAt = 0, endedAt = 0;
  double seconds = 0;
  // A folder the crawl read over http from 127.0.0.1, and the port ("", 0: none).
  std::string servedFolder;
  int servedPort = 0;
  // The start address's user part as stored ("user:***@") and as given again
  // with --password-file: the loaded addresses get the password back.
  std::string maskedUserInfo, givenUserInfo;
  std::string withPassword(std::string url) const;
  // Pages answered before the stop whose links were never read (crawl order).
  std::vector<ZelUrl*> linksPending;

  SqliteDatabase db;
};

// Opens the database read-only and reads the crawl's row. A file that is not a
// crawl database, is damaged, was written by a newer version, or is being
// written by a running zelmora (its lock is held) is refused with a message that
// says so; the file is not changed.
Status openSavedCrawl(const std::string& path, SavedCrawl& out);

// Reads every record, link instance, redirect hop, warning, page and
// misspelled word into `hub`, which must be new (go() not called) and made with
// the crawl's settings.
Status loadSavedCrawl(SavedCrawl& saved, ZelHub& hub);

// The markup facts of the pages of a saved crawl loaded into `hub` (none before
// schema version 4), for the audit of the crawl as it is after the command.
Status loadSavedMarkup(SavedCrawl& saved, const ZelHub& hub, AuditSession& audit);

// Puts `password` back into the stored start address's user part
// ("http://user:***@host/"), and into every address read from then on.
void givePasswordBack(SavedCrawl& saved, const std::string& password);

// Whether the database has the table (one written as the crawl ran lacks those
// worked out at the end until it has ended).
bool hasTable(SqliteDatabase& db, const char* table);

// "2026-12-07T04:22:15Z" back to a time; 0 for anything else.
std::time_t parseIsoTime(const std::string& text);

}  // namespace zel::cli
