/// @file
/// The proxy settings record that both component families hold: the socket
/// clients connect through it, the web components hand it to the transfer
/// layer. Which hosts skip it, and what the system's setting is, the proxy
/// policy decides (ProxyPolicy.h).
#pragma once

#include <cstdint>

#include "kwinet/core/Classes.h"
#include "kwinet/core/String.h"

namespace kwinet {

/// Proxy settings, edited as one value: Assign copies all five.
class TKwInetProxy : public TPersistent {
 public:
  TKwInetProxy() = default;

  /// Copies UseProxy, Server, User, Password and Port from another
  /// TKwInetProxy; any other source is refused as TPersistent refuses it.
  void Assign(TPersistent* Source) override;
  /// Server, UseProxy and Port from the system's proxy setting for http
  /// (ReadProxyInfo). User and Password stay as they are unless the setting
  /// carries user information ("http://user:password@host:port").
  void FillProxyInfo();
  /// The same with the system's setting for another scheme ("https",
  /// "ftp"): the proxy that a connection by that scheme would take.
  void FillProxyInfo(const String& Scheme);

  ///@{
  /// The proxy's host name, possibly with ":port".
  const String& Server() const { return FProxyServer; }
  void SetServer(const String& value) { FProxyServer = value; }
  ///@}
  ///@{
  /// The user name for the proxy.
  const String& User() const { return FProxyUser; }
  void SetUser(const String& value) { FProxyUser = value; }
  ///@}
  ///@{
  /// The password for the proxy; never shown or logged.
  const String& Password() const { return FProxyPassword; }
  void SetPassword(const String& value) { FProxyPassword = value; }
  ///@}
  ///@{
  /// Whether the proxy is used (false at first).
  bool UseProxy() const { return FUseProxyServer; }
  void SetUseProxy(bool value) { FUseProxyServer = value; }
  ///@}
  ///@{
  /// The proxy's port.
  std::int32_t Port() const { return FProxyPort; }
  void SetPort(std::int32_t value) { FProxyPort = value; }
  ///@}

 private:
  bool FUseProxyServer = false;
  String FProxyServer;
  String FProxyUser;
  String FProxyPassword;
  std::int32_t FProxyPort = 0;
};

}  // namespace kwinet
