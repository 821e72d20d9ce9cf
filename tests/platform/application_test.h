#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace klangor::testing {

// A test that runs on a Qt application of its own, as the program does.
class ApplicationTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[13] = "klangor_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app{argc_, argv_};
};

} // namespace klangor::testing
