#include "qt_ui/window_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace mm {

QtWindowThread::QtWindowThread() : anchor_(std::make_unique<QObject>()) {}

QtWindowThread::~QtWindowThread() = default;

bool QtWindowThread::IsCurrent() const { return QThread::currentThread() == anchor_->thread(); }

void QtWindowThread::ServeQueue(int milliseconds) const {
  QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
}

void QtWindowThread::Enqueue(std::function<void()> task) const {
  // Queued calls still pending when the anchor goes are dropped with it.
  QMetaObject::invokeMethod(anchor_.get(), std::move(task), Qt::QueuedConnection);
}

}  // namespace mm
