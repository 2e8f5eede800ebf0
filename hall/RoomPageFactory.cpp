/*
 * Holds one page factory; each set replaces the last, and no page is made while none is set.
 */
#include <mutex>

#include "hall/IRoomPage.h"

namespace {

RoomPageFactory& Factory() {
    static RoomPageFactory factory;
    return factory;
}

}  // namespace

void SetRoomPageFactory(RoomPageFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IRoomPage> CreateRoomPageObject() {
    if (Factory()) return Factory()();
    return nullptr;
}
