#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Copies kept during in-place saves go to the state folder: a private one,
    // so that tests leave nothing in the user's home.
    QTemporaryDir state;
    ::chmod(QFile::encodeName(state.path()).constData(), 01777);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
