/*
 * Turns the raw text of one HTTP request into the full text of its answer, without touching a
 * socket. The caller passes the bytes gathered so far to request_head_state after each read; once
 * the head is whole, armor_service_answer splits the request line, checks the Host headers, then
 * the method, then the path, and looks the armor up in the cache. A head that outgrows its limits
 * is answered by armor_limit_answer instead. Nothing is kept between calls.
 */
#include "character/armor_http.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <vector>

#include "character/decimal.h"
#include "core/log.h"
#include "core/utf8_lossy.h"

namespace tarvsd {
namespace {

// Runs of blanks count as one separator, so no word is ever empty. The words are views into `line`
// and stay valid only while its buffer lives.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank_char(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank_char(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string_view first_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string error_answer(std::string_view status, std::string_view text) {
  return fmt::format("HTTP/1.0 {}\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n\r\n{}",
                     status, text.size(), text);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a blank, "%XX" a byte; a "%" without two hex digits stays.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, the byte of "+"; it goes straight to the output, so it is
      // not turned into a blank.
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  // Converted only now, because a character of several bytes arrives as several "%XX" groups.
  return decode_utf8_lossy(out);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The game asks without a Host header or with the service's own address. A web page that
// reaches the service through a name it points at 127.0.0.1 (DNS rebinding) sends its own
// name, and is refused.
bool host_allowed(std::string_view head, std::uint16_t port) {
  // The port is part of the comparison: on port 8080 "localhost:8080" passes and plain "localhost"
  // does not.
  const std::string own_port = ":" + std::to_string(port);
  int hosts = 0;
  bool allowed = true;
  std::size_t start = head.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    const std::size_t end = head.find('\n', start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
    if (trimmed(line).empty()) break;  // the end of the head
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_ignoring_case(line.substr(0, colon), "host")) {
      ++hosts;
      const std::string_view value = trimmed(line.substr(colon + 1));
      allowed = allowed && (equal_ignoring_case(value, "127.0.0.1" + own_port) ||
                            equal_ignoring_case(value, "localhost" + own_port));
    }
    start = end;
  }
  // No Host header passes; two are refused even when both values are allowed.
  return hosts <= 1 && allowed;
}

}  // namespace

HeadState request_head_state(std::string_view received) {
  const std::size_t line_end = received.find('\n');
  // Without a line end the final length is unknown, but more than 8192 bytes already prove the
  // line too long, so the caller need not go on buffering.
  if (line_end == std::string_view::npos)
    return received.size() > ARMOR_MAX_REQUEST_LINE ? HeadState::LineTooLong : HeadState::Incomplete;
  if (line_end > ARMOR_MAX_REQUEST_LINE) return HeadState::LineTooLong;
  // A request line without a version has no headers.
  if (words_of(first_line(received)).size() < 3) return HeadState::Complete;
  std::size_t start = line_end + 1;
  for (;;) {
    const std::size_t end = received.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = received.substr(start, end - start);
    if (line.empty() || line == "\r") return HeadState::Complete;
    start = end + 1;
  }
  // This limit applies only while the blank line is still to come: a head that came whole has
  // returned Complete above, even if its last block took it past 65536 bytes.
  return received.size() > ARMOR_MAX_REQUEST_HEAD ? HeadState::HeadTooLarge : HeadState::Incomplete;
}

std::string armor_limit_answer(HeadState state) {
  if (state == HeadState::LineTooLong) return error_answer("414 Request-URI Too Long", "Request line too long");
  return error_answer("431 Request Header Fields Too Large", "Request head too large");
}

// Blank values are passed over, but the first other value decides:
// "/armor?profile_idx=&profile_idx=3" gives 3, while "/armor?profile_idx=x&profile_idx=3" gives 0.
long long armor_profile_index(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return 0;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (form_decode(pair.substr(0, eq)) != "profile_idx") continue;
    const std::string value = form_decode(pair.substr(eq + 1));
    if (value.empty()) continue;  // blank values count as absent
    return decimal_or_zero(value);
  }
  return 0;
}

// Also called with an unfinished head when the client ends its side early, so it cannot count on
// three words or a closing blank line.
std::optional<std::string> armor_service_answer(std::string_view head, const ArmorCache& cache, std::uint16_t port) {
  const auto words = words_of(first_line(head));
  if (words.empty()) return std::nullopt;
  // Two words are a request without a version and are accepted; three need a version that starts
  // with "HTTP/". A lone "GET" gets 400.
  if (words.size() > 3 || words.size() == 1 || (words.size() == 3 && words[2].substr(0, 5) != "HTTP/"))
    return error_answer("400 Bad Request", "Bad request syntax");
  // Checked before method and path: a POST with a foreign Host gets 403, not 501.
  if (!host_allowed(head, port)) return error_answer("403 Forbidden", "Host not allowed");
  if (words[0] != "GET") return error_answer("501 Not Implemented", "Unsupported method");
  const std::string_view target = words[1];
  if (target == "/health") return std::string("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
  // A prefix test, so "/armor/x" matches as well, while "/health" above has to match exactly.
  if (target.substr(0, 6) == "/armor") {
    const long long idx = armor_profile_index(target);
    const ArmorEntry entry = cache.lookup(idx);
    const std::string body = armor_entry_text(entry);
    trace(fmt::sprintf("/armor?profile_idx=%s -> %s", std::to_string(idx), armor_entry_tuple(entry)));
    return fmt::format("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n\r\n{}", body.size(),
                       body);
  }
  return std::string("HTTP/1.0 404 Not Found\r\n\r\n");
}

}  // namespace tarvsd
