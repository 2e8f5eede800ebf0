/*
 * Runs closures on the UI thread by wrapping each one in a custom QEvent and posting it to a
 * hidden QObject that lives on the constructing thread. Qt delivers posted events in order through
 * that thread's event loop, where Receiver runs the task. IsOwnerThread compares the calling
 * thread with the receiver's thread, and GetUiDispatcher hands out one shared instance.
 */
#include "dui/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace dui {

namespace {

class TaskEvent : public QEvent {
  public:
    explicit TaskEvent(std::function<void()> task) : QEvent(Type()), task_(std::move(task)) {}
    static QEvent::Type Type() {
        // registerEventType runs once per process because of the function-local static, so every
        // TaskEvent shares one type id that Receiver can test.
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    void Run() {
        if (task_) task_();
    }

  private:
    std::function<void()> task_;
};

class Receiver : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == TaskEvent::Type()) {
            static_cast<TaskEvent*>(e)->Run();
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

QtDispatcher::QtDispatcher() : receiver_(std::make_unique<Receiver>()) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::Dispatch(std::function<void()> task) {
    // postEvent is safe from any thread; an event still queued when the receiver goes is destroyed unrun,
    // which releases a waiting SendMessage.
    QCoreApplication::postEvent(receiver_.get(), new TaskEvent(std::move(task)));
}

bool QtDispatcher::IsOwnerThread() const { return QThread::currentThread() == receiver_->thread(); }

std::shared_ptr<QtDispatcher> GetUiDispatcher() {
    static std::shared_ptr<QtDispatcher> dispatcher = std::make_shared<QtDispatcher>();
    return dispatcher;
}

}  // namespace dui
