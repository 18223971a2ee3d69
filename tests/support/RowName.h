// Rows of a table of cases known by their name: a failing row reads as the case it is rather
// than as a number or as the bytes of its struct.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The first field of a row: its name, which gtest prints for the row (found through the row's
// base, so it serves rows declared in an anonymous namespace too). Rows initialise it first,
// as a plain field: {"Name", ...}.
struct NamedRow {
    const char* name;

    friend std::ostream& operator<<(std::ostream& out, const NamedRow& row)
    {
        return out << row.name;
    }
};

// Names the tests of a table after the row's own name field.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const
    {
        return row.param.name;
    }
};
