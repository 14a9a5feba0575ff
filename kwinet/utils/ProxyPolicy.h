/// @file
/// The one proxy policy of the library: which proxy, if any, a connection by
/// a given scheme to a given host goes through. Both component families ask
/// it: the socket family for its no_proxy decision and for the system's
/// setting (TKwInetProxy::FillProxyInfo), the transfer layer for every
/// transfer, which it then hands to libcurl explicitly.
///
/// The system's setting is read from the environment:
///   - for a scheme S (http, https, ftp): S_proxy, then S_PROXY, then
///     all_proxy, then ALL_PROXY; the first variable that is set, is not
///     empty and yields an entry for S wins;
///   - no_proxy, then NO_PROXY: hosts that are reached directly.
/// A value is either one address or the per-protocol list
/// "http=host:port;https=host:port;ftp=host:port". An address may carry a
/// scheme and user information ("http://user:password@host:port/"); they go
/// into their own fields, and a trailing path is dropped. In a list, the
/// entry named for the scheme wins, then an entry without a name, and an
/// https connection without an entry of its own uses the http one (the http
/// proxy tunnels it).
///
/// no_proxy is a list separated by commas or blanks. "*" names every host;
/// "example.com" and ".example.com" both name example.com and every host
/// under it; "host:port" and "[v6]:port" name that host on that port only
/// (on any port when the caller does not know it); an IPv6 address may
/// stand with or without brackets. Names are compared without regard to
/// case.
///
/// Thread-safety: a policy is a value whose const members any thread may
/// call; FromEnvironment reads the environment, which no thread may change
/// while jobs run (setenv is not thread-safe).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kwinet/core/String.h"

namespace kwinet {

/// One proxy, as a setting names it. An empty Host means: no proxy.
struct TProxyAddress {
  std::string Scheme;    ///< the proxy's own scheme, lower case; empty when not given
  std::string User;      ///< percent escapes decoded
  std::string Password;  ///< percent escapes decoded
  /// Whether the setting had a "user:password@" part.
  bool HasUserInfo = false;
  std::string Host;  ///< IPv6 addresses without brackets
  int Port = -1;     ///< -1 when not given, 0 when not a number

  /// Whether no proxy is named.
  bool Empty() const { return Host.empty(); }
  /// "scheme://host:port" with the host in brackets when it is an IPv6
  /// address; the scheme is "http" and the port is left out when not given.
  std::string Url() const;
};

/// One address: "host", "host:port", "[v6]:port", with an optional
/// "scheme://" and "user:password@" in front and a path behind.
TProxyAddress ParseProxyAddress(std::string_view Text);
/// The entry of a setting (one address or a per-protocol list) for Scheme;
/// Empty() when the setting has none.
TProxyAddress ProxyEntryFor(std::string_view Setting, std::string_view Scheme);
/// Whether the no_proxy list names Host (a name or an address, IPv6 with or
/// without brackets) on Port (-1: unknown, any entry's port matches).
bool NoProxyMatches(std::string_view List, std::string_view Host, int Port = -1);

/// Which proxy a transfer takes: the settings by scheme and the no_proxy
/// list, read once and then asked for each transfer.
class TProxyPolicy {
 public:
  /// The value of an environment variable; empty when unset.
  using TLookup = std::function<std::string(const char* Name)>;

  /// Direct for every host.
  TProxyPolicy() = default;
  /// The system's setting: the environment read now.
  static TProxyPolicy FromEnvironment();
  /// The same from any variables (for a caller that keeps its own).
  static TProxyPolicy FromEnvironment(const TLookup& Lookup);
  /// An application's own setting (one address or a per-protocol list) for
  /// every scheme; no_proxy is still the environment's.
  static TProxyPolicy FromSetting(std::string_view Setting);
  /// The same with NoProxy as the no_proxy list.
  static TProxyPolicy FromSetting(std::string_view Setting, std::string_view NoProxy);

  /// The proxy of the setting for Scheme, whatever the host.
  TProxyAddress ProxyFor(std::string_view Scheme) const;
  /// The raw text of the setting that ProxyFor(Scheme) comes from; empty
  /// when there is none.
  const std::string& SettingFor(std::string_view Scheme) const;
  /// Whether a connection to Host on Port skips any proxy.
  bool Bypassed(std::string_view Host, int Port = -1) const { return NoProxyMatches(FNoProxy, Host, Port); }
  /// The route of a connection: the proxy, or Empty() for a direct one.
  TProxyAddress Route(std::string_view Scheme, std::string_view Host, int Port = -1) const;

  /// The no_proxy list as given.
  const std::string& NoProxy() const { return FNoProxy; }
  /// The no_proxy entries that name no port, comma-separated, IPv6
  /// addresses without brackets: for a matcher that knows no ports, so that
  /// it never skips the proxy where this policy would not.
  std::string NoProxyHostsOnly() const;

 private:
  // The settings that may name a scheme's proxy, in order of precedence:
  // those of http, https and ftp, then those of every scheme.
  const std::vector<std::string>& OwnSettings(std::string_view Scheme) const;
  std::vector<std::string> FHttp, FHttps, FFtp, FAny;
  std::string FNoProxy;
};

/// The system proxy for http, as the record of the settings holds it. When
/// the environment names one (see above), Server takes its text and
/// UseProxy becomes true; otherwise both keep the caller's values. With a
/// proxy in use, a scheme ("http://"), a "user:password@" part and a
/// trailing path are dropped from Server, a per-protocol list
/// ("http=host:port;ftp=...") yields its http entry, and a ":port" goes to
/// Port (0 when it is not a number; Port is left alone without one).
void ReadProxyInfo(String& Server, bool& UseProxy, int& Port);
/// The same for any scheme ("http", "https", "ftp"); User and Password take
/// the setting's user information when it carries some.
void ReadProxyInfo(const String& Scheme, String& Server, bool& UseProxy, int& Port, String& User, String& Password);
/// True when no_proxy (or NO_PROXY) says that Host is reached directly: "*",
/// the host itself, or a domain suffix of it (".example.com" or
/// "example.com" both cover www.example.com).
bool ProxyBypassed(const String& Host);

}  // namespace kwinet
