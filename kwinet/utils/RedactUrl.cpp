#include "kwinet/utils/RedactUrl.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kwinet {

namespace {

// Where a URL ends in a message.
template <typename C>
bool EndsToken(C c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '"' || c == '\'' ||
         c == '<' || c == '>';
}

template <typename C>
bool IsSchemeChar(C c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

template <typename C>
bool IsLetter(C c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <typename C>
int HexValue(C c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename C>
unsigned Code(C c) {
  if constexpr (sizeof(C) == 1)
    return static_cast<unsigned char>(c);
  else
    return static_cast<unsigned>(c);
}

template <typename S>
void AppendRedacted(S& out) {
  for (char c : kRedacted) out.push_back(static_cast<typename S::value_type>(c));
}

// The password of each "scheme://user:password@host". The user info ends
// at the authority's last "@"; when the text after the first ":" is no port
// and the authority holds no "@", a later "@" of the same URL is taken as
// its end (a password written with a bare "/", "?" or "#"), and the last
// "@" of the authority that it begins.
template <typename S>
S RedactUserInfo(const S& text) {
  using C = typename S::value_type;
  const std::size_t n = text.size();
  constexpr std::size_t none = S::npos;
  // The first "@" at or after each position within the same URL.
  std::vector<std::size_t> nextAt;
  S out;
  out.reserve(n);
  std::size_t copied = 0, from = 0;
  for (;;) {
    const std::size_t sep = text.find(S{C(':'), C('/'), C('/')}, from);
    if (sep == none) break;
    from = sep + 3;
    std::size_t scheme = sep;
    while (scheme > 0 && IsSchemeChar(text[scheme - 1])) --scheme;
    while (scheme < sep && !IsLetter(text[scheme])) ++scheme;
    if (scheme == sep) continue;
    const std::size_t start = sep + 3;
    std::size_t end = start;
    while (end < n && text[end] != '/' && text[end] != '?' && text[end] != '#' && !EndsToken(text[end])) ++end;
    std::size_t at = none;
    for (std::size_t i = start; i < end; ++i)
      if (text[i] == '@') at = i;
    std::size_t colon = none;
    if (at != none) {
      for (std::size_t i = start; i < at && colon == none; ++i)
        if (text[i] == ':') colon = i;
    } else if (end > start && text[start] != '[') {
      for (std::size_t i = start; i < end && colon == none; ++i)
        if (text[i] == ':') colon = i;
      bool port = colon != none && colon + 1 < end;
      for (std::size_t i = colon == none ? end : colon + 1; i < end && port; ++i)
        port = text[i] >= '0' && text[i] <= '9';
      if (colon != none && !port && end < n) {
        if (nextAt.empty()) {
          nextAt.assign(n + 1, none);
          for (std::size_t i = n; i-- > 0;) nextAt[i] = text[i] == '@' ? i : EndsToken(text[i]) ? none : nextAt[i + 1];
        }
        at = nextAt[end];
        // The user info ends at the last "@" of the authority that this
        // one begins, as it would in a URL whose password had no "/".
        for (std::size_t i = at == none ? n : at + 1;
             i < n && text[i] != '/' && text[i] != '?' && text[i] != '#' && !EndsToken(text[i]); ++i)
          if (text[i] == '@') at = i;
      }
    }
    if (at == none || colon == none || colon + 1 >= at) {
      // A URL may begin where this authority ends ("a:" of "...@a://").
      from = std::max(from, end - 1);
      continue;
    }
    out.append(text, copied, colon + 1 - copied);
    AppendRedacted(out);
    copied = at;
    from = at + 1;
  }
  out.append(text, copied, none);
  return out;
}

// The names of the parameters whose values are secrets, in lower case.
constexpr std::array<std::string_view, 6> kSecretNames = {"appid",        "key",           "api_key",
                                                          "access_token", "client_secret", "token"};

template <typename C>
bool EndsParameter(C c) {
  return c == '&' || c == ';' || c == '#' || c == '?' || EndsToken(c);
}

// The name text[begin, end) percent-decoded, in lower case, is a secret's.
template <typename S>
bool IsSecretName(const S& text, std::size_t begin, std::size_t end) {
  std::string name;
  for (std::size_t i = begin; i < end; ++i) {
    unsigned c = Code(text[i]);
    if (c == '%' && i + 2 < end) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<unsigned>(hi * 16 + lo);
        i += 2;
      }
    }
    if (c > 0x7F) return false;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    name.push_back(static_cast<char>(c));
    if (name.size() > 64) return false;
  }
  for (std::string_view secret : kSecretNames)
    if (name == secret) return true;
  return false;
}

// The value of each "?name=value", "&name=value", ";name=value" or
// "#name=value" whose name is a secret's.
template <typename S>
S RedactParameters(const S& text) {
  const std::size_t n = text.size();
  S out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const auto c = text[i];
    out.push_back(c);
    ++i;
    if (c != '?' && c != '&' && c != ';' && c != '#') continue;
    std::size_t eq = i;
    while (eq < n && text[eq] != '=' && !EndsParameter(text[eq])) ++eq;
    if (eq == n || text[eq] != '=' || !IsSecretName(text, i, eq)) {
      out.append(text, i, eq - i);
      i = eq;
      continue;
    }
    std::size_t end = eq + 1;
    while (end < n && !EndsParameter(text[end])) ++end;
    out.append(text, i, eq + 1 - i);
    if (end > eq + 1) AppendRedacted(out);
    i = end;
  }
  return out;
}

template <typename S>
S Redact(const S& text) {
  return RedactParameters(RedactUserInfo(text));
}

}  // namespace

String RedactUrl(const String& Text) {
  return Redact(Text);
}

std::string RedactUrl(std::string_view Text) {
  return Redact(std::string(Text));
}

}  // namespace kwinet
