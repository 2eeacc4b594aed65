#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/TextUtils.h"

namespace {

struct CommaCase {
  std::string text;
  std::vector<std::string> items;
};

void PrintTo(const CommaCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class CommaText : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaText, SplitsAsTheClassLibraryReadsIt) {
  EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items) << "text: [" << GetParam().text << "]";
}

using V = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommaText,
    ::testing::Values(
        // Nothing but blanks gives no item at all.
        CommaCase{"", V{}}, CommaCase{" ", V{}}, CommaCase{"\t\r\n \x01", V{}},
        CommaCase{"10", V{"10"}}, CommaCase{"10,20", V{"10", "20"}},
        // Blanks separate items like commas, and are skipped around them.
        CommaCase{"5 7", V{"5", "7"}}, CommaCase{"  5 ,\t7  ", V{"5", "7"}},
        CommaCase{"5\x1f" "7", V{"5", "7"}},
        // Empty items: between commas, at the start, and a comma that ends the text.
        CommaCase{"5,,7", V{"5", "", "7"}}, CommaCase{"5, ,7", V{"5", "", "7"}},
        CommaCase{",5", V{"", "5"}}, CommaCase{"5,", V{"5", ""}}, CommaCase{",", V{"", ""}},
        CommaCase{",,", V{"", "", ""}},
        // Blanks after the last comma: that comma is not the last character, no empty item.
        CommaCase{"5, ", V{"5"}}, CommaCase{"5 , ", V{"5"}},
        // Quoting keeps commas and blanks, and "" inside stands for one quote.
        CommaCase{"\"1, 2\",3", V{"1, 2", "3"}}, CommaCase{"\"a\"\"b\"", V{"a\"b"}},
        CommaCase{"\"\"", V{""}}, CommaCase{"\"\",5", V{"", "5"}},
        CommaCase{"\" 5\"", V{" 5"}},
        // The closing quote ends the item; what follows starts the next one.
        CommaCase{"\"5\"7", V{"5", "7"}},
        // An unclosed quote runs to the end of the text.
        CommaCase{"\"5,6", V{"5,6"}},
        // A quote inside an unquoted item is an ordinary character.
        CommaCase{"a\"b,c", V{"a\"b", "c"}},
        // The text ends at a zero byte.
        CommaCase{std::string("5,6\0,7", 6), V{"5", "6"}},
        // Bytes above 127 are not blanks.
        CommaCase{"\xe9t\xe9,\xa0", V{"\xe9t\xe9", "\xa0"}}));

}  // namespace
