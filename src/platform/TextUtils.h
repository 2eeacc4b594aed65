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

// The class library's comma text. Blanks (characters 1 to 32) before the first item and
// after each item are skipped; an item ends at a comma or a blank; an item that starts with
// a double quote runs to its closing quote, "" inside standing for one quote. Commas with
// only blanks between them give an empty item, as does a leading comma and a comma that is
// the text's last character. A zero byte ends the text.
std::vector<std::string> SplitCommaText(const std::string& text);
