// Text conversions of the Windows bodies (Windows builds only): UTF-16, the
// system's UTF-16 text, and the code pages the core's texts use.
#pragma once

#include <string>
#include <string_view>

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
