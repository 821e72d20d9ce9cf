#pragma once

#include "record/shared_record_config.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace klangor::testing {

// Keeps a test's shared-record settings apart from the machine's: the system-wide file lies in a
// temporary folder, the environment variable is unset, and the record lies in the same folder.
class SharedRecordSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           dir_.filePath(QStringLiteral("etc-xdg")));
        ::unsetenv(k_shared_record_variable);
    }
    void TearDown() override { ::unsetenv(k_shared_record_variable); }
    QString record_path() const { return dir_.filePath(QStringLiteral("verlauf.sqlite")); }

    QTemporaryDir dir_;
};

} // namespace klangor::testing
