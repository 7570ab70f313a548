#pragma once
// Line and token scanning over a file held in memory. The readers never trust a
// count from the file: they walk lines until the count is met or the text ends.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vitrel::core::io {

inline bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_char(s.back())) s.remove_suffix(1);
  return s;
}

// Splits a line at white space; `next` yields one token at a time.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : rest_(line) {}
  bool next(std::string_view& token) {
    while (!rest_.empty() && is_blank_char(rest_.front())) rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    std::size_t end = 0;
    while (end < rest_.size() && !is_blank_char(rest_[end])) ++end;
    token = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }

 private:
  std::string_view rest_;
};

// Line cursor over a text; lines exclude the "\n" and a trailing "\r".
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  long long line_number() const { return line_; }  // 1-based number of the last line read

  bool next(std::string_view& line) {
    if (at_end()) return false;
    const char* begin = text_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', text_.size() - pos_);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : text_.size() - pos_;
    line = std::string_view(begin, len);
    pos_ += len + (nl ? 1 : 0);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_;
    return true;
  }
  // Skips up to n lines; returns how many were skipped (fewer at the end of the text).
  long long skip(long long n) {
    long long done = 0;
    std::string_view dummy;
    while (done < n && next(dummy)) ++done;
    return done;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  long long line_ = 0;
};

// A short, printable excerpt of file text for messages: at most `max_length`
// bytes of it, every byte outside printable ASCII written as \xNN (so binary
// garbage and terminal control sequences never reach a terminal or log), and
// "..." with the full length when it was cut.
inline std::string excerpt(std::string_view text, std::size_t max_length = 60) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char c : text.substr(0, max_length)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    }
  }
  if (text.size() > max_length) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Text for an HTML log line (the log callback takes HTML fragments).
inline std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace vitrel::core::io
