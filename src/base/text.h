#pragma once
// Text helpers shared by every subsystem: UTF-8 checks, lossy decoding, Unicode trimming.
#include <string>
#include <string_view>

namespace corvane {

bool valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, as a lossy UTF-8 decoder does.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode white space (White_Space property) at both ends of UTF-8 text.
std::string trim(std::string_view text);

bool starts_with_ci(std::string_view text, std::string_view prefix);
std::string ascii_lower(std::string_view text);
bool equals_ci(std::string_view a, std::string_view b);
bool ends_with_ci(std::string_view text, std::string_view suffix);

// UTF-8 text (invalid sequences taken as U+FFFD) as UTF-16LE bytes.
std::string utf8_to_utf16le(std::string_view text);

// Standard Base64 with '=' padding, and its decoder (none for malformed input; white space
// is not allowed).
std::string base64_encode(std::string_view bytes);
bool base64_decode(std::string_view text, std::string& out);

// Decodes %XX escapes; a '%' not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// Lowercase hexadecimal of bytes.
std::string hex_lower(std::string_view bytes);

// Whether `text` matches the shell pattern as a whole: '*' any run of characters, '?' one,
// "[abc]", "[a-z]" and "[!a]" one of (or none of) a set, '\\' takes the next character as it is.
// Characters are bytes; a '[' without its ']' is an ordinary character.
bool glob_match(std::string_view pattern, std::string_view text);

// The text without the '/' characters at its end ("https://a.example//" -> "https://a.example").
std::string strip_trailing_slashes(std::string_view text);

}  // namespace corvane
