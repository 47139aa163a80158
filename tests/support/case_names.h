// Readable names for the cases of a parameterised test: CTest lists each
// case by its suite, its test and this name, never by a dump of the
// parameter's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vn::test {

// Names a case by the text of its parameter's `name`, `label` or `what`
// field: its letters and digits, each run of anything else one '_'
// ("no terminator" is "no_terminator"), then the case's number, so that two
// cases of one text stay apart. A parameter without such a field, or an
// empty text, is named by its number alone.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string text;
        if constexpr (requires { std::string(info.param.name); }) text = info.param.name;
        else if constexpr (requires { std::string(info.param.label); }) text = info.param.label;
        else if constexpr (requires { std::string(info.param.what); }) text = info.param.what;
        std::string name;
        for (const char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            else if (!name.empty() && name.back() != '_') name += '_';
        }
        if (!name.empty() && name.back() != '_') name += '_';
        return name + std::to_string(info.index);
    }
};

}  // namespace vn::test
