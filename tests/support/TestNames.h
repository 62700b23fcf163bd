// Names for parameterised cases: gtest accepts only letters, digits and '_'.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/Fixtures.h"

// The description with every other character turned into '_'.
std::string CaseName(const std::string& description);

// A fixture case named after its fixture.
inline std::string FixtureCaseName(const testing::TestParamInfo<Fixture>& info) {
    return CaseName(info.param.name);
}
