// The hall's pushed events. The push dispatcher gives the hall what is not bound to one open room window: the
// hint of a room (room id), red packets (room id) and the events for everybody (0). The hall reads only the
// record's kind and hands the record on while it still holds it: a room page gets it synchronously, so the
// slot cannot be reused before the page has copied it.
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/CRoomHall.h"
#include "log/Log.h"
#include "push/CDataWork.h"

namespace {

enum class PushTarget {
    kRoomPage,   // the page of the room named by the message (-1: the room on screen)
    kEveryPage,  // every open room page; each decides by the record whether it concerns its room
    kRedPacket,  // the red-packet windows
    kHall,       // the hall itself
};

struct HallPushRoute {
    int kind;
    PushTarget target;
};

constexpr HallPushRoute kHallPushRoutes[] = {
    {MSG_ROOM_NOTICE, PushTarget::kRoomPage},      // a hint line for one room
    {MSG_RED_PACKET, PushTarget::kRedPacket},      // announced or grabbed
    {MSG_ROOM_GIFT, PushTarget::kEveryPage},       // lucky-draw and gift-item results of any room
    {MSG_GIFT_BROADCAST, PushTarget::kEveryPage},  // a gift given in another room
    {MSG_ROOM_RUN_AWAY, PushTarget::kEveryPage},   // large gifts and awards
    {MSG_MEMBER_PROFILE, PushTarget::kHall},       // the pages refresh through the profile result
    {RECORD_SYSTEM_NOTICE_1, PushTarget::kHall},  {RECORD_SYSTEM_NOTICE_2, PushTarget::kHall},
};

}  // namespace

void CRoomHall::OnPushEvent(int roomWord, int slot) {
    CDataWork* data = GetSessionContext()->dataWork.load();
    PushRecord record;
    if (!data || !data->GetRecord(slot, &record)) {
        LogPrint("%s slot %d empty", "CRoomHall::OnPushEvent", slot);
        return;
    }
    const HallPushRoute* route = nullptr;
    for (const HallPushRoute& r : kHallPushRoutes)
        if (r.kind == record.kind) route = &r;
    if (!route) {
        LogPrint("%s kind %d not handled", "CRoomHall::OnPushEvent", record.kind);
        return;
    }
    auto forward = [slot](IRoomPage* page, int roomId) {
        platform::SendMessage(page->GetHWND(), WM_PUSH_EVENT, static_cast<platform::WPARAM>(roomId), slot);
    };
    switch (route->target) {
        case PushTarget::kRoomPage: {
            int roomId = roomWord == -1 ? currentRoomId_ : roomWord;
            if (IRoomPage* page = roomId > 0 ? FindRoomPage(roomId) : nullptr)
                forward(page, roomId);
            else
                LogPrint("%s kind %d for room %d: no such room open", "CRoomHall::OnPushEvent", record.kind, roomWord);
            break;
        }
        case PushTarget::kEveryPage:
            for (auto& entry : pages_) forward(entry.second.get(), entry.first);
            break;
        case PushTarget::kRedPacket:
            LogPrint("%s seam room:%d packet:%d state:%d", "CRoomHall::OnRedPacket", roomWord, record.payload.word0,
                     record.payload.word1);
            break;
        case PushTarget::kHall:
            LogPrint("%s seam kind:%d", "CRoomHall::OnHallRecord", record.kind);
            break;
    }
}
