// Command-line arguments arrive as bytes; the library takes wide strings.
#ifndef POSTERINK_CLI_UTF8_H
#define POSTERINK_CLI_UTF8_H

#include <optional>
#include <string>

namespace posterink::cli {

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) into one wchar_t per code point; nothing for malformed input.
std::optional<std::wstring> utf8_to_wide(const std::string& bytes);

}  // namespace posterink::cli

#endif
