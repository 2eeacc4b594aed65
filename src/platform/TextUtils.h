#pragma once
// The class library's text helpers that the program uses: numbers typed into edit boxes,
// decimal output and the parts of a file name.

#include <cstdint>
#include <string>
#include <vector>

// Leading blanks, one optional sign, then decimal digits or "$", "x", "X", "0x", "0X"
// followed by hexadecimal digits, and nothing after them; a signed 32-bit value. Any other
// text, values out of range included, gives `def`. Never throws.
std::int32_t StrToIntDef(const std::string& text, std::int32_t def);

std::string IntToStr(std::int64_t value);

// A folder part ends at the last "\", ":" or "/" (the last is this system's separator).
bool IsPathDelimiter(char c);
// Everything up to and including the last delimiter ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// What follows the last delimiter (the whole string when there is none).
std::string ExtractFileName(const std::string& path);
// From the last "." to the end, when no delimiter follows that dot; "" otherwise.
std::string ExtractFileExt(const std::string& path);

// The class library's comma text: items split at commas and at blanks (characters up to
// and including the space), a double-quoted item may hold both, "" inside quotes stands
// for one quote.
std::vector<std::string> SplitCommaText(const std::string& text);
