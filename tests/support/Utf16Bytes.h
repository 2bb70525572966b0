#pragma once
// UTF-16 text as Notepad and Excel save it: a byte-order mark, then two bytes per code unit
// in the byte order asked. Written by hand, apart from the engine's decoder it feeds.

#include <string>
#include <string_view>

namespace testsupport {

// The bytes of text with its byte-order mark (FF FE little-endian, FE FF big-endian).
std::string utf16Bytes(std::u16string_view text, bool littleEndian);

}  // namespace testsupport
