#include "urltext/url_parts.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/defaults.h"

namespace zel {
namespace {

using Opt = std::optional<std::string>;

struct PartsCase {
  const char* address;
  const char* scheme;
  const char* delim;
  const char* host;
  const char* path;
  Opt username, password, fragment;
};

const PartsCase kParts[] = {
    {"http://us:pw@host.com:8080/p/a.html?q=1&r=2#frag", "http", "://", "host.com:8080",
     "/p/a.html?q=1&r=2", "us", "pw", "frag"},
    {"https://example.com", "https", "://", "example.com", "", {}, {}, {}},
    {"https://example.com?q=1#f", "https", "://", "example.com", "?q=1", {}, {}, "f"},
    {"https://example.com#f", "https", "://", "example.com", "", {}, {}, "f"},
    {"page.html", "", "", "page.html", "", {}, {}, {}},
    {"www.example.com/dir/", "", "", "www.example.com", "/dir/", {}, {}, {}},
    {"/dir/page.html?x=1", "", "", "", "/dir/page.html?x=1", {}, {}, {}},
    {"//cdn.example.com/a.js", "", "", "", "//cdn.example.com/a.js", {}, {}, {}},
    {"mailto:someone@example.com", "mailto", ":", "example.com", "", "someone", {}, {}},
    {"file:///tmp/a b.html", "file", ":///", "tmp", "/a b.html", {}, {}, {}},
    {"  http:// host/p", "http", "://", "host", "/p", {}, {}, {}},
    {"http://x/p#frag\nrest", "http", "://", "x", "/p", {}, {}, "frag"},
    {"http://x/p#", "http", "://", "x", "/p", {}, {}, ""},
    // Without ":" or "/" the whole text is taken for a host, "#" included.
    {"#top", "", "", "#top", "", {}, {}, {}},
    {"/p#top", "", "", "", "/p", {}, {}, "top"},
    {"http://user@host/", "http", "://", "host", "/", "user", {}, {}},
    {"http://user:@host/", "http", "://", "host", "/", "user", "", {}},
    {"http://@host/", "http", "://", "host", "/", "", {}, {}},
    // Only the first two "@" pieces count, and the first two ":" pieces.
    {"http://a@b@c/p", "http", "://", "b", "/p", "a", {}, {}},
    {"http://a:b:c@h/", "http", "://", "h", "/", "a", "b", {}},
    {"", "", "", "", "", {}, {}, {}},
};

TEST(UrlParts, SplitsAddresses) {
  for (const PartsCase& c : kParts) {
    SCOPED_TRACE(c.address);
    UrlParts p = URLParts(c.address);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.delim, c.delim);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.username, c.username);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.fragment, c.fragment);
  }
}

// Encoded addresses are safe and parse; a path keeps its escapes, query and fragment marks.
TEST(EncodedUrlString, MakesAddressesSafeAndParsable) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://bücher.de/a b/ä?q=ü#frag ment",
       "http://xn--bcher-kva.de/a%20b/%C3%A4?q=%C3%BC#frag%20ment"},
      {"http://x.com/a%20b c", "http://x.com/a%20b%20c"},  // "%" is left alone in paths
      {"http://x.com/a;b[1]", "http://x.com/a%3Bb%5B1%5D"},
      {"http://x.com/p#a b%20c/d?e", "http://x.com/p#a%20b%20c/d?e"},
      {"http://x.com/p#a#b", "http://x.com/p#a%23b"},
      // User information is escaped whole, including any "%".
      {"http://jo hn:pä[ss]@host/", "http://jo%20hn:p%C3%A4%5Bss%5D@host/"},
      {"http://jo;hn$:p!w=@host/", "http://jo;hn$:p!w=@host/"},
      {"http://a%40b:pw@host/", "http://a%2540b:pw@host/"},
      {"ftp://jörg@bücher.de/", "ftp://j%C3%B6rg@xn--bcher-kva.de/"},
      {"page.html", "page.html"}, {"page.html#top", "page.html#top"},
      {"/dir/page.html?x=1&y=2", "/dir/page.html?x=1&y=2"}, {"http://x/p#", "http://x/p#"},
      {"../up/./a.png", "../up/./a.png"}, {"file:///tmp/a b.html", "file:///tmp/a%20b.html"},
      {"https://example.com:8443/", "https://example.com:8443/"},
      {"http://bücher.de#ä b", "http://xn--bcher-kva.de#%C3%A4%20b"},
      // A port stays out of the host-name conversion.
      {"http://пример.испытание:8080/", "http://xn--e1afmkfd.xn--80akhbyknj4f:8080/"},
      {"http://日本語:/", "http://xn--wgv71a119e:/"},
      {"http://[::1]:8080/ä", "http://[::1]:8080/%C3%A4"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(encodedURLString(in), out) << in;
  for (const char* a : {"http://bücher.de/a b/ä?q=ü#frag ment", "http://x.com/a;b[1]",
                        "https://日本語.jp/パス", "http://x.com/p#a#b"}) {
    auto url = URLWithUnicodeString(a);
    ASSERT_TRUE(url.has_value()) << a;
    EXPECT_EQ(url->absoluteString(), encodedURLString(a));
  }
  auto url = URLWithUnicodeString("http://bücher.de/a b");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "xn--bcher-kva.de");
  EXPECT_EQ(url->path(), "/a%20b");
  EXPECT_EQ(URLWithUnicodeString("relative/path"), std::nullopt);
  EXPECT_EQ(encodedPath("/a b/%41?x=ü#y"), "/a%20b/%41?x=%C3%BC#y");
  EXPECT_EQ(encodedPath(encodedPath("/a b/é;")), encodedPath("/a b/é;"));
}

