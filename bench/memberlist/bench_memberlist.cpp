// Member list under a room-sized load: 10,000 members added in one burst (batch inserts or one by one, each
// ending with the one bitmap drawing the burst causes), then a filter by text and a clear.
// Counters: burst_ms per burst, filter_ms per filter, clear_ms per clear, in CPU time of the UI thread (the
// build machine is shared, so wall time mostly measures the neighbours); *_wall_ms give the wall time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

#include "context/WorkingPaths.h"
#include "log/Log.h"
#include "ui/CMemberList1.h"

namespace {

constexpr int kMembers = 10000;

// Gives the list its members: a fixed seed builds the same 10,000 members on every run, plus the
// list's own user with id 1.
class Room : public IMemberListOwner {
  public:
    Room() {
        std::uint32_t seed = 12345;
        // Each call advances the seed and returns bits 16 to 30 of it, a value from 0 to 32767.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
        for (int i = 0; i < kMembers; ++i) {
            MemberInfo m;
            m.userId = 100000 + static_cast<std::int32_t>(next() % 900000);
            while (users_.count(m.userId)) ++m.userId;
            m.role = next() % 10 == 0 ? 5 : 4;
            m.level = static_cast<std::int32_t>(next() % 40);
            m.admin = next() % 50 == 0 ? kAdminManager : kAdminNone;
            m.robot = next() % 20 == 0;
            m.stealth = next() % 100 == 0;
            m.nickname.Set("user" + std::to_string(next()));
            ids.push_back(m.userId);
            users_[m.userId] = m;
        }
        MemberInfo self;
        self.userId = 1;
        self.role = 4;
        // The own user is added after the loop and is not in ids, so a burst never adds its row.
        users_[1] = self;
    }
    // Copies the member into out; an unknown id returns false and leaves out untouched.
    bool FindMember(std::int32_t userId, MemberInfo* out) const override {
        auto it = users_.find(userId);
        if (it == users_.end()) return false;
        *out = it->second;
        return true;
    }
    std::int32_t SelfUserId() const override { return 1; }
    void SelectMember(std::int32_t) override {}
    void ShowMemberRMeum(std::int32_t, dui::Point) override {}
    void OpenPrivateVideo(const std::string&) override {}
    void ShowMemberCard(std::int32_t, int) override {}
    void HideMemberCard() override {}

    std::vector<std::int32_t> ids;

  private:
    std::unordered_map<std::int32_t, MemberInfo> users_;
};

// Built on first use and shared by every benchmark; the first MakeList builds it before any timing
// starts.
Room& TheRoom() {
    static Room room;
    return room;
}

// The list is shown and events are processed before it is returned, so first layout and showing
// stay outside the timed sections.
std::unique_ptr<CMemberList1> MakeList() {
    auto list = std::make_unique<CMemberList1>(&TheRoom());
    list->resize(300, 600);
    list->show();
    QApplication::processEvents();
    return list;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread only, in ms; work on other threads is not counted.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The row icons, so that drawing reads them from the picture cache as the program does.
void MakeSkin(const QString& root) {
    // Writes the same 16x16 icon under each file name the rows draw, in the skin's Head and main
    // folders.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(qRgb(200, 120, 40));
    QDir().mkpath(root + "/Head");
    QDir().mkpath(root + "/main");
    for (const char* name : {"Head/idb_video.png", "Head/female-small.png", "Head/male-small.png", "Head/guanli.png",
                             "Head/shizhu.png", "Head/fushizhu.png", "main/defaults.png"})
        icon.save(root + "/" + name, "PNG");
}

// Batch mode wraps the adds in SetBatch(true) and SetBatch(false); fetching the bitmap forces the
// drawing, and DoNotOptimize keeps that work from being optimised away.
void Burst(CMemberList1& list, bool batch) {
    if (batch) {
        list.SetBatch(true);
        for (std::int32_t id : TheRoom().ids) list.AddMemberRowBatch(id, false);
        list.SetBatch(false);
    } else {
        for (std::int32_t id : TheRoom().ids) list.AddMemberRow(id);
    }
    benchmark::DoNotOptimize(list.Bitmap());
}

// Argument 0 adds rows one by one and argument 1 in a batch; the manual iteration time is the
// burst's CPU time in seconds.
void BM_Burst(benchmark::State& state) {
    const bool batch = state.range(0) != 0;
    double total = 0, wall = 0;
    for (auto _ : state) {
        auto list = MakeList();
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuMs();
        Burst(*list, batch);
        double ms = CpuMs() - cpu;
        wall += Ms(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        // Fewer than 9,000 rows (90% of the members) marks the run as failed.
        if (list->RowCount() < kMembers * 9 / 10) state.SkipWithError("rows missing after the burst");
    }
    state.counters["burst_ms"] = total / static_cast<double>(state.iterations());
    state.counters["burst_wall_ms"] = wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Burst)->ArgName("batch")->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_FilterAndClear(benchmark::State& state) {
    double filterTotal = 0, clearTotal = 0, filterWall = 0;
    for (auto _ : state) {
        auto list = MakeList();
        Burst(*list, true);
        auto start = std::chrono::steady_clock::now();
        // The filter and the clear are each timed up to their bitmap drawing; the burst before
        // them is not timed.
        double cpu0 = CpuMs();
        list->FilterMembers("12");
        benchmark::DoNotOptimize(list->Bitmap());
        double cpu1 = CpuMs();
        filterWall += Ms(std::chrono::steady_clock::now() - start);
        list->ClearMembers();
        benchmark::DoNotOptimize(list->Bitmap());
        double cpu2 = CpuMs();
        filterTotal += cpu1 - cpu0;
        clearTotal += cpu2 - cpu1;
        state.SetIterationTime((cpu2 - cpu0) / 1000.0);
    }
    state.counters["filter_ms"] = filterTotal / static_cast<double>(state.iterations());
    state.counters["filter_wall_ms"] = filterWall / static_cast<double>(state.iterations());
    state.counters["clear_ms"] = clearTotal / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FilterAndClear)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless QT_QPA_PLATFORM is already set, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The list traces every join; the bench measures the list, not the terminal.
    SetTraceOutput([](const std::string&) {});
    // The temporary skin folder lives until main returns and is removed then; only the skin folder
    // of the working paths is changed.
    QTemporaryDir skin;
    MakeSkin(skin.path());
    WorkingPaths paths = GetWorkingPaths();
    paths.skinFolder = skin.path().toStdString();
    SetWorkingPaths(paths);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
