// The engine is started as the program starts it: instance slot first, InitBrowser, then the Qt application.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <filesystem>
#include <memory>

#include "BrowserTestSupport.h"
#include "browser/BrowserHost.h"
#include "platform/instance.h"
#include "platform/trace.h"

namespace browsertest {

void RecordTrace(const std::string& line);

namespace {

platform::InstanceSlot& Slot() {
    static platform::InstanceSlot slot;
    return slot;
}

class BrowserEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        platform::SetTraceSink([](const std::string& line) { RecordTrace(line); });
        // The same slot name as the program, so a test never shares a browser folder with a running client.
        ASSERT_GE(Slot().Acquire("lanternhall-browser"), 0);
        int multiThreaded = 0;
        ASSERT_TRUE(browser::InitBrowser(Slot().slot(), &multiThreaded));
        EXPECT_EQ(multiThreaded, 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        browser::ShutdownBrowser();
        app_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(QDir::tempPath().toStdString() + "/lh-browser-test-" + std::to_string(getpid()),
                                    ignored);
        platform::SetTraceSink(nullptr);
    }

  private:
    int argc_ = 1;
    char name_[16] = "test_browser";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);

}  // namespace

int TestInstanceSlot() { return Slot().slot(); }

}  // namespace browsertest
