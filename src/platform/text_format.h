#pragma once
// printf-style formatting into std::string, and the few string helpers every
// subsystem needs (ASCII case folding, trimming, searching without case).
#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* fmt, va_list args);

std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Position of needle in haystack ignoring ASCII case, or npos.
size_t findIgnoreCase(std::string_view haystack, std::string_view needle, size_t from = 0);
inline bool containsIgnoreCase(std::string_view haystack, std::string_view needle) {
  return findIgnoreCase(haystack, needle) != std::string_view::npos;
}
// Inline so that a literal's length is known where it is called and the
// compare needs no call to memcmp.
inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}
inline bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool endsWithIgnoreCase(std::string_view s, std::string_view suffix);
// Trims ASCII white space and line ends (space, tab, CR, LF, VT, FF).
std::string_view trimWhitespace(std::string_view s);
// Trims every character found in `chars` from both ends.
std::string_view trimChars(std::string_view s, std::string_view chars);
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Where the password of the first address at or after `from` in `text` lies
// (scheme://user:password@host), as (offset, length); length 0 when no address
// from there on has one.
std::pair<size_t, size_t> passwordSpan(std::string_view text, size_t from = 0);
// `text` with the password of every address in it replaced by "***".
std::string withoutPasswords(std::string_view text);
// Leading integer of a text the way a lenient "integer value" reads it: optional
// white space, optional sign, digits; 0 when there are none. Saturates.
long long leadingInteger(std::string_view s);
// Number of Unicode code points in a UTF-8 text (invalid bytes count one each).
size_t utf8Length(std::string_view s);
// A count as people read it: digits in groups of three ("4,102").
std::string groupedNumber(long long n);
// A count with its noun, singular for one: "1 page", "4,102 pages"; `plural`
// when adding "s" is not the plural.
std::string countOf(long long n, std::string_view noun, std::string_view plural = "");
// Edit distance (insert, delete, replace) between two texts, ignoring ASCII case.
size_t editDistanceIgnoringCase(std::string_view a, std::string_view b);

}  // namespace zel
