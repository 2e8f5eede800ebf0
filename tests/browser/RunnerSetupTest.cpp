// What the runner sets up once the Qt application exists: trusted pages from the program folder and the
// compiled-in profile, and the "Cef" tag of the window layer making browser controls bound to their window.

#include <gtest/gtest.h>

#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "config/ServerProfile.h"
#include "context/SessionContext.h"
#include "platform/text.h"
#include "shell/BrowserSetup.h"
#include "ui/ControlFactory.h"

namespace {

TEST(RunnerSetup, TrustsTheProgramFolderAndTheProfileHostsAndMakesCefControls) {
    SessionContext* context = GetSessionContext();
    ASSERT_TRUE(LoadServerProfile(context));
    WorkingPaths paths;
    paths.programFolder = "/opt/lh-test/bin";
    StartEmbeddedBrowser(paths, context);

    EXPECT_TRUE(browser::IsTrustedPageUrl("file:///opt/lh-test/bin/data/iframe.html"));
    EXPECT_FALSE(browser::IsTrustedPageUrl("file:///opt/lh-test/other.html"));
    std::string www = platform::Utf16ToUtf8(context->Url(ProfileUrl::WwwPage));
    ASSERT_FALSE(www.empty());
    EXPECT_TRUE(browser::IsTrustedPageUrl(www));
    EXPECT_FALSE(browser::IsTrustedPageUrl("http://203.0.113.9:8080/"));

    std::unique_ptr<dui::CControlUI> control(CreateProgramControl("CCefBrowserUI", {nullptr, 77}));
    auto* browser = dynamic_cast<browser::CCefBrowserUI*>(control.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->GetHostWindow(), 77u);
    EXPECT_EQ(browser->GetBrowserId(), 0);
    EXPECT_EQ(ClassForTag(kSkinControlTags, std::size(kSkinControlTags), "cef"), "CCefBrowserUI");
    browser::SetTrustedOrigins({});
}

}  // namespace
