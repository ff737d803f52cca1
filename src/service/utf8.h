#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zavlo {

// One code point taken from the front of a UTF-8 text, and how many bytes it used.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF); nullopt when the
// bytes at the front of `text` are not a valid sequence. `text` must not be empty.
std::optional<Utf8Step> next_code_point(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace zavlo
