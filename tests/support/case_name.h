#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace parvelo::test {

/// Names each instance of a TEST_P after its case's `name`, so a failure says which case.
struct CaseName
{
    template<typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        if constexpr (std::is_convertible_v<decltype(info.param.name), QString>)
            return QString(info.param.name).toStdString();
        else
            return std::string(info.param.name);
    }
};

} // namespace parvelo::test
