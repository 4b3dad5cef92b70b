#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdlib>
#include <ctime>
#include <ostream>

#include "platform/mime/message_component.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vp::test {

// Every test of the message component runs in UTC (dates are local time) with the component
// initialised on the main thread, as the front ends do.
class MimeTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        mime::InitializeMessageComponent();
    }
};

inline const ::testing::Environment* const kMimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new MimeTestEnvironment);

inline QString FixturePath(const char* folder, const char* name) {
    return QStringLiteral(VP_FIXTURES_DIR "/") + QString::fromUtf8(folder) + u'/' +
           QString::fromUtf8(name);
}

inline QByteArray ReadFixture(const char* folder, const char* name) {
    QFile file(FixturePath(folder, name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << folder << "/" << name;
        return {};
    }
    return file.readAll();
}

}  // namespace vp::test
