/// @file
/// URLs as messages, window titles and logs may show them: without the
/// password of their user info and without the values of the query
/// parameters that carry keys and tokens.
#pragma once

#include <string>
#include <string_view>

#include "kwinet/core/String.h"

namespace kwinet {

/// The text that stands in place of a secret.
inline constexpr std::string_view kRedacted = "***";

/// Text (one URL, or a message that holds URLs anywhere in it) with
/// - the password of the user info of every "scheme://user:password@host"
///   replaced by "***" (the user name stays);
/// - the value of every query or fragment parameter named appId, key,
///   api_key, access_token, client_secret or token (compared without case,
///   also when the name is percent-encoded) replaced by "***".
/// A URL ends at white space, a quote or an angle bracket. Everything else,
/// and a text without such secrets, comes back unchanged.
String RedactUrl(const String& Text);
/// The same for UTF-8 text.
std::string RedactUrl(std::string_view Text);

}  // namespace kwinet