TEST(DecodedUrlString, MakesAddressesReadable) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://xn--bcher-kva.de/a%20b/%C3%A4?q=%C3%BC#frag%20ment", "http://bücher.de/a b/ä?q=ü#frag ment"},
      {"http://j%C3%B6rg:p%20w@xn--bcher-kva.de/", "http://jörg:p w@bücher.de/"},
      {"http://b%C3%BCcher.de/", "http://bücher.de/"},      // host escapes, then IDNA
      {"http://x.de/a%zz", "http://x.de"},                  // undecodable path is dropped
      {"http://x.de/a%FF", "http://x.de"},
      {"http://x.de/p#bad%zz", "http://x.de/p#bad%zz"},     // other parts stay as written
      {"http://XN--BCHER-KVA.de/", "http://BüCHER.de/"},
      {"http://xn--a!b.de/", "http://.de/"},
      {"http://xn--e1afmkfd.xn--80akhbyknj4f:8080/", "http://пример.испытание:8080/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodedURLString(in), out) << in;
  auto url = Url::parse("http://xn--bcher-kva.de/%C3%A4");
  ASSERT_TRUE(url);
  EXPECT_EQ(decodedURLString(*url), "http://bücher.de/ä");
}

TEST(UrlText, CompatibilityMappingComposesTheWholeAddress) {
  const char* fullWidth = "ｈｔｔｐ：／／ｅｘａｍｐｌｅ．ｃｏｍ／ｐ";
  EXPECT_EQ(encodedURLString(fullWidth, true), "http://example.com/p");
  MemoryDefaults defaults;
  defaults.setBool("precomposedStringWithCompatibilityMapping", true);
  EXPECT_EQ(encodedURLString(fullWidth, defaults), "http://example.com/p");
  EXPECT_EQ(URLParts(fullWidth, defaults).host, "example.com");
  // Without it, nothing in the text is a ":" or "/": it is one host label.
  UrlParts plain = URLParts(fullWidth);
  EXPECT_EQ(plain.scheme, "");
  EXPECT_EQ(plain.host, fullWidth);
}

// Random addresses built from parts that the scanner takes back apart as
// built: encoding twice changes nothing and decoding gives back the original.
std::string randomAddress(std::mt19937& rng) {
  auto pick = [&](const std::vector<std::string>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  auto coin = [&] { return std::uniform_int_distribution<int>(0, 1)(rng) == 1; };
  const std::vector<std::string> labels = {"www", "example", "bücher", "日本語", "пример",
                                           "a-b", "Straße", "café", "x1"};
  const std::vector<std::string> segments = {"a b", "ä", "index.html", "été", "q;1", "[x]", "~u",
                                             "日本", "a+b", "%"};
  std::string s = pick({"http", "https", "ftp"}) + "://";
  if (coin()) s += pick({"jörg", "user", "a b"}) + (coin() ? ":" + pick({"pw", "p w", "ü"}) : "") + "@";
  int n = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < n; ++i) s += (i ? "." : "") + pick(labels);
  if (coin()) s += ":8080";
  for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) s += "/" + pick(segments);
  if (coin()) s += "?k=" + pick(segments) + "&z=" + pick(segments);
  if (coin()) s += "#" + pick({"top", "ä b", "x/y?z", "n%"});
  return s;
}

TEST(UrlText, EncodingIsIdempotentAndDecodingInvertsIt) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 2000; ++i) {
    const std::string address = randomAddress(rng);
    SCOPED_TRACE(address);
    const std::string once = encodedURLString(address);
    for (char c : once) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // User information is escaped whole, so only addresses without it are
    // fixed points; the rest must still parse.
    if (address.find('@') == std::string::npos) {
      ASSERT_EQ(encodedURLString(once), once);
    }
    // A "%" is taken for an existing escape and left alone, so a lone one
    // keeps the address unparsable and cannot come back from decoding.
    if (address.find('%') == std::string::npos) {
      ASSERT_TRUE(Url::parse(once).has_value()) << once;
      ASSERT_EQ(decodedURLString(once), address);
    }
  }
}

}  // namespace
}  // namespace zel
