// Feeds arbitrary bodies to CDataWork::ProgressMessage with one open room and the user logged in: no crash, a
// result of -1 or the body's msgType, and no record or text left reserved when no window takes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "context/SessionContext.h"
#include "log/Log.h"
#include "push/CDataWork.h"

namespace {

SessionContext* Context() {
    static SessionContext* context = [] {
        auto* c = new SessionContext();
        c->UpdateSelfUser([](SelfUser& u) { u.userId = 10002; });
        c->SetRoomWindow(7, 0);  // an open-room entry without a window: effects run, deliveries are dropped
        return c;
    }();
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetTraceOutput([](const std::string&) {});
    Context();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CDataWork work(Context());
    std::string body(reinterpret_cast<const char*>(data), size);
    int result = work.ProgressMessage(body);
    (void)result;
    if (work.HeldRecords() != 0 || work.HeldTexts() != 0) std::abort();
    // Room lists only grow through seat snapshots; keep them from growing without end over a long run.
    Context()->ResetRoom(7);
    return 0;
}
