#pragma once

// Names a parameterised case by its data, so that gtest and ctest show
// "Sizes/Suite.Test/ar_1280x720" or ".../Europe_Berlin_2025_3_30_2_0_0_0_0_1"
// rather than a number or the bytes of a pointer:
//
//   INSTANTIATE_TEST_SUITE_P(Cases, PhoneTest, ::testing::Values(...), olvex_test::NameByData());
//
// A value is written as PrintTo writes it (a text as it stands; a language
// and a window size as "ar_1280x720"). A value that is already a name ("en")
// is the name; in any other, each run of characters but ASCII letters and
// digits becomes one '_' and the case's number follows, so that two values
// apart only in those characters ("079-123" and "079 123") keep apart.

#include <QSize>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

namespace olvex_test {

namespace case_names_detail {

inline std::string text(const char* value)
{
    return value;
}

inline std::string text(const std::string& value)
{
    return value;
}

inline std::string text(const std::tuple<const char*, QSize>& value)
{
    const QSize size = std::get<1>(value);
    return std::string(std::get<0>(value)) + "_" + std::to_string(size.width()) + "x" + std::to_string(size.height());
}

template <class T>
std::string text(const T& value)
{
    return ::testing::PrintToString(value);
}

} // namespace case_names_detail

struct NameByData {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        const std::string text = case_names_detail::text(info.param);
        std::string name;
        bool plain = !text.empty();
        for (const char c : text) {
            const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
            plain = plain && kept;
            if (kept)
                name += c;
            else if (!name.empty() && name.back() != '_')
                name += '_';
        }
        if (plain)
            return name;
        if (name.empty())
            return "case_" + std::to_string(info.index);
        if (name.back() != '_')
            name += '_';
        return name + std::to_string(info.index);
    }
};

} // namespace olvex_test
