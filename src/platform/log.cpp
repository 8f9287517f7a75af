#include "platform/log.h"

#include <algorithm>

#include "platform/defaults.h"

namespace zel {

Log::~Log() {
  if (ownsFile_ && out_) std::fclose(out_);
}

bool Log::setFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (ownsFile_ && out_) std::fclose(out_);
  out_ = f;
  ownsFile_ = true;
  return true;
}

void Log::setStream(FILE* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ownsFile_ && out_) std::fclose(out_);
  out_ = stream;
  ownsFile_ = false;
}

int Log::verbosity() const {
  return defaults_ ? static_cast<int>(defaults_->integerForKey("verbosity")) : 0;
}

bool Log::enabled(int level) const { return verbosity() >= level; }

void Log::write(int level, std::string_view line) {
  if (enabled(level)) always(line);
}

namespace {

// `text` with the password of every address in it (scheme://user:password@host)
// replaced by "***".
std::string withoutPasswords(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = std::min(text.find_first_of("/?# \t\r\n\"<>", hostStart), text.size());
    const std::string_view authority = text.substr(hostStart, hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    const size_t colon = authority.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon + 1 >= at)
      continue;
    out.append(text.substr(copied, hostStart + colon + 1 - copied));
    out += "***";
    copied = hostStart + at;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void Log::always(std::string_view line) {
  std::string masked;
  if (line.find('@') != std::string_view::npos) {  // few lines have one
    masked = withoutPasswords(line);
    line = masked;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++lines_;
  last_.assign(line);
  if (capture_) capture_->emplace_back(line);
  if (!out_) return;
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace zel
