// Names table-driven test cases after their `name` field.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <class Case>
std::string paramName(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}
