#include <gtest/gtest.h>

#include "kwinet/utils/RedactUrl.h"

namespace kwinet {
namespace {

TEST(RedactUrl, HidesPasswordsAndKeysAndLeavesTheRestAsItWas) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      // The password of the user info; the user name stays.
      {"http://user:s3cret@example.com/a", "http://user:***@example.com/a"},
      {"FTP://user:s3cret@host:2121", "FTP://user:***@host:2121"},
      {"ftp://user:p%40ss%3Aw@host/", "ftp://user:***@host/"},
      {"https://a@b:c@host/", "https://a@b:***@host/"},
      {"http://:s3cret@host/", "http://:***@host/"},
      {"no channel in http://user:s3cret@example.com/feed (not an RSS feed?)",
       "no channel in http://user:***@example.com/feed (not an RSS feed?)"},
      {"bad port in ftp://user:s3cret@host:99999/", "bad port in ftp://user:***@host:99999/"},
      {"unsupported URL \"gopher://u:pw@h\" (http://, https:// or ftp://)",
       "unsupported URL \"gopher://u:***@h\" (http://, https:// or ftp://)"},
      // A password with a bare / ? or #, which ends the authority early.
      {"bad port in ftp://user:ab/cd@host/x", "bad port in ftp://user:***@host/x"},
      {"ftp://user:ab?cd@host/x", "ftp://user:***@host/x"},
      // Its authority's last "@" ends the user info, as it would without the
      // "/": redacting once is redacting for good.
      {"ftp://user:ab/cd@x:y@host/z", "ftp://user:***@host/z"},
      // A URL that begins where another's authority ends.
      {"x://h@a://u:p@h/", "x://h@a://u:***@h/"},
      // Each secret parameter, in a query or a fragment, whatever its case
      // or encoding; the others stay.
      {"Cannot read https://api.example/v2/Translate?appId=K3Y&text=hi",
       "Cannot read https://api.example/v2/Translate?appId=***&text=hi"},
      {"/v2/Http.svc/Speak?APPID=K3Y", "/v2/Http.svc/Speak?APPID=***"},
      {"http://h/?q=1&key=abc", "http://h/?q=1&key=***"},
      {"http://h/?Api_Key=abc;lang=en", "http://h/?Api_Key=***;lang=en"},
      {"http://h/cb#access_token=abc&state=1", "http://h/cb#access_token=***&state=1"},
      {"http://h/?client_secret=abc", "http://h/?client_secret=***"},
      {"http://h/?TOKEN=a%20b c", "http://h/?TOKEN=*** c"},
      {"http://h/?app%49d=abc&api%5Fkey=def", "http://h/?app%49d=***&api%5Fkey=***"},
      {"http://u:p@h/?token=t&key=k", "http://u:***@h/?token=***&key=***"},
      {"first http://a:b@h1/?key=1, then 'https://c:d@h2/?token=2'",
       "first http://a:***@h1/?key=*** then 'https://c:***@h2/?token=***'"},
      // Nothing secret: unchanged.
      {"http://user@example.com/a", "http://user@example.com/a"},
      {"http://host:8080/users/@me", "http://host:8080/users/@me"},
      {"http://[::1]:8080/a@b", "http://[::1]:8080/a@b"},
      {"http://h/?keyword=a&tokens=b&monkey=c&appIdx=d", "http://h/?keyword=a&tokens=b&monkey=c&appIdx=d"},
      {"http://h/?key=&token", "http://h/?key=&token"},
      {"mailto:user:pw@example.com", "mailto:user:pw@example.com"},
      {"Nothing matches *.txt in /pub", "Nothing matches *.txt in /pub"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedactUrl(std::string_view(c.text)), c.shown) << c.text;
    EXPECT_EQ(StringToUtf8(RedactUrl(Utf8ToString(c.text))), c.shown) << c.text;
    EXPECT_EQ(RedactUrl(RedactUrl(std::string_view(c.text))), c.shown) << c.text;
  }
  // Characters beyond ASCII pass through, and never spell a secret name.
  EXPECT_EQ(RedactUrl(String(u"http://h/\u00e9?\u016Bey=x&k\u0145y=y")), u"http://h/\u00e9?\u016Bey=x&k\u0145y=y");
  EXPECT_EQ(RedactUrl(String(u"http://\u00e9:\u00e9@h/")), u"http://\u00e9:***@h/");
}

}  // namespace
}  // namespace kwinet
