#pragma once
// Board and table texts are Latin-1 (each byte one character); a terminal
// wants UTF-8.

#include <QString>
#include <string>
#include <string_view>

namespace vorn::cli {

inline std::string latin1ToUtf8(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size())).toUtf8().toStdString();
}

}  // namespace vorn::cli
