// The build's lowest log priority (QRN_LOG_MIN_PRIORITY): a line below it is
// left out, its arguments not evaluated; lines at or above it go out as
// before.  This file is built as a library built with ERROR would be.
#undef QRN_LOG_MIN_PRIORITY
#define QRN_LOG_MIN_PRIORITY 6  // ANDROID_LOG_ERROR
#include "common/qrn_log.h"

#include "support/test_support.h"

namespace {

int counted(int* calls) { return ++*calls; }

}  // namespace

TEST(LogPriorityTest, LinesBelowTheBuildsLowestPriorityAreLeftOut) {
    LogCapture log;
    int calls = 0;
    QRN_LOGD("%s %d debug line %d", "LogPriorityTest", 1, counted(&calls));
    QRN_LOG_AT(ANDROID_LOG_WARN, QRN_LOG_TAG, "%s %d warning line %d", "LogPriorityTest", 2, counted(&calls));
    QRN_LOGE("%s %d error line %d", "LogPriorityTest", 3, counted(&calls));
    QRN_LOG_AT(ANDROID_LOG_ERROR, QRN_UTILS_LOG_TAG, "%s %d utils line %d", "LogPriorityTest", 4, counted(&calls));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.count("debug line"), 0);
    EXPECT_EQ(log.count("warning line"), 0);
    EXPECT_EQ(log.count("LogPriorityTest 3 error line 1"), 1);
    EXPECT_EQ(log.count("LogPriorityTest 4 utils line 2"), 1);
    EXPECT_EQ((int)log.lines().size(), 2);
}
