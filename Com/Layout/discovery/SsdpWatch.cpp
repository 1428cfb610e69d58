/*
 * Runs an ssdp::Client on a thread with its own event loop and turns its signals into added,
 * changed and removed reports. Start creates the thread, while Search and Stop only post work to
 * it, so the client and the tables of devices are touched on that thread alone. The report
 * callback runs there too, and Stop blocks until the thread has ended, so Stop belongs on another
 * thread.
 */
#include "Com/Layout/discovery/SsdpWatch.h"

#include <QMap>
#include <QSet>
#include <QThread>

class SsdpWatch::Thread final : public QThread {
 public:
  Thread(Report report, ssdp::Options options) : report_(std::move(report)), options_(options) {
    // Work for the thread is queued to this object, which lives there: what is queued before
    // the loop runs waits for it.
    context_.moveToThread(this);
  }

  void Queue(std::function<void()> work) {
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
  }
  void NewPass() {
    Queue([this] {
      if (!client_) return;
      // Only the pass is forgotten; known_ stays, so a device seen again unchanged is reported as
      // added once more, and a moved one as changed.
      inPass_.clear();
      client_->Search();
    });
  }
  void End() {
    // Posted like the passes, so it takes effect after the work queued before it.
    Queue([this] { exit(0); });
  }

 protected:
  void run() override {
    ssdp::Client client(options_);
    QObject::connect(&client, &ssdp::Client::deviceAdded, &client,
                     [this](const ssdp::DeviceDescription& d) { Added(d); });
    QObject::connect(&client, &ssdp::Client::deviceRemoved, &client, [this](const QString& udn) { Removed(udn); });
    client_ = &client;
    client.Start();
    client.Search();
    exec();
    client_ = nullptr;
  }

 private:
  static bool Moved(const ssdp::DeviceDescription& a, const ssdp::DeviceDescription& b) {
    return a.location != b.location || a.presentationUrl != b.presentationUrl || a.friendlyName != b.friendlyName ||
           a.deviceType != b.deviceType;
  }

  void Added(const ssdp::DeviceDescription& d) {
    auto it = known_.find(d.udn);
    if (it == known_.end()) {
      // When the table is full a new device is neither reported nor remembered, and its goodbye is
      // then silent as well.
      if (known_.size() >= kMaxKnown) return;
      known_.insert(d.udn, d);
      inPass_.insert(d.udn);
      report_(kAdded, d);
    } else if (Moved(*it, d)) {
      *it = d;
      inPass_.insert(d.udn);
      report_(kChanged, d);
    } else if (!inPass_.contains(d.udn)) {
      inPass_.insert(d.udn);
      report_(kAdded, d);
    }
  }

  void Removed(const QString& udn) {
    auto it = known_.find(udn);
    if (it == known_.end()) return;
    // Copied before the erase, because the goodbye brings only the udn and the report needs the
    // whole description.
    const ssdp::DeviceDescription last = *it;
    known_.erase(it);
    inPass_.remove(udn);
    report_(kRemoved, last);
  }

  static constexpr qsizetype kMaxKnown = 1024;
  Report report_;
  ssdp::Options options_;
  QObject context_;
  ssdp::Client* client_ = nullptr;   // only touched on the thread
  QMap<QString, ssdp::DeviceDescription> known_;
  QSet<QString> inPass_;
};

SsdpWatch::SsdpWatch(Report report, ssdp::Options options) : report_(std::move(report)), options_(options) {}

SsdpWatch::~SsdpWatch() { Stop(); }

void SsdpWatch::Start() {
  if (thread_) return;
  thread_ = std::make_unique<Thread>(report_, options_);
  thread_->start();
}

void SsdpWatch::Search() {
  if (thread_) thread_->NewPass();
}

void SsdpWatch::Stop() {
  if (!thread_) return;
  thread_->End();
  // A QThread must not be destroyed while it still runs.
  thread_->wait();
  thread_.reset();
}
