// Threads that each ask something slow (a camera) and hand the answer to the GUI thread:
// each runs its work on a thread of its own; what the work returns runs on the GUI thread,
// and is dropped once the owner is gone. The owner joins them, so nothing outlives it.
//
//   GuiWorkers workers;                                   // made on the GUI thread
//   workers.Run([ip] { HRESULT hr = Ask(ip); return [hr] { Show(hr); }; });
//   win::RunOnGui(workers.Context(), [] { ... });         // other GUI work that dies with the owner
//
// Run and the destructor on the GUI thread.
#pragma once
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win/gui_thread.h"

class GuiWorkers {
 public:
  GuiWorkers() : gui_(std::make_unique<QObject>()) {
    if (QCoreApplication* app = QCoreApplication::instance()) gui_->moveToThread(app->thread());
  }
  // Waits for work still under way (each bounded by its own time limits); answers still
  // queued are dropped with their context.
  ~GuiWorkers() {
    Join(true);
    gui_.reset();
  }
  GuiWorkers(const GuiWorkers&) = delete;
  GuiWorkers& operator=(const GuiWorkers&) = delete;

  QObject* Context() const { return gui_.get(); }

  void Run(std::function<std::function<void()>()> work) {
    Join(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    QObject* context = gui_.get();
    std::thread t([work = std::move(work), context, done] {
      win::RunOnGui(context, work());
      done->store(true);
    });
    workers_.push_back(Worker{std::move(t), std::move(done)});
  }

  // Joins the finished threads (all: every one, waiting for those under way).
  void Join(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || it->done->load()) {
        if (it->thread.joinable()) it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::unique_ptr<QObject> gui_;
  std::vector<Worker> workers_;
};
