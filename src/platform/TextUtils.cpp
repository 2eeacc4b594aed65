#include "platform/TextUtils.h"

#include <algorithm>
#include <cstdint>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToIntDef(const std::string& text, std::int32_t def) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < n && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return def;
  // Magnitudes up to 2^31 are representable as one sign or the other.
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 31;
  std::uint64_t value = 0;
  for (; i < n; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0 || static_cast<unsigned>(d) >= base) return def;
    value = value * base + static_cast<unsigned>(d);
    if (value > kMaxMagnitude) return def;
  }
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  if (value == kMaxMagnitude) return def;
  return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

bool IsPathDelimiter(char c) { return c == '\\' || c == ':' || c == '/'; }

namespace {

std::size_t AfterLastDelimiter(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string ExtractFilePath(const std::string& path) {
  return path.substr(0, AfterLastDelimiter(path));
}

std::string ExtractFileName(const std::string& path) {
  return path.substr(AfterLastDelimiter(path));
}

std::string ExtractFileExt(const std::string& path) {
  const std::size_t start = AfterLastDelimiter(path);
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  return path.substr(dot);
}

std::vector<std::string> SplitCommaText(const std::string& text) {
  // The text is read as a zero-terminated string: a zero byte ends it.
  const std::size_t n = std::min(text.size(), text.find('\0'));
  auto isBlank = [&](std::size_t i) {
    return i < n && static_cast<unsigned char>(text[i]) <= ' ';
  };
  auto skipBlanks = [&](std::size_t& i) {
    while (isBlank(i)) ++i;
  };
  std::vector<std::string> items;
  std::size_t i = 0;
  skipBlanks(i);
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      // A quoted item ends at its closing quote (or, unclosed, at the end of the text);
      // whatever follows that quote starts the next item.
      for (++i; i < n; ++i) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        item += text[i];
      }
    } else {
      while (i < n && text[i] != ',' && !isBlank(i)) item += text[i++];
    }
    items.push_back(std::move(item));
    skipBlanks(i);
    if (i < n && text[i] == ',') {
      // Only a comma that is the very last character closes a trailing empty item;
      // blanks after the last comma give none.
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipBlanks(i);
    }
  }
  return items;
}
