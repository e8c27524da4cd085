// Every test executable runs with a real QApplication (offscreen platform under CTest, on a
// screen of 1280 x 800), so windows are real and the event loop turns.
#include <QApplication>
#include <gtest/gtest.h>

#ifdef KELB_LSAN_SUPPRESSIONS
// Read by the leak checker as the process starts; the programs a test starts get the same
// list through their environment.
extern "C" const char* __lsan_default_options() { return "suppressions=" KELB_LSAN_SUPPRESSIONS; }
#endif

int main(int argc, char** argv) {
#ifdef KELB_LSAN_SUPPRESSIONS
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS")) qputenv("LSAN_OPTIONS", "suppressions=" KELB_LSAN_SUPPRESSIONS);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KELB_TEST_SCREEN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
